#include "can_transport.h"

#include <QCanBus>
#include <QDebug>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include "app_settings.h"

CanTransport::CanTransport(const QString &interfaceName, int bitRate, bool canFd, int dataBitRate,
                           bool brs, QObject *parent)
    : ITransport(parent),
      m_interfaceName(interfaceName),
      m_bitRate(bitRate),
      m_dataBitRate(dataBitRate),
      m_fd(canFd),
      m_brs(brs)
{
}

CanTransport::~CanTransport()
{
    closeDevice();
}

QString CanTransport::pluginName()
{
    const QString fromEnv = qEnvironmentVariable("QUORSEL_CAN_PLUGIN").trimmed();
    if (!fromEnv.isEmpty()) return fromEnv;
    const QString fromSettings = globalSetting(QStringLiteral("global/can_plugin")).toString();
    if (!fromSettings.trimmed().isEmpty()) return fromSettings.trimmed();
    return QStringLiteral("peakcan");
}

bool CanTransport::connectAndWait(QCanBusDevice *device)
{
    if (!device->connectDevice()) return false;
    if (device->state() == QCanBusDevice::ConnectingState) {
        // The virtual bus reports the connection from the event loop; an adapter driver
        // usually has it at once.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(device, &QCanBusDevice::stateChanged, &loop,
                         [&loop](QCanBusDevice::CanBusDeviceState state) {
                             if (state != QCanBusDevice::ConnectingState) loop.quit();
                         });
        QPointer<QCanBusDevice> alive(device);
        timer.start(kConnectWaitMs);
        loop.exec();
        if (!alive) return false;
    }
    if (device->state() == QCanBusDevice::ConnectedState) return true;
    // Still connecting after the wait: stop the attempt, so a second one can start.
    if (device->state() == QCanBusDevice::ConnectingState) device->disconnectDevice();
    return false;
}

bool CanTransport::open()
{
    closeDevice();
    m_fatalReported = false;

    const QString plugin = pluginName();
    QString reason;
    QCanBusDevice *device = QCanBus::instance()->createDevice(plugin, m_interfaceName, &reason);
    if (!device) {
        qWarning().noquote() << "[CanTransport] createDevice failed:" << m_interfaceName
                             << QStringLiteral("(plugin \"%1\": %2)").arg(plugin, reason);
        m_fd = false;
        m_brs = false;
        return false;
    }
    device->setParent(this);
    m_device = device;

    device->setConfigurationParameter(QCanBusDevice::BitRateKey, m_bitRate);
    device->setConfigurationParameter(QCanBusDevice::CanFdKey, m_fd);
    device->setConfigurationParameter(QCanBusDevice::DataBitRateKey,
                                      m_fd ? qMax(0, m_dataBitRate) : 0);

    // Waiting runs the event loop: the owner may close or delete this transport meanwhile.
    QPointer<CanTransport> self(this);
    bool up = connectAndWait(device);
    if (!self || m_device != device) return false;
    if (!up) {
        // Also for a classic request: a second attempt costs little and some adapters refuse
        // the first connect after a configuration change.
        qWarning().noquote() << "[CanTransport] FD connect failed, falling back to classic CAN";
        device->setConfigurationParameter(QCanBusDevice::CanFdKey, false);
        device->setConfigurationParameter(QCanBusDevice::DataBitRateKey, 0);
        up = connectAndWait(device);
        if (!self || m_device != device) return false;
        if (!up) {
            qWarning().noquote() << "[CanTransport] connect failed:" << device->errorString();
            m_fd = false;
            m_brs = false;
            return false;
        }
        m_fd = false;
    }
    m_brs = m_fd && m_brs;
    qInfo().noquote().nospace() << "[CanTransport] opened: " << m_interfaceName
                                << " baud=" << m_bitRate << " fd=" << (m_fd ? "true" : "false")
                                << " brs=" << (m_brs ? "true" : "false");

    connect(device, &QCanBusDevice::framesReceived, this, &CanTransport::onFramesReceived);
    connect(device, &QCanBusDevice::errorOccurred, this, &CanTransport::onDeviceError);
    connect(device, &QCanBusDevice::stateChanged, this, &CanTransport::onDeviceStateChanged);
    return true;
}

void CanTransport::close()
{
    closeDevice();
    m_fd = false;
    m_brs = false;
    m_interfaceName.clear();
}

void CanTransport::closeDevice()
{
    if (!m_device) return;
    QCanBusDevice *device = m_device;
    m_device = nullptr;
    QObject::disconnect(device, nullptr, this, nullptr);
    const QCanBusDevice::CanBusDeviceState state = device->state();
    if (state == QCanBusDevice::ConnectedState || state == QCanBusDevice::ConnectingState)
        device->disconnectDevice();
    device->deleteLater();
}

bool CanTransport::isOpen() const
{
    return m_device && m_device->state() == QCanBusDevice::ConnectedState;
}

bool CanTransport::write(const QByteArray &)
{
    return false;
}

bool CanTransport::writeFrame(const QCanBusFrame &frame)
{
    return m_device && m_device->writeFrame(frame);
}

bool CanTransport::writeFrame(const CanFrame &frame)
{
    QCanBusFrame out(QCanBusFrame::DataFrame);
    out.setFrameId(frame.id);
    out.setExtendedFrameFormat(frame.isExtended());
    out.setPayload(frame.payload);
    out.setFlexibleDataRateFormat(frame.isFd);
    out.setBitrateSwitch(frame.isBrs);
    return writeFrame(out);
}

int CanTransport::bitRate() const
{
    return m_device ? m_device->configurationParameter(QCanBusDevice::BitRateKey).toInt() : 0;
}

int CanTransport::dataBitRate() const
{
    return m_device ? m_device->configurationParameter(QCanBusDevice::DataBitRateKey).toInt() : 0;
}

void CanTransport::onFramesReceived()
{
    // A receiver may close the link from its slot: the device is looked up again every frame.
    QPointer<CanTransport> self(this);
    while (self && m_device && m_device->framesAvailable() > 0) {
        const QCanBusFrame frame = m_device->readFrame();
        emit canFrameReceived(frame.frameId(), frame.payload(), frame.hasFlexibleDataRateFormat(),
                              frame.hasBitrateSwitch());
    }
}

void CanTransport::onDeviceError(QCanBusDevice::CanBusError error)
{
    if (error == QCanBusDevice::NoError) return;
    const QString text = m_device ? m_device->errorString() : QStringLiteral("unknown");
    if (error == QCanBusDevice::ConnectionError || error == QCanBusDevice::ConfigurationError) {
        reportFatal(text);
        return;
    }
    qWarning().noquote() << "[CanTransport] transient:" << text;
    emit errorOccurred(text, false);
}

void CanTransport::onDeviceStateChanged(QCanBusDevice::CanBusDeviceState state)
{
    if (state != QCanBusDevice::UnconnectedState || !m_device) return;
    // The adapter went away by itself. Some plugins (the virtual bus when its hub ends) say so
    // only through the state; a link left looking open would lose every frame unnoticed. The
    // check runs from the event loop so that an error the device reports together with the
    // state change, which carries the better text, goes first.
    QPointer<QCanBusDevice> device(m_device);
    QTimer::singleShot(0, this, [this, device] {
        if (!device || device != m_device || m_fatalReported) return;
        if (device->state() != QCanBusDevice::UnconnectedState) return;
        reportFatal(QStringLiteral("CAN interface %1 disconnected").arg(m_interfaceName));
    });
}

void CanTransport::reportFatal(const QString &text)
{
    m_fatalReported = true;
    qWarning().noquote() << "[CanTransport] fatal:" << text;
    emit errorOccurred(text, true);
}
