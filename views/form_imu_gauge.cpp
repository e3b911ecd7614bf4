/*
 * Builds the IMU/AHRS panel and keeps it in step with the bus. Each non-empty update is filtered
 * to finite values, merged into m_latestValues, and the whole panel is redrawn from that merged
 * map, so a field keeps its last value until some node reports it again. updateValues fills the
 * text fields in a fixed order and hands heading, status word, device time and the attitude gauges
 * to helpers. Clicking the status label opens a bit-status dialog that reads the same status word,
 * and clearValues restores the field texts captured at the end of construction.
 */
#include "form_imu_gauge.h"

#include <QMouseEvent>

#include "data_bus.h"
#include "dialog_bit_status.h"
#include "panel_style.h"
#include "panel_text.h"
#include "ui_form_imu_gauge.h"

namespace {

// Bits of the status word that raise a flag on the panel; all but the accelerometer's
// over-range also paint the field red.
constexpr int kMagDisturbanceBit = 4;
constexpr int kAccOverRangeBit = 5;
constexpr int kGyrOverRangeBit = 6;
constexpr int kAttitudePoorBit = 7;

// Room for a padded "-000.000" in every value field, and a gauge that stays legible.
constexpr int kFieldChars = 8;
constexpr int kGaugeMinimum = 150;

const char kAlarmStyle[] =
    "QLineEdit { background-color: #ffcccc; color: #cc0000; font-weight: bold; }";

}  // namespace

form_imu_gauge::form_imu_gauge(DataBus *bus, QWidget *parent)
    : QWidget(parent), ui(new Ui::form_imu_gauge)
{
    ui->setupUi(this);
    prepareValueFields(this, kFieldChars);
    // The timestamp field is sized to the sample text, which stands for the widest time it is
    // expected to show.
    fitFieldTo(ui->le_timestamp, QStringLiteral("3723004 [01:02:03]"));
    // The word with one flag; more flags are in its tool tip.
    fitFieldTo(ui->le_main_status, QStringLiteral("0x0010  ") + tr("Mag Disturbance"));
    const QString widestAngle = QStringLiteral("-0000.00");
    // Both captions are sized for their widest angle text.
    fixLabelSize(ui->label_gague_yaw, ui->verticalLayout_compass, tr("Yaw:%1").arg(widestAngle));
    fixLabelSize(ui->label_gague_pitch_roll, ui->verticalLayout_plane,
                 tr("Roll:%1° Pitch:%2°").arg(widestAngle, widestAngle));
    repaintOverPageColour(this, {ui->gague_compass, ui->gauge_plane, ui->label_gague_yaw,
                                 ui->label_gague_pitch_roll});
    for (QWidget *gauge : QList<QWidget *>{ui->gague_compass, ui->gauge_plane})
        gauge->setMinimumSize(kGaugeMinimum, kGaugeMinimum);
    setWindowTitle(tr("IMU/AHRS"));

    // All extra height goes to row 0, while rows 1 to 3 keep their natural height.
    ui->gridLayout->setRowStretch(0, 1);
    for (int row = 1; row <= 3; ++row) ui->gridLayout->setRowStretch(row, 0);
    // Each group box's hinted height becomes its minimum, so the gauges in row 0 cannot squeeze
    // it.
    for (QWidget *box : {ui->groupBox, ui->groupBox_2, ui->gBox_MRU})
        box->setMinimumHeight(box->sizeHint().height());

    if (bus) connect(bus, &DataBus::nodeValuesUpdated, this, &form_imu_gauge::onNodeValuesUpdated);

    ui->lb_main_status->setStyleSheet(QStringLiteral("QLabel:hover { color: #0078d4; }"));
    ui->lb_main_status->setCursor(Qt::PointingHandCursor);
    // The filter turns a left press on the status label into opening the bit-status dialog.
    ui->lb_main_status->installEventFilter(this);
    m_bitStatusDialog = new dialog_bit_status(this);
    // Captured last, after every field is set up, so that restore() brings back exactly these
    // texts.
    m_initialTexts.capture(this);
}

form_imu_gauge::~form_imu_gauge()
{
    delete ui;
}

void form_imu_gauge::onNodeValuesUpdated(const QString &, const QString &,
                                         const QMap<QString, double> &values)
{
    // Updates that arrive while the panel is hidden are dropped, not merged, and are not replayed
    // when the panel is shown again.
    if (isHidden()) return;  // not the current tab
    if (values.isEmpty()) {  // a cleared source: the screen stays as it is
        m_latestValues.clear();
        return;
    }
    // insert() overwrites keys that are present and keeps the rest, so values from several nodes
    // add up in one map.
    m_latestValues.insert(PanelText::finiteValues(values));
    updateValues();
}

void form_imu_gauge::clearValues()
{
    m_latestValues.clear();
    m_initialTexts.restore();
    ui->label_gague_yaw->clear();
    ui->label_gague_pitch_roll->clear();
    ui->gague_compass->setValue(0);
    ui->gauge_plane->setRollValue(0);
    ui->gauge_plane->setDegValue(0);
    m_bitStatusDialog->clear();
}

bool form_imu_gauge::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left press on the label is taken and consumed; every other event goes on as usual.
    if (watched == ui->lb_main_status && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        onMainStatusClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void form_imu_gauge::onMainStatusClicked()
{
    m_bitStatusDialog->show();
    m_bitStatusDialog->raise();
    m_bitStatusDialog->activateWindow();
}

void form_imu_gauge::updateValues()
{
    struct Field {
        const char *name;
        QLineEdit *edit;
        int decimals;
        int width;
    };
    // Each entry gives the merged-map key, the field, and the decimals and width passed to
    // PanelText::fixed. The three tables are split around the helpers so the fields fill in the
    // order of the page.
    const Field before[] = {
        {"acc_x", ui->le_acc_x, 3, 8},       {"acc_y", ui->le_acc_y, 3, 8},
        {"acc_z", ui->le_acc_z, 3, 8},       {"gyr_x", ui->le_gyr_x, 3, 8},
        {"gyr_y", ui->le_gyr_y, 3, 8},       {"gyr_z", ui->le_gyr_z, 3, 8},
        {"mag_x", ui->le_mag_x, 3, 8},       {"mag_y", ui->le_mag_y, 3, 8},
        {"mag_z", ui->le_mag_z, 3, 8},       {"acc_norm", ui->le_acc_norm, 3, 8},
        {"gyr_norm", ui->le_gyr_norm, 3, 8}, {"mag_norm", ui->le_mag_norm, 3, 8},
        {"roll", ui->le_att_roll, 2, 6},     {"pitch", ui->le_att_pitch, 2, 6},
    };
    const Field after[] = {
        {"quat_w", ui->le_quat_w, 4, 8},
        {"quat_x", ui->le_quat_x, 4, 8},
        {"quat_y", ui->le_quat_y, 4, 8},
        {"quat_z", ui->le_quat_z, 4, 8},
    };
    const Field last[] = {
        {"pressure", ui->le_prs, 2, 8},        {"temperature", ui->le_temperature, 1, 8},
        {"sway", ui->le_sway, 3, 8},           {"surge", ui->le_surge, 3, 8},
        {"heave", ui->le_heave, 3, 8},         {"sway_frq", ui->le_sway_frq, 2, 8},
        {"surge_frq", ui->le_surge_frq, 2, 8}, {"heave_frq", ui->le_heave_frq, 2, 8},
    };
    const auto show = [this](const Field &f) {
        // A key that has never arrived leaves its field as it is, showing "Unknown" or an older
        // value.
        const auto it = m_latestValues.constFind(QLatin1String(f.name));
        if (it != m_latestValues.constEnd())
            setTextIfChanged(f.edit, PanelText::fixed(it.value(), f.decimals, f.width));
    };

    for (const Field &f : before) show(f);
    showHeading();
    const auto status = m_latestValues.constFind(QStringLiteral("main_status"));
    if (status != m_latestValues.constEnd()) showStatusWord(status.value());
    for (const Field &f : after) show(f);
    showTime();
    for (const Field &f : last) show(f);
    showAttitude();
}

void form_imu_gauge::showHeading()
{
    double yaw = 0;
    double compass = 0;
    // "imu_yaw" is preferred and converted to a compass heading, while "ins_yaw" drives the
    // compass as it is. The text fields show the raw yaw in both cases, and with neither key
    // nothing is changed.
    if (m_latestValues.contains(QStringLiteral("imu_yaw"))) {
        yaw = m_latestValues.value(QStringLiteral("imu_yaw"));
        compass = PanelText::compassFromImuYaw(yaw);
    } else if (m_latestValues.contains(QStringLiteral("ins_yaw"))) {
        yaw = m_latestValues.value(QStringLiteral("ins_yaw"));
        compass = yaw;
    } else {
        return;
    }
    setTextIfChanged(ui->le_att_yaw, PanelText::fixed(yaw, 2, 6));
    ui->gague_compass->setValue(compass);
    setTextIfChanged(ui->label_gague_yaw, tr("Yaw:%1").arg(PanelText::fixed(yaw, 2, 8)));
}

void form_imu_gauge::showStatusWord(double value)
{
    // The word is handed to the dialog first, because every flag test below reads it back through
    // isBitSet.
    const quint16 word = PanelText::statusWord(value);
    m_bitStatusDialog->setStatusWord(word);

    QStringList flags;
    if (m_bitStatusDialog->isBitSet(kMagDisturbanceBit)) flags << tr("Mag Disturbance");
    if (m_bitStatusDialog->isBitSet(kAccOverRangeBit)) flags << tr("Acc Over-range");
    if (m_bitStatusDialog->isBitSet(kGyrOverRangeBit)) flags << tr("Gyr Over-range");
    if (m_bitStatusDialog->isBitSet(kAttitudePoorBit)) flags << tr("Att Conv Poor");

    const QString base = PanelText::hexWord(word);
    // With no flag the field shows the hex word alone. With bits 4 and 6 set it shows the word,
    // two spaces, then "Mag Disturbance | Gyr Over-range".
    const QString text =
        flags.isEmpty() ? base : base + QStringLiteral("  ") + flags.join(QStringLiteral(" | "));
    // The cursor and tool tip are only touched when the text actually changed.
    if (setTextIfChanged(ui->le_main_status, text)) {
        ui->le_main_status->setCursorPosition(0);  // the word first, when the flags do not fit
        // The field has room for the word and a flag or two: the tool tip names every flag
        // that is up, those of the high byte (modes, time sync) too.
        const QStringList active = m_bitStatusDialog->activeFlags();
        ui->le_main_status->setToolTip(active.isEmpty() ? QString()
                                                        : base + QLatin1Char('\n') +
                                                              active.join(QLatin1Char('\n')));
    }
    // No flag clears any alarm styling left from an earlier word.
    if (flags.isEmpty()) {
        setStyleSheetIfChanged(ui->le_main_status, QString());
        return;
    }
    // Accelerometer over-range alone shows its flag but leaves the field unstyled.
    const bool alarm = m_bitStatusDialog->isBitSet(kMagDisturbanceBit) ||
                       m_bitStatusDialog->isBitSet(kGyrOverRangeBit) ||
                       m_bitStatusDialog->isBitSet(kAttitudePoorBit);
    setStyleSheetIfChanged(ui->le_main_status,
                           alarm ? QString::fromLatin1(kAlarmStyle) : QString());
}

void form_imu_gauge::showTime()
{
    const auto sysTime = m_latestValues.constFind(QStringLiteral("sys_time"));
    // "sys_time" wins over "utc". With neither, the timestamp field is left as it is.
    if (sysTime != m_latestValues.constEnd()) {
        setTextIfChanged(ui->le_timestamp, PanelText::deviceTime(sysTime.value()));
        return;
    }
    const auto utc = m_latestValues.constFind(QStringLiteral("utc"));
    if (utc != m_latestValues.constEnd())
        setTextIfChanged(ui->le_timestamp, PanelText::utcTimeOfDay(utc.value()));
}

void form_imu_gauge::showAttitude()
{
    const auto roll = m_latestValues.constFind(QStringLiteral("roll"));
    const auto pitch = m_latestValues.constFind(QStringLiteral("pitch"));
    // The caption and the gauge move only once both angles have arrived.
    if (roll == m_latestValues.constEnd() || pitch == m_latestValues.constEnd()) return;
    setTextIfChanged(ui->label_gague_pitch_roll, tr("Roll:%1° Pitch:%2°")
                                                     .arg(PanelText::fixed(roll.value(), 2, 8),
                                                          PanelText::fixed(pitch.value(), 2, 8)));
    ui->gauge_plane->setRollValue(PanelText::gaugeAngle(pitch.value()));
    ui->gauge_plane->setDegValue(PanelText::gaugeAngle(roll.value()));
}
