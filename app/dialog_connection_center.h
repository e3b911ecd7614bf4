// The "Connect to Device" dialog: the user picks a serial port, CAN interface or TCP host (or a
// device found by a scan); accepted, it hands the link and the identity to the main window.
#ifndef QUORSEL_DIALOG_CONNECTION_CENTER_H
#define QUORSEL_DIALOG_CONNECTION_CENTER_H

#include <QDialog>

#include "device_identity.h"
#include "transport_config.h"

class QSettings;

class dialog_connection_center : public QDialog {
    Q_OBJECT
public:
    explicit dialog_connection_center(QSettings *settings, QWidget *parent = nullptr);

    // Valid after the dialog was accepted; the identity is empty unless a scan found the device.
    TransportConfig transportConfig() const { return m_config; }
    DeviceIdentity deviceIdentity() const { return m_identity; }

private:
    QSettings *m_settings;
    TransportConfig m_config;
    DeviceIdentity m_identity;
};

#endif
