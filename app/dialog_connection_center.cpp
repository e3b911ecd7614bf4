/*
 * Drives the connection dialog. Three tabs hold manual serial, CAN and TCP settings, a
 * DeviceScanner searches the current tab's transport, and buildResult turns either the chosen scan
 * result or the current tab's fields into m_config. Scan results live in m_results, index for
 * index with devicesCombo. Any manual edit of a link field drops them through clearScanResults,
 * except while applyScannedDevice copies one into the fields under m_applying. Every found device
 * first goes through checkLegacyFirmware, which may stop the search and hand the process to the
 * legacy program. Settings are read once in the constructor and written when Connect builds a
 * result.
 */
#include "dialog_connection_center.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QRegExp>
#include <QRegExpValidator>
#include <QSettings>
#include <QTimer>

#include "firmware_version.h"
#include "platform_shell.h"
#include "serial_port_list.h"
#include "settings_keys.h"
#include "ui_dialog_connection_center.h"

namespace {

// Used directly as typeTab page indices; updateConnectButton, toggleScan and buildResult switch on
// them.
enum Tab { TabSerial = 0, TabCan = 1, TabTcp = 2 };

// A dotted IPv4 address with parts 0 to 255, or a name of at least two dot-separated labels
// (word characters and hyphens), optionally followed by a path.
const char kHostPattern[] =
    R"re(^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$)|(^([\w\-]+\.)+[\w\-]+(\/[\w\- .\/?%&=]*)?$))re";

// Floor for the dialog width; the constructor takes the larger of this and the layout's minimum
// size hint.
constexpr int kMinimumWidth = 400;
// Milliseconds given to startDetachedAndWaitReady for the legacy program to report it is up.
constexpr int kLegacyReadyTimeoutMs = 5000;
// Milliseconds this application keeps processing non-input events after the legacy program
// started, before it quits.
constexpr int kLegacyHandOverMs = 300;

// Selects the entry whose text matches exactly. When there is none, the current entry stays, so a
// stored rate missing from the list leaves the form's default.
void selectText(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    if (index >= 0) box->setCurrentIndex(index);
}

}  // namespace

dialog_connection_center::dialog_connection_center(QSettings *settings, QWidget *parent)
    : QDialog(parent), ui(new Ui::dialog_connection_center), m_settings(settings)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Always opens on the serial tab, whatever was used last.
    ui->typeTab->setCurrentIndex(TabSerial);

    // Parented to the dialog, so QObject deletes it with the dialog.
    m_scanner = new DeviceScanner(settings, this);
    // Without settings, every field keeps the form's default.
    if (m_settings) restoreSettings();
    // The toggled connection below only follows later changes, so the restored BRS state must set
    // the data-rate box here.
    ui->cbDataBaud->setEnabled(ui->chkBrs->isChecked());
    // updateConnectButton relies on hasAcceptableInput. A partial address such as "192.168." is
    // intermediate input and keeps Connect disabled on the TCP tab.
    ui->leIp->setValidator(
        new QRegExpValidator(QRegExp(QString::fromLatin1(kHostPattern), Qt::CaseSensitive), this));
    refreshSerialPorts();
    refreshCanInterfaces();
    // At least 400 wide, and never narrower than what its buttons and fields need (a larger
    // font or the other language): an explicit minimum would keep the layout from growing it.
    // Measured with the lists filled (a list asks for the width of its longest entry: "can0:
    // Qt Virtual CAN interface" was cut at scale 2.0) and with the theme's style sheet applied:
    // its padding widens every button. The Connect button's fixed minimum would otherwise let
    // the layout cut its text.
    ensurePolished();
    ui->btnConnect->setMinimumWidth(
        qMax(ui->btnConnect->minimumWidth(), ui->btnConnect->sizeHint().width()));
    // Activated so that minimumSizeHint below already includes the Connect button's new minimum.
    layout()->activate();
    setMinimumWidth(qMax(kMinimumWidth, minimumSizeHint().width()));
    // Only ever widens; the height stays as the form set it.
    resize(qMax(width(), minimumWidth()), height());

    // Signals are connected only after restoring and filling the lists, so those changes run none
    // of the slots below.
    connect(m_scanner, &DeviceScanner::deviceFound, this, &dialog_connection_center::onDeviceFound);
    connect(m_scanner, &DeviceScanner::logMessage, this, &dialog_connection_center::onLogMessage);
    connect(m_scanner, &DeviceScanner::scanFinished, this,
            &dialog_connection_center::onScanFinished);
    connect(ui->typeTab, &QTabWidget::currentChanged, this, [this] { onTabChanged(); });
    connect(ui->devicesCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { onResultSelected(index); });
    // Any manual change to a link field drops the scan results, so Connect then uses the fields
    // instead of a result that no longer matches them.
    const auto clear = [this] { clearScanResults(); };
    for (QComboBox *box : {ui->cbPort, ui->cbBaud, ui->cbCanIface, ui->cbCanBaud, ui->cbDataBaud})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, clear);
    for (QSpinBox *box : {ui->sbCanNode, ui->sbTcpPort})
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, clear);
    connect(ui->chkBrs, &QCheckBox::toggled, this, clear);
    connect(ui->leIp, &QLineEdit::textChanged, this, clear);
    connect(ui->chkBrs, &QCheckBox::toggled, ui->cbDataBaud, &QWidget::setEnabled);
    connect(ui->leIp, &QLineEdit::textChanged, this, [this] { updateConnectButton(); });
    connect(ui->btnRefreshPort, &QPushButton::clicked, this, [this] { refreshSerialPorts(); });
    connect(ui->btnRefreshCan, &QPushButton::clicked, this, [this] { refreshCanInterfaces(); });
    connect(ui->btnScan, &QPushButton::clicked, this, [this] { toggleScan(); });
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnConnect, &QPushButton::clicked, this, [this] { onConnectClicked(); });
    connect(ui->btnTaskManager, &QPushButton::clicked, this, [this] { openDeviceManager(); });
    // A search runs inside the dialog's event loop: closing the dialog stops it at the next
    // port or host instead of letting it go on behind a hidden window.
    connect(this, &QDialog::finished, m_scanner, &DeviceScanner::cancelScan);

    // The scan button shows unless the settings turn it off; without settings it always shows.
    const bool showScan =
        m_settings ? m_settings->value(QLatin1String(kShowInfoKey), kShowInfoDefault).toBool()
                   : true;
    ui->btnScan->setVisible(showScan);
}

dialog_connection_center::~dialog_connection_center()
{
    // Stops a running search before the form is deleted. The scanner itself, a child, is deleted
    // later by QObject.
    if (m_scanner->isScanning()) m_scanner->cancelScan();
    delete ui;
}

void dialog_connection_center::restoreSettings()
{
    selectText(
        ui->cbBaud,
        m_settings->value(QLatin1String(kBaudRateKey), kConnectDialogBaudRateDefault).toString());
    selectText(
        ui->cbCanBaud,
        m_settings->value(QLatin1String(kConnectCanBaudKey), kConnectCanBaudDefault).toString());
    ui->sbCanNode->setValue(
        m_settings->value(QLatin1String(kConnectCanNodeIdKey), kConnectCanNodeIdDefault).toInt());
    ui->chkBrs->setChecked(
        m_settings->value(QLatin1String(kConnectCanBrsKey), kConnectDialogCanBrsDefault).toBool());
    selectText(
        ui->cbDataBaud,
        m_settings->value(QLatin1String(kConnectCanDataBitrateKey), kConnectCanDataBitrateDefault)
            .toString());
    ui->leIp->setText(
        m_settings->value(QStringLiteral("dialog_connect/host_name"), QStringLiteral("127.0.0.1"))
            .toString());
    ui->sbTcpPort->setValue(
        m_settings->value(QStringLiteral("dialog_connect/host_port"), 5944).toInt());
}

// ---- Lists and the Connect button --------------------------------------------------------

void dialog_connection_center::refreshSerialPorts()
{
    // Remembered by its data (the bare port name), since the shown text also carries the
    // description.
    const QString previous = ui->cbPort->currentData().toString();
    // Blocked so that clearing and refilling do not fire clearScanResults once per item.
    ui->cbPort->blockSignals(true);
    ui->cbPort->clear();
    for (const SerialPortEntry &port : availableSerialPorts()) {
        // Bluetooth serial ports are never offered.
        if (isBluetoothPort(port)) continue;
        ui->cbPort->addItem(QStringLiteral("%1: %2").arg(port.name, port.description), port.name);
    }
    ui->cbPort->blockSignals(false);
    const int index = ui->cbPort->findData(previous);
    // When the earlier port is gone or none was chosen, the first entry added stays current.
    if (!previous.isEmpty() && index >= 0) ui->cbPort->setCurrentIndex(index);
    updateConnectButton();
}

void dialog_connection_center::refreshCanInterfaces()
{
    QString error;
    const auto interfaces = DeviceScanner::availableCanInterfaces(&error);
    // Not blocked: clearing and refilling emit currentIndexChanged, which drops any scan results.
    ui->cbCanIface->clear();
    for (const auto &iface : interfaces)
        ui->cbCanIface->addItem(QStringLiteral("%1: %2").arg(iface.first, iface.second),
                                iface.first);
    // An empty list alone would not tell a missing adapter from a driver that cannot be loaded.
    if (interfaces.isEmpty() && !error.isEmpty())
        qWarning().noquote() << "[dialog_connection_center] CAN adapters cannot be listed:"
                             << error;
    updateConnectButton();
}

void dialog_connection_center::updateConnectButton()
{
    bool enabled = false;
    switch (ui->typeTab->currentIndex()) {
        // Serial needs a port name in the item data and CAN needs any interface text. TCP needs
        // text that the host validator fully accepts.
        case TabSerial: enabled = !ui->cbPort->currentData().toString().isEmpty(); break;
        case TabCan: enabled = !ui->cbCanIface->currentText().isEmpty(); break;
        case TabTcp: enabled = !ui->leIp->text().isEmpty() && ui->leIp->hasAcceptableInput(); break;
        default: break;
    }
    ui->btnConnect->setEnabled(enabled);
}

// ---- Scanning ----------------------------------------------------------------------------

void dialog_connection_center::setScanning(bool scanning)
{
    // Tabs are locked during a search so the transport cannot change under it.
    ui->typeTab->setEnabled(!scanning);
    ui->btnScan->setText(scanning ? tr("Stop Scan") : tr("Auto Scan"));
    // Stopping does not re-enable Connect here; onScanFinished or updateConnectButton does that.
    if (scanning) {
        ui->btnConnect->setEnabled(false);
        ui->lblStatus->setText(tr("Scanning..."));
    }
}

void dialog_connection_center::toggleScan()
{
    if (m_scanner->isScanning()) {
        m_scanner->cancelScan();
        setScanning(false);
        // The search ends at its next check (a CAN search only when it is done): no new one
        // before its scanFinished.
        ui->btnScan->setEnabled(false);
        return;
    }
    // When the scanner is busy but not scanning, the press does nothing and no new search starts.
    if (m_scanner->isBusy()) return;
    // Results, list, log and status are emptied first so that result indices start again at 0.
    m_results.clear();
    ui->devicesCombo->clear();
    ui->scanLog->clear();
    ui->lblStatus->clear();
    setScanning(true);
    // Any index other than CAN or TCP searches serial ports.
    switch (ui->typeTab->currentIndex()) {
        case TabCan: m_scanner->startScan(DeviceScanner::Can); break;
        case TabTcp: m_scanner->startScan(DeviceScanner::Network); break;
        default: m_scanner->startScan(DeviceScanner::Serial); break;
    }
}

void dialog_connection_center::onLogMessage(QString msg, bool isError)
{
    // Errors are shown in red and other lines in grey. The message is HTML-escaped so device text
    // shows literally in the rich-text log.
    const QString line = isError ? QStringLiteral("<span style='color:red;'>%1</span>")
                                 : QStringLiteral("<span style='color:#555;'>%1</span>");
    ui->scanLog->append(line.arg(msg.toHtmlEscaped()));
}

void dialog_connection_center::onDeviceFound(ScannedDevice device)
{
    // Refused old-firmware devices never enter m_results, so they cannot be chosen or counted.
    if (!checkLegacyFirmware(device)) return;
    m_results.append(device);
    ui->scanLog->append(QStringLiteral("<span style='color:green;'>&#10003; %1</span>")
                            .arg(scanResultText(device).toHtmlEscaped()));
}

QString dialog_connection_center::scanResultText(const ScannedDevice &device)
{
    // With product "KR38" and firmware "1.7.0" this gives "KR38  <link>  1.7.0". An empty part is
    // left out together with its two spaces.
    QString text;
    if (!device.identity.productName.isEmpty())
        text = device.identity.productName + QStringLiteral("  ");
    text += device.config.toString();
    if (!device.identity.firmwareVersion.isEmpty())
        text += QStringLiteral("  ") + device.identity.firmwareVersion;
    return text;
}

// The reported count is ignored; m_results, which excludes refused devices, decides the message.
void dialog_connection_center::onScanFinished(int)
{
    setScanning(false);
    ui->btnScan->setEnabled(true);
    // With nothing found, Connect goes back to following the manual fields.
    if (m_results.isEmpty()) {
        ui->lblStatus->setStyleSheet(QStringLiteral("color: red;"));
        ui->lblStatus->setText(tr("No devices found. Check connection and power."));
        updateConnectButton();
        return;
    }
    ui->lblStatus->setStyleSheet(QStringLiteral("color: green;"));
    ui->lblStatus->setText(m_results.size() == 1
                               ? tr("Found 1 device.")
                               : tr("Found %1 devices — select one above.").arg(m_results.size()));
    // Blocked while filling so that onResultSelected does not run for each added item.
    ui->devicesCombo->blockSignals(true);
    for (const ScannedDevice &device : qAsConst(m_results))
        ui->devicesCombo->addItem(scanResultText(device));
    ui->devicesCombo->blockSignals(false);
    // The combo is already at 0 after the first add, so no signal fires; the first result is
    // applied explicitly on the next line.
    ui->devicesCombo->setCurrentIndex(0);
    applyScannedDevice(m_results.first());
    ui->btnConnect->setEnabled(true);
    // Made the default button so Enter connects to the found device.
    ui->btnConnect->setDefault(true);
}

void dialog_connection_center::onResultSelected(int index)
{
    // Guards the index -1 that the combo emits when it is cleared.
    if (index >= 0 && index < m_results.size()) applyScannedDevice(m_results.at(index));
}

void dialog_connection_center::applyScannedDevice(const ScannedDevice &device)
{
    // The field changes below emit the signals wired to clearScanResults; this flag keeps
    // m_results from being dropped by them.
    m_applying = true;
    const TransportConfig &c = device.config;
    switch (c.type) {
        case TransportTcp:
            ui->typeTab->setCurrentIndex(TabTcp);
            ui->leIp->setText(c.name);
            ui->sbTcpPort->setValue(c.value);
            break;
        case TransportCan: {
            ui->typeTab->setCurrentIndex(TabCan);
            // An interface not in the list leaves the current one selected.
            const int iface = ui->cbCanIface->findData(c.name);
            if (iface >= 0) ui->cbCanIface->setCurrentIndex(iface);
            selectText(ui->cbCanBaud, QString::number(c.value));
            ui->sbCanNode->setValue(c.nodeId);
            // A result without a data bit rate (0) keeps the current choice; the BRS box is never
            // touched here.
            if (c.dataBitrate > 0) selectText(ui->cbDataBaud, QString::number(c.dataBitrate));
            break;
        }
        case TransportSerial: {
            ui->typeTab->setCurrentIndex(TabSerial);
            int port = ui->cbPort->findData(c.name);
            // A port the list does not know is inserted at the top, so the result's port can still
            // be shown and chosen.
            if (port < 0) {
                ui->cbPort->blockSignals(true);
                ui->cbPort->insertItem(0, c.name, c.name);
                ui->cbPort->blockSignals(false);
                port = 0;
            }
            ui->cbPort->setCurrentIndex(port);
            const QString baud = QString::number(c.value);
            int rate = ui->cbBaud->findText(baud);
            // A baud rate not in the list is likewise inserted at the top.
            if (rate < 0) {
                ui->cbBaud->insertItem(0, baud);
                rate = 0;
            }
            ui->cbBaud->setCurrentIndex(rate);
            break;
        }
        default: break;
    }
    m_applying = false;
}

void dialog_connection_center::clearScanResults()
{
    // Does nothing while a result is being applied or when there is nothing to drop. The status
    // line is left alone during a search.
    if (m_applying || m_results.isEmpty()) return;
    m_results.clear();
    ui->devicesCombo->clear();
    if (!m_scanner->isScanning()) {
        ui->lblStatus->setStyleSheet(QStringLiteral("color: gray;"));
        ui->lblStatus->clear();
    }
}

void dialog_connection_center::onTabChanged()
{
    // The log and status are wiped on every tab change, even when there were no results.
    clearScanResults();
    updateConnectButton();
    ui->scanLog->clear();
    ui->lblStatus->clear();
    ui->lblStatus->setStyleSheet(QStringLiteral("color: gray;"));
}

// ---- Result --------------------------------------------------------------------------------

void dialog_connection_center::onConnectClicked()
{
    // When no link name results, the dialog stays open.
    if (buildResult()) accept();
}

bool dialog_connection_center::buildResult()
{
    // Reset first so nothing from an earlier attempt leaks into this result.
    m_config = TransportConfig();
    m_identity = DeviceIdentity();
    const ScannedDevice *chosen = nullptr;
    // A single result is used whatever the combo shows. With several, the combo's choice is used,
    // and an invalid index falls back to the fields.
    if (m_results.size() == 1) {
        chosen = &m_results.first();
    } else if (m_results.size() > 1) {
        const int index = ui->devicesCombo->currentIndex();
        if (index >= 0 && index < m_results.size()) chosen = &m_results.at(index);
    }
    // A result's identity is only known from a scan; manual fields leave it empty.
    if (chosen) {
        m_config = chosen->config;
        m_identity = chosen->identity;
    } else {
        switch (ui->typeTab->currentIndex()) {
            case TabSerial:
                m_config.type = TransportSerial;
                m_config.name = ui->cbPort->currentData().toString();
                // Text that is not a number yields 0.
                m_config.value = ui->cbBaud->currentText().toInt();
                break;
            case TabCan:
                m_config.type = TransportCan;
                m_config.name = ui->cbCanIface->currentData().toString();
                m_config.value = ui->cbCanBaud->currentText().toInt();
                m_config.nodeId = ui->sbCanNode->value();
                m_config.brs = ui->chkBrs->isChecked();
                // With BRS off the data bit rate is 0, the same value applyScannedDevice treats as
                // "none".
                m_config.dataBitrate = m_config.brs ? ui->cbDataBaud->currentText().toInt() : 0;
                break;
            case TabTcp:
                m_config.type = TransportTcp;
                m_config.name = ui->leIp->text();
                m_config.value = ui->sbTcpPort->value();
                break;
            default: break;
        }
    }
    // Settings are saved even when the result is then refused.
    saveSettings();
    // For example, the serial tab with an empty port list gives an empty name, so the result is
    // refused.
    return m_config.type != TransportNone && !m_config.name.isEmpty();
}

void dialog_connection_center::saveSettings()
{
    if (!m_settings) return;
    // Only TCP and CAN choices are written; serial choices are not saved here.
    if (m_config.type == TransportTcp) {
        m_settings->setValue(QStringLiteral("dialog_connect/host_name"), m_config.name);
        m_settings->setValue(QStringLiteral("dialog_connect/host_port"), m_config.value);
    } else if (m_config.type == TransportCan) {
        m_settings->setValue(QLatin1String(kConnectCanBaudKey), m_config.value);
        m_settings->setValue(QLatin1String(kConnectCanNodeIdKey), m_config.nodeId);
        m_settings->setValue(QLatin1String(kConnectCanDataBitrateKey), m_config.dataBitrate);
        m_settings->setValue(QLatin1String(kConnectCanBrsKey), m_config.brs);
    }
}

// ---- Old firmware and the legacy program -------------------------------------------------

QString dialog_connection_center::legacyApplicationPath()
{
    // Returned with native separators, as it is shown in messages and passed on to be started.
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() +
                                    QStringLiteral("/.old_160.exe"));
}

bool dialog_connection_center::checkLegacyFirmware(const ScannedDevice &device)
{
    const QString version = device.identity.firmwareVersion;
    if (!isLegacyFirmware(version)) return true;
    // The first old device stops the search. The scan button stays disabled until scanFinished
    // re-enables it.
    if (m_scanner->isScanning()) {
        m_scanner->cancelScan();
        setScanning(false);
        ui->btnScan->setEnabled(false);  // until the search reports its end
    }
    launchLegacyApplication(
        tr("Device firmware version %1 is too old.\nClick OK to switch to the legacy application.")
            .arg(version));
    // Always false, so the caller never adds an old device.
    return false;
}

void dialog_connection_center::launchLegacyApplication(const QString &message)
{
    const QString path = legacyApplicationPath();
    // A missing program only brings up an error; this application keeps running.
    if (!QFile::exists(path)) {
        QMessageBox::critical(this, tr("Error"), tr("Legacy app not found:\n%1").arg(path));
        return;
    }
    QMessageBox box(QMessageBox::Information, tr("Switching to legacy application"), message,
                    QMessageBox::Ok, this);
    box.setDefaultButton(QMessageBox::Ok);
    // Application-modal and without a close button, so the user must acknowledge with OK before
    // the launch.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlags(
        (box.windowFlags() & ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint)) |
        Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    box.exec();

    // If the start fails or the program does not report ready in time, an error shows and this
    // application keeps running.
    if (!PlatformShell::startDetachedAndWaitReady(path, QCoreApplication::applicationDirPath(),
                                                  kLegacyReadyTimeoutMs)) {
        QMessageBox::critical(this, tr("Error"), tr("Failed to launch legacy app:\n%1").arg(path));
        return;
    }
    // Let the legacy program come up before this one goes.
    QEventLoop pause;
    QTimer::singleShot(kLegacyHandOverMs, &pause, &QEventLoop::quit);
    // User input is excluded so no clicks act on this application while it hands over.
    pause.exec(QEventLoop::ExcludeUserInputEvents);
    QCoreApplication::quit();
}

void dialog_connection_center::openDeviceManager()
{
    // A failure only brings up a warning.
    if (!PlatformShell::openDeviceManager())
        QMessageBox::warning(this, tr("Error"), tr("Failed to open Device Manager."),
                             QMessageBox::Ok);
}
