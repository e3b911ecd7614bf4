// Any bytes as an Intel HEX firmware file. A file that loads gives an image within the size
// limit that reads back the same when written out as HEX again; a refused one says why and
// leaves nothing behind. The image is also inspected as if it were any bytes at any address.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "firmware_image.h"
#include "fuzz_silence.h"
#include "intel_hex_record.h"

namespace {

std::unique_ptr<QTemporaryDir> g_dir;

bool writeFile(const QString &path, const char *data, size_t size)
{
    FILE *f = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

QByteArray record(quint8 type, quint16 address, const QByteArray &data)
{
    return intelHexRecord(address, type, data) + "\r\n";
}

// The image as extended-linear-address and data records of at most 32 bytes, none crossing a
// 64 KiB boundary, and the end record.
QByteArray toHex(const QByteArray &image, quint32 base)
{
    QByteArray out;
    quint32 upper = 0xFFFFFFFF;
    int at = 0;
    while (at < image.size()) {
        const quint32 address = base + quint32(at);
        if (address >> 16 != upper) {
            upper = address >> 16;
            const char word[2] = {char(upper >> 8), char(upper & 0xFF)};
            out += record(4, 0, QByteArray(word, 2));
        }
        const int room = int(0x10000 - (address & 0xFFFF));
        const int n = qMin(qMin(32, room), image.size() - at);
        out += record(0, quint16(address & 0xFFFF), image.mid(at, n));
        at += n;
    }
    return out + record(1, 0, QByteArray());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    g_dir.reset(new QTemporaryDir);
    return g_dir->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = g_dir->filePath(QStringLiteral("input.hex"));
    if (!writeFile(path, reinterpret_cast<const char *>(data), size)) __builtin_trap();

    QByteArray image = "left over";
    quint32 base = 1;
    FirmwareImageInfo info;
    QString error;
    if (!FirmwareImage::loadHexFile(path, &image, &base, &info, &error)) {
        if (error.isEmpty() || !image.isEmpty() || base != 0 || info.size != 0) __builtin_trap();
    } else {
        if (!error.isEmpty() || image.isEmpty() || image.size() > FirmwareImage::kMaxImageBytes)
            __builtin_trap();
        if (info.size != quint32(image.size()) || info.baseAddress != base) __builtin_trap();
        if (quint64(base) + quint64(image.size()) > quint64(0x100000000)) __builtin_trap();
        // Small images only: writing a 64 MiB one out again per input would stall the search.
        if (image.size() <= 64 * 1024) {
            const QString again = g_dir->filePath(QStringLiteral("again.hex"));
            const QByteArray text = toHex(image, base);
            if (!writeFile(again, text.constData(), size_t(text.size()))) __builtin_trap();
            QByteArray reread;
            quint32 rebase = 0;
            if (!FirmwareImage::loadHexFile(again, &reread, &rebase, nullptr, nullptr) ||
                reread != image || rebase != base)
                __builtin_trap();
        }
    }

    // The bytes themselves as an image: a header it accepts lies inside it.
    const QByteArray raw(reinterpret_cast<const char *>(data), int(size));
    const quint32 at = size >= 4 ? quint32(data[0]) << 24 | quint32(data[1]) << 16 |
                                       quint32(data[2]) << 8 | data[3]
                                 : 0;
    const FirmwareImageInfo seen = FirmwareImage::inspect(raw, at);
    if (seen.ok != seen.error.isEmpty()) __builtin_trap();
    if (seen.markerOffset >= int(size)) __builtin_trap();
    if (seen.ok && (seen.headerOffset < 0 || quint64(seen.headerOffset) + 24 > size))
        __builtin_trap();
    return 0;
}
