// Device firmware files: an Intel HEX file read into one contiguous image (the bytes and the
// address of the first one), and the image's embedded header looked at for the firmware
// version and build date. Stateless functions on the caller's thread.
#ifndef QUORSEL_FIRMWARE_IMAGE_H
#define QUORSEL_FIRMWARE_IMAGE_H

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

// What the inspection of an image found.
struct FirmwareImageInfo {
    bool ok = false;  // a consistent header was found
    QString error;    // why not; empty when ok
    quint32 baseAddress = 0;
    quint32 endAddress = 0;  // address of the last byte (the base itself for an empty image)
    quint32 size = 0;
    quint32 initialSp = 0;    // u32 at offset 0: the vector table's initial stack pointer
    quint32 resetVector = 0;  // u32 at offset 4
    qint32 markerOffset = -1;
    quint32 headerAddress = 0;
    qint32 headerOffset = -1;
    quint32 version = 0;  // 0: unknown
    QString versionText;  // "unknown" when unknown
    QString source;       // "artifact-meta", "artifact-legacy" or "unknown"
    quint32 buildDate = 0;
};

class FirmwareImage {
    Q_DECLARE_TR_FUNCTIONS(firmware_file)
public:
    // Largest image a file may describe, holes filled in: far beyond any device's flash, and
    // small enough that a file whose addresses jump around cannot make the program take
    // gigabytes.
    static constexpr qint64 kMaxImageBytes = 64 * 1024 * 1024;

    // Reads an Intel HEX file. Every output may be null. True when the file was read into a
    // non-empty image; the inspection's outcome is then in `info` and does not change the
    // result. A failure leaves every output given in its empty state and `error` saying why; for
    // a file that does not parse, the message log gets the line at fault and what is wrong there.
    static bool loadHexFile(const QString &path, QByteArray *image, quint32 *baseAddress,
                            FirmwareImageInfo *info, QString *error);

    static FirmwareImageInfo inspect(const QByteArray &image, quint32 baseAddress);

    // 178 reads v1.7.8, 1234 reads v12.3.4.
    static QString versionText(quint32 n);

    // The lines an update dialog writes about a loaded file: a warning when the inspection
    // failed, then file name, version, build date and size, translated in the dialog's
    // `context` ("dialog_update" or "dialog_can_update").
    static QStringList describe(const QString &fileName, const FirmwareImageInfo &info,
                                const char *context);
};

#endif
