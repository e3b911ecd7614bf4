// The CAN node tests' fixtures: waiting for a simulated CAN node to answer through the program's
// CAN bridge, as the field-bus tests do after starting quorsel-devsim (Qt's virtual bus may delay
// or lose what is sent right after a device joins it), the bench of the CANopen and J1939
// configuration tests, and showing one of their dialogs until the read its show starts is over.
// Header-only: it names the field-bus client and the connection manager, so a test that includes it
// links quorsel_fieldbus itself (the support library stays below it).
#ifndef QUORSEL_TEST_CAN_FIXTURES_H
#define QUORSEL_TEST_CAN_FIXTURES_H

#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <cstdint>
#include <memory>

#include "can_parser.h"
#include "connection_manager.h"
#include "device_request_queue.h"
#include "devsim_process.h"
#include "env_scope.h"
#include "link_fixtures.h"
#include "temp_settings.h"

constexpr int kNodeWaitMs = 5000;

// True once the node answers an SDO read of its firmware version register (at most 5 s).
inline bool waitForCanopenNode(quint16 bridgePort, uint8_t node)
{
    CanParser probe(bridgePort);
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    while (clock.elapsed() < kNodeWaitMs)
        if (probe.sdoUpload(node, 0x2078, 0, out, 100)) return true;
    return false;
}

// True once the node answers a J1939 read of its bit-rate register (at most 5 s). A J1939 answer
// is known only by its CAN id, and every client of the bridge gets it: an answer to the tools'
// address 0x55 that comes late (to a try that timed out, or to one still on its way when another
// was answered) would complete whatever request another client makes next. So the probe asks
// from an address of its own, which no client waits on and no node has (node ids end at 127):
// its answers, however late, complete nothing.
inline bool waitForJ1939Node(quint16 bridgePort, uint8_t node, uint8_t priority = 3)
{
    constexpr uint8_t kProbeAddress = 0xF9;
    constexpr uint8_t kProprietaryA = 0xEF;
    // A read (operation 3) of register 154, the bit rate.
    const QByteArray read = QByteArray::fromHex("9a00030000000000");
    CanParser probe(bridgePort);
    QElapsedTimer clock;
    clock.start();
    uint32_t replyId = 0;
    QByteArray reply;
    while (clock.elapsed() < kNodeWaitMs)
        if (probe.transact(CanParser::makeJ1939Id(priority, kProprietaryA, node, kProbeAddress),
                           read,
                           CanParser::makeJ1939Id(priority, kProprietaryA, kProbeAddress, node),
                           replyId, reply, 100))
            return true;
    return false;
}

// Shows a CAN configuration dialog and waits until the read that its show starts one event-loop
// turn later has ended: the dialog's device exchanges have run and their queue is idle again. A
// read without a device takes its accesses' retries (the CANopen one over 12 s): false only when
// that has not happened within `timeoutMs`.
inline bool showAndAwaitRead(QDialog *dialog, int timeoutMs = 60000)
{
    auto *exchanges = dialog->findChild<DeviceRequestQueue *>();
    if (!exchanges) return false;
    QSignalSpy busy(exchanges, &DeviceRequestQueue::busyChanged);
    dialog->show();
    const QDeadlineTimer deadline(timeoutMs);
    while (busy.isEmpty() || busy.last().at(0).toBool()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(10);
    }
    return true;
}

// The bench of the CAN node tests: the program's own CAN link on Qt's virtual bus (can0 at
// 500 kbit/s, for node 8) with its CAN bridge, private settings published as the program does,
// and quorsel-devsim as the node, started anew per test. The link opens the bus first, so the
// bus lives on while simulators come and go. One bus per machine: a test that uses it needs the
// ctest RESOURCE_LOCK virtualcan.
class VirtualCanBench {
public:
    static constexpr uint8_t kNode = 8;
    enum class Protocol { CanOpen, J1939 };

    VirtualCanBench() : m_plugin("QUORSEL_CAN_PLUGIN", "virtualcan")
    {
        qRegisterMetaType<ConnectionManager::State>();
        m_settings.publish();
        TransportConfig can = canConfig(QStringLiteral("can0"));
        can.nodeId = kNode;
        m_link = std::make_unique<ConnectionManager>();
        m_link->connectDevice(can);
    }

    bool isUp() const { return m_link->state() == ConnectionManager::Connected; }
    ConnectionManager *link() const { return m_link.get(); }
    quint16 bridgePort() const { return m_link->canProxyPort(); }
    QSettings *settings() const { return m_settings.settings.get(); }

    // Starts node 8 with these options, in place of the one before; true once it answers
    // through the bridge in `protocol`.
    bool startNode(Protocol protocol, const QStringList &options = {})
    {
        m_node.reset();
        m_node = std::make_unique<DevsimProcess>(
            QStringList{"--can", "can0", "--can-node", QString::number(kNode)} + options);
        if (!m_node->start()) {
            qWarning() << m_node->error();
            return false;
        }
        return protocol == Protocol::CanOpen ? waitForCanopenNode(bridgePort(), kNode)
                                             : waitForJ1939Node(bridgePort(), kNode);
    }
    void stopNode() { m_node.reset(); }
    const DevsimProcess &node() const { return *m_node; }
    QList<QJsonObject> nodeEvents(const QString &name) const
    {
        return m_node ? m_node->events(name) : QList<QJsonObject>();
    }

private:
    EnvScope m_plugin;
    TempSettings m_settings;
    std::unique_ptr<ConnectionManager> m_link;
    std::unique_ptr<DevsimProcess> m_node;
};

#endif
