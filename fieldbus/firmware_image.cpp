/*
 * Reads an Intel HEX file into one contiguous byte image and inspects that image for an embedded
 * header carrying version and build date. loadHexFile resets its outputs, then HexParser reads the
 * file line by line, checking each record's length and checksum, following segment and linear
 * address records and filling gaps between data records with zero bytes. The finished image goes
 * to inspect, which finds a marker, reads the header address after it, checks the header magic and
 * takes the version from a metadata block after the base header or from a legacy field. describe
 * turns the result into log lines translated in the caller's context.
 */
#include "firmware_image.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>
#include <limits>

namespace {

// The longest record line: 255 data bytes and 5 bytes around them, two digits each, a colon and
// a line end. Anything much longer is not a HEX record.
constexpr qint64 kMaxLineLength = 1024;

// Searched for in the image; the 32-bit value right after its first occurrence is the header's
// absolute address.
const char kMarker[4] = {char(0xB6), char(0xB6), char(0xFE), char(0x0F)};
constexpr quint32 kHeaderMagic = 0xFEEDA5A5;
constexpr quint32 kMetadataTag = 0x41504D44;  // "DMPA"
// Header sizes: the base header that starts with the magic, and the base header plus the 24-byte
// metadata block at offset 24.
constexpr int kBaseHeaderBytes = 24;
constexpr int kFullHeaderBytes = 48;
// Legacy values above this are not taken as versions; 999 prints as v9.9.9.
constexpr quint32 kMaxLegacyVersion = 999;

// Little-endian reads with no bounds check; every call in this file checks the size first.
quint32 le32(const QByteArray &b, qint64 at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const QByteArray &b, qint64 at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return quint16(p[0] | p[1] << 8);
}

QString hexByte(uchar value)
{
    // Two uppercase digits, for example 10 gives 0A.
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of one line: its hexadecimal digits in pairs, everything else (the colon, the line
// end, stray blanks) skipped. False for an odd number of digits.
bool decodeLine(const QByteArray &line, QByteArray *out)
{
    out->clear();
    int high = -1;
    for (char c : line) {
        const int d = hexDigit(c);
        if (d < 0) continue;
        if (high < 0) {
            high = d;
        } else {
            // Example: "10" gives digits 1 and 0 and one byte 0x10; a lone trailing digit leaves
            // high set and the line is refused.
            out->append(char(high << 4 | d));
            high = -1;
        }
    }
    return high < 0;
}

FirmwareImageInfo emptyInfo()
{
    return FirmwareImageInfo();
}

// Why a parse failed; the parser also keeps the line and, for the user, what was wrong there.
enum class ParseResult { Ok, Malformed, TooLarge, NoEndRecord };

// base is the first data record's absolute address, and each later record must start at or after
// next, so records must come in rising order; gaps between them become zero bytes.
struct HexParser {
    Q_DECLARE_TR_FUNCTIONS(firmware_file)

public:
    QByteArray image;
    quint32 base = 0;
    bool haveData = false;
    quint64 next = 0;  // address after the last data byte, 64-bit so an image at the top of
                       // the address space does not wrap to 0
    quint32 segmentBase = 0;
    quint32 linearBase = 0;
    int failedLine = 0;  // 1-based; 0 when no line is to blame
    QString why;         // what was wrong there, translated

    // Clears the image so a failed parse never hands back partial data.
    ParseResult fail(ParseResult result, int lineNumber, const QString &reason)
    {
        failedLine = lineNumber;
        why = reason;
        image.clear();
        return result;
    }

    ParseResult parse(QIODevice &file)
    {
        int lineNumber = 0;
        QByteArray bytes;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine(kMaxLineLength);
            ++lineNumber;
            // A line that reached the length limit without a line end, with more file after it,
            // was cut by readLine and is refused.
            if (line.size() >= kMaxLineLength - 1 && !line.endsWith('\n') && !file.atEnd())
                return fail(ParseResult::Malformed, lineNumber,
                            tr("the line is too long for a record"));
            if (!decodeLine(line, &bytes))
                return fail(ParseResult::Malformed, lineNumber,
                            tr("an odd number of hexadecimal digits"));
            // A blank line is no record; only the end-of-file record ends the image.
            if (bytes.isEmpty()) continue;
            // Byte count, two address bytes, type and checksum make the minimum of 5.
            if (bytes.size() < 5)
                return fail(ParseResult::Malformed, lineNumber, tr("the record is too short"));
            const int count = uchar(bytes[0]);
            if (bytes.size() != 5 + count)
                return fail(ParseResult::Malformed, lineNumber,
                            tr("the record holds %1 data bytes, its byte count says %2")
                                .arg(bytes.size() - 5)
                                .arg(count));
            // The last byte must be the two's complement of the sum of all others, modulo 256.
            // Example: bytes 02 00 00 04 00 00 sum to 06, so the record must end in FA.
            uchar sum = 0;
            for (int i = 0; i < bytes.size() - 1; ++i) sum = uchar(sum + uchar(bytes[i]));
            if (uchar(-sum) != uchar(bytes[bytes.size() - 1]))
                return fail(
                    ParseResult::Malformed, lineNumber,
                    tr("checksum mismatch: the record says %1, its bytes give %2")
                        .arg(hexByte(uchar(bytes[bytes.size() - 1])), hexByte(uchar(-sum))));

            // The 16-bit address field, high byte first.
            const quint32 address = quint32(uchar(bytes[1])) << 8 | uchar(bytes[2]);
            const int type = uchar(bytes[3]);
            const QByteArray data = bytes.mid(4, count);
            switch (type) {
                case 0x00: {
                    const ParseResult r = addData(address, data, lineNumber);
                    if (r != ParseResult::Ok) return r;
                    break;
                }
                case 0x01:
                    // An end record stops parsing at once, so lines after it are never read; one
                    // with no data before it is refused.
                    if (image.isEmpty())
                        return fail(ParseResult::Malformed, lineNumber,
                                    tr("the end-of-file record comes before any data"));
                    return ParseResult::Ok;
                case 0x02:
                case 0x04: {
                    if (count < 2)
                        return fail(ParseResult::Malformed, lineNumber,
                                    tr("an address record without its address"));
                    const quint32 value = quint32(uchar(data[0])) << 8 | uchar(data[1]);
                    if (type == 0x02) {
                        // Type 02 gives value × 16, so 0x1000 becomes 0x10000; type 04 gives the
                        // upper 16 bits, so 0x0800 becomes 0x08000000.
                        segmentBase = value * 16;
                        linearBase = 0;
                    } else {
                        linearBase = value << 16;
                        segmentBase = 0;
                    }
                    break;
                }
                // Start addresses (where a program begins to run) say nothing about the image.
                case 0x03:
                case 0x05: break;
                default:
                    return fail(ParseResult::Malformed, lineNumber,
                                tr("unknown record type %1").arg(hexByte(uchar(type))));
            }
        }
        // The file ran out without an end record; failedLine is the last line read, 0 for an empty
        // file.
        return fail(ParseResult::NoEndRecord, lineNumber,
                    tr("no end-of-file record; the file may be cut short"));
    }

    ParseResult addData(quint32 address, const QByteArray &data, int lineNumber)
    {
        // Segment bases are added, linear bases combined by OR because their low 16 bits are zero.
        // Example: linear base 0x08000000 and address 0x0400 give 0x08000400.
        const quint64 absolute =
            segmentBase != 0 ? quint64(segmentBase) + address : quint64(linearBase | address);
        // The first data record fixes base; everything later is stored relative to it.
        if (!haveData) {
            haveData = true;
            base = quint32(absolute);
            next = absolute;
        }
        // A record starting exactly at next continues the data without a gap and passes.
        if (absolute < next)
            return fail(ParseResult::Malformed, lineNumber,
                        tr("the record's address 0x%1 lies before the end of the data so far "
                           "(0x%2): out of order or overlapping")
                            .arg(absolute, 8, 16, QLatin1Char('0'))
                            .arg(next, 8, 16, QLatin1Char('0')));
        const quint64 end = absolute + quint64(data.size());
        // Example: 16 bytes at 0xFFFFFFF8 end at 0x100000008 and are refused; ending exactly at
        // 0x100000000 is allowed.
        if (end > quint64(0x100000000))
            return fail(ParseResult::Malformed, lineNumber,
                        tr("the record reaches beyond the 32-bit address space"));
        // Checked before the hole is filled, so no memory is taken for it.
        if (end - base > quint64(FirmwareImage::kMaxImageBytes))
            return fail(ParseResult::TooLarge, lineNumber,
                        tr("the image would span %1 bytes, more than 64 MiB").arg(end - base));
        // Gap example: next 0x08000100 and a record at 0x08000200 append 256 zero bytes first.
        if (absolute > next) image.append(int(absolute - next), '\0');
        image.append(data);
        next = end;
        return ParseResult::Ok;
    }
};

// Both update dialogs describe a file with these lines, each in its own translation context.
[[maybe_unused]] const char *const kDescriptionTexts[] = {
    QT_TRANSLATE_NOOP("dialog_update", "Warning: %1"),
    QT_TRANSLATE_NOOP("dialog_update", "File: %1"),
    QT_TRANSLATE_NOOP("dialog_update", "Version: %1"),
    QT_TRANSLATE_NOOP("dialog_update", "unknown"),
    QT_TRANSLATE_NOOP("dialog_update", "%1 (%2)"),
    QT_TRANSLATE_NOOP("dialog_update", "Build date: %1"),
    QT_TRANSLATE_NOOP("dialog_update", "Size: %1 bytes"),
    QT_TRANSLATE_NOOP("dialog_can_update", "Warning: %1"),
    QT_TRANSLATE_NOOP("dialog_can_update", "File: %1"),
    QT_TRANSLATE_NOOP("dialog_can_update", "Version: %1"),
    QT_TRANSLATE_NOOP("dialog_can_update", "unknown"),
    QT_TRANSLATE_NOOP("dialog_can_update", "%1 (%2)"),
    QT_TRANSLATE_NOOP("dialog_can_update", "Build date: %1"),
    QT_TRANSLATE_NOOP("dialog_can_update", "Size: %1 bytes"),
};

}  // namespace

QStringList FirmwareImage::describe(const QString &fileName, const FirmwareImageInfo &info,
                                    const char *context)
{
    // The same source texts serve both update dialogs; the context chooses which translation is
    // used.
    auto text = [context](const char *source) {
        return QCoreApplication::translate(context, source);
    };
    QStringList lines;
    // A warning line comes first only when inspection failed and gave a reason.
    if (!info.ok && !info.error.isEmpty()) lines << text("Warning: %1").arg(info.error);
    lines << text("File: %1").arg(fileName);
    // The version counts as known only when the source is not "unknown" and a text exists; it then
    // prints as text and raw number, for example v1.2.3 (123).
    const bool known = info.source != QLatin1String("unknown") && !info.versionText.isEmpty();
    lines << text("Version: %1")
                 .arg(known ? text("%1 (%2)").arg(info.versionText).arg(info.version)
                            : text("unknown"));
    lines << text("Build date: %1")
                 .arg(info.buildDate != 0 ? QString::number(info.buildDate) : text("unknown"));
    lines << text("Size: %1 bytes").arg(info.size);
    return lines;
}

QString FirmwareImage::versionText(quint32 n)
{
    // Example: 123 gives v1.2.3; 1005 gives v10.0.5, since the first part has no upper limit.
    return QStringLiteral("v%1.%2.%3").arg(n / 100).arg((n % 100) / 10).arg(n % 10);
}

bool FirmwareImage::loadHexFile(const QString &path, QByteArray *image, quint32 *baseAddress,
                                FirmwareImageInfo *info, QString *error)
{
    // Outputs are reset first, so on any failure the caller sees an empty image, base 0 and empty
    // info; null output pointers are skipped.
    if (image) image->clear();
    if (baseAddress) *baseAddress = 0;
    if (info) *info = emptyInfo();
    if (error) error->clear();
    auto fail = [error](const QString &why) {
        if (error) *error = why;
        return false;
    };

    if (path.isEmpty()) return fail(tr("File path is empty."));
    QFile file(path);
    // Text mode turns CRLF line ends into LF before parsing.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(tr("Failed to open the firmware file."));

    HexParser parser;
    const ParseResult result = parser.parse(file);
    if (result != ParseResult::Ok || parser.image.isEmpty()) {
        // Which line and what is wrong there, for whoever made the file.
        if (parser.failedLine > 0)
            qWarning().noquote()
                << "[FirmwareImage]" << QFileInfo(path).fileName() << "refused:"
                << QStringLiteral("Line %1: %2.").arg(parser.failedLine).arg(parser.why);
        return fail(tr("Failed to parse the HEX firmware file."));
    }

    // Inspection problems do not fail the load: they land in info.error with info.ok left false.
    if (info) *info = inspect(parser.image, parser.base);
    if (baseAddress) *baseAddress = parser.base;
    if (image) *image = parser.image;
    return true;
}

FirmwareImageInfo FirmwareImage::inspect(const QByteArray &image, quint32 baseAddress)
{
    FirmwareImageInfo info;
    const qint64 size = image.size();
    info.baseAddress = baseAddress;
    info.size = quint32(size);
    // Example: base 0x08000000 and 0x1000 bytes give an end of 0x08000FFF.
    info.endAddress = size > 0 ? quint32(baseAddress + quint32(size) - 1) : baseAddress;
    info.versionText = QStringLiteral("unknown");
    info.source = QStringLiteral("unknown");
    auto fail = [&info](const QString &why) {
        info.error = why;
        return info;
    };

    // The first eight bytes hold the two words stored as initialSp and resetVector.
    if (size < 8) return fail(tr("image is too small"));
    info.initialSp = le32(image, 0);
    info.resetVector = le32(image, 4);

    // Only the first occurrence of the marker counts.
    const int marker = image.indexOf(QByteArray(kMarker, 4));
    if (marker < 0) return fail(tr("marker not found"));
    info.markerOffset = marker;
    // The marker and the 4-byte header address after it need 8 bytes.
    if (size - marker < 8) return fail(tr("marker record is truncated"));
    info.headerAddress = le32(image, marker + 4);

    if (info.headerAddress < baseAddress)
        return fail(tr("image header address is below image start"));
    // headerAddress is absolute; offset is its position in the image, and headerOffset is set only
    // when that fits a qint32.
    const quint64 offset = quint64(info.headerAddress - baseAddress);
    if (offset <= quint64(std::numeric_limits<qint32>::max())) info.headerOffset = qint32(offset);
    if (offset + kBaseHeaderBytes > quint64(size))
        return fail(tr("image header is outside image bounds"));
    if (le32(image, qint64(offset)) != kHeaderMagic) return fail(tr("invalid image header magic"));

    // The metadata block is read only when all 48 bytes lie inside the image; a matching tag then
    // needs layout 1 and length 24.
    if (offset + kFullHeaderBytes <= quint64(size)) {
        const qint64 at = qint64(offset);
        const quint32 tag = le32(image, at + 24);
        const quint16 layout = le16(image, at + 28);
        const quint16 length = le16(image, at + 30);
        if (tag == kMetadataTag) {
            if (layout != 1) return fail(tr("unsupported metadata layout version"));
            if (length != 24) return fail(tr("unexpected metadata header length"));
            info.version = le32(image, at + 32);
            info.buildDate = le32(image, at + 36);
            // Version 0 leaves the text and source unknown, yet the image still counts as ok.
            if (info.version != 0) {
                info.versionText = versionText(info.version);
                info.source = QStringLiteral("artifact-meta");
            }
            info.ok = true;
            return info;
        }
        // Expected layout and length with a wrong tag is refused; any other values mean no
        // metadata block, and the legacy field is tried.
        if (layout == 1 && length == 24) return fail(tr("metadata trailer magic mismatch"));
    }

    // The legacy version sits at header offset 8, inside the 24 bytes already checked; only values
    // 1 to 999 are taken.
    const quint32 legacy = le32(image, qint64(offset) + 8);
    if (legacy >= 1 && legacy <= kMaxLegacyVersion) {
        info.version = legacy;
        info.versionText = versionText(legacy);
        info.source = QStringLiteral("artifact-legacy");
    }
    // Without any version the image is still ok; describe then prints unknown.
    info.ok = true;
    return info;
}
