// Helpers for tests that run other programs as their peers.
#ifndef QUORSEL_TEST_PROCESS_H
#define QUORSEL_TEST_PROCESS_H

#include <QProcess>

// Asks a peer program to end, and kills it when it has not within 3 s.
void stopProcess(QProcess &process);

// A peer program (a simulated device, socat, a caster, a server) that ends with its test: the
// system kills it when the test process goes without stopping it, as on a crash or a time-out's
// kill, so no peer keeps streaming, holding a port or the virtual CAN bus after its test.
class PeerProcess : public QProcess {
protected:
    void setupChildProcess() override;
};

#endif
