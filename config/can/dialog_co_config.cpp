/*
 * Lets the user read and change a CANopen node's settings through a CoTavrelDevice that talks over
 * a CanParser on the given port. Most device exchanges are wrapped in a lambda and handed to
 * m_requests under a key per control, so they run one at a time and a newer choice replaces a
 * waiting one. Node output, the one-shot SYNC and the periodic SYNC timer call the device
 * directly. Node id and bit-rate changes write, save and restart, and after the countdown they
 * emit commParamsChanged so the host can reconnect. The TPDO combos and the heartbeat spin box
 * pass each write's outcome to DialogStatus::settle.
 */
#include "dialog_co_config.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTime>
#include <QTimer>

#include "app_settings.h"
#include "can_config_tables.h"
#include "can_node_commissioning.h"
#include "can_parser.h"
#include "co_tavrel_device.h"
#include "connection_manager.h"
#include "device_log.h"
#include "device_register.h"
#include "device_request_queue.h"
#include "dialog_status.h"
#include "ui_dialog_co_config.h"

using namespace DeviceRegister;

namespace {

// Settings key for the node id. It is read in the constructor and written only after a node id
// change has gone through the restart countdown.
const char kNodeIdKey[] = "dialog_co_config/co_id";

}  // namespace

dialog_co_config::dialog_co_config(QWidget *parent, quint16 canPort)
    : QDialog(parent), ui(new Ui::dialog_co_config)
{
    ui->setupUi(this);
    qRegisterMetaType<uint8_t>("uint8_t");  // commParamsChanged may cross a queued connection
    m_settings = globalSettings();

    // The parser, the device and the queue are children of the dialog and go with it. The device's
    // log and frame signals feed the dialog's own log.
    auto *parser = new CanParser(canPort, this);
    m_device = new CoTavrelDevice(parser, this);
    m_requests = new DeviceRequestQueue(this);
    connect(m_device, &TavrelDevice::log, this, &dialog_co_config::onDeviceLog);
    connect(m_device, &TavrelDevice::frameTx, this, &dialog_co_config::logFrameTx);
    connect(m_device, &TavrelDevice::frameRx, this, &dialog_co_config::logFrameRx);

    // The TPDO and bit-rate combos are filled before any read, so loadConfigToUi can select their
    // rows.
    setupTpdoRows();
    fillBaudCombo();

    m_syncTimer = new QTimer(this);
    // The timer's timeout calls sendSync directly, outside the request queue. A precise timer
    // keeps the SYNC spacing close to the chosen period.
    m_syncTimer->setTimerType(Qt::PreciseTimer);
    connect(m_syncTimer, &QTimer::timeout, m_device, &CoTavrelDevice::sendSync);

    DialogStatus::protectFromWheel(this, {ui->sb_hb_period});
    ui->sb_hb_period->setToolTip(
        tr("Change is applied to RAM immediately on focus-out. Click Save "
           "to persist across reboot."));
    DialogStatus::showConfirmed(ui->sb_hb_period, ui->sb_hb_period->value());
    // The heartbeat is written only when editing finishes, not on every step. The key "heartbeat"
    // lets a newer period replace one still waiting behind another exchange.
    connect(ui->sb_hb_period, &QSpinBox::editingFinished, this, [this] {
        const int ms = ui->sb_hb_period->value();
        m_requests->run(QStringLiteral("heartbeat"), [this, ms] { writeHeartbeat(ms); });
    });

    // Without stored settings, m_nodeId keeps its initial value. The uint8_t cast keeps only the
    // low byte of a stored value above 255.
    if (m_settings)
        m_nodeId = uint8_t(m_settings->value(QLatin1String(kNodeIdKey), m_nodeId).toInt());
    // The device must address the node before the first read that showing the dialog starts.
    m_device->setNodeId(m_nodeId);
    ui->sb_new_id->setValue(m_nodeId);
    // Return in a field must not press a button: the first one would change the node id.
    for (QPushButton *button : findChildren<QPushButton *>()) button->setAutoDefault(false);

    // The form's Consolas where it exists, else the system's fixed pitch.
    QFont logFont = ui->tb_log->font();
    logFont.setStyleHint(QFont::Monospace);
    ui->tb_log->setFont(logFont);
    DialogStatus::adaptLabelsToTheme(this);
}

dialog_co_config::~dialog_co_config()
{
    // Stopping the timer first keeps SYNC frames from going out while the dialog is torn down. ui
    // is not a QObject child, so it is deleted here.
    if (m_syncTimer) m_syncTimer->stop();
    delete ui;
}

void dialog_co_config::setDeviceLink(ConnectionManager *link)
{
    // A null link is ignored. Only CAN link-ups record their value as m_linkBitrate, which
    // reconnectBitrate prefers to the device's rate.
    if (!link) return;
    link->whenLinkUp(this, [this](const TransportConfig &config) {
        if (config.type == TransportCan) m_linkBitrate = config.value;
    });
}

void dialog_co_config::setNodeId(uint8_t id)
{
    // Keeps the member, the device's addressing, the spin box and the status label on the same id.
    m_nodeId = id;
    m_device->setNodeId(id);
    ui->sb_new_id->setValue(id);
    ui->lbl_status_node->setText(QString::number(id));
}

// ---- Showing and hiding --------------------------------------------------------------------

void dialog_co_config::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The read on showing is handed to m_showRead, which decides whether this showing runs it.
    m_showRead.shown(this, [this] { on_btn_read_info_clicked(); });
}

void dialog_co_config::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    m_showRead.hidden();
    // Unchecking stops the periodic SYNC through the box's own slot, which logs it.
    if (ui->cb_sync_enable->isChecked()) ui->cb_sync_enable->setChecked(false);
}

// ---- Log -----------------------------------------------------------------------------------

void dialog_co_config::appendLogLine(const QString &tag, const QString &message,
                                     const QString &colour)
{
    // Each line is stamped with the current time, and the log is kept bounded by the block limit
    // and trim count.
    DialogStatus::appendLog(ui->tb_log,
                            DialogStatus::stampedLine(tag, message, QTime::currentTime()), colour,
                            DialogStatus::kLogBlockLimit, DialogStatus::kLogTrimLines);
}

// The four log helpers take their tag and colour from DeviceLog, so the dialog's lines match the
// ones the device reports.
void dialog_co_config::logInfo(const QString &message)
{
    appendLogLine(DeviceLog::tagOf(TavrelDevice::LogInfo), message,
                  DeviceLog::colourOf(TavrelDevice::LogInfo));
}

void dialog_co_config::logWarn(const QString &message)
{
    appendLogLine(DeviceLog::tagOf(TavrelDevice::LogWarn), message,
                  DeviceLog::colourOf(TavrelDevice::LogWarn));
}

void dialog_co_config::logOk(const QString &message)
{
    appendLogLine(DeviceLog::tagOf(TavrelDevice::LogOk), message,
                  DeviceLog::colourOf(TavrelDevice::LogOk));
}

void dialog_co_config::logErr(const QString &message)
{
    appendLogLine(DeviceLog::tagOf(TavrelDevice::LogErr), message,
                  DeviceLog::colourOf(TavrelDevice::LogErr));
}

QString dialog_co_config::formatFrame(uint32_t id, QByteArray data)
{
    // The id is hex without padding and the bytes are space-separated hex, and the whole line is
    // upper-cased. Example: id 0x18a with bytes 01 ab gives "0X18A, 01 AB".
    return QStringLiteral("0x%1, %2")
        .arg(id, 0, 16)
        .arg(QString::fromLatin1(data.toHex(' ')))
        .toUpper();
}

int dialog_co_config::tpdoModeIndex(int eventTimerMs, uint8_t transmissionType)
{
    // A SYNC type matches only its SYNC row: type 2 gives "SYNC x2". Any other type matches the
    // asynchronous row with the same timer: timer 100 gives "Async @ 10 Hz".
    const bool sync = isSyncTransmissionType(transmissionType);
    for (int row = 0; row < tpdoModeTable.size(); ++row) {
        const TpdoModeOption &mode = tpdoModeTable[row];
        if (sync && mode.transmissionType == transmissionType && mode.eventTimerMs == 0) return row;
        if (!sync && mode.transmissionType == kTpdoAsync && mode.eventTimerMs == eventTimerMs)
            return row;
    }
    // A combination with no row, and an asynchronous timer of 0, both land on row 0, "Disabled".
    return 0;
}

void dialog_co_config::logFrameTx(uint32_t id, QByteArray data)
{
    // The checkbox is checked as each frame arrives, so toggling it takes effect at once.
    if (ui->cb_show_raw_frames->isChecked())
        appendLogLine(QStringLiteral("TX"), formatFrame(id, data),
                      QLatin1String(DialogStatus::kColourFrame));
}

void dialog_co_config::logFrameRx(uint32_t id, QByteArray data)
{
    if (ui->cb_show_raw_frames->isChecked())
        appendLogLine(QStringLiteral("RX"), formatFrame(id, data),
                      QLatin1String(DialogStatus::kColourFrame));
}

void dialog_co_config::onDeviceLog(TavrelDevice::LogLevel level, QString msg)
{
    // A level outside these four writes no line.
    switch (level) {
        case TavrelDevice::LogInfo: logInfo(msg); break;
        case TavrelDevice::LogWarn: logWarn(msg); break;
        case TavrelDevice::LogOk: logOk(msg); break;
        case TavrelDevice::LogErr: logErr(msg); break;
    }
}

void dialog_co_config::on_btn_clear_clicked()
{
    ui->tb_log->clear();
}

void dialog_co_config::on_btn_close_clicked()
{
    // The dialog is only hidden. hideEvent then stops a running periodic SYNC.
    hide();
}

// ---- Reading the configuration -------------------------------------------------------------

void dialog_co_config::on_btn_read_info_clicked()
{
    // Under the key "read", a second click while a read waits replaces it instead of reading
    // twice.
    m_requests->run(QStringLiteral("read"), [this] {
        for (QLabel *label : {ui->lbl_status_product, ui->lbl_status_swver, ui->lbl_status_node,
                              ui->lbl_status_baud})
            label->setText(QStringLiteral("--"));
        // Clearing the rate means a failed read leaves reconnectBitrate no stale device rate.
        m_deviceBitrate = 0;
        logInfo(tr("Reading configuration..."));
        // The exchange waits in a local event loop, so the controls are disabled to keep the user
        // from starting other actions meanwhile.
        setEnabled(false);
        const bool ok = loadConfigToUi();
        setEnabled(true);
        if (ok) {
            logOk(tr("Configuration read completed"));
            DialogStatus::setStatus(ui->lbl_status, tr("Config read OK"), true);
        } else {
            logErr(tr("Configuration read completed with warnings/errors"));
            DialogStatus::setStatus(ui->lbl_status, tr("Read failed, check connection"), false);
        }
    });
}

bool dialog_co_config::loadConfigToUi()
{
    CoDeviceConfig config;
    // On failure no control is touched, and the labels keep the "--" set before the read.
    if (!m_device->readConfig(config)) return false;

    if (!config.name.isEmpty()) ui->lbl_status_product->setText(config.name);
    ui->lbl_status_swver->setText(tr("v%1").arg(config.firmwareVersion));
    ui->lbl_status_node->setText(QString::number(config.nodeId));
    // A node id of 0 from the device falls back to the id the dialog already uses.
    ui->sb_new_id->setValue(config.nodeId != 0 ? config.nodeId : m_nodeId);
    selectBaudCode(config.baudCode);
    // For an unknown code the combo falls back to row 0, but the label keeps "--" and
    // m_deviceBitrate stays 0.
    const int baudRow = canBaudRowOfCode(config.baudCode);
    if (baudRow >= 0) {
        const int bitrate = canBaudTable[baudRow].bitrate;
        m_deviceBitrate = bitrate;
        ui->lbl_status_baud->setText(QStringLiteral("%1 bps").arg(bitrate));
    }

    DialogStatus::showConfirmed(ui->sb_hb_period, config.heartbeatMs);

    const struct {
        QComboBox *combo;
        bool valid;
        bool inverted;
    } directions[] = {{ui->cb_angle_dir_x, config.incliXValid, config.incliXDirection},
                      {ui->cb_angle_dir_y, config.incliYValid, config.incliYDirection}};
    // A direction the firmware did not report leaves its combo with no selection (-1), which the
    // apply button then skips.
    for (const auto &d : directions) {
        if (d.valid) {
            d.combo->setCurrentIndex(d.inverted ? 1 : 0);
            d.combo->setToolTip(QString());
        } else {
            d.combo->setCurrentIndex(-1);
            d.combo->setToolTip(tr("Not readable from this firmware. Pick a value to write it."));
        }
    }

    // Each row's combo is set from that TPDO's event timer and transmission type through
    // tpdoModeIndex.
    for (const TpdoRow &row : m_tpdoRows)
        DialogStatus::showConfirmed(row.combo,
                                    tpdoModeIndex(config.tpdoEventTimerMs[row.index],
                                                  config.tpdoTransmissionType[row.index]));
    return true;
}

void dialog_co_config::fillBaudCombo()
{
    ui->cb_baud->clear();
    for (const CanBaudOption &option : canBaudTable)
        ui->cb_baud->addItem(option.label, int(option.code));
}

void dialog_co_config::selectBaudCode(uint8_t code)
{
    // findData gives -1 for a code the combo lacks, and qMax turns that into row 0.
    ui->cb_baud->setCurrentIndex(qMax(0, ui->cb_baud->findData(int(code))));
}

unsigned dialog_co_config::selectedBaudCode() const
{
    // With no selection the data is invalid, and toUInt gives 0.
    return ui->cb_baud->currentData().toUInt();
}

// ---- Node id and bit rate ------------------------------------------------------------------

void dialog_co_config::on_btn_send_id_clicked()
{
    m_requests->run(QStringLiteral("node_id"), [this] {
        const uint8_t newId = uint8_t(ui->sb_new_id->value());
        // An unchanged id writes nothing, so the node is not restarted for no change.
        if (newId == m_nodeId) {
            logInfo(tr("Node ID unchanged (still %1) — nothing to write").arg(m_nodeId));
            return;
        }
        // The node answers under its old id until it restarts: write, save and restart go
        // there, each only after the one before succeeded.
        if (!m_device->writeNodeId(newId)) {
            logErr(tr("Failed to write new Node ID"));
            DialogStatus::setStatus(ui->lbl_status, tr("Node ID write failed"), false);
            return;
        }
        if (!m_device->saveConfig()) {
            logErr(tr("Failed to save Node ID"));
            DialogStatus::setStatus(ui->lbl_status, tr("Save failed"), false);
            return;
        }
        // Restarting is the last step. If it cannot be sent, the dialog stops before the countdown
        // and keeps its old id.
        if (!m_device->writeRegNoWait(RegControl, CtrlReboot)) {
            sayRebootNotSent();
            return;
        }
        logOk(tr("Node ID = %1, device rebooting").arg(newId));
        // The dialog can be destroyed during the countdown, so after it members are touched only
        // while self still holds it.
        const QPointer<dialog_co_config> self(this);
        DialogStatus::rebootCountdown(this, ui->lbl_status, DialogStatus::kRebootCountdownMs);
        if (!self) return;
        setNodeId(newId);
        if (m_settings) m_settings->setValue(QLatin1String(kNodeIdKey), int(newId));
        // Example: with no known link rate, a device last read at 250000 and the combo showing
        // 500000, the host reconnects at 250000.
        emit commParamsChanged(
            CanNodeCommissioning::reconnectBitrate(m_linkBitrate, m_deviceBitrate,
                                                   ui->cb_baud->currentText().toInt()),
            newId);
        DialogStatus::setStatus(ui->lbl_status, tr("Node ID = %1, reconnected").arg(newId), true);
    });
}

void dialog_co_config::on_btn_send_baud_clicked()
{
    m_requests->run(QStringLiteral("baud"), [this] {
        const uint8_t code = uint8_t(selectedBaudCode());
        const int bitrate = ui->cb_baud->currentText().toInt();
        // The label shows the rate the device runs at (after a read or a change); "--" never
        // matches, so the rate is written.
        if (ui->lbl_status_baud->text().startsWith(QString::number(bitrate))) {
            logInfo(tr("Baud unchanged (still %1 bps) — nothing to write").arg(bitrate));
            return;
        }
        if (!m_device->writeBaudCode(code)) {
            logErr(tr("Failed to write baud rate"));
            DialogStatus::setStatus(ui->lbl_status, tr("Baud write failed"), false);
            return;
        }
        if (!m_device->saveConfig()) {
            logErr(tr("Failed to save baud rate"));
            DialogStatus::setStatus(ui->lbl_status, tr("Save failed"), false);
            return;
        }
        if (!m_device->writeRegNoWait(RegControl, CtrlReboot)) {
            sayRebootNotSent();
            return;
        }
        logOk(tr("Baud = %1 bps, device rebooting").arg(bitrate));
        const QPointer<dialog_co_config> self(this);
        DialogStatus::rebootCountdown(this, ui->lbl_status, DialogStatus::kRebootCountdownMs);
        if (!self) return;
        // The device now runs at the new rate: a later change back to the old one must write.
        m_deviceBitrate = bitrate;
        ui->lbl_status_baud->setText(QStringLiteral("%1 bps").arg(bitrate));
        // The node keeps its id, so the host reconnects at the new rate under m_nodeId.
        emit commParamsChanged(bitrate, m_nodeId);
        DialogStatus::setStatus(ui->lbl_status, tr("Baud = %1, reconnected").arg(bitrate), true);
    });
}

// ---- Save, reboot, factory reset -----------------------------------------------------------

void dialog_co_config::sayRebootNotSent()
{
    logErr(tr("Reboot command could not be sent (no connection to the CAN bridge)"));
    DialogStatus::setStatus(ui->lbl_status, tr("Reboot not sent"), false);
}

void dialog_co_config::on_btn_save_clicked()
{
    m_requests->run(QStringLiteral("save"), [this] {
        if (m_device->saveConfig()) {
            logOk(tr("Saved"));
            DialogStatus::setStatus(ui->lbl_status, tr("Saved to flash"), true);
        } else {
            logErr(tr("Save failed"));
            DialogStatus::setStatus(ui->lbl_status, tr("Save failed"), false);
        }
    });
}

void dialog_co_config::on_btn_reboot_clicked()
{
    m_requests->run(QStringLiteral("reboot"), [this] {
        if (!m_device->writeRegNoWait(RegControl, CtrlReboot)) {
            sayRebootNotSent();
            return;
        }
        logInfo(tr("Reboot command sent"));
        DialogStatus::setStatus(ui->lbl_status, tr("Reboot command sent"), true);
    });
}

void dialog_co_config::on_btn_freset_clicked()
{
    // Nothing is queued unless the user answers Yes; No or closing the box returns.
    const auto answer = QMessageBox::question(
        this, tr("Confirm Factory Reset"),
        tr("Factory reset will restore ID, CAN baud rate, and all configuration. Continue?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes) return;
    m_requests->run(QStringLiteral("factory_reset"), [this] {
        // The restart goes out even when the reset did not: it is no harm, and tells the device
        // what the user meant as far as it can.
        const bool resetSent = m_device->writeRegNoWait(RegControl, CtrlFactoryReset);
        const bool restartSent = m_device->writeRegNoWait(RegControl, CtrlReboot);
        // The dialog counts down only when both commands went out.
        if (!resetSent || !restartSent) {
            sayRebootNotSent();
            return;
        }
        logInfo(tr("Factory reset command sent. Device rebooting with defaults."));
        const QPointer<dialog_co_config> self(this);
        DialogStatus::rebootCountdown(this, ui->lbl_status, DialogStatus::kRebootCountdownMs);
        if (!self) return;
        DialogStatus::setStatus(ui->lbl_status, tr("Factory reset complete"), true);
    });
}

// ---- Output, inclinometer, zero point ------------------------------------------------------

void dialog_co_config::on_cb_global_output_stateChanged(int state)
{
    // Node output is sent directly, not through the queue. A failure is logged, but the checkbox
    // keeps its new state.
    const bool start = state == Qt::Checked;
    if (m_device->setNodeOutput(start))
        logInfo(start ? tr("Node output enabled") : tr("Node output disabled"));
    else
        logErr(tr("Node output command could not be sent (no connection to the CAN bridge)"));
}

void dialog_co_config::on_btn_apply_incli_clicked()
{
    m_requests->run(QStringLiteral("incli"), [this] {
        // Index 0 writes the normal direction and 1 the inverted one; -1 means no choice, and that
        // axis is skipped.
        const int x = ui->cb_angle_dir_x->currentIndex();
        const int y = ui->cb_angle_dir_y->currentIndex();
        if (x < 0 && y < 0) {
            DialogStatus::setStatus(ui->lbl_status, tr("Pick X and/or Y direction first"), false);
            return;
        }
        // X is written before Y. A failed X stops before Y and before the save.
        if (x >= 0 && !m_device->writeIncliXDirection(x != 0)) {
            DialogStatus::setStatus(ui->lbl_status, tr("X-axis write failed"), false);
            QMessageBox::warning(this, tr("Failed"), tr("X-axis direction write failed."),
                                 QMessageBox::Ok);
            return;
        }
        if (y >= 0 && !m_device->writeIncliYDirection(y != 0)) {
            DialogStatus::setStatus(ui->lbl_status, tr("Y-axis write failed"), false);
            QMessageBox::warning(this, tr("Failed"), tr("Y-axis direction write failed."),
                                 QMessageBox::Ok);
            return;
        }
        // The save runs only after every chosen direction was written, so a partial write never
        // reaches flash.
        if (m_device->saveConfig()) {
            logOk(tr("Inclinometer direction saved"));
            DialogStatus::setStatus(ui->lbl_status, tr("Inclinometer direction saved"), true);
        } else {
            DialogStatus::setStatus(ui->lbl_status, tr("Save failed"), false);
            QMessageBox::warning(this, tr("Failed"),
                                 tr("Written but save failed — settings will revert on reboot."),
                                 QMessageBox::Ok);
        }
    });
}

// A failed zero point command has no line of the dialog's own: the device's lines tell it.
void dialog_co_config::on_btn_zero_point_clicked()
{
    m_requests->run(QStringLiteral("zero_set"), [this] {
        if (m_device->setZeroPoint()) {
            logOk(tr("Zero point set"));
            DialogStatus::setStatus(ui->lbl_status, tr("Zero point set"), true);
        } else {
            DialogStatus::setStatus(ui->lbl_status, tr("Zero point set failed"), false);
        }
    });
}

void dialog_co_config::on_btn_zero_point_restore_clicked()
{
    m_requests->run(QStringLiteral("zero_clear"), [this] {
        if (m_device->clearZeroPoint()) {
            logOk(tr("Zero point cleared"));
            DialogStatus::setStatus(ui->lbl_status, tr("Zero point cleared"), true);
        } else {
            DialogStatus::setStatus(ui->lbl_status, tr("Zero point clear failed"), false);
        }
    });
}

// ---- TPDO modes and heartbeat --------------------------------------------------------------

void dialog_co_config::setupTpdoRows()
{
    // Each row pairs a TPDO's 0-based index with its combo. The index selects the entries of
    // CoDeviceConfig's TPDO arrays.
    m_tpdoRows = {{0, ui->cb_tpdo_0x188}, {1, ui->cb_tpdo_0x288}, {2, ui->cb_tpdo_0x388},
                  {3, ui->cb_tpdo_0x488}, {4, ui->cb_tpdo_0x688}, {5, ui->cb_tpdo_0x788}};
    QList<QWidget *> combos;
    for (int r = 0; r < m_tpdoRows.size(); ++r) {
        QComboBox *combo = m_tpdoRows[r].combo;
        combo->clear();
        // Item data is the row of tpdoModeTable, which anyTpdoInSyncMode reads back.
        for (int i = 0; i < tpdoModeTable.size(); ++i) combo->addItem(tpdoModeTable[i].label, i);
        combo->setToolTip(
            tr("Change is applied to RAM immediately. Click Save to persist across reboot."));
        DialogStatus::showConfirmed(combo, combo->currentIndex());
        // The signal is connected only after the items are added, so filling the combo sends
        // nothing to the device.
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, r](int index) {
                    // Clearing a combo reports -1, which is ignored.
                    if (index < 0 || index >= tpdoModeTable.size()) return;
                    // Each row has its own key, "tpdo0" to "tpdo5". A newer choice on one row
                    // replaces that row's waiting write, while choices on other rows queue behind
                    // it.
                    m_requests->run(QStringLiteral("tpdo%1").arg(r),
                                    [this, r, index] { writeTpdoMode(r, index); });
                });
        combos << combo;
    }
    DialogStatus::protectFromWheel(this, combos);
}

void dialog_co_config::writeTpdoMode(int row, int modeIndex)
{
    const TpdoRow &tpdo = m_tpdoRows[row];
    const TpdoModeOption &mode = tpdoModeTable[modeIndex];
    // The user-facing TPDO number is 1-based.
    const int number = tpdo.index + 1;
    // The transmission type first: only a type the device took gets its event timer.
    const bool ok =
        m_device->setTpdoTransmissionType(unsigned(tpdo.index), mode.transmissionType) &&
        m_device->setTpdoEventTimer(unsigned(tpdo.index), mode.eventTimerMs);
    // settle gets the outcome of both writes together, so a failed event timer counts as a failed
    // mode even when the type was taken.
    DialogStatus::settle(tpdo.combo, ok, modeIndex);
    if (ok) {
        DialogStatus::setStatus(ui->lbl_status, tr("TPDO%1 = %2").arg(number).arg(mode.label),
                                true);
    } else {
        logErr(tr("TPDO%1 mode write failed — rolled back.").arg(number));
        DialogStatus::setStatus(ui->lbl_status, tr("TPDO%1 write failed").arg(number), false);
    }
}

void dialog_co_config::writeHeartbeat(int ms)
{
    const bool ok = m_device->setHeartbeat(ms);
    DialogStatus::settle(ui->sb_hb_period, ok, ms);
    if (ok) {
        DialogStatus::setStatus(ui->lbl_status, tr("Heartbeat = %1 ms").arg(ms), true);
        return;
    }
    // On failure the log names the spin box's confirmed value, the one it falls back to.
    logErr(tr("Failed to write heartbeat period — rolled back to %1 ms.")
               .arg(DialogStatus::confirmedValue(ui->sb_hb_period)));
    DialogStatus::setStatus(ui->lbl_status, tr("Heartbeat write failed"), false);
}

// ---- SYNC ----------------------------------------------------------------------------------

bool dialog_co_config::anyTpdoInSyncMode() const
{
    // This reads the combos' current choices, not the device, so it reflects choices whose writes
    // may still be waiting.
    for (const TpdoRow &row : m_tpdoRows) {
        bool known = false;
        const int mode = row.combo->currentData().toInt(&known);
        if (known && mode >= 0 && mode < tpdoModeTable.size() &&
            isSyncTransmissionType(tpdoModeTable[mode].transmissionType))
            return true;
    }
    return false;
}

void dialog_co_config::setPeriodicSync(bool on)
{
    // Starting is refused unless some TPDO row is in a SYNC mode.
    if (on && !anyTpdoInSyncMode()) {
        logErr(
            tr("Cannot start periodic SYNC — no TPDO is set to SYNC mode. Set at least one "
               "TPDO's Mode to SYNC x1..x10 first."));
        DialogStatus::setStatus(ui->lbl_status, tr("Set at least one TPDO to SYNC first"), false);
        // The blocker keeps unchecking from re-entering through stateChanged and logging "Periodic
        // SYNC OFF".
        const QSignalBlocker block(ui->cb_sync_enable);
        ui->cb_sync_enable->setChecked(false);
        ui->sb_sync_period->setEnabled(true);
        return;
    }
    if (on) {
        const int period = ui->sb_sync_period->value();
        // The period is read once when the timer starts, so its spin box stays locked while SYNC
        // runs.
        ui->sb_sync_period->setEnabled(false);
        m_syncTimer->start(period);
        logOk(tr("Periodic SYNC ON — emitting 0x80 every %1 ms").arg(period));
        return;
    }
    ui->sb_sync_period->setEnabled(true);
    m_syncTimer->stop();
    logInfo(tr("Periodic SYNC OFF"));
}

void dialog_co_config::on_cb_sync_enable_stateChanged(int state)
{
    setPeriodicSync(state == Qt::Checked);
}

void dialog_co_config::on_btn_sync_trigger_clicked()
{
    // The one-shot SYNC is sent whether or not any TPDO is in SYNC mode; without one, the log
    // shows a warning instead of the plain line.
    if (!m_device->sendSync())
        logErr(tr("SYNC frame could not be sent (no connection to the CAN bridge)"));
    else if (anyTpdoInSyncMode())
        logInfo(tr("SYNC frame sent (one-shot)"));
    else
        logWarn(
            tr("SYNC frame sent, but no TPDO is set to SYNC mode — set at least one TPDO's "
               "Mode to SYNC x1..x10 first."));
}
