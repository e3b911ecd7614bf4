#include "dialog_j9_config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "can_config_tables.h"
#include "can_node_commissioning.h"
#include "can_parser.h"
#include "device_request_queue.h"
#include "dialog_status.h"
#include "j9_sync_trigger.h"
#include "j9_tavrel_device.h"
#include "ui_dialog_j9_config.h"

namespace {

constexpr int kPriority = 3;          // of the dialog's register requests and sync triggers
constexpr int kDefaultPresetRow = 3;  // 100 ms
const int kSyncPresetsMs[] = {10, 20, 50, 100, 200, 500, 1000};

// The sync state line's colours, for a light page (readableColour adapts them to a dark one).
const char kStateRunning[] = "#2e7d32";
const char kStateReady[] = "#607d8b";
const char kStateNoTarget[] = "#757575";

}  // namespace

dialog_j9_config::dialog_j9_config(QWidget *parent, quint16 canPort)
    : QDialog(parent), ui(new Ui::dialog_j9_config)
{
    ui->setupUi(this);
    m_log =
        DeviceLog(ui->tb_log, tr("Result: WARN - "), tr("Result: OK - "), tr("Result: FAILED - "));
    qRegisterMetaType<uint8_t>("uint8_t");  // commParamsChanged may cross a queued connection
    updateWindowTitle();

    auto *parser = new CanParser(canPort, this);
    m_device = new J9TavrelDevice(parser, kPriority, this);
    m_device->setNodeId(m_nodeId);
    m_requests = new DeviceRequestQueue(this);
    m_commissioning = new CanNodeCommissioning(m_device, this);
    DialogStatus::showCommissioning(m_commissioning, this, ui->lbl_status, &m_log);
    connect(m_commissioning, &CanNodeCommissioning::nodeAddressed, this,
            &dialog_j9_config::setNodeId);
    connect(m_commissioning, &CanNodeCommissioning::nodeIdChanged, this,
            &dialog_j9_config::setNodeId);
    connect(m_commissioning, &CanNodeCommissioning::deviceBitrateChanged, this,
            &dialog_j9_config::showDeviceBitrate);
    connect(m_commissioning, &CanNodeCommissioning::commParamsChanged, this,
            &dialog_j9_config::commParamsChanged);

    m_sync = new J9SyncTrigger(m_device, this);
    connect(m_sync, &J9SyncTrigger::log, this, &dialog_j9_config::onDeviceLog);
    connect(m_sync, &J9SyncTrigger::runningChanged, this, [this] { refreshSyncTargets(); });
    buildFrameTable();

    connect(m_device, &TavrelDevice::log, this, &dialog_j9_config::onDeviceLog);
    // Received frames are not logged: the device's groups would bury the exchange.
    connect(m_device, &TavrelDevice::frameTx, this, [this](uint32_t id, const QByteArray &data) {
        m_log.frame(QStringLiteral("->"), DialogStatus::frameText(id, data));
    });
    for (const J9FrameRow &row : m_frameRows)
        connect(row.syncCheck, &QCheckBox::toggled, this, [this] { refreshSyncTargets(); });

    for (const CanBaudOption &option : canBaudTable)
        ui->cb_j9_baud->addItem(option.label, int(option.code));
    for (int ms : kSyncPresetsMs)
        ui->cb_sync_interval_preset->addItem(QStringLiteral("%1 ms").arg(ms), ms);
    ui->cb_sync_interval_preset->setCurrentIndex(kDefaultPresetRow);
    ui->cb_sync_interval_preset->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ui->btn_sync_all->setToolTip(tr("Trigger all frames with Sync checked once"));
    ui->btn_sync_timed->setToolTip(tr("Start/Stop periodic host-side SYNC trigger"));
    ui->cb_sync_interval_preset->setToolTip(tr("Timed SYNC interval preset (host-side trigger)"));
    refreshSyncTargets();
    // Enter in a spin box must not press a button: the first one would change the node id.
    for (QPushButton *button : findChildren<QPushButton *>()) button->setAutoDefault(false);

    m_log.preferFixedPitch();
    DialogStatus::adaptLabelsToTheme(this);
}

dialog_j9_config::~dialog_j9_config()
{
    delete ui;
}

void dialog_j9_config::setDeviceLink(ConnectionManager *link)
{
    m_commissioning->followLink(link);
}

void dialog_j9_config::setNodeId(int id)
{
    m_nodeId = uint8_t(id);
    m_device->setNodeId(m_nodeId);
    updateWindowTitle();
    ui->lbl_status_node->setText(QString::number(m_nodeId));
    ui->sb_j9_new_id->setValue(m_nodeId);
}

void dialog_j9_config::updateWindowTitle()
{
    setWindowTitle(tr("J1939 Protocol Configuration - Node ID: %1").arg(m_nodeId));
}

// ---- Showing and hiding --------------------------------------------------------------------

void dialog_j9_config::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_log.clear();
    ui->sb_j9_new_id->setValue(m_nodeId);
    updateWindowTitle();
    on_btn_read_info_clicked();
    refreshSyncTargets();
}

void dialog_j9_config::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden window sends nothing behind the user's back.
    m_sync->stop(tr("SYNC-TIMER: Stopped because dialog was hidden"));
}

// ---- Log -----------------------------------------------------------------------------------

void dialog_j9_config::onDeviceLog(TavrelDevice::LogLevel level, QString msg)
{
    m_log.write(level, msg);
}

void dialog_j9_config::on_btn_clear_clicked()
{
    m_log.clear();
}

void dialog_j9_config::on_btn_close_clicked()
{
    hide();
}

// ---- Reading the device --------------------------------------------------------------------

void dialog_j9_config::on_btn_read_info_clicked()
{
    m_requests->run(QStringLiteral("read"), [this] { readAll(); });
}

void dialog_j9_config::readAll()
{
    for (QLabel *label : {ui->lbl_status_product, ui->lbl_status_swver, ui->lbl_status_node,
                          ui->lbl_status_baud, ui->lbl_status_build_date})
        label->setText(QStringLiteral("--"));
    m_commissioning->setDeviceBitrate(0);
    m_log.info(tr("CONFIG: Reading..."));
    // Nothing else of this window starts while the read waits for the device.
    setEnabled(false);
    const bool ok = readDeviceInfo();
    if (ok) {
        m_log.ok(tr("CONFIG: Read complete"));
        DialogStatus::setStatus(ui->lbl_status, tr("Config read OK"), true);
    } else {
        m_log.err(tr("CONFIG: Read failed, check connection"));
        DialogStatus::setStatus(ui->lbl_status, tr("Read failed, check connection"), false);
        QMessageBox::critical(this, tr("Error"), tr("Failed to read configuration"),
                              QMessageBox::Ok);
    }
    refreshSyncTargets();
    setEnabled(true);
}

bool dialog_j9_config::readDeviceInfo()
{
    J9DeviceConfig config;
    if (!m_device->readConfig(config)) return false;

    ui->lbl_status_product->setText(config.name);
    m_log.info(QStringLiteral("DEVICE: ") + config.name);
    ui->lbl_status_swver->setText(tr("v%1").arg(config.firmwareVersion));
    m_log.info(tr("DEVICE: SW v%1").arg(config.firmwareVersion));
    ui->lbl_status_node->setText(QString::number(config.nodeId));
    ui->sb_j9_new_id->setValue(config.nodeId != 0 ? config.nodeId : m_nodeId);
    const int baudRow = canBaudRowOfCode(config.baudCode);
    if (baudRow >= 0) {
        ui->cb_j9_baud->setCurrentIndex(baudRow);
        showDeviceBitrate(canBaudTable[baudRow].bitrate);
    } else {
        ui->lbl_status_baud->setText(QStringLiteral("Unknown bps"));
    }
    const QString built = j9BuildDateText(config.buildYearMonth, config.buildDayCode);
    ui->lbl_status_build_date->setText(built);
    m_log.info(tr("DEVICE: Build %1").arg(built));
    return readFramePeriods();
}

void dialog_j9_config::showDeviceBitrate(int bitrate)
{
    m_commissioning->setDeviceBitrate(bitrate);
    ui->lbl_status_baud->setText(QString::number(bitrate) + QStringLiteral(" bps"));
}

// ---- Node id and bit rate ------------------------------------------------------------------

void dialog_j9_config::on_btn_send_id_clicked()
{
    m_requests->run(QStringLiteral("node_id"), [this] {
        m_commissioning->changeNodeId(uint8_t(ui->sb_j9_new_id->value()),
                                      ui->cb_j9_baud->currentText().toInt());
    });
}

void dialog_j9_config::on_btn_send_baud_clicked()
{
    m_requests->run(QStringLiteral("baud"), [this] {
        const int row = ui->cb_j9_baud->currentIndex();
        if (row < 0 || row >= canBaudTable.size()) return;
        m_commissioning->changeBitrate(canBaudTable[row].code, canBaudTable[row].bitrate);
    });
}

// ---- Save, reboot, factory reset -----------------------------------------------------------

void dialog_j9_config::on_btn_j9_save_clicked()
{
    m_requests->run(QStringLiteral("save"), [this] { m_commissioning->save(); });
}

void dialog_j9_config::on_btn_j9_reset_clicked()
{
    m_requests->run(QStringLiteral("reboot"), [this] { m_commissioning->restart(); });
}

void dialog_j9_config::on_btn_j9_freset_clicked()
{
    const auto answer = QMessageBox::question(
        this, tr("Confirm Factory Reset"),
        tr("Factory reset will restore all parameters including ID and CAN baud rate. Continue?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes) return;
    m_requests->run(QStringLiteral("factory_reset"),
                    [this] { m_commissioning->restoreFactorySettings(); });
}

// ---- Raw registers -------------------------------------------------------------------------

void dialog_j9_config::on_btn_read_reg_clicked()
{
    const auto reg = uint16_t(ui->sb_read_reg_addr->value());
    m_requests->run(QStringLiteral("read_reg"), [this, reg] { readRegister(reg); });
}

void dialog_j9_config::readRegister(uint16_t reg)
{
    const QString name = QStringLiteral("REG[0x%1]").arg(reg, 4, 16, QLatin1Char('0'));
    QByteArray value;
    if (!m_device->readReg(reg, value)) {
        m_log.err(tr("%1: Read failed").arg(name).toUpper());
    } else if (value.size() < 4) {
        m_log.err(tr("%1: Insufficient data").arg(name).toUpper());
    } else {
        m_log.ok(QStringLiteral("%1 -> 0x%2")
                     .arg(name)
                     .arg(TavrelDevice::toUInt32(value), 8, 16, QLatin1Char('0'))
                     .toUpper());
    }
}

void dialog_j9_config::on_btn_write_reg_clicked()
{
    const auto reg = uint16_t(ui->sb_write_reg_addr->value());
    const int value = ui->sb_write_reg_value->value();
    m_requests->run(QStringLiteral("write_reg"), [this, reg, value] { writeRegister(reg, value); });
}

void dialog_j9_config::writeRegister(uint16_t reg, int value)
{
    const QString name = QStringLiteral("REG[0x%1]").arg(reg, 4, 16, QLatin1Char('0'));
    if (m_device->writeReg(reg, value))
        m_log.ok(QStringLiteral("%1 = 0x%2")
                     .arg(name)
                     .arg(uint32_t(value), 8, 16, QLatin1Char('0'))
                     .toUpper());
    else
        m_log.err(tr("%1: Write failed").arg(name).toUpper());
}

// ---- Frame periods -------------------------------------------------------------------------

void dialog_j9_config::buildFrameTable()
{
    m_frameRows.clear();
    QList<QWidget *> combos;
    for (const J9FrameInfo &info : j9FrameTable) {
        // The form names a row's controls after its CAN id: cb_0x0CFF34XX, chk_sync_0x0CFF34XX.
        const QString suffix = QStringLiteral("0x0CFF%1XX")
                                   .arg(QString::number(info.pgn & 0xFF, 16)
                                            .toUpper()
                                            .rightJustified(2, QLatin1Char('0')));
        auto *combo = findChild<QComboBox *>(QStringLiteral("cb_") + suffix);
        auto *check = findChild<QCheckBox *>(QStringLiteral("chk_sync_") + suffix);
        Q_ASSERT(combo && check);
        const QString label = QCoreApplication::translate("dialog_j9_config", info.label);
        m_frameRows.append({info.periodRegister(), label, combo, info.pgn, check});

        fillPeriodCombo(combo);
        combo->setToolTip(
            tr("%1 async output interval.\nDisabled: IMU does not send this frame "
               "automatically.\n5-1000ms: IMU sends this frame at the specified interval.\nTakes "
               "effect immediately; use Save to persist to flash.")
                .arg(label));
        check->setToolTip(tr("Check to include %1 in manual and timed SYNC trigger.").arg(label));
        DialogStatus::showConfirmed(combo, combo->currentIndex());
        // Filled before connected: building the table writes nothing.
        const int row = m_frameRows.size() - 1;
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, row](int choice) {
                    if (choice < 0 || choice >= j9PeriodChoices.size()) return;
                    m_requests->run(QStringLiteral("period%1").arg(row),
                                    [this, row, choice] { writePeriod(row, choice); });
                });
        combos << combo;
    }
    // A period changes the moment its combo does: the wheel must not scroll through them.
    DialogStatus::protectFromWheel(this, combos);
}

void dialog_j9_config::fillPeriodCombo(QComboBox *combo)
{
    combo->clear();
    for (int ms : j9PeriodChoices)
        combo->addItem(ms == 0 ? tr("Disabled") : QStringLiteral("%1ms").arg(ms), ms);
}

void dialog_j9_config::writePeriod(int row, int choice)
{
    const J9FrameRow &frame = m_frameRows[row];
    const bool ok = m_device->writeReg(frame.periodRegister, j9PeriodChoices[choice]);
    DialogStatus::settle(frame.periodCombo, ok, choice);
    if (ok) {
        DialogStatus::setStatus(ui->lbl_status,
                                tr("%1 = %2").arg(frame.label, frame.periodCombo->itemText(choice)),
                                true);
    } else {
        m_log.err(tr("CONFIG: %1 write failed — rolled back").arg(frame.label));
        DialogStatus::setStatus(ui->lbl_status, tr("%1 write failed").arg(frame.label), false);
    }
    refreshSyncTargets();
}

bool dialog_j9_config::readFramePeriods()
{
    for (const J9FrameRow &frame : m_frameRows) {
        QByteArray value;
        if (!m_device->readReg(frame.periodRegister, value)) {
            m_log.err(tr("CONFIG: %1 read failed").arg(frame.label));
            return false;
        }
        const quint32 raw = TavrelDevice::toUInt32(value);
        int choice = j9PeriodChoiceIndex(raw);
        if (choice < 0) {
            const int period = int(raw & 0xFFFF);
            if (period != 0)
                m_log.warn(tr("CONFIG: %1 has unsupported period %2ms, fallback to Disabled")
                               .arg(frame.label)
                               .arg(period));
            choice = 0;
        }
        DialogStatus::showConfirmed(frame.periodCombo, choice);  // reading never writes back
    }
    refreshSyncTargets();
    return true;
}

// ---- Host-side sync trigger ----------------------------------------------------------------

void dialog_j9_config::refreshSyncTargets()
{
    QVector<J9SyncTrigger::Target> targets;
    for (const J9FrameRow &frame : m_frameRows)
        if (frame.syncCheck->isChecked()) targets.append({frame.pgn, frame.label});
    m_sync->setTargets(targets);
    const bool hasTarget = !targets.isEmpty();
    const bool running = m_sync->isRunning();
    ui->cb_sync_interval_preset->setEnabled(!running);
    ui->btn_sync_all->setEnabled(hasTarget);
    ui->btn_sync_timed->setEnabled(running || hasTarget);
    ui->btn_sync_timed->setText(running ? tr("Stop Timed") : tr("Start Timed"));
    const QString state = running     ? tr("Running (%1 ms)").arg(m_sync->intervalMs())
                          : hasTarget ? tr("Idle")
                                      : tr("Idle (no target selected)");
    const char *colour = running ? kStateRunning : hasTarget ? kStateReady : kStateNoTarget;
    ui->lbl_sync_state->setText(state);
    ui->lbl_sync_state->setStyleSheet(
        QStringLiteral("color:%1;")
            .arg(DialogStatus::readableColour(QLatin1String(colour), DialogStatus::isDark(this))));
}

void dialog_j9_config::on_btn_sync_all_clicked()
{
    refreshSyncTargets();
    m_sync->triggerOnce();
}

void dialog_j9_config::on_btn_sync_timed_clicked()
{
    if (m_sync->isRunning()) {
        m_sync->stop(tr("SYNC-TIMER: Stopped by user"));
        return;
    }
    refreshSyncTargets();
    const int ms = ui->cb_sync_interval_preset->currentData().toInt();
    if (m_sync->start(ms) == J9SyncTrigger::Start::IntervalTooShort)
        QMessageBox::warning(
            this, tr("Invalid Interval"),
            tr("Timed sync interval must be at least %1 ms.").arg(J9SyncTrigger::kMinIntervalMs),
            QMessageBox::Ok);
}
