// What the connection dialog asks of the desktop: the operating system's view of its serial
// devices, and starting another program beside this one. On Windows these are the Device
// Manager and a start that waits until the program is ready for input; elsewhere they are the
// closest equivalents (the serial device folder in the file manager, a start that waits until
// the process runs).
#ifndef QUORSEL_PLATFORM_SHELL_H
#define QUORSEL_PLATFORM_SHELL_H

class QString;

namespace PlatformShell {

// Opens the device manager (Windows: "cmd.exe /c devmgmt.msc"; elsewhere the folder
// "/dev/serial/by-id", or "/dev" without it, with the desktop's opener). False when nothing
// could be started.
bool openDeviceManager();

// Starts `program` detached, without arguments, in `workingDirectory`, then waits at most
// `timeoutMs` until it is ready (Windows: ready for input; elsewhere: its process is running).
// False when it did not start.
bool startDetachedAndWaitReady(const QString &program, const QString &workingDirectory,
                               int timeoutMs);

}  // namespace PlatformShell

#endif
