// Links, identities and a recorder of the connection manager's signals, as tests write them.
// Header-only: it names the link layer's types, so a test that includes it links quorsel_link
// itself (the support library stays below the link layer).
#ifndef QUORSEL_TEST_LINK_FIXTURES_H
#define QUORSEL_TEST_LINK_FIXTURES_H

#include <QMetaEnum>
#include <QStringList>
#include <utility>

#include "connection_manager.h"

inline TransportConfig linkConfig(int type, const QString &name, int value)
{
    TransportConfig c;
    c.type = type;
    c.name = name;
    c.value = value;
    return c;
}

inline TransportConfig serialConfig(const QString &path, int baud = 115200)
{
    return linkConfig(TransportSerial, path, baud);
}

inline TransportConfig tcpConfig(quint16 port)
{
    return linkConfig(TransportTcp, QStringLiteral("127.0.0.1"), port);
}

inline TransportConfig canConfig(const QString &iface, int bitRate = 500000)
{
    return linkConfig(TransportCan, iface, bitRate);
}

// An identity with a product name, as a scan or the identity probe gives it.
inline DeviceIdentity namedIdentity(const QString &product,
                                    const QString &firmware = QStringLiteral("1.7.0"),
                                    const QString &build = QString())
{
    DeviceIdentity identity;
    identity.productName = product;
    identity.serialNumber = QStringLiteral("SN0001");
    identity.firmwareVersion = firmware;
    identity.buildTime = build;
    return identity;
}

// Every signal of a connection manager but the data ones, in the order they came.
class ManagerEvents : public QObject {
public:
    explicit ManagerEvents(ConnectionManager *m)
    {
        connect(m, &ConnectionManager::stateChanged, this, [this](ConnectionManager::State s) {
            log << "state:" + QString::fromLatin1(
                                  QMetaEnum::fromType<ConnectionManager::State>().valueToKey(s));
        });
        connect(m, &ConnectionManager::configChanged, this,
                [this](const TransportConfig &c) { log << "config:" + c.toString(); });
        connect(m, &ConnectionManager::identityUpdated, this,
                [this](const DeviceIdentity &id) { log << "identity:" + id.productName; });
        connect(m, &ConnectionManager::warningOccurred, this,
                [this](const QString &w) { log << "warning:" + w; });
        connect(m, &ConnectionManager::fatalErrorOccurred, this,
                [this](const QString &f) { log << "fatal:" + f; });
        connect(m, &ConnectionManager::replayStopRequested, this,
                [this] { log << QStringLiteral("replayStop"); });
    }
    QStringList take() { return std::exchange(log, {}); }
    QStringList log;
};

#endif
