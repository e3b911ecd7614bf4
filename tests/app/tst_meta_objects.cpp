// The signals and slots that other code connects to by name or by index, in the order and with
// the access the classes promise. A class may carry more (the mechanisms it added later come
// after or between them, or only after them where the row says so); the ones listed here must
// be there, with these signatures, in this order. Signals always precede slots and slots
// precede invokable methods in a meta-object, so the order below is also the order of the
// indexes.
#include <QMetaMethod>
#include <QtTest>

#include "can_parser.h"
#include "can_proxy_server.h"
#include "connection_manager.h"
#include "decode_pipeline.h"
#include "decoder_worker.h"
#include "dialog_magcal.h"
#include "itransport.h"
#include "status_bar_controller.h"

Q_DECLARE_METATYPE(const QMetaObject *)

namespace {

// "s" signal, "+" public slot, "-" private slot, "m" invokable method, then the signature.
QString describe(const QMetaMethod &method)
{
    QString kind;
    switch (method.methodType()) {
        case QMetaMethod::Signal: kind = QStringLiteral("s"); break;
        case QMetaMethod::Slot:
            kind =
                method.access() == QMetaMethod::Public ? QStringLiteral("+") : QStringLiteral("-");
            break;
        default: kind = QStringLiteral("m"); break;
    }
    return kind + QLatin1Char(' ') + QString::fromLatin1(method.methodSignature());
}

QStringList ownMethods(const QMetaObject &meta)
{
    QStringList list;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) list << describe(meta.method(i));
    return list;
}

enum Match {
    // The listed ones in this order; others may stand between and after them.
    InOrder,
    // Of each kind (signal, public or private slot, method), the listed ones are the class's
    // first, in this order; others only after them.
    Leading,
    // The class has these and no others.
    Exact,
};

// The entries of `list` of one kind ("s", "+", "-" or "m").
QStringList ofKind(const QStringList &list, const QString &kind)
{
    QStringList out;
    for (const QString &entry : list)
        if (entry.startsWith(kind + QLatin1Char(' '))) out << entry;
    return out;
}

// The entries of `expected` in `actual` in the same order; returns what is missing or out of
// order, empty when all are found.
QString firstOutOfOrder(const QStringList &actual, const QStringList &expected)
{
    int from = 0;
    for (const QString &entry : expected) {
        const int at = actual.indexOf(entry, from);
        if (at < 0)
            return actual.contains(entry) ? entry + QStringLiteral(" (out of order)") : entry;
        from = at + 1;
    }
    return QString();
}

}  // namespace

class TestMetaObjects : public QObject {
    Q_OBJECT

private slots:
    void methodsInTheirOrder_data()
    {
        QTest::addColumn<const QMetaObject *>("meta");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("match");

        QTest::newRow("DecoderWorker")
            << &DecoderWorker::staticMetaObject
            << QStringList({"s framesBatched(QList<DataFrame>)", "+ feedBytes(QByteArray)",
                            "+ feedCanFrame(uint,QByteArray,bool,bool)", "+ onThreadStarted()",
                            "- flushBatch()", "m setSessionId(QString)"})
            << int(InOrder);
        QTest::newRow("DecodePipeline")
            << &DecodePipeline::staticMetaObject
            << QStringList({"s frameDecoded(DataFrame)", "s statsUpdated(QJsonArray)",
                            "s bytesReady(QByteArray)",
                            "s canFrameReady(uint,QByteArray,bool,bool)",
                            "- onFramesBatched(QList<DataFrame>)", "- onStatsTimeout()"})
            << int(InOrder);
        QTest::newRow("ITransport")
            << &ITransport::staticMetaObject
            << QStringList({"s dataReceived(QByteArray)",
                            "s canFrameReceived(uint,QByteArray,bool,bool)",
                            "s errorOccurred(QString,bool)", "s connected()"})
            << int(InOrder);
        QTest::newRow("ConnectionManager")
            << &ConnectionManager::staticMetaObject
            << QStringList({"s stateChanged(ConnectionManager::State)",
                            "s configChanged(TransportConfig)", "s identityUpdated(DeviceIdentity)",
                            "s warningOccurred(QString)", "s fatalErrorOccurred(QString)",
                            "s replayStopRequested()", "s bytesReceived(QByteArray)",
                            "s canFrameReceived(uint,QByteArray,bool,bool)",
                            "+ connectDevice(TransportConfig,DeviceIdentity)",
                            "+ connectDevice(TransportConfig)", "+ disconnectDevice()",
                            "+ enterReplay(QString)", "+ exitReplay()"})
            << int(Leading);
        QTest::newRow("CanProxyServer")
            << &CanProxyServer::staticMetaObject
            << QStringList({"+ onNewConnection()", "+ broadcastFrame(uint,QByteArray,bool,bool)"})
            << int(InOrder);
        QTest::newRow("CanParser")
            << &CanParser::staticMetaObject
            << QStringList({"s onCANFrameReceivedEx(uint32_t,QByteArray&,bool,bool)",
                            "s onCANFrameSent(uint32_t,QByteArray&)", "s onJsonParseError(QString)",
                            "s onCANopen2UARTReceived(uint32_t,QByteArray&)",
                            "s sdo_progress_changed(int)", "s j9NodeFound(uint8_t,uint64_t)"})
            << int(InOrder);
        QTest::newRow("dialog_magcal")
            << &dialog_magcal::staticMetaObject
            << QStringList({"- on_btn_magcal_start_clicked()", "- updateStatus()"}) << int(Exact);
        QTest::newRow("StatusBarController")
            << &StatusBarController::staticMetaObject
            << QStringList({"- onRecordingStateChanged(bool)", "- onReplayPlayStateChanged(bool)",
                            "- onReplayClosed()", "- onNtripStateChanged(NtripState,QString)",
                            "- onFrameStatsUpdated(QJsonArray)", "- onBlinkTick()", "- onUiTick()"})
            << int(Exact);
    }

    void methodsInTheirOrder()
    {
        QFETCH(const QMetaObject *, meta);
        QFETCH(QStringList, expected);
        QFETCH(int, match);
        const QStringList actual = ownMethods(*meta);
        if (match == Exact) {
            QCOMPARE(actual, expected);
            return;
        }
        if (match == Leading) {
            for (const QString &kind : {"s", "+", "-", "m"}) {
                const QStringList listed = ofKind(expected, kind);
                QCOMPARE(ofKind(actual, kind).mid(0, listed.size()), listed);
            }
            return;
        }
        const QString wrong = firstOutOfOrder(actual, expected);
        if (!wrong.isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1: %2 in [%3]")
                                 .arg(QLatin1String(meta->className()), wrong,
                                      actual.join(QStringLiteral(", ")))));
    }
};

QTEST_GUILESS_MAIN(TestMetaObjects)
#include "tst_meta_objects.moc"
