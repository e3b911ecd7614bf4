#include "platform_shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <signal.h>

#include <cerrno>
#endif

namespace PlatformShell {

bool openDeviceManager()
{
#ifdef Q_OS_WIN
    return QProcess::startDetached(QStringLiteral("cmd.exe"),
                                   {QStringLiteral("/c"), QStringLiteral("devmgmt.msc")});
#else
    // The stable names of the serial adapters plugged in; without any, the device folder.
    const QString byId = QStringLiteral("/dev/serial/by-id");
    const QString folder = QDir(byId).exists() ? byId : QStringLiteral("/dev");
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
#endif
}

bool startDetachedAndWaitReady(const QString &program, const QString &workingDirectory,
                               int timeoutMs)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments({});
    process.setWorkingDirectory(workingDirectory);
    qint64 pid = 0;
    if (!process.startDetached(&pid)) return false;
#ifdef Q_OS_WIN
    HANDLE handle =
        ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (handle) {
        ::WaitForInputIdle(handle, DWORD(timeoutMs));
        ::CloseHandle(handle);
    }
#else
    // No "ready for input" here: wait until the process exists (a detached start has usually
    // run it by the time it returns).
    QElapsedTimer clock;
    clock.start();
    while (pid > 0 && clock.elapsed() < timeoutMs) {
        if (::kill(pid_t(pid), 0) == 0 || errno == EPERM) break;
        QThread::msleep(10);
    }
#endif
    return true;
}

}  // namespace PlatformShell
