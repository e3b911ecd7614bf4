#include "test_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

void PeerProcess::setupChildProcess()
{
    // In the child, before the program starts. Should the test have gone already, the signal
    // would never come: end at once instead.
    const pid_t test = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != test) _exit(1);
}
