/*
 * Shows a navigation device's values on one tab page. Each bus update is merged into
 * m_latestValues, and updateValues then writes every field whose key is present, leaving the
 * others with their last text. Roll, pitch, the three position deviations and the three status
 * codes are also kept in members, so they outlast an empty update that clears the map and still
 * serve later partial updates. clearValues resets those members together with the captured initial
 * texts. The status fields are coloured from the kept codes, which lets changeEvent recolour them
 * on a theme change without new data.
 */
#include "form_ins.h"

#include <cmath>
#include <iterator>

#include "data_bus.h"
#include "panel_style.h"
#include "panel_text.h"
#include "ui_form_ins.h"

namespace {

// Room for a padded "-000.000" in every value field, and a gauge that stays legible.
constexpr int kFieldChars = 8;
constexpr int kGaugeMinimum = 150;
// Shown the same in every language.
const QString kAttitudeLabel = QStringLiteral("横滚:%1° 俯仰:%2°");
// A code outside its table.
const QString kUnknownCode = QStringLiteral("未知");

}  // namespace

using PanelText::fixed;
using PanelText::general;

form_ins::form_ins(DataBus *bus, QWidget *parent) : QMainWindow(parent), ui(new Ui::form_ins)
{
    ui->setupUi(this);
    prepareValueFields(this, kFieldChars);
    // A position with its deviation, "  31.23033481±0.00".
    for (QLineEdit *field : {ui->le_lat, ui->le_lon, ui->le_msl})
        fitFieldTo(field, QStringLiteral("-121.00000000±00.00"));
    // Each gauge caption is sized once for the widest text it can hold, so the label keeps its
    // size as the numbers change.
    const QString widestAngle = QStringLiteral("-0000.00");
    fixLabelSize(ui->label_gague_yaw, ui->verticalLayout_compass, tr("Yaw:%1°").arg(widestAngle));
    fixLabelSize(ui->label_gague_pitch_roll, ui->verticalLayout_plane,
                 kAttitudeLabel.arg(widestAngle, widestAngle));
    repaintOverPageColour(this, {ui->gague_compass, ui->gauge_plane, ui->label_gague_yaw,
                                 ui->label_gague_pitch_roll});
    for (QWidget *gauge : QList<QWidget *>{ui->gague_compass, ui->gauge_plane})
        gauge->setMinimumSize(kGaugeMinimum, kGaugeMinimum);
    setFocusPolicy(Qt::StrongFocus);
    if (bus) connect(bus, &DataBus::nodeValuesUpdated, this, &form_ins::onNodeValuesUpdated);

    // Row 0 of the page layout takes all the spare height; rows 1 to 3 get none and stay at their
    // hinted sizes.
    ui->verticalLayout_3->setStretch(0, 1);
    for (int index = 1; index <= 3; ++index) ui->verticalLayout_3->setStretch(index, 0);
    // Each group box is held at its hinted height so the stretching first row cannot squeeze it.
    for (QWidget *box : {ui->groupBox, ui->groupBox_2, ui->groupBox_4})
        box->setMinimumHeight(box->sizeHint().height());
    // This runs last, after every field is prepared, so the restore in clearValues brings back
    // exactly these texts.
    m_initialTexts.capture(this);
}

form_ins::~form_ins()
{
    delete ui;
}

void form_ins::onNodeValuesUpdated(const QString &, const QString &,
                                   const QMap<QString, double> &values)
{
    if (isHidden()) return;  // not the current tab
    if (values.isEmpty()) {  // a cleared source: the screen stays as it is
        m_latestValues.clear();
        return;
    }
    // Inserting a map overwrites the keys it carries and keeps all others, so a field that is
    // absent from this update keeps its last value.
    m_latestValues.insert(PanelText::finiteValues(values));
    updateValues();
}

void form_ins::clearValues()
{
    m_latestValues.clear();
    m_lastRoll = m_lastPitch = 0;
    m_lastPosStdE = m_lastPosStdN = m_lastPosStdU = 0;
    // A code of -1 means none has been seen yet, so styleStatusCodes leaves these fields
    // uncoloured until the next status arrives.
    m_solutionCode = m_headingCode = m_insCode = -1;
    m_initialTexts.restore();
    ui->label_gague_yaw->clear();
    ui->label_gague_pitch_roll->clear();
    ui->gague_compass->setValue(0);
    ui->gauge_plane->setRollValue(0);
    ui->gauge_plane->setDegValue(0);
}

QString form_ins::insStatusText(quint8 code)
{
    static const QString table[] = {
        QStringLiteral("0:组合导航未工作(无卫导信息)"),
        QStringLiteral("1:组合导航未工作(初始化中)"),
        QStringLiteral("2:Unknown"),
        QStringLiteral("3:组合导航"),
        QStringLiteral("4:Unknown"),
        QStringLiteral("5:Unknown"),
        QStringLiteral("6:纯惯性递推"),
    };
    // The code indexes the table directly: code 6 gives the seventh and last entry, and any code
    // of 7 or more gives kUnknownCode.
    return code < std::size(table) ? table[code] : kUnknownCode;
}

QString form_ins::solutionQualityText(quint8 code)
{
    static const QString table[] = {
        QStringLiteral("0:NONE(无效)"),   QStringLiteral("1:SINGLE(单点)"),
        QStringLiteral("2:SBAS"),         QStringLiteral("3:未知"),
        QStringLiteral("4:FIX(RTK固定)"), QStringLiteral("5:FLOAT/PPP"),
        QStringLiteral("6:DR(组合导航)"), QStringLiteral("7:BASE(基站模式)"),
    };
    // The table has eight entries: code 5 gives "5:FLOAT/PPP", and 8 or more gives kUnknownCode.
    return code < std::size(table) ? table[code] : kUnknownCode;
}

QString form_ins::headingStatusText(quint8 code)
{
    static const QString table[] = {
        QStringLiteral("0:双天线定向无效"), QStringLiteral("1:双天线定向无效"),
        QStringLiteral("2:双天线定向无效"), QStringLiteral("3:双天线定向无效"),
        QStringLiteral("4:已定向"),         QStringLiteral("5:双天线定向无效"),
    };
    // Only codes 0 to 5 have an entry; 6 and above give kUnknownCode.
    return code < std::size(table) ? table[code] : kUnknownCode;
}

void form_ins::updateValues()
{
    const QMap<QString, double> &v = m_latestValues;
    const auto has = [&v](const char *name) { return v.contains(QLatin1String(name)); };
    const auto at = [&v](const char *name) { return v.value(QLatin1String(name)); };
    // name is the key in the merged map, and decimals and width go to fixed or general;
    // showGeneral ignores decimals.
    struct Field {
        const char *name;
        QLineEdit *edit;
        int decimals;
        int width;
    };
    // Both helpers write only the fields whose key is in the merged map, so the other fields keep
    // their text.
    const auto showFixed = [&](std::initializer_list<Field> fields) {
        for (const Field &f : fields)
            if (has(f.name)) setTextIfChanged(f.edit, fixed(at(f.name), f.decimals, f.width));
    };
    const auto showGeneral = [&](std::initializer_list<Field> fields) {
        for (const Field &f : fields)
            if (has(f.name)) setTextIfChanged(f.edit, general(at(f.name), f.width));
    };

    showFixed({{"acc_x", ui->le_acc_x, 3, 8},
               {"acc_y", ui->le_acc_y, 3, 8},
               {"acc_z", ui->le_acc_z, 3, 8},
               {"gyr_x", ui->le_gyr_x, 2, 8},
               {"gyr_y", ui->le_gyr_y, 2, 8},
               {"gyr_z", ui->le_gyr_z, 2, 8}});
    if (has("utc")) setTextIfChanged(ui->le_utc, PanelText::utcTimeOfDay(at("utc")));
    showGeneral({{"gps_wn", ui->le_gps_wn, 0, 0}});
    showFixed({{"gps_tow", ui->le_gps_tow, 2, 6}});
    // The deviations are stored before showPosition so that a position and its deviation from the
    // same update appear together. A later update carrying only a position reuses the stored
    // deviations.
    if (has("ins_pos_e_std")) m_lastPosStdE = at("ins_pos_e_std");
    if (has("ins_pos_n_std")) m_lastPosStdN = at("ins_pos_n_std");
    if (has("ins_pos_u_std")) m_lastPosStdU = at("ins_pos_u_std");
    showPosition();
    showVelocity();
    showGeneral({{"nv", ui->le_nv, 0, 8},
                 {"nv_heading", ui->le_nv_heading, 0, 8},
                 {"diff_age", ui->le_diff_age, 0, 8},
                 {"undulation", ui->le_undulation, 0, 12},
                 {"hdop", ui->le_att_hdop, 0, 8},
                 {"od_vel", ui->le_od_vel, 0, 2}});
    // Roll and pitch go into members because showAttitude reads them there, not from the map.
    if (has("roll")) {
        m_lastRoll = at("roll");
        setTextIfChanged(ui->le_att_roll, fixed(m_lastRoll, 3, 6));
    }
    if (has("pitch")) {
        m_lastPitch = at("pitch");
        setTextIfChanged(ui->le_att_pitch, fixed(m_lastPitch, 3, 6));
    }
    showHeading();
    showFixed({{"mag_x", ui->le_mag_x, 3, 8},
               {"mag_y", ui->le_mag_y, 3, 8},
               {"mag_z", ui->le_mag_z, 3, 8}});
    showStatusCodes();
    showAttitude();
}

void form_ins::showPosition()
{
    // Latitude is a north coordinate and carries the north deviation, longitude the east one.
    const auto withDeviation = [](double value, int decimals, int width, double deviation) {
        // For example, a latitude of 31.23033481 with a north deviation of 0 is written as
        // "31.23033481±0.00", with the number padded to width 13 as in the constructor's sample.
        return QStringLiteral("%1±%2").arg(fixed(value, decimals, width), fixed(deviation, 2, 2));
    };
    const auto lat = m_latestValues.constFind(QStringLiteral("ins_lat"));
    if (lat != m_latestValues.constEnd())
        setTextIfChanged(ui->le_lat, withDeviation(lat.value(), 8, 13, m_lastPosStdN));
    const auto lon = m_latestValues.constFind(QStringLiteral("ins_lon"));
    if (lon != m_latestValues.constEnd())
        setTextIfChanged(ui->le_lon, withDeviation(lon.value(), 8, 13, m_lastPosStdE));
    const auto msl = m_latestValues.constFind(QStringLiteral("ins_msl"));
    if (msl != m_latestValues.constEnd())
        setTextIfChanged(ui->le_msl, withDeviation(msl.value(), 4, 10, m_lastPosStdU));
}

void form_ins::showVelocity()
{
    const auto east = m_latestValues.constFind(QStringLiteral("ins_vel_e"));
    // Velocity is written only when the east component is present; a missing north or up component
    // counts as 0.
    if (east == m_latestValues.constEnd()) return;
    const double e = east.value();
    const double n = m_latestValues.value(QStringLiteral("ins_vel_n"), 0.0);
    const double u = m_latestValues.value(QStringLiteral("ins_vel_u"), 0.0);
    setTextIfChanged(ui->le_ve, fixed(e, 2));
    setTextIfChanged(ui->le_vn, fixed(n, 2));
    setTextIfChanged(ui->le_vu, fixed(u, 2));
    // The horizontal figure is the east-north magnitude times 3.6: east 3 and north 4 give 5 ×
    // 3.6, shown as "18.00".
    setTextIfChanged(ui->le_v_horizontal, fixed(std::sqrt(e * e + n * n) * 3.6, 2));
}

void form_ins::showHeading()
{
    double yaw = 0;
    double compass = 0;
    // ins_yaw wins and goes to the dial unchanged. imu_yaw is used only when ins_yaw is absent,
    // and it is converted by compassFromImuYaw for the dial and caption, while le_att_yaw still
    // shows the raw value.
    if (m_latestValues.contains(QStringLiteral("ins_yaw"))) {
        yaw = m_latestValues.value(QStringLiteral("ins_yaw"));
        compass = yaw;
    } else if (m_latestValues.contains(QStringLiteral("imu_yaw"))) {
        yaw = m_latestValues.value(QStringLiteral("imu_yaw"));
        compass = PanelText::compassFromImuYaw(yaw);
    } else {
        return;
    }
    setTextIfChanged(ui->le_att_yaw, fixed(yaw, 2, 6));
    ui->gague_compass->setValue(compass);
    setTextIfChanged(ui->label_gague_yaw, tr("Yaw:%1°").arg(fixed(compass, 2, 8)));
}

void form_ins::showStatusCodes()
{
    const auto pos = m_latestValues.constFind(QStringLiteral("solq_pos"));
    if (pos != m_latestValues.constEnd()) {
        // statusCode turns the double into the kept int; the text lookup then takes it as quint8.
        m_solutionCode = PanelText::statusCode(pos.value());
        setTextIfChanged(ui->le_solq_pos, solutionQualityText(quint8(m_solutionCode)));
    }
    const auto heading = m_latestValues.constFind(QStringLiteral("solq_heading"));
    if (heading != m_latestValues.constEnd()) {
        m_headingCode = PanelText::statusCode(heading.value());
        setTextIfChanged(ui->le_solq_heading, headingStatusText(quint8(m_headingCode)));
    }
    const auto ins = m_latestValues.constFind(QStringLiteral("ins_status"));
    if (ins != m_latestValues.constEnd()) {
        m_insCode = PanelText::statusCode(ins.value());
        setTextIfChanged(ui->le_ins_stat, insStatusText(quint8(m_insCode)));
    }
    // Styling runs even when no code arrived in this update, so the kept codes are applied again.
    styleStatusCodes();
}

void form_ins::styleStatusCodes()
{
    // Checked once for all three fields.
    const bool dark = darkPage();
    if (m_solutionCode >= 0)
        setStyleSheetIfChanged(ui->le_solq_pos,
                               PanelText::solutionStyle(quint8(m_solutionCode), dark));
    if (m_headingCode >= 0)
        setStyleSheetIfChanged(ui->le_solq_heading,
                               PanelText::solutionStyle(quint8(m_headingCode), dark));
    if (m_insCode >= 0)
        setStyleSheetIfChanged(ui->le_ins_stat, PanelText::insStatusStyle(quint8(m_insCode), dark));
}

// A new theme recolours the status fields at once, also when no data comes any more.
void form_ins::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        styleStatusCodes();
    QMainWindow::changeEvent(event);
}

// The theme is the application's style sheet, which gives the page its palette.
bool form_ins::darkPage() const
{
    // Lightness runs from 0 to 255, so a window colour in the darker half counts as a dark page.
    return palette().color(QPalette::Window).lightness() < 128;
}

void form_ins::showAttitude()
{
    // The caption and the gauge are drawn from the kept roll and pitch, so they show the last
    // attitude even when this update carried neither.
    setTextIfChanged(ui->label_gague_pitch_roll,
                     kAttitudeLabel.arg(fixed(m_lastRoll, 2, 8), fixed(m_lastPitch, 2, 8)));
    ui->gauge_plane->setRollValue(PanelText::gaugeAngle(m_lastPitch));
    ui->gauge_plane->setDegValue(PanelText::gaugeAngle(m_lastRoll));
}
