// What a connected device says about itself in its reply to "LOG VERSION": a few lines of free
// text holding key=value pairs, of which five values are kept.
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

// The identity in a "LOG VERSION" reply. Lines end in any run of CR and LF; per field the first
// line that gives it a non-empty value wins. "PNAME=" is preferred over "PRODUCT=" within one
// line only. Never fails: a reply without keys gives an empty identity. Any thread.
DeviceIdentity parseDeviceIdentity(const QString &reply);

// Everything after the first occurrence of `key` in `line` (case-sensitive, anywhere in the
// line), trimmed; empty when the key is absent. The value runs to the end of the line.
QString extractKeyValue(const QString &line, const QString &key);

// The version text stored and shown: a bare decimal number N becomes "V<N/100>.<N%100/10>.<N%10>"
// ("213" -> "V2.1.3"), a text beginning with V or v stays as it is, any other gets a "V" in front.
QString normalizeVersionText(const QString &raw);

#endif
