// The CAN bus plugin "quorseltestcan": adapters this machine does not have, for the CAN link's
// tests, reached through the framework's plugin loading like any adapter driver.
//   "fdless" connects only as classic CAN (an adapter without CAN FD).
//   "dead"   never connects ("adapter not responding").
//   "loop"   connects; every frame written comes back as received. A frame to 0x7EE raises
//            the device error whose code is its first byte ("injected error N"); a frame to
//            0x7EF makes the adapter drop its connection without an error, as an unplugged
//            adapter of some drivers does.
//   "slow"   completes its connection 200 ms after the request, from the event loop.
//   the adapters that QUORSEL_TEST_CAN_ADAPTERS names ("name=bus@rate;name=bus@rate"): an
//            adapter wired to the virtual CAN bus "bus" (Qt's virtualcan, "can0" or "can1")
//            whose devices run at `rate` bit/s. Opened at that rate it passes frames both
//            ways; at any other rate it sees nothing and its own frames go nowhere, as an
//            adapter at the wrong bit rate on a real bus. These are also the adapters the
//            plugin lists.
//   any other name: no device ("no such adapter").
// With QUORSEL_TEST_CAN_DRIVER_MISSING set the plugin is one whose adapter driver is not
// installed: every listing and every device fails, and each says so on the critical log, as a
// driver-backed plugin does when it loads.
#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFactoryV2>
#include <QCanBusFrame>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <memory>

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

struct RatedAdapter {
    QString name;
    QString bus;  // the virtual bus it is wired to
    int rate;     // the bit rate of the devices on that bus
};

// The adapters QUORSEL_TEST_CAN_ADAPTERS names, in its order.
QList<RatedAdapter> ratedAdapters()
{
    QList<RatedAdapter> adapters;
    const QStringList entries = qEnvironmentVariable("QUORSEL_TEST_CAN_ADAPTERS")
                                    .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        const int eq = entry.indexOf(QLatin1Char('='));
        const int at = entry.lastIndexOf(QLatin1Char('@'));
        if (eq <= 0 || at <= eq) continue;
        adapters.append(
            {entry.left(eq), entry.mid(eq + 1, at - eq - 1), entry.mid(at + 1).toInt()});
    }
    return adapters;
}

class RatedBusDevice : public QCanBusDevice {
public:
    // The virtual bus may lose what a device sends right after it joined; the adapter reports
    // itself connected only after this.
    static constexpr int kJoinSettleMs = 300;

    RatedBusDevice(const QString &bus, int busRate) : m_bus(bus), m_busRate(busRate) {}

    static QCanBusDeviceInfo info(const QString &name, const QString &bus, int rate)
    {
        return createDeviceInfo(name, QString(),
                                QStringLiteral("test adapter on %1 at %2 bit/s").arg(bus).arg(rate),
                                0, true, true);
    }

    bool writeFrame(const QCanBusFrame &frame) override
    {
        if (state() != ConnectedState || !m_inner) return false;
        if (rateMatches() && !m_inner->writeFrame(frame)) return false;
        emit framesWritten(1);
        return true;
    }

    QString interpretErrorFrame(const QCanBusFrame &) override { return QString(); }

protected:
    bool open() override
    {
        m_inner.reset(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), m_bus));
        if (!m_inner) {
            setError(QStringLiteral("no virtual bus %1").arg(m_bus), ConnectionError);
            return false;
        }
        m_inner->setConfigurationParameter(CanFdKey, configurationParameter(CanFdKey));
        QObject::connect(m_inner.get(), &QCanBusDevice::framesReceived, this, [this] {
            QVector<QCanBusFrame> frames;
            while (m_inner->framesAvailable()) frames.append(m_inner->readFrame());
            if (rateMatches() && state() == ConnectedState) enqueueReceivedFrames(frames);
        });
        QObject::connect(m_inner.get(), &QCanBusDevice::stateChanged, this,
                         [this](CanBusDeviceState s) {
                             if (s == ConnectedState)
                                 QTimer::singleShot(kJoinSettleMs, this, [this] {
                                     if (state() == ConnectingState) setState(ConnectedState);
                                 });
                         });
        if (!m_inner->connectDevice()) {
            setError(m_inner->errorString(), ConnectionError);
            return false;
        }
        return true;  // connected from the event loop
    }

    void close() override
    {
        if (m_inner) {
            m_inner->disconnect(this);
            m_inner->disconnectDevice();
            m_inner.reset();
        }
        setState(UnconnectedState);
    }

private:
    bool rateMatches() const { return configurationParameter(BitRateKey).toInt() == m_busRate; }

    QString m_bus;
    int m_busRate;
    std::unique_ptr<QCanBusDevice> m_inner;
};

}  // namespace

class TestCanBusPlugin : public QObject, public QCanBusFactoryV2 {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QCanBusFactory" FILE "test_can_plugin.json")
    Q_INTERFACES(QCanBusFactoryV2)
public:
    static bool driverMissing(QString *errorMessage)
    {
        if (!qEnvironmentVariableIsSet("QUORSEL_TEST_CAN_DRIVER_MISSING")) return false;
        const QString why = QStringLiteral("Cannot load library quorseltestcandriver");
        qCritical("quorseltestcan: %s", qPrintable(why));
        if (errorMessage) *errorMessage = why;
        return true;
    }

    QList<QCanBusDeviceInfo> availableDevices(QString *errorMessage) const override
    {
        if (driverMissing(errorMessage)) return {};
        QList<QCanBusDeviceInfo> list;
        for (const RatedAdapter &a : ratedAdapters())
            list.append(RatedBusDevice::info(a.name, a.bus, a.rate));
        return list;
    }

    QCanBusDevice *createDevice(const QString &interfaceName, QString *errorMessage) const override
    {
        if (driverMissing(errorMessage)) return nullptr;
        for (const RatedAdapter &a : ratedAdapters())
            if (a.name == interfaceName) return new RatedBusDevice(a.bus, a.rate);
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
