// The CAN bus plugin "quorseltestcan": adapters this machine does not have, for the CAN link's
// tests, reached through the framework's plugin loading like any adapter driver.
//   "fdless" connects only as classic CAN (an adapter without CAN FD).
//   "dead"   never connects ("adapter not responding").
//   "loop"   connects; every frame written comes back as received. A frame to 0x7EE raises
//            the device error whose code is its first byte ("injected error N"); a frame to
//            0x7EF makes the adapter drop its connection without an error, as an unplugged
//            adapter of some drivers does.
//   "slow"   completes its connection 200 ms after the request, from the event loop.
//   any other name: no device ("no such adapter").
#include <QCanBusDevice>
#include <QCanBusFactoryV2>
#include <QCanBusFrame>
#include <QObject>
#include <QTimer>
#include <QVariant>

namespace {

class TestCanDevice : public QCanBusDevice {
public:
    explicit TestCanDevice(const QString &name) : m_name(name) {}

    bool writeFrame(const QCanBusFrame &frame) override
    {
        if (state() != ConnectedState) return false;
        if (frame.frameId() == 0x7EE) {
            const int code = frame.payload().isEmpty() ? 0 : int(uchar(frame.payload()[0]));
            setError(QStringLiteral("injected error %1").arg(code), CanBusError(code));
            return false;
        }
        if (frame.frameId() == 0x7EF) {
            QTimer::singleShot(0, this, [this] { setState(UnconnectedState); });
            return true;
        }
        enqueueReceivedFrames({frame});
        emit framesWritten(1);
        return true;
    }

    QString interpretErrorFrame(const QCanBusFrame &) override { return QString(); }

protected:
    bool open() override
    {
        if (m_name == QLatin1String("dead")) {
            setError(QStringLiteral("adapter not responding"), ConnectionError);
            return false;
        }
        if (m_name == QLatin1String("fdless") && configurationParameter(CanFdKey).toBool()) {
            setError(QStringLiteral("CAN FD is not supported by this adapter"), ConnectionError);
            return false;
        }
        if (m_name == QLatin1String("slow")) {
            QTimer::singleShot(200, this, [this] { setState(ConnectedState); });
            return true;  // still connecting
        }
        setState(ConnectedState);
        return true;
    }

    void close() override { setState(UnconnectedState); }

private:
    QString m_name;
};

}  // namespace

class TestCanBusPlugin : public QObject, public QCanBusFactoryV2 {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QCanBusFactory" FILE "test_can_plugin.json")
    Q_INTERFACES(QCanBusFactoryV2)
public:
    QList<QCanBusDeviceInfo> availableDevices(QString *) const override { return {}; }

    QCanBusDevice *createDevice(const QString &interfaceName, QString *errorMessage) const override
    {
        static const QStringList kKnown = {QStringLiteral("fdless"), QStringLiteral("dead"),
                                           QStringLiteral("loop"), QStringLiteral("slow")};
        if (!kKnown.contains(interfaceName)) {
            if (errorMessage) *errorMessage = QStringLiteral("no such adapter");
            return nullptr;
        }
        return new TestCanDevice(interfaceName);
    }
};

#include "test_can_plugin.moc"
