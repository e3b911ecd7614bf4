// The registry's wiring: device bytes to the JSON API, client bytes to the device, frames into
// the history store, replay rewind and hand-back, the queued recorder.
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "connection_manager.h"
#include "data_bus.h"
#include "decode_pipeline.h"
#include "json_api_server.h"
#include "log_recorder.h"
#include "replay_controller.h"
#include "service_registry.h"
#include "signal_history_store.h"
#include "tavrel_frame_builder.h"
#include "test_frames.h"

namespace {

DataFrame frameOf(const QString &session, const QString &node, double accX)
{
    return testFrame(session, node, "KR91", 1700000000000000ull, {"pc_counter", "acc_x"},
                     QJsonArray{1, accX});
}

int samples(SignalHistoryStore *store, const QString &key)
{
    QVector<double> t, v;
    return store->query(key, "acc_x", -1e12, 1e12, t, v);
}

}  // namespace

class TestServiceRegistry : public QObject {
    Q_OBJECT
private slots:
    void deviceBytesReachJsonClientsAndBack()
    {
        QTcpServer device;
        QVERIFY(device.listen(QHostAddress::LocalHost));
        // The test accepts any JSON API port from 25890 upward, so the registry may end up on a
        // higher port than the one it was given.
        ServiceRegistry registry(25890, 1000);
        QVERIFY(registry.jsonApiPort() >= 25890);
        QVERIFY(registry.rawProxyPort() > 0);
        // Bytes only here: no identity probe commands on the device.
        registry.connectionManager()->setIdentityQuery({});

        TransportConfig config;
        config.type = TransportTcp;
        config.name = "127.0.0.1";
        // For a TCP link, name carries the host and value carries the port of the local server
        // that stands in for the device.
        config.value = device.serverPort();
        registry.connectionManager()->connectDevice(config);
        // connectDevice opens the socket asynchronously, so the test waits for the server to
        // accept it before taking the device end.
        QVERIFY(device.waitForNewConnection(3000));
        QTcpSocket *deviceEnd = device.nextPendingConnection();
        // The state reaches Connected only after the event loop has run, which is why a retrying
        // compare is used instead of a plain one.
        QTRY_COMPARE_WITH_TIMEOUT(registry.connectionManager()->state(),
                                  ConnectionManager::Connected, 3000);

        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(registry.jsonApiPort()));
        QVERIFY(client.waitForConnected(3000));
        // The client must be counted before the device sends anything, or the decoded frame could
        // be broadcast while no client is registered and never arrive.
        QTRY_COMPARE_WITH_TIMEOUT(registry.jsonApiServer()->clientCount(), 1, 3000);

        deviceEnd->write(testframes::frame(testframes::kr91Packet()));
        QByteArray received;
        // The JSON can come in several reads, so each pass appends to `received` inside the
        // condition and the check looks at everything gathered so far.
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains("\"type\":\"KR91\""),
                                 3000);

        client.write("$PTEST*00\r\n");
        QByteArray atDevice;
        // The device end must get exactly the client's line and nothing more; with the identity
        // query turned off above, no other command is written to it.
        QTRY_COMPARE_WITH_TIMEOUT((atDevice += deviceEnd->readAll()), QByteArray("$PTEST*00\r\n"),
                                  3000);
    }

    void framesFillAndClearTheHistoryByNodeKey()
    {
        ServiceRegistry registry(25890, 1000);
        SignalHistoryStore *store = registry.signalHistoryStore();
        // History keys are "session:node", so a frame with an empty node is stored under "uart_0:"
        // with its trailing colon.
        store->subscribe("uart_0:", "acc_x");
        store->subscribe("can_0:5", "acc_x");
        registry.decodePipeline()->injectFrame(frameOf("uart_0", "", 1.0));
        registry.decodePipeline()->injectFrame(frameOf("can_0", "5", 2.0));
        registry.decodePipeline()->injectFrame(frameOf("can_0", "5", 3.0));
        // Each injected frame adds one acc_x sample under its own key: one for uart_0, two for
        // can_0 node 5.
        QCOMPARE(samples(store, "uart_0:"), 1);
        QCOMPARE(samples(store, "can_0:5"), 2);

        emit registry.dataBus()->nodeValuesUpdated("can_0", "5", {{"acc_x", 3.0}});
        QCOMPARE(samples(store, "can_0:5"), 2);  // values leave the history alone
        // It is the empty value map that clears the node's history; a map with values, as above,
        // leaves it alone.
        emit registry.dataBus()->nodeValuesUpdated("can_0", "5", {});
        QCOMPARE(samples(store, "can_0:5"), 0);
        QCOMPARE(samples(store, "uart_0:"), 1);  // only that node's history goes
    }

    void replayRewindsAtEndAndHandsBackOnDisconnect()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("replay.mcap");
        {
            LogRecorder recorder;
            QString error;
            QVERIFY2(recorder.start(path, false, &error), qPrintable(error));
            for (int i = 0; i < 3; ++i) {
                DataFrame f = frameOf("uart_0", "", i);
                // Timestamps are in microseconds, so the three frames are 1 ms apart: 0, 1000 and
                // 2000 µs after the base time.
                f.timestampUs += quint64(i) * 1000;
                recorder.recordFrame(f);
            }
            recorder.stop();
        }
        ServiceRegistry registry(25890, 1000);
        ReplayController *replay = registry.replayController();
        ConnectionManager *cm = registry.connectionManager();
        QString error;
        QVERIFY2(replay->open(path, &error), qPrintable(error));
        // The file is opened on the replay controller first; entering replay then moves the
        // connection manager to its Replay state.
        cm->enterReplay(path);
        QCOMPARE(cm->state(), ConnectionManager::Replay);

        QSignalSpy decoded(registry.decodePipeline(), &DecodePipeline::frameDecoded);
        QSignalSpy finished(replay, &ReplayController::finished);
        QSignalSpy position(replay, &ReplayController::positionChanged);
        QVERIFY(replay->play());
        QVERIFY(finished.wait(3000));
        QCOMPARE(decoded.count(), 3);
        QVERIFY(!position.isEmpty());
        // After the last frame, the final position reported is 0, showing that the replay rewound
        // itself when it finished.
        QCOMPARE(position.last().first().toULongLong(), 0ull);  // rewound to the start

        QVERIFY(replay->play());  // plays again without reopening
        // The second run decodes the same three frames again, taking the total to 6.
        QTRY_COMPARE_WITH_TIMEOUT(decoded.count(), 6, 3000);

        // Disconnecting while in replay closes the replay file as well as returning the manager to
        // Disconnected.
        cm->disconnectDevice();
        QVERIFY(!replay->isOpen());
        QCOMPARE(cm->state(), ConnectionManager::Disconnected);
    }

    // The recorder writes after the publishing call has returned: the frame waits in its
    // backlog until the event loop comes back. What was published while the recording ran is
    // in it, also when the recording stops before the event loop came back.
    void recorderRunsAfterThePublishingCall()
    {
        QTemporaryDir dir;
        ServiceRegistry registry(25890, 1000);
        LogRecorder *recorder = registry.logRecorder();
        QString error;
        // With true passed here, the test expects a rec.csv next to rec.mcap, which it reads at
        // the end.
        QVERIFY2(recorder->start(dir.filePath("rec.mcap"), true, &error), qPrintable(error));
        registry.decodePipeline()->injectFrame(frameOf("uart_0", "", 1.0));
        // Straight after injectFrame the frame is still waiting in the backlog, because the
        // recorder has not had a turn of the event loop yet.
        QVERIFY(!recorder->backlog().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(recorder->backlog().isEmpty(), 3000);
        registry.decodePipeline()->injectFrame(frameOf("uart_0", "", 2.0));
        // The second frame is still in the backlog when stop is called, and stop must write it, so
        // the CSV ends up with two rows.
        recorder->stop();
        QFile file(dir.filePath("rec.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Each row begins session, node, type; ",," is the empty node of the uart frames.
        QCOMPARE(file.readAll().count("uart_0,,KR91,"), 2);
        QVERIFY(!recorder->isRecording());
    }
};

QTEST_MAIN(TestServiceRegistry)
#include "tst_service_registry.moc"
