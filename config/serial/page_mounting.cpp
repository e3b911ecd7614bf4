/*
 * Keeps the mounting page's combos, labels and spin boxes in step with each other and with the 3D
 * preview. The constructor builds the preview and the COORD combo, fills body X and runs
 * onAxisDirectionChanged once before it connects any signal, so that initial filling triggers no
 * slot. A body X choice refills body Y with the directions perpendicular to it, and then the URFR
 * label, body Z and the preview pose follow. m_insProduct, set through setProductDescriptor,
 * decides which COORD choices exist, whether the antenna group and overlay show, and which legend
 * is used. The load functions fill the widgets from device replies, and apply reads them back into
 * commands.
 */
#include "page_mounting.h"

#include <QRegularExpression>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>

#include "device_command_service.h"
#include "device_model_info.h"
#include "install_preview_widget.h"
#include "mounting_axes.h"
#include "ui_page_mounting.h"

namespace {

// COORD values as sent to the device, also stored as the string item data of cb_coord.
const char *const kCoordEnu = "0";
const char *const kCoordNwu = "4";

// The preview's frame labels: 0 E/N/U, 1 N/W/U.
constexpr int kPreviewEnu = 0;
constexpr int kPreviewNwu = 1;

constexpr int kLeverArmBoxMinWidth = 72;
// Below this horizontal baseline (m) the heading of A -> B is not trustworthy.
constexpr double kMinHorizontalBaseline = 0.05;
constexpr double kDegreesPerRadian = 57.29578;
// The tolerance of the axis algebra, on squared lengths.
constexpr float kTolerance = 1e-6f;
// How long each command waits for its "OK" reply.
constexpr int kCommandTimeoutMs = 300;
const QString kOk = QStringLiteral("OK");

// Leaves the combo as it is when the data is absent. Signals are not blocked, so connected slots
// run.
void selectData(QComboBox *combo, const QVariant &data)
{
    const int index = combo->findData(data);
    if (index >= 0) combo->setCurrentIndex(index);
}

}  // namespace

PageMounting::PageMounting(QWidget *parent) : QWidget(parent), m_ui(new Ui::PageMounting)
{
    m_ui->setupUi(this);
    // m_preview must exist before the update calls below, which skip the preview while it is null.
    createPreview();
    rebuildCoordCombo();
    m_ui->lb_imu_x_label->setText(tr("Body X in IMU"));
    m_ui->lb_imu_y_label->setText(tr("Body Y in IMU"));
    m_ui->lb_imu_z_label->setText(tr("Body Z in IMU"));
    m_ui->lb_frame_hint->setText(
        tr("Frame hierarchy: Body (B) -> Navigation (N).\n"
           "URFR and ANTA/ANTB are Body-frame parameters."));
    m_ui->lb_anta_header->setText(
        tr("Primary Antenna A (position), X/Y/Z in IMU b-frame (Body), unit: m"));
    m_ui->lb_antb_header->setText(
        tr("Secondary Antenna B (heading), X/Y/Z in IMU b-frame (Body), unit: m"));
    updateCoordDescription();
    updatePreviewLegend();

    m_ui->cb_imu_x->clear();
    // Items come in table order, so index 0 is the direction with code 0.
    for (const auto &item : mountDirectionItems()) m_ui->cb_imu_x->addItem(item.first, item.second);
    m_ui->cb_imu_x->setCurrentIndex(0);
    // Called directly because the signals are not yet connected; this fills body Y and the labels.
    onAxisDirectionChanged();

    // Selects the int overload of currentIndexChanged for the function-pointer connects.
    const auto axisChanged = QOverload<int>::of(&QComboBox::currentIndexChanged);
    connect(m_ui->cb_imu_x, axisChanged, this, &PageMounting::onAxisDirectionChanged);
    connect(m_ui->cb_imu_y, axisChanged, this, &PageMounting::onAxisDirectionChanged);
    connect(m_ui->cb_coord, axisChanged, this, &PageMounting::onCoordChanged);
    for (QDoubleSpinBox *box : {m_ui->ds_anta_x, m_ui->ds_anta_y, m_ui->ds_anta_z, m_ui->ds_antb_x,
                                m_ui->ds_antb_y, m_ui->ds_antb_z}) {
        // Sized for "-100.000" the six boxes would not fit the dialog's width; the values of
        // everyday lever arms are shorter.
        box->setMinimumWidth(kLeverArmBoxMinWidth);
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                &PageMounting::onLeverArmChanged);
    }
}

PageMounting::~PageMounting()
{
    delete m_ui;
}

// For example, digits 0, 2, 4 give "024", which becomes "24". Only the first character is dropped,
// and only when it is '0'.
QString PageMounting::urfrCode(int x, int y)
{
    int d1 = 0, d2 = 0, d3 = 0;
    if (!urfrDigits(x, y, &d1, &d2, &d3)) return QString();
    QString code = QStringLiteral("%1%2%3").arg(d1).arg(d2).arg(d3);
    if (code.startsWith(QLatin1Char('0'))) code.remove(0, 1);
    return code;
}

bool PageMounting::parseUrfrCode(const QString &text, int *x, int *y, int *z, QString *normalised)
{
    QString digits = text.trimmed();
    // Restores the dropped leading zero: "24" becomes "024".
    if (digits.size() == 2) digits.prepend(QLatin1Char('0'));
    if (digits.size() != 3) return false;
    int d[3];
    for (int i = 0; i < 3; ++i) {
        const QChar c = digits.at(i);
        if (!c.isDigit() || c.digitValue() > 5) return false;
        d[i] = c.digitValue();
    }
    int bx = 0, by = 0, bz = 0;
    // Rejects digit sets that are not a right-handed frame.
    if (!axesFromUrfrDigits(d[0], d[1], d[2], &bx, &by, &bz)) return false;
    // Re-encoding the axes gives the short form and checks that the pair maps back to a code.
    const QString code = urfrCode(bx, by);
    if (code.isEmpty()) return false;
    // Null out-pointers are allowed, and nothing is written on failure.
    if (x) *x = bx;
    if (y) *y = by;
    if (z) *z = bz;
    if (normalised) *normalised = code;
    return true;
}

QQuaternion PageMounting::bodyRotation(int x, int y)
{
    // The preview draws the body in this pose unturned: Right, Front and Up in the scene.
    static const QQuaternion kReferenceInverse =
        QQuaternion::fromAxes(QVector3D(1, 0, 0), QVector3D(0, 0, -1), QVector3D(0, 1, 0))
            .inverted();
    // A zero vector or a zero cross product means there is no frame, and the identity is returned.
    const auto isZero = [](const QVector3D &v) { return v.lengthSquared() < kTolerance; };
    QVector3D sx = mountDirectionSceneVector(x);
    QVector3D sy = mountDirectionSceneVector(y);
    if (isZero(sx) || isZero(sy)) return QQuaternion();
    // Parallel directions, such as Right with Left or Right with Right, give a zero Z.
    QVector3D sz = QVector3D::crossProduct(sx, sy);
    if (isZero(sz)) return QQuaternion();
    // fromAxes expects unit axes.
    sx.normalize();
    sy.normalize();
    sz.normalize();
    // Maps the reference axes onto the chosen ones. For example, x = Right and y = Front give
    // (1,0,0), (0,0,-1) and their cross product (0,1,0), which is the reference itself, so the
    // result is the identity.
    return QQuaternion::fromAxes(sx, sy, sz) * kReferenceInverse;
}

void PageMounting::createPreview()
{
    auto *layout = new QVBoxLayout(m_ui->preview_container);
    layout->setContentsMargins(0, 0, 0, 0);
    m_preview = new install_preview_widget(m_ui->preview_container);
    layout->addWidget(m_preview);
    // m_insProduct is still false at construction, so the antennas start hidden.
    m_preview->setAntennaVisible(m_insProduct);
    onCoordChanged();
    updatePreviewRotation();
    updateAntennaOverlay();
}

void PageMounting::onAxisDirectionChanged()
{
    // Any new selection clears an earlier notice.
    hideNotice();
    const int x = m_ui->cb_imu_x->currentData().toInt();
    // The previous body Y is kept when it stays perpendicular. For example, X going from Right to
    // Front keeps Y = Up, but Y = Front is no longer offered and falls back to index 0.
    const QVariant previous = m_ui->cb_imu_y->currentData();
    {
        // Without the blocker, clearing and refilling body Y would re-enter this slot for every
        // change.
        const QSignalBlocker blocker(m_ui->cb_imu_y);
        m_ui->cb_imu_y->clear();
        for (int code : perpendicularDirections(x))
            m_ui->cb_imu_y->addItem(mountDirectionName(code), code);
        const int kept = previous.isValid() ? m_ui->cb_imu_y->findData(previous) : -1;
        m_ui->cb_imu_y->setCurrentIndex(kept >= 0 ? kept : 0);
    }
    const int y = m_ui->cb_imu_y->currentData().toInt();
    const QString code = urfrCode(x, y);
    int z = 0;
    // An invalid pair shows N/A in both labels.
    if (!code.isEmpty() && mountThirdAxis(x, y, &z)) {
        m_ui->lb_imu_z->setText(QStringLiteral("%1 %2").arg(mountDirectionName(z), tr("[auto]")));
        m_ui->lb_urfr_code->setText(code);
    } else {
        m_ui->lb_imu_z->setText(tr("N/A"));
        m_ui->lb_urfr_code->setText(tr("N/A"));
    }
    updatePreviewRotation();
}

void PageMounting::updatePreviewRotation()
{
    // Null only until createPreview has run.
    if (!m_preview) return;
    m_preview->setBodyRotation(
        bodyRotation(m_ui->cb_imu_x->currentData().toInt(), m_ui->cb_imu_y->currentData().toInt()));
}

bool PageMounting::findUrfrInConfig(const QString &reply, int *x, int *y, int *z, QString *code)
{
    static const QRegularExpression kUrfr(QStringLiteral("URFR=(\\d{2,3})(?!\\d)"));
    const QRegularExpressionMatch match = kUrfr.match(reply);
    // Only the first match is parsed, and its failure makes the whole result false.
    return match.hasMatch() && parseUrfrCode(match.captured(1), x, y, z, code);
}

bool PageMounting::loadUserConfig(const QString &reply, QString *error)
{
    int x = 0, y = 0, z = 0;
    QString code;
    // On failure the widgets are left untouched.
    if (!findUrfrInConfig(reply, &x, &y, &z, &code)) {
        if (error)
            *error =
                tr("Device returned an unrecognized URFR code. Current mounting selection "
                   "is kept.");
        return false;
    }
    hideNotice();
    // Once the signals are connected, these calls run the slot. The explicit call below still
    // updates the labels when neither index changed and no signal fired.
    selectData(m_ui->cb_imu_x, x);  // refills body Y for the new body X
    selectData(m_ui->cb_imu_y, y);
    onAxisDirectionChanged();
    return true;
}

void PageMounting::showNotice(const QString &text)
{
    m_ui->lb_mounting_notice->setText(text.trimmed());
    // Empty or whitespace-only text hides the label.
    m_ui->lb_mounting_notice->setVisible(!text.trimmed().isEmpty());
}

void PageMounting::hideNotice()
{
    m_ui->lb_mounting_notice->clear();
    m_ui->lb_mounting_notice->hide();
}

void PageMounting::rebuildCoordCombo()
{
    QComboBox *coord = m_ui->cb_coord;
    // On the first build the combo is empty, so the remembered value is null and index 0 is
    // chosen.
    const QString remembered =
        coord->currentIndex() >= 0 ? coord->currentData().toString() : QString();
    // Blocked, so callers must run onCoordChanged themselves, as setInsProduct does.
    const QSignalBlocker blocker(coord);
    coord->clear();
    coord->addItem(tr("0: ENU (East-North-Up)"), QString::fromLatin1(kCoordEnu));
    // INS products are offered only ENU, and the combo is disabled. A remembered NWU is not found,
    // so the selection falls back to ENU.
    if (!m_insProduct) coord->addItem(tr("4: NWU (North-West-Up)"), QString::fromLatin1(kCoordNwu));
    const int index = coord->findData(remembered);
    coord->setCurrentIndex(index >= 0 ? index : 0);
    coord->setEnabled(!m_insProduct);
}

void PageMounting::updateCoordDescription()
{
    QString text;
    // The INS text takes precedence whatever the combo holds.
    if (m_insProduct)
        text =
            tr("ENU output only on this dual-antenna INS product.\n"
               "Mounting parameters remain in Body frame.");
    else if (m_ui->cb_coord->currentData().toString() == QLatin1String(kCoordNwu))
        text =
            tr("NWU output: Navigation frame is North-West-Up.\n"
               "Mounting parameters remain in Body frame.");
    else
        text =
            tr("ENU output: Navigation frame is East-North-Up.\n"
               "Mounting parameters remain in Body frame.");
    m_ui->lb_coord_desc->setText(text);
}

void PageMounting::onCoordChanged()
{
    // INS products always show ENU in the preview.
    const bool nwu =
        !m_insProduct && m_ui->cb_coord->currentData().toString() == QLatin1String(kCoordNwu);
    if (m_preview) m_preview->setNavigationFrame(nwu ? kPreviewNwu : kPreviewEnu);
    updateCoordDescription();
}

int PageMounting::findCoordIndex(const QString &reply) const
{
    static const QRegularExpression kCoord(QStringLiteral("COORD=(\\d+)"));
    const QRegularExpressionMatch match = kCoord.match(reply);
    // A value that is not offered, such as "4" on INS products or "2", gives -1.
    return match.hasMatch() ? m_ui->cb_coord->findData(match.captured(1)) : -1;
}

bool PageMounting::loadCoordConfig(const QString &reply)
{
    // INS products ignore the reply and always succeed.
    if (m_insProduct) {
        selectData(m_ui->cb_coord, QString::fromLatin1(kCoordEnu));
        onCoordChanged();
        return true;
    }
    const int index = findCoordIndex(reply);
    // No COORD field, or a value that is not offered, leaves the selection as it is.
    if (index < 0) return false;
    m_ui->cb_coord->setCurrentIndex(index);
    onCoordChanged();
    return true;
}

QString PageMounting::coordValue() const
{
    return m_insProduct ? QString::fromLatin1(kCoordEnu) : m_ui->cb_coord->currentData().toString();
}

QString PageMounting::currentUrfrCode() const
{
    return urfrCode(m_ui->cb_imu_x->currentData().toInt(), m_ui->cb_imu_y->currentData().toInt());
}

void PageMounting::setProductDescriptor(const DeviceModelInfo &model)
{
    setInsProduct(model.isIns());
}

void PageMounting::setInsProduct(bool ins)
{
    // Set first, because rebuildCoordCombo and the updates below read it.
    m_insProduct = ins;
    rebuildCoordCombo();
    // Hiding the group keeps its values; apply sends them only on INS products.
    m_ui->gb_antenna->setVisible(ins);
    if (m_preview) m_preview->setAntennaVisible(ins);
    onCoordChanged();
    updateAntennaOverlay();
}

QVector3D PageMounting::antennaA() const
{
    return QVector3D(float(m_ui->ds_anta_x->value()), float(m_ui->ds_anta_y->value()),
                     float(m_ui->ds_anta_z->value()));
}

QVector3D PageMounting::antennaB() const
{
    return QVector3D(float(m_ui->ds_antb_x->value()), float(m_ui->ds_antb_y->value()),
                     float(m_ui->ds_antb_z->value()));
}

void PageMounting::loadLeverArms(const InsConfig &config)
{
    setLeverArms(QVector3D(config.antennaA[0], config.antennaA[1], config.antennaA[2]),
                 QVector3D(config.antennaB[0], config.antennaB[1], config.antennaB[2]));
}

void PageMounting::setLeverArms(const QVector3D &a, const QVector3D &b)
{
    // Each spin box keeps its limit of +-100 m and runs onLeverArmChanged on a change.
    m_ui->ds_anta_x->setValue(a.x());
    m_ui->ds_anta_y->setValue(a.y());
    m_ui->ds_anta_z->setValue(a.z());
    m_ui->ds_antb_x->setValue(b.x());
    m_ui->ds_antb_y->setValue(b.y());
    m_ui->ds_antb_z->setValue(b.z());
    // Also covers the case where no value changed, so no spin-box signal fired.
    updateAntennaOverlay();
}

void PageMounting::onLeverArmChanged()
{
    updateAntennaOverlay();
}

BaselineInfo PageMounting::baselineInfo() const
{
    BaselineInfo info;
    info.antennaA = antennaA();
    info.antennaB = antennaB();
    const QVector3D d = info.antennaB - info.antennaA;
    info.length = double(d.length());
    info.horizontalOk = std::hypot(double(d.x()), double(d.y())) >= kMinHorizontalBaseline;
    info.heading = std::atan2(double(d.x()), double(d.y())) * kDegreesPerRadian;
    // 1.0 when there is no preview.
    info.previewScale = m_preview ? double(m_preview->previewScale()) : 1.0;
    return info;
}

void PageMounting::updateAntennaOverlay()
{
    // INS products update the positions, and visibility comes from setInsProduct. Other products
    // hide the antennas.
    if (m_insProduct) {
        if (m_preview) m_preview->setAntennaPositions(antennaA(), antennaB());
    } else if (m_preview) {
        m_preview->setAntennaVisible(false);
    }
    updatePreviewLegend();
}

void PageMounting::updatePreviewLegend()
{
    if (!m_insProduct) {
        m_ui->lb_preview_legend->setText(
            tr("IMU mounting preview only.\nAntenna settings and overlay are available on "
               "dual-antenna INS products"));
        return;
    }
    const BaselineInfo info = baselineInfo();
    QStringList lines;
    lines << tr("|A->B| = %1 m, heading = %2 deg (Body XY, atan2(dx,dy)).")
                 .arg(info.length, 0, 'f', 3)
                 .arg(info.heading, 0, 'f', 1);
    lines << tr("Display scale: x%1 (scene units per meter).").arg(info.previewScale, 0, 'f', 1);
    lines << tr(
        "Note: URFR/ANTA/ANTB keep Body-frame meaning; COORD only changes "
        "navigation-frame expression.");
    if (!info.horizontalOk)
        lines << tr("Warning: horizontal baseline too short, heading may be unreliable.");
    QString text = tr("Vectors: IMU -> A (primary), IMU -> B (secondary), A -> B baseline.");
    for (const QString &line : lines) text += QStringLiteral("\n%1").arg(line);
    m_ui->lb_preview_legend->setText(text);
}

bool PageMounting::apply(DeviceCommandService *service, QStringList *errors)
{
    // With no service nothing is sent and `errors` stays unchanged.
    if (!service) return false;
    // Every command is sent whatever the one before gave.
    QStringList failed;
    auto send = [service](const QString &command) {
        return service->sendCommand(command, kOk, kCommandTimeoutMs, 1).ok;
    };
    const QString code = currentUrfrCode();
    // An invalid combination is reported as a failure without sending URFR.
    if (code.isEmpty())
        failed << tr("Invalid mounting axis combination.");
    else if (!send(QStringLiteral("CONFIG IMU URFR %1\r\n").arg(code)))
        failed << tr("Failed to set URFR code.");

    const QString coord = coordValue();
    // COORD is skipped only when the combo has no data. INS products still send "0".
    if (!coord.isEmpty() && !send(QStringLiteral("CONFIG IMU COORD %1\r\n").arg(coord)))
        failed << tr("Failed to set COORD.");

    bool baselineOk = true;
    if (m_insProduct) {
        const QVector3D a = antennaA();
        const QVector3D b = antennaB();
        const float armA[3] = {a.x(), a.y(), a.z()};
        const float armB[3] = {b.x(), b.y(), b.z()};
        // setBaseline appends its own failure texts to `failed`, and its result is kept separately
        // so a false result counts even when it added no text.
        baselineOk = service->setBaseline(armA, armB, &failed);
    }
    // Failures are appended to `errors`, not written over it.
    if (errors) *errors << failed;
    return failed.isEmpty() && baselineOk;
}
