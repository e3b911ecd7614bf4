// Helpers for tests that run other programs as their peers.
#ifndef QUORSEL_TEST_PROCESS_H
#define QUORSEL_TEST_PROCESS_H

class QProcess;

// Asks a peer program to end, and kills it when it has not within 3 s.
void stopProcess(QProcess &process);

#endif
