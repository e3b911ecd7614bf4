// Firmware files for the update tests: image bytes with the device's embedded header, turned
// into Intel HEX by binutils' objcopy as real build scripts do, and hand-written records for
// the cases objcopy never writes; and the bootloader ping as the update retries it.
#ifndef QUORSEL_TEST_FIRMWARE_TEST_FILES_H
#define QUORSEL_TEST_FIRMWARE_TEST_FILES_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "intel_hex_record.h"
#include "kboot_programmer.h"

namespace firmwarefiles {

// Where the header sits in an image and what it says.
struct Header {
    int markerAt = 0x40;     // image offset of the marker record; -1: no marker
    qint64 headerAt = 0x80;  // image offset of the header; its address is base + this
    quint32 magic = 0xFEEDA5A5;
    quint32 legacyVersion = 0;
    QByteArray tag = "DMPA";
    quint16 layout = 1;
    quint16 length = 24;
    quint32 version = 178;
    quint32 buildDate = 20240517;
};

inline void putLe32(QByteArray *b, qint64 at, quint32 v)
{
    if (at < 0 || at + 4 > b->size()) return;
    for (int k = 0; k < 4; ++k) (*b)[int(at) + k] = char((v >> (8 * k)) & 0xFF);
}

inline void putLe16(QByteArray *b, qint64 at, quint16 v)
{
    if (at < 0 || at + 2 > b->size()) return;
    (*b)[int(at)] = char(v & 0xFF);
    (*b)[int(at) + 1] = char(v >> 8);
}

// Filler whose neighbouring bytes differ by 13, so it never forms the marker by chance.
inline QByteArray pattern(int size, int seed = 5)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i) b[i] = char((i * 13 + seed) & 0xFF);
    return b;
}

// An image of `size` bytes at `base`: a vector table, the marker record pointing at the
// header, and the header's fields (those that fit).
inline QByteArray image(quint32 base, int size, const Header &h = Header())
{
    QByteArray b = pattern(size);
    putLe32(&b, 0, 0x20008000);
    putLe32(&b, 4, base + 0x101);
    if (h.markerAt >= 0 && h.markerAt + 8 <= size) {
        const char marker[4] = {char(0xB6), char(0xB6), char(0xFE), char(0x0F)};
        for (int k = 0; k < 4; ++k) b[h.markerAt + k] = marker[k];
        putLe32(&b, h.markerAt + 4, quint32(base + quint32(h.headerAt)));
    }
    const qint64 at = h.headerAt;
    putLe32(&b, at, h.magic);
    putLe32(&b, at + 8, h.legacyVersion);
    if (at + 28 <= size)
        for (int k = 0; k < 4; ++k) b[int(at) + 24 + k] = k < h.tag.size() ? h.tag[k] : char(0);
    putLe16(&b, at + 28, h.layout);
    putLe16(&b, at + 30, h.length);
    putLe32(&b, at + 32, h.version);
    putLe32(&b, at + 36, h.buildDate);
    return b;
}

// `bytes` at `address` as objcopy writes them (data, extended linear address, start address
// and end records). Empty on failure, with the reason in `error`.
inline QString objcopyHex(const QString &dir, const QString &name, const QByteArray &bytes,
                          quint32 address, QString *error = nullptr)
{
    const QString bin = QDir(dir).filePath(name + QStringLiteral(".bin"));
    const QString hex = QDir(dir).filePath(name + QStringLiteral(".hex"));
    QFile f(bin);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return QString();
    f.close();
    QProcess objcopy;
    objcopy.start(QStringLiteral("objcopy"),
                  {QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"),
                   QStringLiteral("ihex"), QStringLiteral("--change-addresses"),
                   QStringLiteral("0x%1").arg(address, 0, 16), bin, hex});
    if (!objcopy.waitForFinished(10000) || objcopy.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("objcopy failed: ") +
                     QString::fromLocal8Bit(objcopy.readAllStandardError()) + objcopy.errorString();
        return QString();
    }
    return hex;
}

// One record line with its checksum: ":LLAAAATT<data>CC".
inline QString record(quint16 address, quint8 type, const QByteArray &data)
{
    return QString::fromLatin1(intelHexRecord(address, type, data));
}

inline QString writeText(const QString &dir, const QString &name, const QString &text)
{
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write(text.toLatin1());
    return path;
}

// Pings as the update does, again while no byte came back in the ping's 30 ms (a loaded
// machine can be that late): the first answer decides.
inline bool pingUntilAnswered(KBootProgrammer &programmer)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (programmer.ping()) return true;
        if (!programmer.lastError().endsWith(QLatin1String("got 0/10 bytes"))) return false;
    }
    return false;
}

}  // namespace firmwarefiles

#endif
