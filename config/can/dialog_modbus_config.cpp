/*
 * Drives a Modbus device over RS485 through a ModbusMaster: buttons, combo changes, polling and a
 * bus scan turn into queued request signals, and the master's configResult answers come back to
 * onConfigResult. Each request gets an operation id from startOperation, which records its kind
 * and any value the answer will need in two maps keyed by that id. onConfigResult takes both
 * entries out, so each answer is handled once, and chooses logging, status badge, rollback or
 * reboot countdown by kind. The bus scan chains device info probes, each answer sending the next,
 * and keeps their ids in a set so probe answers never touch the form. Polling and scanning each
 * disable the controls that would race with them.
 */
#include "dialog_modbus_config.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTime>

#include "device_log.h"
#include "device_register.h"
#include "dialog_status.h"
#include "modbus_master.h"
#include "ui_dialog_modbus_config.h"

using namespace ModbusTool;

namespace {

// adaptToTheme swaps a label only when its style sheet is exactly this string, so a header style
// in the form must match it character for character.
const char kHeaderStyle[] = "color: #555;";
const char kHeaderStyleDark[] = "color: #9aa5b1;";

}  // namespace

// Without a master the dialog still builds, but none of its request signals reach anything and no
// answers arrive.
dialog_modbus_config::dialog_modbus_config(ModbusMaster *master, QWidget *parent)
    : QDialog(parent), ui(new Ui::dialog_modbus_config), m_master(master)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setWindowTitle(tr("RS485/Modbus Tool"));
    setModal(false);

    ui->cb_baud->clear();
    // Each row pairs the shown rate with the device's baud code, which is an index into
    // baudFromCode's table: code 1 is 9600, 5 is 115200, 7 is 460800, 8 is 921600.
    const QPair<QString, int> bauds[] = {{QStringLiteral("9600"), 1},
                                         {QStringLiteral("115200"), 5},
                                         {QStringLiteral("460800"), 7},
                                         {QStringLiteral("921600"), 8}};
    for (const auto &baud : bauds) ui->cb_baud->addItem(baud.first, baud.second);
    // Row 1 (115200, code 5) stays selected until a device read finds a code that has a row.
    ui->cb_baud->setCurrentIndex(1);

    ui->cb_urfr->clear();
    // The item data is the mount code written to the device; writeCombo sends it, not the row, so
    // row 3 writes 520.
    ui->cb_urfr->addItem(tr("Default: Horizontal mount, Z-axis up (24)"), 24);
    ui->cb_urfr->addItem(tr("Vertical mount: Y-axis down, X-axis +90 deg (43)"), 43);
    ui->cb_urfr->addItem(tr("Vertical mount: Y-axis up, X-axis -90 deg (52)"), 52);
    ui->cb_urfr->addItem(tr("Vertical mount: X-axis up, Y-axis +90 deg (520)"), 520);
    ui->cb_urfr->addItem(tr("Vertical mount: X-axis down, Y-axis -90 deg (421)"), 421);

    // The spin box's change handler keeps this label current from here on.
    ui->lbl_info_modbus_id->setText(QString::number(ui->sb_modbus_id->value()));
    // Wide enough for either text in any language (the theme pads buttons generously).
    const QFontMetrics metrics(ui->btn_start_polling->font());
    // The wider of the two translated texts plus 40 pixels, so toggling polling never resizes the
    // button.
    const int textWidth = qMax(metrics.horizontalAdvance(tr("Start Polling")),
                               metrics.horizontalAdvance(tr("Stop Polling")));
    ui->btn_start_polling->setMinimumWidth(
        qMax(ui->btn_start_polling->minimumWidth(), textWidth + 40));

    if (m_master) {
        connect(m_master, &ModbusMaster::configResult, this, &dialog_modbus_config::onConfigResult);
        connect(m_master, &ModbusMaster::rawSent, this, &dialog_modbus_config::logTx);
        connect(m_master, &ModbusMaster::rawReceived, this, &dialog_modbus_config::logRx);
        // Polling that the master ended by itself (its way to the device is gone for good)
        // ends here as Stop Polling ends it, so the form does not go on showing it.
        connect(m_master, &ModbusMaster::pollingEnded, this, [this] { setPollingChecked(false); });
        // Queued: the master runs a request after this dialog's slot (and its changes to the
        // form) has returned.
        const auto queued = Qt::QueuedConnection;
        // Every request carries the operation id from startOperation; the master's configResult
        // hands it back so onConfigResult can find the request's kind.
        connect(this, &dialog_modbus_config::writeRegRequested, m_master,
                &ModbusMaster::requestWriteReg, queued);
        connect(this, &dialog_modbus_config::deviceInfoRequested, m_master,
                &ModbusMaster::requestDeviceInfo, queued);
        connect(this, &dialog_modbus_config::sendBaudRequested, m_master,
                &ModbusMaster::requestSendBaud, queued);
        connect(this, &dialog_modbus_config::sendSlaveIdRequested, m_master,
                &ModbusMaster::requestSendSlaveId, queued);
        connect(this, &dialog_modbus_config::ctrlFireAndForgetRequested, m_master,
                &ModbusMaster::requestCtrlFireAndForget, queued);
        connect(this, &dialog_modbus_config::startPollingRequested, m_master,
                &ModbusMaster::startPolling, queued);
        connect(this, &dialog_modbus_config::stopPollingRequested, m_master,
                &ModbusMaster::stopPolling, queued);
        connect(this, &dialog_modbus_config::nodeIdSet, m_master, &ModbusMaster::setNodeId, queued);
    }

    // Every change reaches the master and the label, including the one onConfigResult makes after
    // a new slave id is accepted.
    connect(ui->sb_modbus_id, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int id) {
        emit nodeIdSet(uchar(id));
        ui->lbl_info_modbus_id->setText(QString::number(id));
    });

    DialogStatus::protectFromWheel(this, {ui->cb_imu_mode, ui->cb_urfr});
    for (QComboBox *combo : {ui->cb_imu_mode, ui->cb_urfr}) {
        combo->setToolTip(
            tr("Change is applied to RAM immediately. Click Save to persist across reboot."));
        // Each combo starts with its present row marked as confirmed, so a write that fails has a
        // row to fall back to.
        DialogStatus::showConfirmed(combo, combo->currentIndex());
    }
    // Any index change that is not signal-blocked writes the device at once; the answer confirms
    // it or rolls it back.
    connect(ui->cb_imu_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { writeCombo(ComboImuMode, index); });
    connect(ui->cb_urfr, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { writeCombo(ComboMount, index); });
    // Return in a field must not press a button: polling, a new slave id or a new baud rate.
    for (QPushButton *button : findChildren<QPushButton *>()) button->setAutoDefault(false);
    adaptToTheme();
}

dialog_modbus_config::~dialog_modbus_config()
{
    delete ui;
}

void dialog_modbus_config::adaptToTheme()
{
    // The light theme keeps the form's own styles; only a dark theme swaps the header colour.
    if (!DialogStatus::isDark(this)) return;
    for (QLabel *label : findChildren<QLabel *>())
        if (label->styleSheet() == QLatin1String(kHeaderStyle))
            label->setStyleSheet(QLatin1String(kHeaderStyleDark));
}

void dialog_modbus_config::setPollingChecked(bool checked)
{
    // A change of state fires on_btn_start_polling_toggled, which sends the start or stop request,
    // sets the button text and locks or unlocks the form.
    ui->btn_start_polling->setChecked(checked);
}

bool dialog_modbus_config::isPollingChecked() const
{
    return ui->btn_start_polling->isChecked();
}

// ---- Showing and hiding --------------------------------------------------------------------

void dialog_modbus_config::showEvent(QShowEvent *event)
{
    // The base handler runs first, and only then is the read requested, once per show.
    QDialog::showEvent(event);
    // A queued request: the master reads the device once this window is on screen.
    on_btn_read_info_clicked();
}

void dialog_modbus_config::hideEvent(QHideEvent *event)
{
    // Unchecking fires the toggled slot, so the master gets a stop request and the form unlocks.
    QDialog::hideEvent(event);
    // A hidden tool must not keep polling the device; a running scan goes on.
    if (ui->btn_start_polling->isChecked()) ui->btn_start_polling->setChecked(false);
}

void dialog_modbus_config::on_btn_close_clicked()
{
    hide();
}

// ---- Log -----------------------------------------------------------------------------------

bool dialog_modbus_config::showsRawFrames() const
{
    // Raw frames arriving while the dialog is hidden or the box is unticked are dropped, not
    // buffered.
    return isVisible() && ui->cb_show_serial_data->isChecked();
}

void dialog_modbus_config::appendLogLine(const QString &tag, const QString &message,
                                         const QString &colour)
{
    // Each line carries the current time, and the log is trimmed once it passes the shared block
    // limit.
    DialogStatus::appendLog(ui->text_log,
                            DialogStatus::stampedLine(tag, message, QTime::currentTime()), colour,
                            DialogStatus::kLogBlockLimit, DialogStatus::kLogTrimLines);
}

void dialog_modbus_config::logInfo(const QString &message)
{
    appendLogLine(DeviceLog::tagOf(TavrelDevice::LogInfo), message,
                  DeviceLog::colourOf(TavrelDevice::LogInfo));
}

void dialog_modbus_config::logOk(const QString &message)
{
    appendLogLine(DeviceLog::tagOf(TavrelDevice::LogOk), message,
                  DeviceLog::colourOf(TavrelDevice::LogOk));
}

void dialog_modbus_config::logErr(const QString &message)
{
    appendLogLine(DeviceLog::tagOf(TavrelDevice::LogErr), message,
                  DeviceLog::colourOf(TavrelDevice::LogErr));
}

void dialog_modbus_config::logTx(const QByteArray &bytes)
{
    if (showsRawFrames())
        appendLogLine(QStringLiteral("TX"), frameText(bytes),
                      QLatin1String(DialogStatus::kColourFrame));
}

void dialog_modbus_config::logRx(const QByteArray &bytes)
{
    if (showsRawFrames())
        appendLogLine(QStringLiteral("RX"), frameText(bytes),
                      QLatin1String(DialogStatus::kColourFrame));
}

int dialog_modbus_config::baudFromCode(int code)
{
    // The code is the table index: code 5 gives 115200, and any code below 0 or above 8 is shown
    // as 9600.
    static const int kRates[] = {4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
    return code >= 0 && code < int(sizeof kRates / sizeof kRates[0]) ? kRates[code] : 9600;
}

void dialog_modbus_config::on_btn_clear_clicked()
{
    ui->text_log->clear();
}

// ---- Requests ------------------------------------------------------------------------------

int dialog_modbus_config::startOperation(ModbusOp kind, const QVariant &value)
{
    // Ids start at 1 and only grow. A value is stored only when valid, so a later take() on a
    // request without one returns an invalid QVariant.
    const int id = ++m_opCounter;
    m_pendingOps.insert(id, kind);
    if (value.isValid()) m_pendingValues.insert(id, value);
    return id;
}

uchar dialog_modbus_config::activeSlave() const
{
    // Every request goes to the id in the spin box at the moment it is sent, not to the id of an
    // earlier request.
    return uchar(ui->sb_modbus_id->value());
}

void dialog_modbus_config::requestWrite(ushort reg, short value)
{
    // A plain register write stores no value; its answer only logs and sets the badge.
    emit writeRegRequested(startOperation(OpWriteReg), activeSlave(), reg, value);
}

void dialog_modbus_config::on_btn_save_clicked()
{
    requestWrite(DeviceRegister::RegControl, DeviceRegister::CtrlSave);
}

void dialog_modbus_config::on_btn_en_autolv_clicked()
{
    requestWrite(DeviceRegister::RegZeroPoint, DeviceRegister::ZeroPointSet);
}

void dialog_modbus_config::on_btn_dis_autolv_clicked()
{
    requestWrite(DeviceRegister::RegZeroPoint, DeviceRegister::ZeroPointClear);
}

void dialog_modbus_config::on_btn_read_info_clicked()
{
    emit deviceInfoRequested(startOperation(OpDeviceInfo), activeSlave());
}

void dialog_modbus_config::on_btn_reboot_clicked()
{
    // The device is not expected to answer; the OpReboot case reports success whatever ok says.
    emit ctrlFireAndForgetRequested(startOperation(OpReboot), activeSlave(),
                                    DeviceRegister::CtrlReboot);
}

void dialog_modbus_config::on_btn_freset_clicked()
{
    // No is the default button, so pressing Return or closing the box cancels the reset.
    const auto answer =
        QMessageBox::warning(this, tr("Factory Reset"),
                             tr("This will erase ALL device configuration and reboot.") +
                                 QLatin1Char('\n') + tr("Continue?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    emit ctrlFireAndForgetRequested(startOperation(OpFactoryReset), activeSlave(),
                                    DeviceRegister::CtrlFactoryReset);
}

void dialog_modbus_config::on_btn_send_id_clicked()
{
    const int newId = ui->sb_modbus_new_id->value();
    // The new id is kept with the request so the answer can move the spin box to it; the Modify
    // group stays disabled until the answer comes back.
    const int id = startOperation(OpSetSlaveId, newId);
    ui->gb_modify->setEnabled(false);
    emit sendSlaveIdRequested(id, activeSlave(), uchar(newId));
}

void dialog_modbus_config::on_btn_send_baud_clicked()
{
    // The item data is the device code, e.g. the 460800 row sends 7; baudFromCode turns it back
    // into a rate when the answer arrives.
    const int code = ui->cb_baud->currentData().toInt();
    const int id = startOperation(OpSendBaud, code);
    ui->gb_modify->setEnabled(false);
    emit sendBaudRequested(id, activeSlave(), code);
}

QComboBox *dialog_modbus_config::comboOfTag(int tag) const
{
    // Any other tag gives null, and onConfigResult then skips the rollback entry.
    return tag == ComboImuMode ? ui->cb_imu_mode : tag == ComboMount ? ui->cb_urfr : nullptr;
}

void dialog_modbus_config::writeCombo(int tag, int index)
{
    // The pair [tag, row] tells the answer which combo to confirm or roll back, and to which row.
    const int id = startOperation(OpWriteRollback, QVariantList{tag, index});
    // IMU mode writes the row number itself; the mount writes the row's item data, e.g. row 4
    // writes 421.
    if (tag == ComboImuMode)
        emit writeRegRequested(id, activeSlave(), DeviceRegister::RegImuMode, short(index));
    else
        emit writeRegRequested(id, activeSlave(), DeviceRegister::RegMountCode,
                               short(ui->cb_urfr->itemData(index).toInt()));
}

void dialog_modbus_config::on_btn_start_polling_toggled(bool checked)
{
    if (checked) {
        ui->btn_start_polling->setText(tr("Stop Polling"));
        emit startPollingRequested(activeSlave(), pollIntervalMs(ui->cb_polling_hz->currentText()));
    } else {
        ui->btn_start_polling->setText(tr("Start Polling"));
        emit stopPollingRequested();
    }
    // While polling runs these stay disabled so no other request goes to the device; unchecking
    // enables them all again.
    const QList<QWidget *> locked = {ui->sb_modbus_id, ui->cb_polling_hz, ui->gb_info,
                                     ui->gb_modify,    ui->btn_save,      ui->btn_reboot,
                                     ui->tab_imu,      ui->tab_advanced};
    for (QWidget *widget : locked) widget->setEnabled(!checked);
}

// ---- Device information --------------------------------------------------------------------

void dialog_modbus_config::applyDeviceInfo(const ModbusDeviceInfo &info)
{
    // Only keys present in the answer update a field; fields whose key is missing keep their
    // earlier text.
    if (info.contains(QStringLiteral("device_name")))
        ui->lbl_info_product->setText(
            info.value(QStringLiteral("device_name")).toString().trimmed());
    if (info.contains(QStringLiteral("sw_ver")))
        ui->lbl_info_fw_version->setText(info.value(QStringLiteral("sw_ver")).toString());
    if (info.contains(QStringLiteral("bl_ver")))
        ui->lbl_info_bl_version->setText(info.value(QStringLiteral("bl_ver")).toString());
    if (info.contains(QStringLiteral("sn")))
        ui->lbl_info_sn->setText(info.value(QStringLiteral("sn")).toString());
    ui->lbl_info_modbus_id->setText(QString::number(ui->sb_modbus_id->value()));

    if (info.contains(QStringLiteral("urfr"))) {
        const int code = info.value(QStringLiteral("urfr")).toInt();
        // A mount code with no row gets an "Unknown(code)" row appended, with signals blocked so
        // adding it writes nothing; e.g. code 99 becomes row 5 and is marked confirmed.
        int index = ui->cb_urfr->findData(code);
        if (index < 0) {
            const QSignalBlocker block(ui->cb_urfr);
            ui->cb_urfr->addItem(tr("Unknown(%1)").arg(code), code);
            index = ui->cb_urfr->count() - 1;
        }
        DialogStatus::showConfirmed(ui->cb_urfr, index);
    }
    if (info.contains(QStringLiteral("baud_code"))) {
        const int code = info.value(QStringLiteral("baud_code")).toInt();
        // A code without a combo row leaves the selection alone, but the label still shows it:
        // code 3 reads "38400 (code=3)".
        const int index = ui->cb_baud->findData(code);
        if (index >= 0) ui->cb_baud->setCurrentIndex(index);
        ui->lbl_info_baud->setText(
            QStringLiteral("%1 (code=%2)").arg(baudFromCode(code)).arg(code));
        logInfo(tr("Current baud: %1 (code=%2)").arg(baudFromCode(code)).arg(code));
    }
    if (info.contains(QStringLiteral("imu_mode"))) {
        const int mode = info.value(QStringLiteral("imu_mode")).toInt();
        // A mode outside the combo's rows keeps the current row as the confirmed one.
        const bool known = mode >= 0 && mode < ui->cb_imu_mode->count();
        DialogStatus::showConfirmed(ui->cb_imu_mode,
                                    known ? mode : ui->cb_imu_mode->currentIndex());
    }
}

// ---- Answers -------------------------------------------------------------------------------

QString dialog_modbus_config::failureText(const QString &text, const QVariant &result)
{
    // A negative refusal code means the result holds no exception code, so the text is used
    // unchanged.
    const int code = refusalCode(result);
    if (code < 0) return text;
    return tr("%1 (the device refused it: exception code %2)").arg(text).arg(code);
}

void dialog_modbus_config::onConfigResult(int opId, bool ok, QVariant result)
{
    // Ids not found here, or already taken, are ignored, so each request is handled at most once.
    if (!m_pendingOps.contains(opId)) return;
    const ModbusOp kind = m_pendingOps.take(opId);
    // remove() returns true only when the id belonged to a scan probe, which also removes it from
    // the set.
    const bool scanProbe = m_scanOpIds.remove(opId);
    const QVariant value = m_pendingValues.take(opId);
    const QPointer<dialog_modbus_config> self(this);
    // Callers return at once when this gives false, so no member is touched after the dialog is
    // gone.
    const auto countdown = [this, &self] {
        DialogStatus::rebootCountdown(this, ui->lbl_status, DialogStatus::kRebootCountdownMs);
        return !self.isNull();  // the window may be gone when the wait ends
    };
    // While polling, the group stays locked even after the answer, because polling locked it too.
    const auto releaseModify = [this] {
        if (!ui->btn_start_polling->isChecked()) ui->gb_modify->setEnabled(true);
    };

    switch (kind) {
        case OpWriteReg:
            if (ok) {
                logOk(tr("Write OK"));
                DialogStatus::setStatus(ui->lbl_status, tr("Write OK"), true);
            } else {
                logErr(failureText(tr("Write failed"), result));
                DialogStatus::setStatus(ui->lbl_status, tr("Write failed"), false);
            }
            break;
        case OpSetSlaveId: {
            const int newId = value.toInt();
            if (ok) {
                logOk(tr("New Modbus ID set to %1, device rebooting").arg(newId));
                // Its change handler hands the address to the master and shows it.
                ui->sb_modbus_id->setValue(newId);
                emit deviceRebooting(tr("Device rebooting, switching to ID %1...").arg(newId));
                if (!countdown()) return;
                DialogStatus::setStatus(ui->lbl_status,
                                        tr("Modbus ID = %1, reconnected").arg(newId), true);
            } else {
                logErr(failureText(tr("Failed to set new Modbus ID"), result));
                DialogStatus::setStatus(ui->lbl_status, tr("Set Modbus ID failed"), false);
            }
            releaseModify();
            break;
        }
        case OpSendBaud:
            if (ok) {
                // The value is the code that was sent: code 7 reports and emits 460800.
                const int baud = baudFromCode(value.toInt());
                logOk(tr("Baud rate set to %1, device rebooting").arg(baud));
                // The main window drops the link and reconnects at the new rate while the
                // countdown runs.
                emit serialBaudChanged(baud);
                if (!countdown()) return;
                DialogStatus::setStatus(ui->lbl_status, tr("Baud = %1, reconnected").arg(baud),
                                        true);
            } else {
                logErr(failureText(tr("Failed to set baud rate"), result));
                DialogStatus::setStatus(ui->lbl_status, tr("Set baud failed"), false);
            }
            releaseModify();
            break;
        case OpDeviceInfo: {
            // A probe logs the node it probed, stored as its value; a normal read logs the spin
            // box id.
            const int node = scanProbe ? value.toInt() : ui->sb_modbus_id->value();
            if (!ok) {
                if (scanProbe) {
                    scanNext();  // a slave that does not answer is no news
                    return;
                }
                logErr(failureText(tr("Read device info failed: node[%1]").arg(node), result));
                DialogStatus::setStatus(ui->lbl_status, tr("Read failed, check connection"), false);
                break;
            }
            // A successful answer carries its fields as a map; the keys read here are the ones
            // applyDeviceInfo also uses.
            const ModbusDeviceInfo info = result.toMap();
            const QString name = info.value(QStringLiteral("device_name")).toString().trimmed();
            const QString sn = info.value(QStringLiteral("sn")).toString();
            logInfo(tr("Device info node[%1](0x%2): name=%3, sw=%4, bl=%5, sn=%6")
                        .arg(node)
                        .arg(node, 0, 16)
                        .arg(name, info.value(QStringLiteral("sw_ver")).toString(),
                             info.value(QStringLiteral("bl_ver")).toString(), sn));
            // Probe answers only log and move on; the form keeps showing the active slave.
            if (scanProbe) {
                logOk(tr("Device found at node[%1]: name=%2, sn=%3").arg(node).arg(name, sn));
                scanNext();
                return;
            }
            applyDeviceInfo(info);
            logOk(tr("Device info read OK"));
            DialogStatus::setStatus(ui->lbl_status, tr("Config read OK"), true);
            break;
        }
        case OpReboot:
            // ok is not checked: a reboot counts as issued once the request has been handled.
            logOk(tr("Reboot issued"));
            DialogStatus::setStatus(ui->lbl_status, tr("Reboot issued"), true);
            emit deviceRebooting(tr("Device rebooting..."));
            break;
        case OpFactoryReset:
            // The master reports the unanswered control write as done, whatever the device did.
            logOk(tr("Factory reset issued, device rebooting..."));
            emit deviceRebooting(tr("Restoring factory defaults, device rebooting..."));
            if (!countdown()) return;
            DialogStatus::setStatus(ui->lbl_status, tr("Factory reset complete"), true);
            break;
        case OpWriteRollback: {
            const QVariantList entry = value.toList();
            // A malformed entry or an unknown tag leaves the combo as it is.
            if (entry.size() < 2) break;
            QComboBox *combo = comboOfTag(entry.at(0).toInt());
            if (!combo) break;
            const QString name =
                combo == ui->cb_imu_mode ? tr("IMU Mode") : tr("Mounting Orientation");
            if (ok) {
                // The written row becomes the confirmed row that later failures roll back to.
                DialogStatus::confirm(combo, entry.at(1).toInt());
                const QString text = tr("%1 = %2").arg(name, combo->currentText());
                logOk(text);
                DialogStatus::setStatus(ui->lbl_status, text, true);
            } else {
                // Back to what the device holds, without writing it again.
                DialogStatus::settle(combo, false, combo->currentIndex());
                logErr(failureText(tr("%1 write failed — rolled back").arg(name), result));
                DialogStatus::setStatus(ui->lbl_status, tr("%1 write failed").arg(name), false);
            }
            break;
        }
    }
}

// ---- Bus scan ------------------------------------------------------------------------------

void dialog_modbus_config::on_btn_scan_toggled(bool checked)
{
    // The form is locked before the first probe goes out.
    setScanUi(checked);
    if (checked) {
        m_scanning = true;
        // Node 0 is skipped; the scan covers slave ids 1 through 255.
        m_scanNextId = 1;
        scanNext();
    } else {
        // A probe already sent still gets its answer, whose scanNext ends the scan.
        m_scanning = false;
    }
}

void dialog_modbus_config::setScanUi(bool scanning)
{
    const QList<QWidget *> locked = {ui->tab_basic,   ui->tab_imu, ui->sb_modbus_new_id,
                                     ui->btn_send_id, ui->cb_baud, ui->btn_send_baud,
                                     ui->gb_danger};
    for (QWidget *widget : locked) widget->setEnabled(!scanning);
    ui->btn_scan->setText(scanning ? tr("Stop Scanning") : tr("Scan RS485 Bus"));
}

void dialog_modbus_config::scanNext()
{
    // One probe is in flight at a time: each answer, or failure to answer, calls this again. After
    // node 255, m_scanNextId becomes 256 and the next call ends the scan.
    if (m_scanning && m_scanNextId <= 255) {
        const int node = m_scanNextId++;
        logInfo(tr("Scanning node[%1](0x%2)...").arg(node).arg(node, 0, 16));
        const int id = startOperation(OpDeviceInfo, node);
        m_scanOpIds.insert(id);
        emit deviceInfoRequested(id, uchar(node));
        return;
    }
    logInfo(tr("Scan completed"));
    m_scanning = false;
    // When the button is still checked, unchecking fires on_btn_scan_toggled(false), which unlocks
    // the form; after a user stop it is already unchecked and nothing fires.
    ui->btn_scan->setChecked(false);
}
