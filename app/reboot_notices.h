// What the user sees while a configuration dialog makes the device reboot: the "Please wait" box
// (application-modal, a busy bar, no cancel button) during a serial reconnection until its
// outcome is known, a warning when the port does not open again at the new rate, and the reboot
// notice of the Modbus tool for the device's restart time. The link itself is the reconnector's.
// GUI thread only.
#ifndef QUORSEL_REBOOT_NOTICES_H
#define QUORSEL_REBOOT_NOTICES_H

#include <QObject>
#include <QString>

class DeviceReconnector;
class QWidget;

class RebootNotices : public QObject {
    Q_OBJECT
public:
    // `window` is the parent of the boxes and of this object.
    RebootNotices(DeviceReconnector *reconnector, QWidget *window);

public slots:
    // A wait box with `reason` that closes after the device's restart time; the link stays.
    void notifyDeviceReboot(const QString &reason);

private:
    QWidget *m_window;
};

#endif
