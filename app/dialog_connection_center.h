// The "Connect to Device" dialog: the user picks a serial port and baud rate, a CAN interface
// with its bit rates and node id, or a TCP host and port, or lets the device scanner find
// devices and picks one of them. Accepted, it hands the link and (for a found device) its
// identity to the main window; it connects nothing itself and remembers the choices in the
// settings. Devices with firmware older than 1.6.8 are refused with an offer to hand over to the
// legacy program beside the executable.
#ifndef QUORSEL_DIALOG_CONNECTION_CENTER_H
#define QUORSEL_DIALOG_CONNECTION_CENTER_H

#include <QDialog>
#include <QList>

#include "device_identity.h"
#include "device_scanner.h"
#include "transport_config.h"

class QSettings;
namespace Ui {
class dialog_connection_center;
}

class dialog_connection_center : public QDialog {
    Q_OBJECT
public:
    // `settings` is not owned; without it nothing is restored or saved.
    explicit dialog_connection_center(QSettings *settings, QWidget *parent = nullptr);
    ~dialog_connection_center() override;

    // Valid after the dialog was accepted; the identity is empty unless a scan found the device.
    TransportConfig transportConfig() const { return m_config; }
    DeviceIdentity deviceIdentity() const { return m_identity; }

    // "<product>  <link text>  <firmware>", each part only when known.
    static QString scanResultText(const ScannedDevice &device);
    // Where the legacy program lies: ".old_160.exe" beside the executable.
    static QString legacyApplicationPath();

private slots:
    void onDeviceFound(ScannedDevice device);
    void onLogMessage(QString msg, bool isError);
    void onScanFinished(int count);

private:
    void refreshSerialPorts();
    // Lists the CAN adapters (loading their driver), the first one picked; why they cannot be
    // listed goes to the log.
    void refreshCanInterfaces();
    void updateConnectButton();
    void setScanning(bool scanning);
    void toggleScan();
    void clearScanResults();
    void applyScannedDevice(const ScannedDevice &device);
    bool buildResult();
    void saveSettings();
    bool checkLegacyFirmware(const ScannedDevice &device);
    void launchLegacyApplication(const QString &message);
    void restoreSettings();
    void onTabChanged();
    void onResultSelected(int index);
    void onConnectClicked();
    void openDeviceManager();

    Ui::dialog_connection_center *ui;
    QSettings *m_settings;
    DeviceScanner *m_scanner;
    QList<ScannedDevice> m_results;
    TransportConfig m_config;
    DeviceIdentity m_identity;
    // Set while a scan result is copied into the fields: that is no manual change.
    bool m_applying = false;
};

#endif
