// The firmware file reader: files written by objcopy from generated images load byte for byte
// and their headers tell version and build date; hand-written records cover what objcopy never
// writes (holes, disorder, blank lines, missing end records, oversized images).
#include <QTemporaryDir>
#include <QtTest>

#include "firmware_image.h"
#include "firmware_test_files.h"
#include "message_capture.h"
#include "test_main.h"

using namespace firmwarefiles;

namespace {

// Base address of every generated image; the reset vector check below expects kBase + 0x101, and
// the hand-written records use their own addresses instead.
constexpr quint32 kBase = 0x08004000;

// One row of objcopyFileLoads: the image size in bytes, the Header handed to image(), the expected
// info.ok and info.error, and the description lines expected after "File:", with an empty list
// meaning the description goes unchecked.
struct InspectCase {
    const char *name;
    int size;
    Header header;
    bool ok;
    const char *error;
    // The file's description as the update dialog shows it, after the "File:" line.
    QStringList description;
};

// Starts from a default Header and applies one lambda, so each case spells out only the fields it
// changes.
Header with(std::function<void(Header &)> change)
{
    Header h;
    change(h);
    return h;
}

const QList<InspectCase> &inspectCases()
{
    // Built once on first use; both the _data slot and the test slot index this same list, so row
    // i always names the same case and the same objcopy file name.
    static const QList<InspectCase> cases = {
        // 80 KiB from 0x08004000 crosses a 64 KiB boundary: objcopy writes a second 04 record.
        {"metadata block",
         0x14000,
         Header(),
         true,
         "",
         {"Version: v1.7.8 (178)", "Build date: 20240517", "Size: 81920 bytes"}},
        {"metadata version 0 keeps the build date",
         0x400,
         with([](Header &h) { h.version = 0; }),
         true,
         "",
         {"Version: unknown", "Build date: 20240517", "Size: 1024 bytes"}},
        {"header cut after 40 bytes: legacy field",
         0x80 + 40,
         with([](Header &h) { h.legacyVersion = 213; }),
         true,
         "",
         {"Version: v2.1.3 (213)", "Build date: unknown", "Size: 168 bytes"}},
        {"legacy field 1000 is no version",
         0x80 + 40,
         with([](Header &h) { h.legacyVersion = 1000; }),
         true,
         "",
         {"Version: unknown", "Build date: unknown", "Size: 168 bytes"}},
        {"foreign block falls back to the legacy field",
         0x400,
         with([](Header &h) {
             // The layout is changed as well as the tag; the "shaped like metadata" row changes
             // the tag alone and is refused with a magic mismatch instead of falling back to the
             // legacy field.
             h.tag = "XXXX";
             h.layout = 2;
             h.legacyVersion = 105;
         }),
         true,
         "",
         {"Version: v1.0.5 (105)", "Build date: unknown", "Size: 1024 bytes"}},
        {"foreign block shaped like metadata",
         0x400,
         with([](Header &h) { h.tag = "XXXX"; }),
         false,
         "metadata trailer magic mismatch",
         {}},
        {"metadata layout 2",
         0x400,
         with([](Header &h) { h.layout = 2; }),
         false,
         "unsupported metadata layout version",
         {}},
        {"metadata length 20",
         0x400,
         with([](Header &h) { h.length = 20; }),
         false,
         "unexpected metadata header length",
         {}},
        {"no marker",
         0x400,
         with([](Header &h) { h.markerAt = -1; }),
         false,
         "marker not found",
         {"Version: unknown", "Build date: unknown", "Size: 1024 bytes"}},
        {"header below the image",
         0x400,
         with([](Header &h) { h.headerAt = -0x10; }),
         false,
         "image header address is below image start",
         {}},
        {"header beyond the image",
         0x400,
         with([](Header &h) { h.headerAt = 0x400 - 10; }),
         false,
         "image header is outside image bounds",
         {}},
        {"wrong magic",
         0x400,
         with([](Header &h) { h.magic = 0xFEEDA5A4; }),
         false,
         "invalid image header magic",
         {}},
        {"image of six bytes", 6, Header(), false, "image is too small", {}},
    };
    // The reference stays valid between calls because the list is a function-local static.
    return cases;
}

}  // namespace

// m_dir is shared by every row; objcopyFileLoads names its files by row index and hexRecords
// rewrites the one records.hex, so rows never read another row's leftover file.
class TestFirmwareImage : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void objcopyFileLoads_data()
    {
        QTest::addColumn<int>("index");
        // Rows carry only the index; the case data is looked up again in the test slot.
        for (int i = 0; i < inspectCases().size(); ++i) QTest::newRow(inspectCases()[i].name) << i;
    }

    void objcopyFileLoads()
    {
        QFETCH(int, index);
        const InspectCase &c = inspectCases()[index];
        const QByteArray bytes = image(kBase, c.size, c.header);
        QString why;
        // An empty path means objcopy could not produce the file, and `why` then says why.
        const QString path = objcopyHex(m_dir.path(), QString::number(index), bytes, kBase, &why);
        QVERIFY2(!path.isEmpty(), qPrintable(why));

        QByteArray loaded;
        quint32 base = 0;
        FirmwareImageInfo info;
        QString error;
        // The load itself succeeds for every case, including those with c.ok false: header faults
        // show up only in info.ok and info.error, not in the return value or `error`.
        QVERIFY2(FirmwareImage::loadHexFile(path, &loaded, &base, &info, &error),
                 qPrintable(error));
        QVERIFY(error.isEmpty());
        QCOMPARE(base, kBase);
        QCOMPARE(loaded, bytes);
        QCOMPARE(info.baseAddress, kBase);
        QCOMPARE(info.size, quint32(c.size));
        // The end address is inclusive: a 0x400-byte image from 0x08004000 ends at 0x080043FF.
        QCOMPARE(info.endAddress, kBase + quint32(c.size) - 1);
        QCOMPARE(info.ok, c.ok);
        QCOMPARE(info.error, QString::fromLatin1(c.error));
        // Only images of at least 8 bytes have their reset vector checked, so the six-byte case is
        // skipped here.
        if (c.size >= 8) QCOMPARE(info.resetVector, kBase + 0x101);

        const QStringList lines =
            FirmwareImage::describe(QStringLiteral("fw.hex"), info, "dialog_update");
        // A refused header adds a warning line first; for "no marker" that gives "Warning: marker
        // not found", "File: fw.hex", then the three description lines.
        const QStringList expected =
            (c.ok ? QStringList() : QStringList{QStringLiteral("Warning: ") + c.error}) +
            QStringList{QStringLiteral("File: fw.hex")} + c.description;
        // Rows with no description still run every check above but skip the description
        // comparison.
        if (!c.description.isEmpty()) QCOMPARE(lines, expected);
    }

    void hexRecords_data()
    {
        QTest::addColumn<QStringList>("lines");
        // An empty image marks a refusal, which is why hexRecords derives the expected return
        // value from it.
        QTest::addColumn<QByteArray>("bytes");  // the image, empty when the file is refused
        QTest::addColumn<uint>("base");
        QTest::addColumn<QString>("detail");  // the line at fault and why; empty when loaded

        // A type-01 record with no data, used as the end-of-file line in most rows.
        const QString eof = record(0, 0x01, {});
        // Which line, and what is wrong with it.
        const auto parseError = [](int line, const QString &why) {
            // Builds the detail that follows "records.hex refused: " in the logged message.
            return QStringLiteral("Line %1: %2.").arg(line).arg(why);
        };
        // `a` covers 0x0000 to 0x0001 and `b` covers 0x0004 to 0x0005, leaving two bytes between
        // them.
        const QString a = record(0x0000, 0x00, QByteArray::fromHex("aabb"));
        const QString b = record(0x0004, 0x00, QByteArray::fromHex("ccdd"));
        // The two missing bytes at 0x0002 and 0x0003 become zeros, so six bytes load.
        QTest::newRow("hole between records filled with zeros")
            << QStringList{a, b, eof} << QByteArray::fromHex("aabb0000ccdd") << 0u << QString();
        QTest::newRow("descending records refused")
            << QStringList{b, a, eof} << QByteArray() << 0u
            << parseError(2,
                          "the record's address 0x00000000 lies before the end of the data "
                          "so far (0x00000006): out of order or overlapping");
        // The first record ends at 0x0004, and the second starts inside it at 0x0002.
        QTest::newRow("overlapping records refused")
            << QStringList{record(0, 0, QByteArray::fromHex("01020304")),
                           record(2, 0, QByteArray::fromHex("05")), eof}
            << QByteArray() << 0u
            << parseError(2,
                          "the record's address 0x00000002 lies before the end of the data "
                          "so far (0x00000004): out of order or overlapping");
        // Empty and whitespace-only lines are skipped, and the result matches the row without
        // them.
        QTest::newRow("blank line inside skipped")
            << QStringList{a, QString(), QStringLiteral("  "), b, eof}
            << QByteArray::fromHex("aabb0000ccdd") << 0u << QString();
        QTest::newRow("missing end record refused")
            << QStringList{a, b} << QByteArray() << 0u
            << parseError(2, "no end-of-file record; the file may be cut short");
        // Nothing after the end record is parsed, so the garbage line causes no error.
        QTest::newRow("lines after the end record ignored")
            << QStringList{a, eof, QStringLiteral("garbage")} << QByteArray::fromHex("aabb") << 0u
            << QString();
        QString badSum = a;
        // Dropping the last digit leaves a record with an odd digit count, which the "a digit
        // short" row uses as it stands.
        badSum.chop(1);
        // Replacing the last checksum digit with '0' makes the stored checksum differ from the
        // computed one, which is `a`'s last two digits.
        QTest::newRow("checksum mismatch refused")
            << QStringList{a, badSum + QLatin1Char('0'), eof} << QByteArray() << 0u
            << parseError(2, QStringLiteral("checksum mismatch: the record says %1, its bytes "
                                            "give %2")
                                 .arg(badSum.right(1) + "0", a.right(2)));
        // Types 03 and 05 are accepted but add no data and leave the base at 0.
        QTest::newRow("start address records accepted")
            << QStringList{record(0, 0x03, QByteArray::fromHex("00001000")), a,
                           record(0, 0x05, QByteArray::fromHex("08004101")), eof}
            << QByteArray::fromHex("aabb") << 0u << QString();
        // Segment 0x1000 shifted left by four gives 0x10000, and record `b` at offset 4 puts the
        // image base at 0x10004.
        QTest::newRow("segment address")
            << QStringList{record(0, 0x02, QByteArray::fromHex("1000")), b, eof}
            << QByteArray::fromHex("ccdd") << 0x10004u << QString();
        // Upper address 0x0800 gives 0x08000000, plus offset 4; lower-case digits and a trailing
        // CR are also accepted.
        QTest::newRow("linear address, lower-case digits, CR LF")
            << QStringList{record(0, 0x04, QByteArray::fromHex("0800")).toLower() + "\r",
                           b.toLower() + "\r", eof + "\r"}
            << QByteArray::fromHex("ccdd") << 0x08000004u << QString();
        // A type-04 record needs two data bytes, and this one carries only one.
        QTest::newRow("address record without its address refused")
            << QStringList{record(0, 0x04, QByteArray::fromHex("08")), a, eof} << QByteArray() << 0u
            << parseError(1, "an address record without its address");
        QTest::newRow("unknown record type refused")
            << QStringList{a, record(0, 0x06, {}), eof} << QByteArray() << 0u
            << parseError(2, "unknown record type 06");
        QTest::newRow("no data records")
            << QStringList{eof} << QByteArray() << 0u
            << parseError(1, "the end-of-file record comes before any data");
        QString shortCount = a;
        // Characters 1 and 2 are the byte count after ':'; the count fault is the one reported,
        // although the edit also changes what the checksum should be.
        shortCount.replace(1, 2, "03");  // says 3 data bytes, holds 2
        QTest::newRow("byte count that does not match refused")
            << QStringList{shortCount, eof} << QByteArray() << 0u
            << parseError(1, "the record holds 2 data bytes, its byte count says 3");
        QTest::newRow("a digit short refused")
            << QStringList{a, badSum, eof} << QByteArray() << 0u
            << parseError(2, "an odd number of hexadecimal digits");
        // The second record lies 64 MiB above the first: filling the hole would take 64 MiB.
        QTest::newRow("image over 64 MiB refused before the hole is filled")
            << QStringList{a, record(0, 0x04, QByteArray::fromHex("0400")),
                           record(0, 0x00, QByteArray::fromHex("01")), eof}
            << QByteArray() << 0u
            << parseError(3, "the image would span 67108865 bytes, more than 64 MiB");
    }

    void hexRecords()
    {
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, bytes);
        QFETCH(uint, base);
        QFETCH(QString, detail);
        // Lines are joined with LF plus a final LF; the CR row adds its CRs itself.
        const QString path = writeText(m_dir.path(), QStringLiteral("records.hex"),
                                       lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        // Stale outputs show that a refusal clears the bytes and sets the base to 0, not that it
        // leaves them untouched.
        QByteArray loaded("stale");
        quint32 loadedBase = 99;
        FirmwareImageInfo info;
        // Set to true first, so the refusal check below shows the loader reset it.
        info.ok = true;
        QString why;
        MessageCapture log;
        const bool ok = FirmwareImage::loadHexFile(path, &loaded, &loadedBase, &info, &why);
        // A row expecting no bytes is a refusal.
        QCOMPARE(ok, !bytes.isEmpty());
        // Every refusal gives the one error text; the line and reason go to the message log.
        QCOMPARE(why, ok ? QString() : QStringLiteral("Failed to parse the HEX firmware file."));
        // Only messages with the loader's tag count: exactly one on a refusal and none on success.
        const QStringList said = log.messages.filter(QStringLiteral("[FirmwareImage]"));
        if (detail.isEmpty()) {
            QVERIFY(said.isEmpty());
        } else {
            QCOMPARE(said.size(), 1);
            QVERIFY2(said.first().endsWith(QStringLiteral("records.hex refused: ") + detail),
                     qPrintable(said.first()));
        }
        QCOMPARE(loaded, bytes);
        QCOMPARE(loadedBase, quint32(base));
        if (!ok) {
            // A refused file leaves nothing behind.
            QVERIFY(!info.ok);
            QCOMPARE(info.markerOffset, -1);
            QCOMPARE(info.source, QString());
        }
    }

    void fileErrors()
    {
        QString error;
        // The output pointers may be null here because the empty path is refused before anything
        // is read.
        QVERIFY(!FirmwareImage::loadHexFile(QString(), nullptr, nullptr, nullptr, &error));
        QCOMPARE(error, QStringLiteral("File path is empty."));
        QVERIFY(!FirmwareImage::loadHexFile(m_dir.filePath(QStringLiteral("absent.hex")), nullptr,
                                            nullptr, nullptr, &error));
        QCOMPARE(error, QStringLiteral("Failed to open the firmware file."));
    }
};

QUORSEL_REGISTER_TEST(TestFirmwareImage)
#include "tst_firmware_image.moc"
