// The magnetometer calibration dialog and the terminal (offscreen) against devices behind the
// program's own link and bridges: quorsel-devsim on a pseudo-terminal of its own (serial) and
// on Qt's virtual CAN bus, and a TCP stand-in that records every byte it receives. What the
// device received is read from the device's side.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>
#include <memory>

#include "can_parser.h"
#include "connection_manager.h"
#include "devsim_process.h"
#include "dialog_magcal.h"
#include "dialog_shell.h"
#include "env_scope.h"
#include "link_fixtures.h"
#include "loopback_peers.h"
#include "tcp_device_channel.h"
#include "test_main.h"
#include "window_test_support.h"

namespace {

const QString kBus = QStringLiteral("can0");

// Text of 300 bytes: 3-byte characters, so byte 256 falls inside one.
QByteArray chineseText()
{
    QByteArray text;
    while (text.size() < 300) text += QStringLiteral("磁力计校准").toUtf8();
    return text.left(300);
}

// The frames a bridge peer received from a CAN client, as "id:payload" in hexadecimal.
QStringList bridgeFrames(const QByteArray &lines)
{
    QStringList out;
    for (const QByteArray &line : lines.split('\n')) {
        if (line.isEmpty()) continue;
        const QJsonArray data = QJsonDocument::fromJson(line).object()["data"].toArray();
        out << QStringLiteral("%1:%2").arg(data[0].toInt(), 0, 16).arg(data[1].toString());
    }
    return out;
}

// One bridge line carrying tunnel bytes from the device (1 to 4 of them).
QByteArray tunnelLine(uint32_t id, const QByteArray &bytes)
{
    static const char kCommand[4] = {0x2F, 0x2B, 0x27, 0x23};
    QByteArray payload(8, '\0');
    payload[0] = kCommand[bytes.size() - 1];
    payload[1] = 0x51;
    payload[2] = 0x1F;
    payload[3] = 0x11;
    payload.replace(4, bytes.size(), bytes);
    const QJsonObject o{{"type", "CAN"},
                        {"data", QJsonArray{int(id), QString::fromLatin1(payload.toHex())}}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// The terminal's view with the time stamps as "[T]".
QString shownText(const QTextEdit *log)
{
    QString text = log->toPlainText();
    return text.replace(QRegularExpression("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]"), "[T]");
}

// How many received bytes the terminal shows, read from its Hex display (each entry's dump, or
// its size where the dump is cut); the display is left on Hex.
int shownBytes(QWidget *terminal, const QTextEdit *log)
{
    namedChild<QComboBox>(terminal, "cmb_display_mode")->setCurrentIndex(2);
    static const QRegularExpression cut("\\((\\d+) bytes total\\)$");
    const QString tag = QStringLiteral("[RX] [HEX] ");
    int total = 0;
    for (const QString &line : log->toPlainText().split(QLatin1Char('\n'))) {
        const int at = line.indexOf(tag);
        if (at < 0) continue;
        const QRegularExpressionMatch whole = cut.match(line);
        total += whole.hasMatch()
                     ? whole.captured(1).toInt()
                     : line.mid(at + tag.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    }
    return total;
}

// Writes `bytes` from the device's side and waits until the terminal's bridge socket has had
// them to read: the terminal's own handler then took them (it runs first).
bool deliveredToTerminal(QWidget *terminal, QTcpSocket *peer, const QByteArray &bytes)
{
    auto *socket = terminal->findChild<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly);
    if (!socket) return false;
    qint64 arrived = 0;
    QObject context;
    QObject::connect(socket, &QTcpSocket::readyRead, &context, [&arrived] { ++arrived; });
    peer->write(bytes);
    return QTest::qWaitFor([&arrived] { return arrived > 0; }, 10000);
}

// A device behind the program's link: quorsel-devsim as a serial device on a pseudo-terminal of
// its own, or as the CAN device on the virtual bus; the identity probe is off so that the
// device's log holds only what the windows sent.
class DeviceRig {
public:
    bool start(bool can, const QStringList &options)
    {
        m_can = can;
        manager.setIdentityQuery({});
        if (can) {
            m_devsim = std::make_unique<DevsimProcess>(
                QStringList{"--can", kBus, "--can-rate", "0"} + options);
            if (!m_devsim->start()) return fail(m_devsim->error());
            manager.connectDevice(canConfig(kBus));
            if (manager.state() != ConnectionManager::Connected) return fail("no CAN link");
            return canHandshake(options);
        }
        m_pty = std::make_unique<DevsimPty>(options);
        if (!m_pty->devsim.start()) return fail(m_pty->devsim.error());
        manager.connectDevice(serialConfig(m_pty->path));
        if (manager.state() != ConnectionManager::Connected) return fail("no serial link");
        return true;
    }

    DevsimProcess &devsim() { return m_can ? *m_devsim : m_pty->devsim; }

    // The calibration dialog as the main window builds it, told this device's link, shown.
    std::unique_ptr<dialog_magcal> showMagCal()
    {
        auto dialog = std::make_unique<dialog_magcal>(nullptr, manager.rawProxyPort(),
                                                      manager.canProxyPort());
        dialog->setTransport(m_can, port());
        dialog->show();
        return dialog;
    }
    quint16 port() const { return m_can ? manager.canProxyPort() : manager.rawProxyPort(); }

    // The ids of the frames the CAN device received for its console (object 0x1F51).
    QSet<int> tunnelIds()
    {
        QSet<int> ids;
        for (const QJsonObject &e : devsim().events())
            if (e["event"] == "rx" && e["data"].toString().mid(2, 6) == "511f10")
                ids << e["id"].toInt();
        return ids;
    }

    ConnectionManager manager;
    QString error;

private:
    bool fail(const QString &why)
    {
        error = why;
        return false;
    }

    // The virtual bus may lose what is sent right after a device joins: wait until the device
    // answers an SDO read through the bridge.
    bool canHandshake(const QStringList &options)
    {
        const int at = options.indexOf("--can-node");
        const uint8_t node = uint8_t(at >= 0 ? options[at + 1].toInt() : 1);
        CanParser parser(manager.canProxyPort());
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        while (clock.elapsed() < 5000)
            if (parser.sdoUpload(node, 0x1000, 0, out, 100)) return true;
        return fail("the CAN device does not answer");
    }

    bool m_can = false;
    std::unique_ptr<DevsimPty> m_pty;
    std::unique_ptr<DevsimProcess> m_devsim;
};

}  // namespace

class TestMagCalDialog : public QObject {
    Q_OBJECT
private:
    EnvScope m_plugin{"QUORSEL_CAN_PLUGIN", "virtualcan"};

private slots:
    void initTestCase() { qRegisterMetaType<ConnectionManager::State>(); }

    // The calibration follows what the device reports: in progress it shows the state in blue
    // with the bar and the quality; an end re-enables the output, stops polling and Start
    // comes back. Over the serial link and through the CAN tunnel (to node 1 when no node id
    // is stored, else to the stored one).
    void followsTheDevice_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("storedNode");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("qualityStyle");
        const QString inProgress =
            "Status: Magnetometer calibration in progress - Rotate device slowly in place";
        const QString success =
            "Status: Calibration successful - Parameters saved, please reboot module";
        for (bool can : {false, true}) {
            const char *face = can ? "can" : "serial";
            QTest::addRow("%s, in progress", face) << can << "1/40/65" << 0 << false << inProgress
                                                   << "color: blue;" << 40 << "Quality: 65%"
                                                   << "color: orange;";
            QTest::addRow("%s, success", face) << can << "1/40/65,2/100/70,3/100/90" << 0 << true
                                               << success << "color: green;" << 0 << "Quality: 90%"
                                               << "color: green;";
        }
        QTest::newRow("serial, failure")
            << false << "1/50/30,4/100/20" << 0 << true
            << "Status: Calibration failed - Check device status and retry"
            << "color: red;" << 0 << "Quality: 20%"
            << "color: red;";
        QTest::newRow("serial, device state abnormal")
            << false << "1/10/50,5/0/-" << 0 << true
            << "Status: Cannot start calibration - Device state abnormal"
            << "color: red;" << 0 << "Quality: 50%"
            << "color: orange;";
        QTest::newRow("can, back to idle") << true << "1/10/50,0/0/-" << 0 << true << "Status: Idle"
                                           << "color: black;" << 0 << "Quality: 50%"
                                           << "color: orange;";
        QTest::newRow("can, stored node 5") << true << "1/40/65" << 5 << false << inProgress
                                            << "color: blue;" << 40 << "Quality: 65%"
                                            << "color: orange;";
    }

    void followsTheDevice()
    {
        QFETCH(bool, can);
        QFETCH(QString, steps);
        QFETCH(int, storedNode);
        QFETCH(bool, ends);
        QFETCH(QString, status);
        QFETCH(QString, style);
        SettingsFixture settings;
        if (storedNode) settings.settings->setValue("global/can_node_id", storedNode);
        // One step per status query: the window sees every step, however busy the machine.
        QStringList options{"--mcal-steps", steps, "--mcal-step-per-poll"};
        if (storedNode) options << "--can-node" << QString::number(storedNode);
        DeviceRig rig;
        QVERIFY2(rig.start(can, options), qPrintable(rig.error));

        const auto dialog = rig.showMagCal();
        auto *start = namedChild<QPushButton>(dialog.get(), "btn_magcal_start");
        auto *statusLabel = namedChild<QLabel>(dialog.get(), "lb_status");
        auto *desc = namedChild<QLabel>(dialog.get(), "lb_desc");
        auto *bar = namedChild<QProgressBar>(dialog.get(), "progressBar");
        auto *quality = namedChild<QLabel>(dialog.get(), "lb_quality");
        QVERIFY(desc->text().startsWith("Read Before Calibration:"));
        start->click();
        QVERIFY(!start->isEnabled());

        if (ends) {
            QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 20000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 40, 15000);
            QVERIFY(!start->isEnabled());
        }
        QCOMPARE(statusLabel->text(), status);
        QCOMPARE(statusLabel->styleSheet(), style);
        QCOMPARE(desc->styleSheet(), style);
        QTEST(bar->value(), "progress");
        QTEST(quality->text(), "quality");
        QTEST(quality->styleSheet(), "qualityStyle");

        QStringList sent = rig.devsim().commands();
        QCOMPARE(sent.mid(0, 4), QStringList({"LOG DISABLE", "LOG MCAL STAT", "CONFIG MCAL START",
                                              "LOG MCAL STAT"}));
        if (!ends) {
            // Closing the window ends the calibration like the device's end does.
            QTRY_VERIFY_WITH_TIMEOUT(rig.devsim().commands().count("LOG MCAL STAT") >= 4, 15000);
            dialog->close();
            QVERIFY(start->isEnabled());
            QCOMPARE(bar->value(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.devsim().commands().last(), QString("LOG ENABLE"), 10000);
        const int polls = rig.devsim().commands().count("LOG MCAL STAT");
        QTest::qWait(3 * 200);
        sent = rig.devsim().commands();
        QCOMPARE(sent.count("LOG MCAL STAT"), polls);
        QCOMPARE(sent.count("LOG ENABLE"), 1);
        QCOMPARE(sent.last(), QString("LOG ENABLE"));
        if (can) QCOMPARE(rig.tunnelIds(), QSet<int>{0x600 + (storedNode ? storedNode : 1)});
    }

    // Ending a calibration turns the device's output on first and shows the end after: while
    // "LOG ENABLE" waits for its answer, Start is still off and the bar where it was. A stop
    // while a poll waits for its answer ends polling at once, and "LOG ENABLE" follows once
    // that poll is answered (one exchange at a time on the link).
    void outputBackBeforeTheEnd_data()
    {
        QTest::addColumn<QString>("steps");
        // 0: the device reports the end; -1: the window is closed between two polls; n: it is
        // closed while the n-th "LOG MCAL STAT" waits (the start's own is the first).
        QTest::addColumn<int>("closeAt");
        QTest::addColumn<bool>("startOffAtEnable");
        QTest::addColumn<int>("barAtEnable");
        QTest::newRow("the device reports success") << "1/40/65,3/100/90" << 0 << true << 100;
        QTest::newRow("closed between polls") << "1/40/65" << -1 << true << 40;
        QTest::newRow("closed while a poll waits") << "1/40/65" << 3 << false << 0;
    }

    void outputBackBeforeTheEnd()
    {
        QFETCH(QString, steps);
        QFETCH(int, closeAt);
        SettingsFixture settings;
        DeviceRig rig;
        QVERIFY2(rig.start(false, {"--mcal-steps", steps, "--mcal-step-per-poll"}),
                 qPrintable(rig.error));
        const auto dialog = rig.showMagCal();
        auto *start = namedChild<QPushButton>(dialog.get(), "btn_magcal_start");
        auto *bar = namedChild<QProgressBar>(dialog.get(), "progressBar");
        int queries = 0;
        bool enableSent = false;
        bool startOffAtEnable = false;
        int barAtEnable = -1;
        for (TcpDeviceChannel *channel : dialog->findChildren<TcpDeviceChannel *>())
            connect(channel, &TcpDeviceChannel::dataSent, this, [&](const QString &command) {
                if (command == "LOG MCAL STAT\r\n" && ++queries == closeAt) dialog->close();
                if (command != "LOG ENABLE\r\n" || enableSent) return;
                enableSent = true;
                startOffAtEnable = !start->isEnabled();
                barAtEnable = bar->value();
            });
        start->click();
        if (closeAt < 0) {
            QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 40, 15000);
            dialog->close();
        }
        QTRY_VERIFY_WITH_TIMEOUT(enableSent && start->isEnabled(), 20000);
        QTEST(startOffAtEnable, "startOffAtEnable");
        QTEST(barAtEnable, "barAtEnable");
        QCOMPARE(bar->value(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.devsim().commands().last(), QString("LOG ENABLE"), 5000);
        const int polls = rig.devsim().commands().count("LOG MCAL STAT");
        QTest::qWait(3 * 200);
        QCOMPARE(rig.devsim().commands().count("LOG MCAL STAT"), polls);
        QCOMPARE(rig.devsim().commands().count("LOG ENABLE"), 1);
    }

    // A new connection while calibrating ends the calibration over the link in use so far:
    // polling stops and the device's output is turned on again there.
    void newConnectionEndsCalibration()
    {
        SettingsFixture settings;
        DeviceRig rig;
        QVERIFY2(rig.start(false, {"--mcal-steps", "1/40/65", "--mcal-step-ms", "300"}),
                 qPrintable(rig.error));
        const auto dialog = rig.showMagCal();
        auto *start = namedChild<QPushButton>(dialog.get(), "btn_magcal_start");
        start->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.devsim().commands().count("LOG MCAL STAT") >= 3, 10000);
        QVERIFY(!start->isEnabled());
        LoopbackDevice nextBridge;
        dialog->setTransport(false, nextBridge.port());
        QVERIFY(start->isEnabled());
        QCOMPARE(dialog->transportPort(), int(nextBridge.port()));
        QTRY_COMPARE_WITH_TIMEOUT(rig.devsim().commands().last(), QString("LOG ENABLE"), 5000);
        const int polls = rig.devsim().commands().count("LOG MCAL STAT");
        QTest::qWait(3 * 200);
        QCOMPARE(rig.devsim().commands().count("LOG MCAL STAT"), polls);
        QCOMPARE(rig.devsim().commands().count("LOG ENABLE"), 1);
        QVERIFY(nextBridge.received.isEmpty());
    }

    // One exchange through the CAN tunnel, as the calibration's commands go on a CAN link:
    // refused before there is one, answered by the device's console once there is.
    void exchangeThroughTheTunnel()
    {
        SettingsFixture settings;
        DeviceRig rig;
        QVERIFY2(rig.start(true, {}), qPrintable(rig.error));
        dialog_magcal dialog(nullptr, rig.manager.rawProxyPort(), rig.manager.canProxyPort());
        CommandResult result = dialog.sendCommand("LOG MCAL STAT\r\n", "OK", 300, 1);
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QString("CAN parser not initialized"));

        dialog.setTransport(true, rig.manager.canProxyPort());
        result = dialog.sendCommand("LOG MCAL STAT\r\n", "OK", 1000, 1);
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY2(result.response.contains("STAT=0"), result.response.constData());
        result = dialog.sendCommand("LOG MCAL STAT\r\n", "never sent back", 200, 1);
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QString("CAN command timeout"));
        QVERIFY(result.response.contains("STAT=0"));
        QCOMPARE(rig.devsim().commands(), QStringList({"LOG MCAL STAT", "LOG MCAL STAT"}));
    }

    // A start the device refuses, or does not answer, turns the output on again and says so in
    // red, with the device's own reply when it gave one; the device streams again.
    void refusedStart_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("shown");
        const QString refused =
            "Failed to start calibration - the device replied: ERROR: "
            "calibration cannot start, device state abnormal";
        QTest::newRow("serial, refused") << false << QStringList{"--mcal-refuse"} << refused;
        QTest::newRow("serial, unanswered")
            << false << QStringList{"--ignore", "CONFIG MCAL START"}
            << "Failed to start calibration - the device did not answer";
        QTest::newRow("can, refused") << true << QStringList{"--mcal-refuse"} << refused;
    }

    void refusedStart()
    {
        QFETCH(bool, can);
        QFETCH(QStringList, options);
        SettingsFixture settings;
        DeviceRig rig;
        QVERIFY2(rig.start(can, options), qPrintable(rig.error));
        const auto dialog = rig.showMagCal();
        auto *start = namedChild<QPushButton>(dialog.get(), "btn_magcal_start");
        auto *statusLabel = namedChild<QLabel>(dialog.get(), "lb_status");
        start->click();
        QVERIFY(start->isEnabled());
        QTEST(statusLabel->text(), "shown");
        QCOMPARE(statusLabel->textFormat(), Qt::PlainText);
        QCOMPARE(statusLabel->styleSheet(), QString("color: red;"));
        QCOMPARE(rig.devsim().commands(),
                 QStringList({"LOG DISABLE", "LOG MCAL STAT", "CONFIG MCAL START", "LOG ENABLE"}));
        if (can) return;
        qint64 streamed = 0;
        connect(&rig.manager, &ConnectionManager::bytesReceived, this,
                [&streamed](const QByteArray &bytes) { streamed += bytes.size(); });
        QTRY_VERIFY_WITH_TIMEOUT(streamed > 0, 10000);
    }

    // The main window sets a new link while a command waits on the CAN client in use: that
    // client goes only after the command returned (the wait runs an event loop that would
    // otherwise delete it under the command), and the next command takes the new link.
    void newLinkDuringCommand()
    {
        SettingsFixture settings;
        LoopbackDevice raw;
        LoopbackDevice silentBridge;
        LoopbackDevice nextBridge;
        dialog_magcal dialog(nullptr, raw.port(), 0);
        dialog.setTransport(true, silentBridge.port());
        const QPointer<CanParser> old = dialog.findChild<CanParser *>();
        QVERIFY(old);
        auto *start = namedChild<QPushButton>(&dialog, "btn_magcal_start");
        bool returned = false;
        bool deletedDuringCommand = false;
        connect(old, &QObject::destroyed, this, [&] { deletedDuringCommand = !returned; });
        QTimer::singleShot(50, &dialog, [&] { dialog.setTransport(true, nextBridge.port()); });
        start->click();  // "LOG DISABLE" meets silence: the start fails after 300 ms
        returned = true;
        QCOMPARE(namedChild<QLabel>(&dialog, "lb_status")->text(),
                 QString("Failed to disable log - Check device connection"));
        QTRY_VERIFY_WITH_TIMEOUT(!old, 2000);
        QVERIFY(!deletedDuringCommand);
        QCOMPARE(dialog.transportPort(), int(nextBridge.port()));

        nextBridge.received.clear();
        start->click();
        // The first tunnel frame of "LOG DISABLE" to node 1, through the new bridge.
        QCOMPARE(bridgeFrames(nextBridge.received).value(0), QString("601:23511f104c4f4720"));
    }

    // Through the CAN tunnel the commands go to the stored node when it is a CANopen node id
    // (1 to 127), else to node 1: a stored value outside would address another device.
    void tunnelNode_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("frameId");
        QTest::newRow("none") << QVariant() << "601";
        QTest::newRow("127") << QVariant(127) << "67f";
        QTest::newRow("0") << QVariant(0) << "601";
        QTest::newRow("128") << QVariant(128) << "601";
        QTest::newRow("200") << QVariant(200) << "601";
        QTest::newRow("not a number") << QVariant("node") << "601";
    }
    void tunnelNode()
    {
        QFETCH(QVariant, stored);
        SettingsFixture settings;
        if (stored.isValid()) settings.settings->setValue("global/can_node_id", stored);
        LoopbackDevice raw;
        LoopbackDevice bridge;
        dialog_magcal dialog(nullptr, raw.port(), 0);
        dialog.setTransport(true, bridge.port());
        namedChild<QPushButton>(&dialog, "btn_magcal_start")->click();  // no answer comes
        QTEST(bridgeFrames(bridge.received).value(0).section(':', 0, 0), "frameId");
    }

    // A device that does not answer at all: nothing starts, the reason shows (and Start is off
    // while the device is waited for); closing the idle window sends nothing.
    void silentDevice()
    {
        SettingsFixture settings;
        DeviceRig rig;
        QVERIFY2(rig.start(false, {"--silent"}), qPrintable(rig.error));
        dialog_magcal dialog(nullptr, rig.manager.rawProxyPort(), rig.manager.canProxyPort());
        dialog.show();  // the raw bridge given at construction, before any setTransport
        auto *start = namedChild<QPushButton>(&dialog, "btn_magcal_start");
        // Start stays off while its commands wait: a second click starts nothing.
        bool offWhileWaiting = false;
        QTimer::singleShot(100, &dialog, [&] {
            offWhileWaiting = !start->isEnabled();
            start->click();
        });
        start->click();
        QVERIFY(offWhileWaiting);
        QVERIFY(start->isEnabled());
        QCOMPARE(namedChild<QLabel>(&dialog, "lb_status")->text(),
                 QString("Failed to disable log - Check device connection"));
        QCOMPARE(rig.devsim().commands(), QStringList({"LOG DISABLE"}));
        dialog.close();
        QTest::qWait(100);
        QCOMPARE(rig.devsim().commands(), QStringList({"LOG DISABLE"}));
    }
};

class TestShellDialog : public QObject {
    Q_OBJECT
private:
    EnvScope m_plugin{"QUORSEL_CAN_PLUGIN", "virtualcan"};

    // A TCP device behind the program's link, recording what it receives, and a terminal on
    // its raw bridge (no CAN bridge).
    struct TcpRig {
        TcpRig()
        {
            manager.setIdentityQuery({});
            manager.connectDevice(tcpConfig(device.port()));
            dialog = std::make_unique<dialog_shell>(nullptr, manager.rawProxyPort(), 0);
        }
        // Shows the terminal and waits until the device has its connection from the link.
        bool shownWithDevice()
        {
            dialog->show();
            return QTest::qWaitFor([this] { return device.peer != nullptr; }, 10000);
        }
        QTextEdit *log() const { return namedChild<QTextEdit>(dialog.get(), "text_log"); }

        LoopbackDevice device;
        ConnectionManager manager;
        std::unique_ptr<dialog_shell> dialog;
    };

private slots:
    void sendsWhatWasTyped_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("lineEnding");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("warning");
        QTest::newRow("text with CRLF")
            << 0 << "LOG VERSION" << 1 << QByteArray("LOG VERSION\r\n") << "";
        QTest::newRow("text without") << 0 << "LOG VERSION" << 0 << QByteArray("LOG VERSION") << "";
        QTest::newRow("hex") << 1 << "4c 4F-47 20" << 1 << QByteArray("LOG ") << "";
        QTest::newRow("odd hex") << 1 << "4c 4F-4" << 1 << QByteArray()
                                 << "Invalid Hex Input|HEX input must contain complete byte "
                                    "pairs.";
        QTest::newRow("no hex digit") << 1 << "-- --" << 1 << QByteArray() << "";
        QTest::newRow("a command typed in Hex mode")
            << 1 << "LOG ENABLE" << 1 << QByteArray()
            << "Invalid Hex Input|HEX input may hold only hexadecimal digits (0-9, A-F) and "
               "spaces, '-', ':' or ',' between them; \"L\" is none of these. Nothing was sent.";
    }

    void sendsWhatWasTyped()
    {
        QFETCH(int, mode);
        QFETCH(QString, typed);
        QFETCH(int, lineEnding);
        QFETCH(QByteArray, sent);
        QFETCH(QString, warning);
        SettingsFixture settings;
        TcpRig rig;
        dialog_shell &dialog = *rig.dialog;
        dialog.show();
        namedChild<QComboBox>(&dialog, "cmb_send_mode")->setCurrentIndex(mode);
        QCOMPARE(namedChild<QComboBox>(&dialog, "cmb_line_ending")->isVisibleTo(&dialog),
                 mode == 0);
        namedChild<QLineEdit>(&dialog, mode == 0 ? "le_ascii" : "le_hex")->setText(typed);
        namedChild<QComboBox>(&dialog, "cmb_line_ending")->setCurrentIndex(lineEnding);
        MessageBoxCloser boxes;
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(namedChild<QLineEdit>(&dialog, mode == 0 ? "le_ascii" : "le_hex"),
                        Qt::Key_Return, Qt::ControlModifier);
        const QString log = namedChild<QTextEdit>(&dialog, "text_log")->toPlainText();
        if (sent.isEmpty()) {
            QTest::qWait(100);
            QVERIFY(rig.device.received.isEmpty());
            QVERIFY(log.isEmpty());
            QCOMPARE(boxes.seen, warning.isEmpty() ? QStringList() : QStringList{warning});
            QVERIFY(!settings.settings->contains("dialog_shell/cmd_text"));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.device.received, sent, 10000);
        QVERIFY2(log.contains("[TX] [TEXT]"), qPrintable(log));
        QCOMPARE(settings.settings->value("dialog_shell/cmd_text").toString(),
                 mode == 0 ? typed : QString("LOG VERSION"));
    }

    // What the device sends, chunk by chunk: binary as a summary (also text whose 256-byte
    // sample ends inside a character, which is no valid UTF-8 there), text as text, all of it in
    // hexadecimal on request; Pause drops what comes; hiding forgets everything.
    void showsWhatCameBack()
    {
        SettingsFixture settings;
        TcpRig rig;
        dialog_shell &dialog = *rig.dialog;
        QVERIFY(rig.shownWithDevice());
        auto *log = rig.log();

        QByteArray binary(300, '\0');
        for (int i = 0; i < binary.size(); ++i) binary[i] = char(0x80 + i);
        rig.device.peer->write(binary);
        QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains("[BIN 300B]"), 10000);
        QVERIFY(log->toPlainText().contains(
            "[RX] [BIN 300B]  | 80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F ...\n"));

        QByteArray text;
        while (text.size() < 300) text += QStringLiteral("磁力计校准，").toUtf8();
        text = text.left(297);  // whole characters; byte 256 falls inside one
        rig.device.peer->write(text);
        QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains("[BIN 297B]"), 10000);
        QVERIFY(log->toPlainText().contains(
            "[RX] [BIN 297B]  | E7 A3 81 E5 8A 9B E8 AE A1 E6 A0 A1 E5 87 86 EF ...\n"));
        rig.device.peer->write(text.left(255));  // whole characters, within the sample
        QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains("[RX] [TEXT]\n磁力计校准"), 10000);

        namedChild<QComboBox>(&dialog, "cmb_display_mode")->setCurrentIndex(2);
        QVERIFY(log->toPlainText().contains("... (300 bytes total)"));
        QVERIFY(log->toPlainText().contains("[RX] [HEX] E7 A3 81"));

        namedChild<QCheckBox>(&dialog, "cb_pause")->setChecked(true);
        QVERIFY(deliveredToTerminal(&dialog, rig.device.peer, "while paused\r\n"));
        QTest::qWait(100);  // past the hand-over delay: nothing comes of it
        QCOMPARE(log->toPlainText().count("[RX]"), 3);

        dialog.hide();
        QVERIFY(log->toPlainText().isEmpty());
        dialog.show();
        QVERIFY(log->toPlainText().isEmpty());
    }

    // The bridges listen, and take bytes, whether or not a device is attached. Following the
    // program's link, the terminal sends nothing while no device is connected (on a fresh start
    // and after a disconnect): no TX entry, and a box that says so. With the device connected
    // the command reaches it and shows as sent.
    void noDeviceNoSend_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("fresh start") << "never connected";
        QTest::newRow("after a disconnect") << "disconnected";
        QTest::newRow("device connected") << "connected";
    }
    void noDeviceNoSend()
    {
        QFETCH(QString, link);
        SettingsFixture settings;
        DevsimProcess device({"--stream", "none"});
        QVERIFY2(device.start(), qPrintable(device.error()));
        ConnectionManager manager;
        manager.setIdentityQuery({});
        if (link != "never connected") {
            manager.connectDevice(tcpConfig(device.port()));
            QTRY_COMPARE_WITH_TIMEOUT(manager.state(), ConnectionManager::Connected, 5000);
        }
        if (link == "disconnected") manager.disconnectDevice();
        dialog_shell dialog(nullptr, manager.rawProxyPort(), manager.canProxyPort());
        dialog.setDeviceLink(&manager);
        dialog.show();
        namedChild<QLineEdit>(&dialog, "le_ascii")->setText("LOG VERSION");
        MessageBoxCloser boxes;
        namedChild<QPushButton>(&dialog, "btn_send")->click();
        auto *log = namedChild<QTextEdit>(&dialog, "text_log");
        if (link == "connected") {
            QTRY_COMPARE_WITH_TIMEOUT(device.commands(), QStringList{"LOG VERSION"}, 10000);
            QVERIFY2(log->toPlainText().contains("[TX] [TEXT]\nLOG VERSION"),
                     qPrintable(log->toPlainText()));
            QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains("[RX] [TEXT]"), 10000);
            QCOMPARE(boxes.seen, QStringList());
            return;
        }
        QCOMPARE(boxes.seen,
                 QStringList{"Not Sent|No device is connected, so nothing was sent. Connect a "
                             "device first."});
        QVERIFY2(log->toPlainText().isEmpty(), qPrintable(log->toPlainText()));
        QTest::qWait(100);
        QCOMPARE(device.commands(), QStringList());
    }

    // One entry as the view shows it: time stamp, direction tag and the display's form of the
    // bytes, each fragment in its colour and weight.
    void showsEachEntry_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("display");
        QTest::addColumn<QStringList>("fragments");  // after the time stamp: text|colour|weight
        QByteArray binary(300, '\0');
        for (int i = 0; i < binary.size(); ++i) binary[i] = char(i);
        const QString first16 = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
        const QString dump256 = QString::fromLatin1(binary.left(256).toHex(' ').toUpper());
        const QString rx = "[RX] |#2f6b3d|63";
        QTest::newRow("binary, auto")
            << binary << 0
            << QStringList{rx, "[BIN 300B] |#8b3f1f|63", " | " + first16 + " ...|#8b3f1f|50"};
        QTest::newRow("binary, text display")
            << binary << 1
            << QStringList{rx, "[TEXT] |#8b3f1f|63", " | " + first16 + " ...|#8b3f1f|50"};
        QTest::newRow("300 bytes, hex")
            << binary << 2
            << QStringList{rx, "[HEX] |#9a5a00|63", dump256 + " ... (300 bytes total)|#9a5a00|50"};
        QTest::newRow("256 bytes, hex")
            << binary.left(256) << 2
            << QStringList{rx, "[HEX] |#9a5a00|63", dump256 + "|#9a5a00|50"};
        QTest::newRow("text, auto")
            << QByteArray("STAT=1\r\nOK\tdone\r") << 0
            << QStringList{rx, "[TEXT]|#303030|63", "STAT=1|#303030|50", "OK    done|#303030|50"};
        QTest::newRow("text, hex")
            << QByteArray("OK\r\n") << 2
            << QStringList{rx, "[HEX] |#9a5a00|63", "4F 4B 0D 0A|#9a5a00|50"};
    }

    void showsEachEntry()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, display);
        QFETCH(QStringList, fragments);
        SettingsFixture settings;
        TcpRig rig;
        dialog_shell &dialog = *rig.dialog;
        QVERIFY(rig.shownWithDevice());
        auto *log = rig.log();
        rig.device.peer->write(data);
        // The whole chunk, not only its start.
        QTRY_COMPARE_WITH_TIMEOUT(shownBytes(&dialog, log), data.size(), 10000);
        namedChild<QComboBox>(&dialog, "cmb_display_mode")->setCurrentIndex(display);

        QStringList shown;
        for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                shown << QStringLiteral("%1|%2|%3")
                             .arg(fragment.text(),
                                  fragment.charFormat().foreground().color().name())
                             .arg(fragment.charFormat().fontWeight());
            }
        QVERIFY(!shown.isEmpty());
        const QString stamp = shown.takeFirst();
        QVERIFY2(QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] \\|#7a7a75\\|50$")
                     .match(stamp)
                     .hasMatch(),
                 qPrintable(stamp));
        QCOMPARE(shown, fragments);
    }

    // Text of one direction and channel runs on under one header, on the line where the text
    // before it stopped; a sent entry between starts a header of its own, on a new line.
    void textRunsOnUnderOneHeader()
    {
        SettingsFixture settings;
        TcpRig rig;
        dialog_shell &dialog = *rig.dialog;
        QVERIFY(rig.shownWithDevice());
        auto *log = rig.log();
        const auto shown = [log] {
            QString text = log->toPlainText();
            return text.replace(QRegularExpression("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]"), "[T]");
        };
        rig.device.peer->write("PNAME=K");
        QTRY_COMPARE_WITH_TIMEOUT(shown(), QString("[T] [RX] [TEXT]\nPNAME=K"), 10000);
        QTest::qWait(100);
        rig.device.peer->write("R62\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(shown(), QString("[T] [RX] [TEXT]\nPNAME=KR62\n"), 10000);
        rig.device.peer->write("OK");
        QTRY_COMPARE_WITH_TIMEOUT(shown(), QString("[T] [RX] [TEXT]\nPNAME=KR62\nOK"), 10000);
        namedChild<QLineEdit>(&dialog, "le_ascii")->setText("LOG VERSION");
        namedChild<QPushButton>(&dialog, "btn_send")->click();
        QCOMPARE(shown(),
                 QString("[T] [RX] [TEXT]\nPNAME=KR62\nOK\n[T] [TX] [TEXT]\nLOG VERSION\n"));
        QCOMPARE(log->document()
                     ->findBlockByNumber(3)
                     .begin()
                     .fragment()
                     .charFormat()
                     .foreground()
                     .color()
                     .name(),
                 QString("#7a7a75"));
        rig.device.peer->write("OK\r\n");
        const QString before =
            "[T] [RX] [TEXT]\nPNAME=KR62\nOK\n[T] [TX] [TEXT]\nLOG VERSION\n[T] [RX] "
            "[TEXT]\nOK\n";
        QTRY_COMPARE_WITH_TIMEOUT(shown(), before, 10000);

        // A binary chunk between two text chunks: the text after it has a header of its own.
        rig.device.peer->write(QByteArray("\x01\x02", 2));
        QTRY_VERIFY_WITH_TIMEOUT(shown().contains("[BIN 2B]"), 10000);
        rig.device.peer->write("OK\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(
            shown(), before + "[T] [RX] [BIN 2B]  | 01 02\n[T] [RX] [TEXT]\nOK\n", 10000);

        // In the Hex display every entry has its own line, the sent one tagged TX.
        namedChild<QComboBox>(&dialog, "cmb_display_mode")->setCurrentIndex(2);
        QCOMPARE(shown(), QString("[T] [RX] [HEX] 50 4E 41 4D 45 3D 4B\n"
                                  "[T] [RX] [HEX] 52 36 32 0D 0A\n"
                                  "[T] [RX] [HEX] 4F 4B\n"
                                  "[T] [TX] [HEX] 4C 4F 47 20 56 45 52 53 49 4F 4E 0D 0A\n"
                                  "[T] [RX] [HEX] 4F 4B 0D 0A\n"
                                  "[T] [RX] [HEX] 01 02\n"
                                  "[T] [RX] [HEX] 4F 4B 0D 0A\n"));
    }

    // Each received chunk is classified as text or binary by its first 256 bytes; the Auto
    // display tags binary chunks with their size. An empty send shows as "<empty>".
    void classifiesEachChunk_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("binary");
        QByteArray text(300, 'a');
        for (int i = 0; i < 300; i += 30) text[i] = '\n';
        QTest::newRow("300 bytes of text") << text << false;
        QByteArray withNul = text;
        withNul[100] = '\0';
        QTest::newRow("a NUL") << withNul << true;
        QByteArray control(256, 'a');
        for (int i = 0; i < 40; ++i) control[i * 6] = '\x01';  // 84 % printable
        QTest::newRow("under 85 % printable") << control << true;
        QByteArray nearly(256, 'a');
        for (int i = 0; i < 38; ++i) nearly[i * 6] = '\x01';  // 85.2 %
        QTest::newRow("85 % printable") << nearly << false;
        // A character cut by the end of the sample is no valid UTF-8 there.
        QTest::newRow("UTF-8 cut by the sample's end") << chineseText() << true;
        QTest::newRow("UTF-8 cut at the chunk's end") << chineseText().left(100) << true;
        QTest::newRow("UTF-8 of whole characters") << chineseText().left(255) << false;
        QTest::newRow("UTF-8 whose 256th byte ends a character")
            << QByteArray("a") + chineseText() << false;
        QTest::newRow("invalid UTF-8") << QByteArray("OK\xff\xfe then text\r\n") << true;
        QTest::newRow("stray continuation at the end") << QByteArray("text\x80") << true;
        QByteArray beyond(256, 'a');
        beyond += QByteArray(100, '\x01');
        QTest::newRow("only the first 256 bytes count") << beyond << false;
        QTest::newRow("empty (sent)") << QByteArray() << false;
    }
    void classifiesEachChunk()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, binary);
        SettingsFixture settings;
        TcpRig rig;
        QVERIFY(rig.shownWithDevice());
        auto *log = rig.log();
        if (bytes.isEmpty()) {
            namedChild<QLineEdit>(rig.dialog.get(), "le_ascii")->clear();
            namedChild<QComboBox>(rig.dialog.get(), "cmb_line_ending")->setCurrentIndex(0);
            namedChild<QPushButton>(rig.dialog.get(), "btn_send")->click();
            QCOMPARE(shownText(log), QString("[T] [TX] [TEXT]\n<empty>"));
            return;
        }
        rig.device.peer->write(bytes);
        // The whole chunk, not only its start; then as the Auto display shows it.
        QTRY_COMPARE_WITH_TIMEOUT(shownBytes(rig.dialog.get(), log), bytes.size(), 10000);
        namedChild<QComboBox>(rig.dialog.get(), "cmb_display_mode")->setCurrentIndex(0);
        const QString shown = log->toPlainText();
        QCOMPARE(shown.count("[RX]"), 1);
        QVERIFY2(shown.contains(QString("[RX] [BIN %1B]").arg(bytes.size())) == binary,
                 qPrintable(shown.left(80)));
        QVERIFY2(shown.contains("[RX] [TEXT]") == !binary, qPrintable(shown.left(80)));
    }

    // A send goes to the raw bridge as it is and through the tunnel in 4-byte frames to the
    // node set; both show as one sent entry.
    void sendsToBothLinks()
    {
        SettingsFixture settings;
        LoopbackDevice raw;
        LoopbackDevice can;
        dialog_shell dialog(nullptr, raw.port(), can.port());
        dialog.setCanNodeId(5);
        dialog.show();
        QCOMPARE(dialog.findChildren<CanParser *>().size(), 1);
        namedChild<QLineEdit>(&dialog, "le_ascii")->setText("LOG VERSION");
        namedChild<QPushButton>(&dialog, "btn_send")->click();
        QTRY_COMPARE_WITH_TIMEOUT(raw.received, QByteArray("LOG VERSION\r\n"), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(bridgeFrames(can.received),
                                  QStringList({"605:23511f104c4f4720", "605:23511f1056455253",
                                               "605:23511f10494f4e0d", "605:2f511f100a000000"}),
                                  2000);
        QCOMPARE(shownText(namedChild<QTextEdit>(&dialog, "text_log")),
                 QString("[T] [TX] [TEXT]\nLOG VERSION\n"));
    }

    // Chunks of one channel that arrive within the hand-over delay become one entry; the
    // tunnel's bytes are an entry of their own channel; paused, nothing is kept; hidden, the
    // links close and the history is gone.
    void gathersReceivedBytes()
    {
        SettingsFixture settings;
        LoopbackDevice raw;
        LoopbackDevice can;
        dialog_shell dialog(nullptr, raw.port(), can.port());
        dialog.show();
        auto *log = namedChild<QTextEdit>(&dialog, "text_log");
        QTRY_VERIFY_WITH_TIMEOUT(raw.peer && can.peer, 2000);
        raw.peer->write("STAT=1\r\nOK\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(shownText(log), QString("[T] [RX] [TEXT]\nSTAT=1\nOK\n"), 2000);

        // Three tunnel frames in one read: one entry.
        can.peer->write(tunnelLine(0x585, "PNAM") + tunnelLine(0x585, "E=K\r") +
                        tunnelLine(0x585, "\n"));
        const QString both = "[T] [RX] [TEXT]\nSTAT=1\nOK\n[T] [RX-CAN] [TEXT]\nPNAME=K\n";
        QTRY_COMPARE_WITH_TIMEOUT(shownText(log), both, 2000);
        QTest::qWait(50);
        QCOMPARE(shownText(log), both);

        namedChild<QCheckBox>(&dialog, "cb_pause")->setChecked(true);
        QVERIFY(deliveredToTerminal(&dialog, raw.peer, "dropped\r\n"));
        namedChild<QCheckBox>(&dialog, "cb_pause")->setChecked(false);
        raw.peer->write("kept\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(shownText(log), both + "[T] [RX] [TEXT]\nkept\n", 2000);

        QPointer<QTcpSocket> rawPeer = raw.peer;
        dialog.hide();
        QVERIFY(log->toPlainText().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(dialog.findChildren<CanParser *>().isEmpty(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!rawPeer || rawPeer->state() != QAbstractSocket::ConnectedState,
                                 2000);
        dialog.show();
        QVERIFY(log->toPlainText().isEmpty());
    }

    // Without a link that takes them, nothing is shown as sent, and the reason is told.
    void sendsThatNoLinkTakes()
    {
        SettingsFixture settings;
        const QString reason = "Not Sent|The terminal has no connection to the device.";
        {
            dialog_shell unlinked(nullptr, 0, 0);
            unlinked.show();
            MessageBoxCloser boxes;
            namedChild<QPushButton>(&unlinked, "btn_send")->click();
            QCOMPARE(boxes.seen, QStringList{reason});
            QVERIFY(namedChild<QTextEdit>(&unlinked, "text_log")->toPlainText().isEmpty());
        }
        const quint16 port = closedPort();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot reach the CAN bridge"));
        dialog_shell unreachable(nullptr, port, port);
        unreachable.show();
        MessageBoxCloser boxes;
        namedChild<QPushButton>(&unreachable, "btn_send")->click();
        QCOMPARE(boxes.seen, QStringList{reason});
        QVERIFY(namedChild<QTextEdit>(&unreachable, "text_log")->toPlainText().isEmpty());
        QVERIFY(!settings.settings->contains("dialog_shell/cmd_text"));
    }

    // The 1501st entry trims the history to the newest 1125; a later change of the display
    // shows only those. Sent text without a line ending runs on under one header, so the view
    // holds every entry the history keeps.
    void trimsHistory()
    {
        SettingsFixture settings;
        LoopbackDevice raw;
        dialog_shell dialog(nullptr, raw.port(), 0);
        dialog.show();
        auto *typed = namedChild<QLineEdit>(&dialog, "le_ascii");
        auto *send = namedChild<QPushButton>(&dialog, "btn_send");
        auto *display = namedChild<QComboBox>(&dialog, "cmb_display_mode");
        namedChild<QComboBox>(&dialog, "cmb_line_ending")->setCurrentIndex(0);
        const auto rebuilt = [&] {
            display->setCurrentIndex(2);
            display->setCurrentIndex(0);
            return shownText(namedChild<QTextEdit>(&dialog, "text_log"));
        };
        const auto entries = [](int first, int last) {
            QString text = "[T] [TX] [TEXT]\n";
            for (int i = first; i <= last; ++i) text += QString::number(i);
            return text;
        };
        for (int i = 0; i < dialog_shell::kMaxEntries; ++i) {
            typed->setText(QString::number(i));
            send->click();
        }
        QCOMPARE(rebuilt(), entries(0, 1499));
        typed->setText("1500");
        send->click();
        QCOMPARE(rebuilt(), entries(376, 1500));
    }

    // Hiding the terminal while a send waits between two tunnel frames: Send stays off until
    // the send returned (a second one starts nothing), the CAN client goes only after it, the
    // history is gone, and the command still reaches the bridge whole.
    void closeDuringCanSend_data()
    {
        QTest::addColumn<int>("closeAfterMs");
        for (int ms : {0, 5, 15, 35, 60}) QTest::addRow("after %d ms", ms) << ms;
    }
    void closeDuringCanSend()
    {
        QFETCH(int, closeAfterMs);
        SettingsFixture settings;
        LoopbackDevice can;
        dialog_shell dialog(nullptr, 0, can.port());
        dialog.show();
        QPointer<CanParser> client = dialog.findChild<CanParser *>();
        QVERIFY(client);
        auto *send = namedChild<QPushButton>(&dialog, "btn_send");
        bool deletedWhileSending = false;
        connect(client, &QObject::destroyed, this,
                [&] { deletedWhileSending = !send->isEnabled(); });
        bool closed = false;
        QTimer::singleShot(closeAfterMs, Qt::PreciseTimer, &dialog, [&] {
            QVERIFY(!send->isEnabled());
            namedChild<QLineEdit>(&dialog, "le_ascii")->setText("refused meanwhile");
            send->click();
            QTest::keyClick(namedChild<QLineEdit>(&dialog, "le_ascii"), Qt::Key_Return,
                            Qt::ControlModifier);
            dialog.hide();
            closed = true;
        });
        namedChild<QLineEdit>(&dialog, "le_ascii")->setText(QString(32, 'M'));  // 8 frames
        namedChild<QComboBox>(&dialog, "cmb_line_ending")->setCurrentIndex(0);
        send->click();
        QVERIFY(closed);
        QVERIFY(send->isEnabled());
        QVERIFY(namedChild<QTextEdit>(&dialog, "text_log")->toPlainText().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!client, 2000);
        QVERIFY(!deletedWhileSending);
        QTRY_COMPARE_WITH_TIMEOUT(bridgeFrames(can.received).size(), 8, 2000);
        QTest::qWait(50);
        QCOMPARE(bridgeFrames(can.received).size(), 8);
    }

    // Over the CAN tunnel: the command goes to the node the main window set, the device's
    // console answers through the tunnel.
    void talksThroughTheCanTunnel()
    {
        SettingsFixture settings;
        DeviceRig rig;
        QVERIFY2(rig.start(true, {"--can-node", "7"}), qPrintable(rig.error));
        dialog_shell dialog(nullptr, rig.manager.rawProxyPort(), rig.manager.canProxyPort());
        dialog.setCanNodeId(7);
        dialog.show();
        namedChild<QLineEdit>(&dialog, "le_ascii")->setText("LOG VERSION");
        namedChild<QPushButton>(&dialog, "btn_send")->click();
        auto *log = namedChild<QTextEdit>(&dialog, "text_log");
        QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains("OK\n"), 15000);
        const QString shown = log->toPlainText();
        QVERIFY2(shown.contains("[RX-CAN] [TEXT]\nPNAME=KR62N-CAN\n"), qPrintable(shown));
        QCOMPARE(rig.devsim().commands(), QStringList{"LOG VERSION"});
        QCOMPARE(rig.tunnelIds(), QSet<int>{0x607});
    }

    // Hiding the terminal while a command goes out through the tunnel: the command still
    // reaches the device whole, the window stays usable.
    void hideDuringCanSend()
    {
        SettingsFixture settings;
        DeviceRig rig;
        QVERIFY2(rig.start(true, {}), qPrintable(rig.error));
        dialog_shell dialog(nullptr, rig.manager.rawProxyPort(), rig.manager.canProxyPort());
        auto *send = namedChild<QPushButton>(&dialog, "btn_send");
        namedChild<QLineEdit>(&dialog, "le_ascii")->setText("LOG VERSION LOG VERSION LOG VERSION");
        for (int round = 0; round < 4; ++round) {
            dialog.show();
            // Hidden from the event loop inside the send, once its (round + 1)-th frame left:
            // a timer could fire only after a quick send, on a busy machine.
            QObject context;
            int frames = 0;
            for (CanParser *client : dialog.findChildren<CanParser *>())
                connect(client, &CanParser::onCANFrameSent, &context,
                        [&dialog, &frames, round](uint32_t, QByteArray &) {
                            if (++frames == round + 1)
                                QTimer::singleShot(0, &dialog, [&dialog] { dialog.hide(); });
                        });
            send->click();
            QVERIFY(dialog.isHidden());
            QVERIFY(send->isEnabled());
        }
        dialog.show();
        namedChild<QLineEdit>(&dialog, "le_ascii")->setText("LOG MCAL STAT");
        send->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            namedChild<QTextEdit>(&dialog, "text_log")->toPlainText().contains("STAT=0"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.devsim().commands().size(), 5, 10000);
        QCOMPARE(rig.devsim().commands().count("LOG VERSION LOG VERSION LOG VERSION"), 4);
    }
};

QUORSEL_REGISTER_TEST(TestMagCalDialog)
QUORSEL_REGISTER_TEST(TestShellDialog)
QUORSEL_TEST_MAIN(QApplication)

#include "tst_magcal_shell_ui.moc"
