// Waiting for a simulated CAN node to answer through the program's CAN bridge, as the field-bus
// tests do after starting quorsel-devsim (Qt's virtual bus may delay or lose what is sent right
// after a device joins it). Header-only: it names the field-bus client, so a test that includes
// it links quorsel_fieldbus itself (the support library stays below it).
#ifndef QUORSEL_TEST_CAN_FIXTURES_H
#define QUORSEL_TEST_CAN_FIXTURES_H

#include <QElapsedTimer>
#include <QTest>
#include <cstdint>

#include "can_parser.h"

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
// is known only by its CAN id, and every client of the bridge gets it: the answer to this probe
// (or to a try that timed out) waiting unread in another client's socket would complete that
// client's next request. The event loop runs a while after, so the other clients take it in as
// a plain frame first.
inline bool waitForJ1939Node(quint16 bridgePort, uint8_t node, uint8_t priority = 3)
{
    CanParser probe(bridgePort);
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    while (clock.elapsed() < kNodeWaitMs) {
        if (probe.j9ReadReg(node, priority, 154, out, 100)) {
            QTest::qWait(200);
            return true;
        }
    }
    return false;
}

#endif
