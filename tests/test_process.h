// Helpers for tests that run other programs as their peers.
#ifndef QUORSEL_TEST_PROCESS_H
#define QUORSEL_TEST_PROCESS_H

#include <QProcess>

// Asks a peer program to end, and kills it when it has not within 3 s.
inline void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

#endif
