// The bootloader client against the public framing vectors and against the simulator's
// bootloader (quorsel-devsim --bootloader on a loopback port, a network device in its
// bootloader), with the simulator's fault switches for every way an exchange can fail.
#include <QCryptographicHash>
#include <QJsonArray>
#include <QTcpSocket>
#include <QtTest>

#include "devsim_process.h"
#include "firmware_test_files.h"
#include "kboot_programmer.h"
#include "test_main.h"

namespace {

QByteArray hex(const char *text)
{
    // Shorthand for the byte vectors below, which are written as hex digits.
    return QByteArray::fromHex(text);
}

// The ACK and a response packet as the device sends them.
QByteArray answer(quint8 tag, const QList<quint32> &parameters)
{
    // The two ACK bytes come first, followed by a command packet that carries the response tag and
    // its parameters.
    return hex("5aa1") +
           KBootProgrammer::buildFramingPacket(KBootProgrammer::PacketCommand,
                                               KBootProgrammer::buildCommand(tag, parameters));
}

QList<QJsonObject> eventsNamed(const DevsimProcess &devsim, const QString &name)
{
    // Collects the simulator's recorded events whose "event" field equals `name`, keeping the
    // order in which they were recorded.
    QList<QJsonObject> out;
    for (const QJsonObject &e : devsim.events())
        if (e.value(QStringLiteral("event")).toString() == name) out << e;
    return out;
}

}  // namespace

using firmwarefiles::pingUntilAnswered;

class TestKBootProgrammer : public QObject {
    Q_OBJECT

    // A simulator in its bootloader, serving on a free loopback port.
    static std::unique_ptr<DevsimProcess> bootloader(QStringList options)
    {
        // Port 0 lets the simulator pick a free port; a failed start only warns, so callers check
        // port() != 0.
        options << QStringLiteral("--bootloader") << QStringLiteral("--tcp")
                << QStringLiteral("127.0.0.1:0");
        auto devsim = std::make_unique<DevsimProcess>(options);
        if (!devsim->start()) qWarning() << devsim->error();
        return devsim;
    }

private slots:
    void publicVectors()
    {
        // "123456789" is the usual CRC check input.
        QCOMPARE(KBootProgrammer::crc16("123456789"), quint16(0x31C3));
        // EraseAll: tag 0x01 without parameters.
        QCOMPARE(KBootProgrammer::buildFramingPacket(KBootProgrammer::PacketCommand,
                                                     KBootProgrammer::buildCommand(0x01, {})),
                 hex("5aa40400c42e01000000"));
        QString error;
        // The first ping vector, here accepted; the simulator's raw answer in pingReadsProperties
        // must equal it byte for byte.
        QVERIFY(KBootProgrammer::checkPingResponse(hex("5aa7000201500000aaea"), &error));
        // A stray byte after a complete ping response is still accepted.
        QVERIFY(KBootProgrammer::checkPingResponse(hex("5aa7000201500000aaea5a"), &error));
        // Each refused vector changes the good one: a CRC byte altered, the last byte cut off, or
        // the packet-type byte changed.
        const std::pair<const char *, const char *> refused[] = {
            {"5aa7000201500000abea", "Ping failed: response CRC mismatch"},
            {"5aa7000201500000aa", "Ping failed: response too short"},
            {"5aa1000201500000aaea", "Ping failed: invalid response packet"},
        };
        for (const auto &[bytes, text] : refused) {
            QVERIFY(!KBootProgrammer::checkPingResponse(hex(bytes), &error));
            QCOMPARE(error, QString::fromLatin1(text));
        }
        // Values are formatted as eight upper-case hex digits with a "0X" prefix.
        QCOMPARE(KBootProgrammer::toHex(11), QStringLiteral("0X0000000B"));
    }

    void responseChecks_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<int>("expectedTag");
        QTest::addColumn<int>("echo");
        QTest::addColumn<QString>("error");  // empty: accepted

        // Each row is checked with readResponse expecting two parameters: status 0 and an echo of
        // command 0x02.
        QTest::newRow("generic response") << answer(0xA0, {0, 0x02}) << 0xA0 << 0x02 << QString();
        // An expected echo of 0xFF turns off the echo check, so the second parameter, 4096, passes
        // as a value.
        QTest::newRow("property response has no echo")
            << answer(0xA7, {0, 4096}) << 0xA7 << 0xFF << QString();
        QTest::newRow("tag mismatch in capitals throughout")
            << answer(0xA7, {0, 0x02}) << 0xA0 << 0x02
            << QStringLiteral("FLASH ERASE RESPONSE TAG MISMATCH (A7)");
        // The wrong echo appears in the message formatted like toHex.
        QTest::newRow("echo of another command")
            << answer(0xA0, {0, 0x04}) << 0xA0 << 0x02
            << QStringLiteral("Flash erase command echo mismatch (0X00000004)");
        QTest::newRow("status not 0")
            << answer(0xA0, {0x65, 0x02}) << 0xA0 << 0x02
            << QStringLiteral("Flash erase failed with status 0X00000065");
        QTest::newRow("one parameter where two are needed")
            << answer(0xA0, {0}) << 0xA0 << 0x02
            << QStringLiteral("Flash erase response parameter count is invalid");
        QTest::newRow("no ACK") << answer(0xA0, {0, 0x02}).mid(2) << 0xA0 << 0x02
                                << QStringLiteral("Flash erase missing ACK packet");
        // Unlike checkPingResponse, readResponse fails on a trailing byte.
        QTest::newRow("trailing byte spoils the CRC")
            << answer(0xA0, {0, 0x02}) + '\0' << 0xA0 << 0x02
            << QStringLiteral("Flash erase response CRC mismatch");
        QTest::newRow("one byte") << hex("5a") << 0xA0 << 0x02
                                  << QStringLiteral("Flash erase response is truncated");
        QTest::newRow("ACK alone") << hex("5aa1") << 0xA0 << 0x02
                                   << QStringLiteral("Flash erase framing packet is truncated");
        // The header promises 12 payload bytes; the CRC covers the 8 that came.
        QByteArray cut = hex("5aa40c00");
        const QByteArray partial = hex("a0000002") + hex("00000000");
        // The CRC runs over the header and then continues over the 8 bytes sent, so the CRC is
        // right and only the length check can fail.
        const quint16 crc = KBootProgrammer::crc16(partial, KBootProgrammer::crc16(cut));
        // The CRC is appended low byte first.
        cut += char(crc & 0xFF);
        cut += char(crc >> 8);
        QTest::newRow("payload shorter than its length")
            << hex("5aa1") + cut + partial << 0xA0 << 0x02
            << QStringLiteral("Flash erase framing payload is truncated");
    }

    void responseChecks()
    {
        QFETCH(QByteArray, received);
        QFETCH(int, expectedTag);
        QFETCH(int, echo);
        QFETCH(QString, error);
        // The label "Flash erase" prefixes every error text in the rows above.
        const KBootResponse r = KBootProgrammer::readResponse(
            received, quint8(expectedTag), 2, quint8(echo), QStringLiteral("Flash erase"));
        QCOMPARE(r.error, error);
        QCOMPARE(r.ok, error.isEmpty());
    }

    // The simulator answers with the vector's bytes, and ping reads the four properties.
    void pingReadsProperties()
    {
        auto devsim = bootloader(
            {"--bl-sector-size", "2048", "--bl-max-packet", "64", "--flash-size", "0x40000"});
        QVERIFY2(devsim->port() != 0, qPrintable(devsim->error()));
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, devsim->port());
        QVERIFY(raw.waitForConnected(2000));
        // Sends the raw ping bytes with no client, so the simulator's reply can be compared with
        // the vector.
        raw.write(hex("5aa6"));
        QByteArray got;
        // Reads accumulate until at least the 10 bytes of a ping response have arrived, or two
        // seconds pass.
        QTRY_VERIFY_WITH_TIMEOUT((got += raw.readAll()).size() >= 10, 2000);
        QCOMPARE(got, hex("5aa7000201500000aaea"));

        KBootProgrammer programmer(devsim->port());
        // Pings until one is answered, then the properties are read.
        QVERIFY2(pingUntilAnswered(programmer), qPrintable(programmer.lastError()));
        QCOMPARE(programmer.lastError(), QString());
        QCOMPARE(programmer.maxPacketSize(), 64u);
        QCOMPARE(programmer.flashSize(), 0x40000u);
        QCOMPARE(programmer.sectorSize(), 2048u);
        QCOMPARE(programmer.deviceId(), 0x4B523632u);
    }

    void faults_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("error");

        // Each switch names the exchange it spoils, and an optional ":n" picks the nth data
        // packet.
        QTest::newRow("ping answered with a bad CRC")
            << QStringList{"--bl-bad-crc", "ping"} << "ping"
            << "Ping failed: response CRC mismatch";
        QTest::newRow("ping unanswered") << QStringList{"--bl-silent", "ping"} << "ping"
                                         << "Ping failed: Binary command timeout, got 0/10 bytes";
        // The ping itself succeeds; the first property read gets only 2 of the 20 bytes it waits
        // for.
        QTest::newRow("first property refused")
            << QStringList{"--bl-nak", "property"} << "ping"
            << "GetProperty(0X0000000B) failed: Binary command timeout, got 2/20 bytes";
        QTest::newRow("erase answered with a bad CRC")
            << QStringList{"--bl-bad-crc", "erase"} << "erase"
            << "Flash erase response CRC mismatch";
        // No fault switch is set here: the region starts at 0x10, off a sector boundary, so the
        // simulator answers with status 0x65.
        QTest::newRow("erase of a region off the sectors")
            << QStringList{} << "erase unaligned"
            << "Flash erase failed with status 0X00000065";
        QTest::newRow("slow erase still answered")
            << QStringList{"--bl-slow-erase", "400"} << "erase" << QString();
        QTest::newRow("write command aborted")
            << QStringList{"--bl-abort", "write"} << "write"
            << "Write-memory failed: Binary command timeout, got 2/20 bytes";
        // The second data packet starts at offset 0x20, so the first packet carried 32 of the 100
        // bytes.
        QTest::newRow("data packet NAK")
            << QStringList{"--bl-nak", "data:2"} << "write"
            << "Data packet at offset 0X00000020 failed: bootloader NAK";
        QTest::newRow("data packet abort")
            << QStringList{"--bl-abort", "data:2"} << "write"
            << "Data packet at offset 0X00000020 failed: bootloader abort";
        QTest::newRow("data packet unanswered")
            << QStringList{"--bl-silent", "data:2"} << "write"
            << "Data packet at offset 0X00000020 failed: Binary command timeout, got 0/2 bytes";
        QTest::newRow("last packet NAK")
            << QStringList{"--bl-nak", "final"} << "write"
            << "Write-memory final response failed: Binary command timeout, got 2/20 bytes";
        QTest::newRow("final response with a bad CRC")
            << QStringList{"--bl-bad-crc", "final"} << "write"
            << "Write-memory final response response CRC mismatch";
        QTest::newRow("reset NAK") << QStringList{"--bl-nak", "reset"} << "reset"
                                   << "Reset failed: Binary command timeout, got 2/20 bytes";
    }

    void faults()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, operation);
        QFETCH(QString, error);
        // A fault on the ping itself is spent on the first ping: when that answer came later
        // than the ping's 30 ms (a loaded machine), the row runs again on a fresh simulator.
        // An unanswered ping is the one case where that time-out is what is checked.
        const bool pingFault = options.contains(QStringLiteral("ping"));
        const bool expectTimeout = error.contains(QLatin1String("timeout"));
        std::unique_ptr<DevsimProcess> devsim;
        std::unique_ptr<KBootProgrammer> owned;
        bool ok = false;
        // At most three fresh simulators are tried; rows without a ping fault always leave the
        // loop after the first.
        for (int round = 0; round < 3; ++round) {
            // The previous programmer is released before its simulator is replaced.
            owned.reset();
            devsim = bootloader(options);
            QVERIFY2(devsim->port() != 0, qPrintable(devsim->error()));
            owned = std::make_unique<KBootProgrammer>(devsim->port());
            if (!pingFault) {
                ok = pingUntilAnswered(*owned);
                break;
            }
            ok = owned->ping();
            // The loop runs again only when an expected non-timeout error turned out as "got 0/10
            // bytes".
            if (expectTimeout || !owned->lastError().endsWith(QLatin1String("got 0/10 bytes")))
                break;
        }
        // The programmer from the last round is the one checked.
        KBootProgrammer &programmer = *owned;
        if (operation == QLatin1String("ping")) {
            QCOMPARE(programmer.lastError(), error);
            QVERIFY(!ok);
            // Nothing was read from a bootloader that did not answer as it should.
            QCOMPARE(programmer.maxPacketSize(), 0u);
            QCOMPARE(programmer.sectorSize(), 0u);
            return;
        }
        QVERIFY2(ok, qPrintable(programmer.lastError()));
        if (operation == QLatin1String("erase"))
            ok = programmer.flashEraseRegion(0, 4096);
        else if (operation == QLatin1String("erase unaligned"))
            ok = programmer.flashEraseRegion(0x10, 4096);
        else if (operation == QLatin1String("reset"))
            ok = programmer.reset();
        else
            ok = programmer.flashEraseRegion(0, 4096) &&
                 programmer.writeMemory(0, QByteArray(100, 'x'), 300, {});
        QCOMPARE(programmer.lastError(), error);
        // A row with an empty error expects success.
        QCOMPARE(ok, error.isEmpty());
    }

    // Packets of the bootloader's size; one byte more makes a second packet.
    void packetsOfMaxSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("packets");
        QTest::newRow("one byte") << 1 << QList<int>{1};
        QTest::newRow("max packet size") << 32 << QList<int>{32};
        QTest::newRow("max packet size + 1") << 33 << QList<int>{32, 1};
        QTest::newRow("three packets") << 70 << QList<int>{32, 32, 6};
    }

    void packetsOfMaxSize()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, packets);
        // Packets are limited to 32 bytes, and every row writes into the erased region at 0x1000.
        auto devsim = bootloader({"--bl-max-packet", "32"});
        KBootProgrammer programmer(devsim->port());
        QVERIFY2(pingUntilAnswered(programmer), qPrintable(programmer.lastError()));
        QVERIFY(programmer.flashEraseRegion(0x1000, 4096));
        QByteArray data(size, '\0');
        // Byte i is i*29+1 wrapped to a char, so i=9 gives 262-256=6; neighbouring bytes differ,
        // which lets the SHA-256 check catch misplaced packets.
        for (int i = 0; i < size; ++i) data[i] = char(i * 29 + 1);
        QList<QPair<quint32, quint32>> progress;
        QVERIFY2(programmer.writeMemory(0x1000, data, 300,
                                        [&progress](quint32 done, quint32 total) {
                                            progress << qMakePair(done, total);
                                        }),
                 qPrintable(programmer.lastError()));

        QList<int> sizes;
        QList<QPair<quint32, quint32>> expectedProgress;
        quint32 done = 0;
        for (const QJsonObject &e : eventsNamed(*devsim, QStringLiteral("bl_data")))
            sizes << e.value(QStringLiteral("size")).toInt();
        // Expected progress is the running sum of packet sizes: for 70 bytes that is (32,70),
        // (64,70), (70,70).
        for (int p : packets) expectedProgress << qMakePair(done += quint32(p), quint32(size));
        QCOMPARE(sizes, packets);
        QCOMPARE(progress, expectedProgress);
        const QList<QJsonObject> written = eventsNamed(*devsim, QStringLiteral("bl_write_done"));
        // The whole write must finish exactly once, and the hash the simulator reports must match
        // the data; toHex gives lower-case digits.
        QCOMPARE(written.size(), 1);
        QCOMPARE(written[0].value(QStringLiteral("sha256")).toString(),
                 QString::fromLatin1(
                     QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
    }
};

QUORSEL_REGISTER_TEST(TestKBootProgrammer)
#include "tst_kboot_programmer.moc"
