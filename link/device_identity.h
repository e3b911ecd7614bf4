// What a connected device says about itself in its reply to "LOG VERSION".
#ifndef QUORSEL_DEVICE_IDENTITY_H
#define QUORSEL_DEVICE_IDENTITY_H

#include <QMetaType>
#include <QString>

struct DeviceIdentity {
    QString productName;
    QString serialNumber;
    QString firmwareVersion;
    QString bootloaderVersion;
    QString buildTime;

    bool isEmpty() const
    {
        return productName.isEmpty() && serialNumber.isEmpty() && firmwareVersion.isEmpty() &&
               bootloaderVersion.isEmpty() && buildTime.isEmpty();
    }
};

Q_DECLARE_METATYPE(DeviceIdentity)

#endif
