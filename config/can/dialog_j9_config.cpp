/*
 * The dialog configures a J1939 node over the CAN bridge. It reads the node's name, firmware, node
 * id, bit rate, build date and frame periods, and writes node id and bit rate by saving, rebooting
 * and then emitting commParamsChanged. It also saves, reboots, factory-resets, reads and writes
 * raw registers, and sends host-side SYNC triggers for the checked frames, either once or on a
 * timer. Device exchanges go through m_requests so they run one at a time, while SYNC triggers go
 * out directly. Frame rows come from j9FrameTable and are matched to form controls by name, and
 * m_syncTargets holds a copy of the checked rows that refreshSyncTargets rebuilds.
 */
#include "dialog_j9_config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include "can_config_tables.h"
#include "can_node_commissioning.h"
#include "can_parser.h"
#include "connection_manager.h"
#include "device_log.h"
#include "device_register.h"
#include "device_request_queue.h"
#include "dialog_status.h"
#include "j9_tavrel_device.h"
#include "ui_dialog_j9_config.h"

using namespace DeviceRegister;

namespace {

constexpr int kPriority = 3;            // of the dialog's register requests and sync triggers
// An index into kSyncPresetsMs, so editing that list must keep this pointing at the intended
// entry.
constexpr int kDefaultPresetRow = 3;    // 100 ms
constexpr int kMinSyncIntervalMs = 10;  // the shortest interval of the timed trigger
// Each preset goes into the combo as item data, which syncIntervalMs reads back. Every entry is at
// or above kMinSyncIntervalMs, so startTimedSync's check only rejects values outside this list.
const int kSyncPresetsMs[] = {10, 20, 50, 100, 200, 500, 1000};

// The sync state line's colours, for a light page (readableColour adapts them to a dark one).
const char kStateRunning[] = "#2e7d32";
// Ready is the stopped timer with at least one box checked; NoTarget is the stopped timer with
// none checked.
const char kStateReady[] = "#607d8b";
const char kStateNoTarget[] = "#757575";

constexpr int kProgressMs = 1000;  // at most one progress line of the timed trigger a second

}  // namespace

// Combo rows follow this order, so readDeviceInfo and on_btn_send_baud_clicked use the row index
// directly. `code` is what the device stores and `bitrate` is what the host shows and hands on.
// Example: a device code of 2 selects row 2, which is 500000.
const J9BaudOption j9BaudTable[kJ9BaudRows] = {
    {4, 125000, "125000"},
    {3, 250000, "250000"},
    {2, 500000, "500000"},
    {0, 1000000, "1000000"},
};

// Order matters here. The device and the timer must exist before connectSignals, and
// buildFrameTable must run before it too, because connectSignals iterates m_frameRows.
dialog_j9_config::dialog_j9_config(QWidget *parent, quint16 canPort)
    : QDialog(parent), ui(new Ui::dialog_j9_config)
{
    ui->setupUi(this);
    qRegisterMetaType<uint8_t>("uint8_t");  // commParamsChanged may cross a queued connection
    updateWindowTitle();

    auto *parser = new CanParser(canPort, this);
    m_device = new J9TavrelDevice(parser, kPriority, this);
    // The device carries the node id for every exchange, so it is given one before any request
    // runs.
    m_device->setNodeId(m_nodeId);
    m_requests = new DeviceRequestQueue(this);

    m_syncTimer = new QTimer(this);
    buildFrameTable();
    connectSignals();

    // The item data is the device's code, while the text is parsed as the bit rate for a node-id
    // reconnect.
    for (const J9BaudOption &option : j9BaudTable)
        ui->cb_j9_baud->addItem(QLatin1String(option.text), int(option.code));
    for (int ms : kSyncPresetsMs)
        ui->cb_sync_interval_preset->addItem(QStringLiteral("%1 ms").arg(ms), ms);
    // Row 3 of kSyncPresetsMs is 100 ms.
    ui->cb_sync_interval_preset->setCurrentIndex(kDefaultPresetRow);
    ui->cb_sync_interval_preset->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ui->btn_sync_all->setToolTip(tr("Trigger all frames with Sync checked once"));
    ui->btn_sync_timed->setToolTip(tr("Start/Stop periodic host-side SYNC trigger"));
    ui->cb_sync_interval_preset->setToolTip(tr("Timed SYNC interval preset (host-side trigger)"));
    // Runs after the rows exist so that the sync buttons and the state line start out matching the
    // form's check boxes.
    refreshSyncTargets();
    // Enter in a spin box must not press a button: the first one would change the node id.
    for (QPushButton *button : findChildren<QPushButton *>()) button->setAutoDefault(false);

    // The form's Consolas where it exists, else the system's fixed pitch.
    QFont logFont = ui->tb_log->font();
    // The style hint only decides the fallback when the form's font family is missing.
    logFont.setStyleHint(QFont::Monospace);
    ui->tb_log->setFont(logFont);
    DialogStatus::adaptLabelsToTheme(this);
}

dialog_j9_config::~dialog_j9_config()
{
    // The timer and the request queue were created with the dialog as parent, so Qt deletes them
    // with it; only the form is deleted by hand.
    delete ui;
}

void dialog_j9_config::connectSignals()
{
    // Device messages pass through onDeviceLog, which adds the OK, WARN and FAILED prefixes.
    connect(m_device, &TavrelDevice::log, this, &dialog_j9_config::onDeviceLog);
    // Received frames are not logged: the device's groups would bury the exchange.
    connect(m_device, &TavrelDevice::frameTx, this, [this](uint32_t id, const QByteArray &data) {
        logFrame(QStringLiteral("->"), id, data);
    });
    // Each tick sends one trigger per current target.
    connect(m_syncTimer, &QTimer::timeout, this, &dialog_j9_config::onSyncTimerTick);
    // Toggling a box rebuilds m_syncTargets at once, so a running timer uses the new set from its
    // next tick on.
    for (const J9FrameRow &row : qAsConst(m_frameRows))
        connect(row.syncCheck, &QCheckBox::toggled, this, [this] { refreshSyncTargets(); });
}

void dialog_j9_config::setDeviceLink(ConnectionManager *link)
{
    // With no link, m_linkBitrate keeps whatever value it already had.
    if (!link) return;
    link->whenLinkUp(this, [this](const TransportConfig &config) {
        // Only a CAN transport updates the rate; any other link type leaves it unchanged.
        if (config.type == TransportCan) m_linkBitrate = config.value;
    });
}

void dialog_j9_config::setNodeId(int id)
{
    // Only the low 8 bits are kept, so 300 becomes 44.
    m_nodeId = uint8_t(id);
    m_device->setNodeId(m_nodeId);
    updateWindowTitle();
    ui->lbl_status_node->setText(QString::number(m_nodeId));
    // The spin box follows the node id, so a later node-id send compares against this id and finds
    // it unchanged.
    ui->sb_j9_new_id->setValue(m_nodeId);
}

void dialog_j9_config::updateWindowTitle()
{
    setWindowTitle(tr("J1939 Protocol Configuration - Node ID: %1").arg(m_nodeId));
}

// ---- Showing and hiding --------------------------------------------------------------------

void dialog_j9_config::showEvent(QShowEvent *event)
{
    // The base handler runs first, then the log starts empty for this showing.
    QDialog::showEvent(event);
    ui->tb_log->clear();
    // Resets the spin box to the current node, so a value left typed before hiding is not carried
    // over.
    ui->sb_j9_new_id->setValue(m_nodeId);
    updateWindowTitle();
    // The sync targets follow the periods the read shows.
    m_showRead.shown(this, [this] {
        on_btn_read_info_clicked();
        refreshSyncTargets();
    });
}

void dialog_j9_config::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The stop below does nothing when the timer is idle, so hiding logs nothing in that case.
    m_showRead.hidden();
    // A hidden window sends nothing behind the user's back.
    stopTimedSync(tr("SYNC-TIMER: Stopped because dialog was hidden"), false);
}

// ---- Log -----------------------------------------------------------------------------------

void dialog_j9_config::onDeviceLog(TavrelDevice::LogLevel level, QString msg)
{
    // Only these four levels are handled; any other value logs nothing.
    switch (level) {
        case TavrelDevice::LogInfo: logInfo(msg); break;
        case TavrelDevice::LogWarn: logWarn(msg); break;
        case TavrelDevice::LogOk: logOk(msg); break;
        case TavrelDevice::LogErr: logErr(msg); break;
    }
}

// Info lines carry no prefix; the other levels prefix "Result: …". The log is trimmed by the
// DialogStatus limits.
void dialog_j9_config::logInfo(const QString &message)
{
    DialogStatus::appendLog(ui->tb_log, message, DeviceLog::colourOf(TavrelDevice::LogInfo),
                            DialogStatus::kLogBlockLimit, DialogStatus::kLogTrimLines);
}

void dialog_j9_config::logWarn(const QString &message)
{
    DialogStatus::appendLog(ui->tb_log, tr("Result: WARN - ") + message,
                            DeviceLog::colourOf(TavrelDevice::LogWarn),
                            DialogStatus::kLogBlockLimit, DialogStatus::kLogTrimLines);
}

void dialog_j9_config::logOk(const QString &message)
{
    DialogStatus::appendLog(ui->tb_log, tr("Result: OK - ") + message,
                            DeviceLog::colourOf(TavrelDevice::LogOk), DialogStatus::kLogBlockLimit,
                            DialogStatus::kLogTrimLines);
}

void dialog_j9_config::logErr(const QString &message)
{
    DialogStatus::appendLog(ui->tb_log, tr("Result: FAILED - ") + message,
                            DeviceLog::colourOf(TavrelDevice::LogErr), DialogStatus::kLogBlockLimit,
                            DialogStatus::kLogTrimLines);
}

// The whole line is upper-cased, so id 0x123 with bytes ab 01 gives "  -> 0X123, AB 01". The id is
// not padded.
void dialog_j9_config::logFrame(const QString &direction, uint32_t id, QByteArray data)
{
    const QString line = QStringLiteral("  %1 0x%2, %3")
                             .arg(direction)
                             .arg(id, 0, 16)
                             .arg(QString::fromLatin1(data.toHex(' ')))
                             .toUpper();
    DialogStatus::appendLog(ui->tb_log, line, QLatin1String(DialogStatus::kColourFrame),
                            DialogStatus::kLogBlockLimit, DialogStatus::kLogTrimLines);
}

void dialog_j9_config::on_btn_clear_clicked()
{
    ui->tb_log->clear();
}

void dialog_j9_config::on_btn_close_clicked()
{
    // Hiding keeps the object alive for the next show and stops the timed trigger through
    // hideEvent.
    hide();
}

// ---- Reading the device --------------------------------------------------------------------

void dialog_j9_config::on_btn_read_info_clicked()
{
    m_requests->run(QStringLiteral("read"), [this] {
        // Every status label is reset to "--", so a failed read leaves no stale values. A baud
        // label of "--" also never matches in on_btn_send_baud_clicked, so a later baud send
        // writes.
        for (QLabel *label : {ui->lbl_status_product, ui->lbl_status_swver, ui->lbl_status_node,
                              ui->lbl_status_baud, ui->lbl_status_build_date})
            label->setText(QStringLiteral("--"));
        // Cleared so that a failed read does not hand an earlier device rate to a node-id
        // reconnect.
        m_deviceBitrate = 0;
        logInfo(tr("CONFIG: Reading..."));
        // Nothing else of this window starts while the read waits for the device.
        setEnabled(false);
        const bool ok = readDeviceInfo();
        if (ok) {
            logOk(tr("CONFIG: Read complete"));
            DialogStatus::setStatus(ui->lbl_status, tr("Config read OK"), true);
        } else {
            logErr(tr("CONFIG: Read failed, check connection"));
            DialogStatus::setStatus(ui->lbl_status, tr("Read failed, check connection"), false);
            // The box is modal, and the window is re-enabled only after it is dismissed.
            QMessageBox::critical(this, tr("Error"), tr("Failed to read configuration"),
                                  QMessageBox::Ok);
        }
        // Runs on both outcomes so the sync buttons match whatever periods the read managed to
        // show.
        refreshSyncTargets();
        setEnabled(true);
    });
}

bool dialog_j9_config::readDeviceInfo()
{
    J9DeviceConfig config;
    // On failure the labels stay at "--", as the caller set them.
    if (!m_device->readConfig(config)) return false;

    ui->lbl_status_product->setText(config.name);
    logInfo(QStringLiteral("DEVICE: ") + config.name);
    ui->lbl_status_swver->setText(tr("v%1").arg(config.firmwareVersion));
    logInfo(tr("DEVICE: SW v%1").arg(config.firmwareVersion));
    ui->lbl_status_node->setText(QString::number(config.nodeId));
    // A reported node id of 0 keeps the host's id in the spin box; for example, 0 with m_nodeId 8
    // shows 8.
    ui->sb_j9_new_id->setValue(config.nodeId != 0 ? config.nodeId : m_nodeId);
    // A linear match on the code. An unknown code leaves the label at "Unknown bps" and
    // m_deviceBitrate at 0.
    int baudRow = -1;
    for (int row = 0; row < kJ9BaudRows; ++row)
        if (j9BaudTable[row].code == config.baudCode) baudRow = row;
    if (baudRow >= 0) {
        ui->cb_j9_baud->setCurrentIndex(baudRow);
        showDeviceBitrate(j9BaudTable[baudRow].bitrate);
    } else {
        ui->lbl_status_baud->setText(QStringLiteral("Unknown bps"));
    }
    const QString built = j9BuildDateText(config.buildYearMonth, config.buildDayCode);
    ui->lbl_status_build_date->setText(built);
    logInfo(tr("DEVICE: Build %1").arg(built));
    // Periods are read last, and their result is the read's result: a failed period read fails the
    // whole read even though the identity labels are already filled.
    return readFramePeriods();
}

void dialog_j9_config::showDeviceBitrate(int bitrate)
{
    // The label and m_deviceBitrate change together, and on_btn_send_baud_clicked tests this
    // label's text to skip unchanged rates.
    m_deviceBitrate = bitrate;
    ui->lbl_status_baud->setText(QString::number(bitrate) + QStringLiteral(" bps"));
}

// ---- Node id and bit rate ------------------------------------------------------------------

void dialog_j9_config::on_btn_send_id_clicked()
{
    m_requests->run(QStringLiteral("node_id"), [this] {
        const uint8_t oldId = m_nodeId;
        const uint8_t newId = uint8_t(ui->sb_j9_new_id->value());
        // The spin box is compared with the host's id, not with the id the device last reported.
        if (newId == oldId) {
            logInfo(tr("Node ID unchanged (still %1) — nothing to write").arg(oldId));
            return;
        }
        // This is the answered write. If it fails, nothing else is sent and m_nodeId stays the old
        // id.
        if (!m_device->writeNodeId(newId)) {
            logErr(tr("Node ID write failed"));
            DialogStatus::setStatus(ui->lbl_status, tr("Node ID write failed"), false);
            return;
        }
        // The node may take its new address at once: the new id goes out to it both ways, and
        // save and restart go, unanswered, to either address. One address is enough.
        m_device->setNodeId(newId);
        (void)m_device->writeNodeIdNoWait(newId);
        // sendSaveAndReboot tries both addresses and restores the device to newId after each.
        // Success means at least one address got both commands out.
        const bool atOld = sendSaveAndReboot(oldId);
        const bool atNew = sendSaveAndReboot(newId);
        // When neither address took the commands, the device is pointed back at the old id;
        // m_nodeId never changed.
        if (!atOld && !atNew) {
            m_device->setNodeId(oldId);
            sayRebootNotSent();
            return;
        }
        logOk(tr("Node ID = %1, device rebooting").arg(newId));
        // The countdown is given the dialog. If the dialog is destroyed while the countdown runs,
        // the guard returns before any member is touched.
        const QPointer<dialog_j9_config> self(this);
        DialogStatus::rebootCountdown(this, ui->lbl_status, DialogStatus::kRebootCountdownMs);
        if (!self) return;
        // This updates the device, title, labels and spin box to the new id before the host
        // reconnects.
        setNodeId(newId);
        // The combo text is parsed as a number, so "250000" becomes 250000. It is passed alongside
        // the link rate and the device's last known rate.
        emit commParamsChanged(
            CanNodeCommissioning::reconnectBitrate(m_linkBitrate, m_deviceBitrate,
                                                   ui->cb_j9_baud->currentText().toInt()),
            newId);
        DialogStatus::setStatus(ui->lbl_status, tr("Node ID = %1, reconnected").arg(newId), true);
    });
}

void dialog_j9_config::on_btn_send_baud_clicked()
{
    m_requests->run(QStringLiteral("baud"), [this] {
        const int row = ui->cb_j9_baud->currentIndex();
        // An empty combo reports -1 and returns without writing.
        if (row < 0 || row >= kJ9BaudRows) return;
        const uint8_t code = j9BaudTable[row].code;
        // The label check that follows compares prefixes: a label of "500000 bps" with row 500000
        // selected logs "unchanged" and writes nothing.
        const int bitrate = j9BaudTable[row].bitrate;
        // The label shows the rate the device runs at (after a read or a change); "--" and
        // "Unknown bps" never match, so the rate is written.
        if (ui->lbl_status_baud->text().startsWith(QString::number(bitrate))) {
            logInfo(tr("Baud unchanged (still %1 bps) — nothing to write").arg(bitrate));
            return;
        }
        // The sequence is the answered write of the code, then the answered save, then an
        // unanswered reboot. Each failure stops the sequence and the status says which step
        // failed.
        if (!m_device->writeReg(RegBaudCode, code)) {
            logErr(tr("Baud rate write failed"));
            DialogStatus::setStatus(ui->lbl_status, tr("Baud write failed"), false);
            return;
        }
        if (!m_device->saveConfig()) {
            logErr(tr("Save failed"));
            DialogStatus::setStatus(ui->lbl_status, tr("Save failed"), false);
            return;
        }
        // No answer is awaited here, because the device restarts.
        if (!m_device->writeRegNoWait(RegControl, CtrlReboot)) {
            sayRebootNotSent();
            return;
        }
        logOk(tr("Baud = %1 bps, device rebooting").arg(bitrate));
        const QPointer<dialog_j9_config> self(this);
        DialogStatus::rebootCountdown(this, ui->lbl_status, DialogStatus::kRebootCountdownMs);
        if (!self) return;
        // The device now runs at the new rate: a later change back to the old one must write.
        showDeviceBitrate(bitrate);
        // The new rate is announced with the unchanged node id.
        emit commParamsChanged(bitrate, m_nodeId);
        DialogStatus::setStatus(ui->lbl_status, tr("Baud = %1, reconnected").arg(bitrate), true);
    });
}

// Temporarily points the device at nodeId and sends save and then reboot without waiting for
// answers. It restores the previous id afterwards, and returns true only when both commands went
// out; both are attempted even if save fails.
bool dialog_j9_config::sendSaveAndReboot(uint8_t nodeId)
{
    const uint8_t current = m_device->nodeId();
    m_device->setNodeId(nodeId);
    const bool saveSent = m_device->writeRegNoWait(RegControl, CtrlSave);
    const bool restartSent = m_device->writeRegNoWait(RegControl, CtrlReboot);
    m_device->setNodeId(current);
    return saveSent && restartSent;
}

// ---- Save, reboot, factory reset -----------------------------------------------------------

void dialog_j9_config::sayRebootNotSent()
{
    logErr(tr("DEVICE: Reboot command could not be sent (no connection to the CAN bridge)"));
    DialogStatus::setStatus(ui->lbl_status, tr("Reboot not sent"), false);
}

void dialog_j9_config::on_btn_j9_save_clicked()
{
    m_requests->run(QStringLiteral("save"), [this] {
        // An answered save; the node keeps running.
        if (m_device->saveConfig()) {
            logOk(tr("CONFIG: Saved"));
            DialogStatus::setStatus(ui->lbl_status, tr("Saved to flash"), true);
        } else {
            logErr(tr("CONFIG: Save failed"));
            DialogStatus::setStatus(ui->lbl_status, tr("Save failed"), false);
        }
    });
}

void dialog_j9_config::on_btn_j9_reset_clicked()
{
    m_requests->run(QStringLiteral("reboot"), [this] {
        // Only sending is checked here; no answer is awaited.
        if (!m_device->writeRegNoWait(RegControl, CtrlReboot)) {
            sayRebootNotSent();
            return;
        }
        logInfo(tr("DEVICE: Rebooting..."));
        DialogStatus::setStatus(ui->lbl_status, tr("Reboot command sent"), true);
    });
}

void dialog_j9_config::on_btn_j9_freset_clicked()
{
    // Only Yes proceeds; No or closing the box queues nothing.
    const auto answer = QMessageBox::question(
        this, tr("Confirm Factory Reset"),
        tr("Factory reset will restore all parameters including ID and CAN baud rate. Continue?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes) return;
    m_requests->run(QStringLiteral("factory_reset"), [this] {
        // The restart goes out even when the reset did not: it is no harm, and tells the device
        // what the user meant as far as it can.
        const bool resetSent = m_device->writeRegNoWait(RegControl, CtrlFactoryReset);
        // Both commands are attempted whatever the first returned, and a failure of either one
        // reports as not sent.
        const bool restartSent = m_device->writeRegNoWait(RegControl, CtrlReboot);
        if (!resetSent || !restartSent) {
            sayRebootNotSent();
            return;
        }
        logInfo(tr("DEVICE: Factory reset + reboot issued"));
        const QPointer<dialog_j9_config> self(this);
        DialogStatus::rebootCountdown(this, ui->lbl_status, DialogStatus::kRebootCountdownMs);
        if (!self) return;
        DialogStatus::setStatus(ui->lbl_status, tr("Factory reset complete"), true);
    });
}

// ---- Raw registers -------------------------------------------------------------------------

void dialog_j9_config::on_btn_read_reg_clicked()
{
    // The address is captured when clicked, so editing the box while the request waits does not
    // change it.
    const auto reg = uint16_t(ui->sb_read_reg_addr->value());
    m_requests->run(QStringLiteral("read_reg"), [this, reg] {
        // The whole log line is upper-cased, so register 0x1a with a failed read logs
        // "REG[0X001A]: READ FAILED".
        const QString name = QStringLiteral("REG[0x%1]").arg(reg, 4, 16, QLatin1Char('0'));
        QByteArray value;
        if (!m_device->readReg(reg, value)) {
            logErr(tr("%1: Read failed").arg(name).toUpper());
        } else if (value.size() < 4) {
            logErr(tr("%1: Insufficient data").arg(name).toUpper());
        } else {
            // For example, a value of 0x12ab logs "REG[0X001A] -> 0X000012AB".
            logOk(QStringLiteral("%1 -> 0x%2")
                      .arg(name)
                      .arg(TavrelDevice::toUInt32(value), 8, 16, QLatin1Char('0'))
                      .toUpper());
        }
    });
}

void dialog_j9_config::on_btn_write_reg_clicked()
{
    const auto reg = uint16_t(ui->sb_write_reg_addr->value());
    // The log prints the value as unsigned 32 bits, so -1 shows as 0XFFFFFFFF.
    const int value = ui->sb_write_reg_value->value();
    m_requests->run(QStringLiteral("write_reg"), [this, reg, value] {
        const QString name = QStringLiteral("REG[0x%1]").arg(reg, 4, 16, QLatin1Char('0'));
        if (m_device->writeReg(reg, value))
            logOk(QStringLiteral("%1 = 0x%2")
                      .arg(name)
                      .arg(uint32_t(value), 8, 16, QLatin1Char('0'))
                      .toUpper());
        else
            logErr(tr("%1: Write failed").arg(name).toUpper());
    });
}

// ---- Frame periods -------------------------------------------------------------------------

void dialog_j9_config::buildFrameTable()
{
    // The constructor is the only caller; clearing keeps row indices equal to j9FrameTable
    // positions.
    m_frameRows.clear();
    QList<QWidget *> combos;
    for (const J9FrameInfo &info : j9FrameTable) {
        // The form names a row's controls after its CAN id: cb_0x0CFF34XX, chk_sync_0x0CFF34XX.
        const QString suffix = QStringLiteral("0x0CFF%1XX")
                                   .arg(QString::number(info.pgn & 0xFF, 16)
                                            .toUpper()
                                            .rightJustified(2, QLatin1Char('0')));
        // The suffix comes from the low byte of pgn as two upper-case hex digits: 0x34 gives
        // cb_0x0CFF34XX, and 0x5 gives 0x0CFF05XX.
        auto *combo = findChild<QComboBox *>(QStringLiteral("cb_") + suffix);
        auto *check = findChild<QCheckBox *>(QStringLiteral("chk_sync_") + suffix);
        Q_ASSERT(combo && check);
        // Table labels are translated here under the dialog's context.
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
                    // A cleared combo reports -1, which is ignored, as is any index beyond the
                    // choices.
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
    // The items follow j9PeriodChoices in order, so a combo index is a choice index: 0 shows
    // "Disabled" and 50 shows "50ms".
    combo->clear();
    for (int ms : j9PeriodChoices)
        combo->addItem(ms == 0 ? tr("Disabled") : QStringLiteral("%1ms").arg(ms), ms);
}

void dialog_j9_config::writePeriod(int row, int choice)
{
    const J9FrameRow &frame = m_frameRows[row];
    // Writes the milliseconds of the chosen entry, then settle uses the outcome on the combo, with
    // a failure logged as rolled back.
    const bool ok = m_device->writeReg(frame.periodRegister, j9PeriodChoices[choice]);
    DialogStatus::settle(frame.periodCombo, ok, choice);
    if (ok) {
        DialogStatus::setStatus(ui->lbl_status,
                                tr("%1 = %2").arg(frame.label, frame.periodCombo->itemText(choice)),
                                true);
    } else {
        logErr(tr("CONFIG: %1 write failed — rolled back").arg(frame.label));
        DialogStatus::setStatus(ui->lbl_status, tr("%1 write failed").arg(frame.label), false);
    }
    // A period change may alter what the sync buttons allow, so they are recomputed.
    refreshSyncTargets();
}

bool dialog_j9_config::readFramePeriods()
{
    // Stops at the first failed read, leaving later combos as they were.
    for (const J9FrameRow &frame : m_frameRows) {
        QByteArray value;
        if (!m_device->readReg(frame.periodRegister, value)) {
            logErr(tr("CONFIG: %1 read failed").arg(frame.label));
            return false;
        }
        const quint32 raw = TavrelDevice::toUInt32(value);
        // Values the choices do not cover show as Disabled. The warning uses the low 16 bits, so
        // 123 warns "123ms", while a zero value falls back without a warning.
        int choice = j9PeriodChoiceIndex(raw);
        if (choice < 0) {
            const int period = int(raw & 0xFFFF);
            if (period != 0)
                logWarn(tr("CONFIG: %1 has unsupported period %2ms, fallback to Disabled")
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
    // A copy of the checked rows, which the trigger sends and the progress counts use until the
    // next refresh.
    m_syncTargets.clear();
    for (const J9FrameRow &frame : qAsConst(m_frameRows))
        if (frame.syncCheck->isChecked()) m_syncTargets.append(frame);
    const bool hasTarget = !m_syncTargets.isEmpty();
    const bool running = m_timedSyncRunning;
    // The preset is locked while running, so the state line's interval matches the timer.
    ui->cb_sync_interval_preset->setEnabled(!running);
    ui->btn_sync_all->setEnabled(hasTarget);
    // Stop stays available while running even after every box is cleared; the next tick then stops
    // the timer.
    ui->btn_sync_timed->setEnabled(running || hasTarget);
    ui->btn_sync_timed->setText(running ? tr("Stop Timed") : tr("Start Timed"));
    const QString state = running     ? tr("Running (%1 ms)").arg(m_syncTimer->interval())
                          : hasTarget ? tr("Idle")
                                      : tr("Idle (no target selected)");
    const char *colour = running ? kStateRunning : hasTarget ? kStateReady : kStateNoTarget;
    ui->lbl_sync_state->setText(state);
    ui->lbl_sync_state->setStyleSheet(
        QStringLiteral("color:%1;")
            .arg(DialogStatus::readableColour(QLatin1String(colour), DialogStatus::isDark(this))));
}

// Callers treat a total below the target count as a failed send.
int dialog_j9_config::sendSyncTriggers()
{
    // A trigger needs no answer: it goes out at once, also between the frames of a waiting
    // exchange.
    int sent = 0;
    for (const J9FrameRow &frame : qAsConst(m_syncTargets))
        sent += m_device->sendSyncTrigger(frame.pgn);
    return sent;
}

int dialog_j9_config::syncIntervalMs() const
{
    // Reads the preset's item data, in milliseconds.
    return ui->cb_sync_interval_preset->currentData().toInt();
}

void dialog_j9_config::on_btn_sync_all_clicked()
{
    // Refreshed first so the click uses the boxes as they are now.
    refreshSyncTargets();
    if (m_syncTargets.isEmpty()) {
        logErr(tr("SYNC: No frame has Sync checked"));
        return;
    }
    // Any unsent target counts as failure. On success it logs, for example, "SYNC[Node 8]: A,B".
    if (sendSyncTriggers() < m_syncTargets.size()) {
        logErr(tr("SYNC: The trigger could not be sent (no connection to the CAN bridge)"));
        return;
    }
    QStringList labels;
    for (const J9FrameRow &frame : qAsConst(m_syncTargets)) labels << frame.label;
    logInfo(tr("SYNC[Node %1]: %2").arg(m_nodeId).arg(labels.join(QLatin1Char(','))));
}

void dialog_j9_config::on_btn_sync_timed_clicked()
{
    if (m_timedSyncRunning)
        stopTimedSync(tr("SYNC-TIMER: Stopped by user"), false);
    else
        startTimedSync();
}

void dialog_j9_config::startTimedSync()
{
    // The interval is checked before the targets and the counters are reset before the timer
    // starts. The final refresh comes after the flag is set, so the state line shows Running.
    const int ms = syncIntervalMs();
    if (ms < kMinSyncIntervalMs) {
        logErr(tr("SYNC-TIMER: Invalid interval %1ms, minimum is %2ms")
                   .arg(ms)
                   .arg(kMinSyncIntervalMs));
        QMessageBox::warning(
            this, tr("Invalid Interval"),
            tr("Timed sync interval must be at least %1 ms.").arg(kMinSyncIntervalMs),
            QMessageBox::Ok);
        return;
    }
    refreshSyncTargets();
    if (m_syncTargets.isEmpty()) {
        logErr(tr("SYNC-TIMER: No sync target selected"));
        return;
    }
    // Each start begins the progress count and its clock afresh.
    m_sentTotal = 0;
    m_lastReportedTotal = 0;
    m_syncClock.restart();
    m_syncTimer->start(ms);
    m_timedSyncRunning = true;
    logOk(tr("SYNC-TIMER: Started (%1ms, targets=%2)").arg(ms).arg(m_syncTargets.size()));
    refreshSyncTargets();
}

void dialog_j9_config::stopTimedSync(const QString &reason, bool isError)
{
    // This does nothing when the timer is idle, so repeated stops log at most once.
    if (!m_timedSyncRunning) return;
    m_syncTimer->stop();
    m_timedSyncRunning = false;
    // An empty reason falls back to the generic line.
    const QString line = reason.isEmpty() ? tr("SYNC-TIMER: Stopped") : reason;
    if (isError)
        logErr(line);
    else
        logInfo(line);
    refreshSyncTargets();
}

void dialog_j9_config::onSyncTimerTick()
{
    // The targets of the moment: a box ticked or cleared meanwhile counts from this tick on.
    if (m_syncTargets.isEmpty()) {
        stopTimedSync(tr("SYNC-TIMER: Stopped automatically - no sync target selected"), true);
        return;
    }
    // A partial send stops the timer as an error.
    const int sent = sendSyncTriggers();
    if (sent < m_syncTargets.size()) {
        stopTimedSync(tr("SYNC-TIMER: Stopped - the trigger could not be sent (no connection "
                         "to the CAN bridge)"),
                      true);
        return;
    }
    reportSyncProgress(sent);
}

void dialog_j9_config::reportSyncProgress(int sent)
{
    // The total grows on every tick, but a line is logged only at the first tick after kProgressMs
    // has passed. For example, at 100 ms with 2 targets, roughly every ten ticks it logs "+20
    // (total 20)", then "+20 (total 40)".
    if (sent > 0) m_sentTotal += sent;
    // A clock that was never started produces no report.
    if (!m_syncClock.isValid() || m_syncClock.elapsed() < kProgressMs) return;
    logInfo(tr("SYNC-TIMER: Running, interval=%1ms, targets=%2, sent +%3 (total %4)")
                .arg(m_syncTimer->interval())
                .arg(m_syncTargets.size())
                .arg(m_sentTotal - m_lastReportedTotal)
                .arg(m_sentTotal));
    m_lastReportedTotal = m_sentTotal;
    m_syncClock.restart();
}
