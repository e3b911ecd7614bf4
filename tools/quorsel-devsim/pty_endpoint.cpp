/*
 * Turns a pseudo-terminal into the device's serial line: start opens the master, keeps the slave
 * open in raw mode, makes the master non-blocking and links the slave's name at the configured
 * path. A socket notifier on the master drives readMaster, which passes the host's bytes on as
 * received(), while write sends the device's output the other way. The rate the host sets on the
 * slave is read back through terminalBaudRate and compared with the required rate in
 * lineSettingsMatch.
 */
#include "pty_endpoint.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

namespace {

// Reads errno when called, so it has to run before any other call that could change errno.
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

PtyEndpoint::PtyEndpoint(const QString &linkPath, int requiredBaud, QObject *parent)
    : DeviceEndpoint(parent), m_linkPath(linkPath), m_requiredBaud(requiredBaud)
{
}

PtyEndpoint::~PtyEndpoint()
{
    // Only our own link goes: something else at that path is left alone.
    const QByteArray link = QFile::encodeName(m_linkPath);
    // m_slavePath is still empty when start failed before linking and is cleared when linking
    // failed, so in those cases the link path is not touched.
    if (!m_slavePath.isEmpty() && QFile::symLinkTarget(m_linkPath) == m_slavePath)
        ::unlink(link.constData());
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
}

bool PtyEndpoint::start(QString *error)
{
    // All three calls must succeed, in this order, before the slave side can be opened by name.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        *error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(errnoText());
        return false;
    }
    const char *name = ::ptsname(m_master);
    if (!name) {
        *error = QStringLiteral("no name for the pseudo-terminal: %1").arg(errnoText());
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slave < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(m_slavePath, errnoText());
        return false;
    }
    // Raw until a host sets its own mode: no echo of the device's output back into its input.
    termios t{};
    // Until a host changes them, these settings make currentBaud read 115200; if tcgetattr fails
    // the kernel's defaults stay.
    if (::tcgetattr(m_slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, B115200);
        ::tcsetattr(m_slave, TCSANOW, &t);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    // Replace a stale link of an earlier run, but never a file that is not a link.
    const QByteArray link = QFile::encodeName(m_linkPath);
    struct stat st {};
    // lstat examines the link itself, so a dangling link from a run whose terminal is gone is
    // still found and replaced.
    if (::lstat(link.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            *error = QStringLiteral("%1 exists and is not a symbolic link").arg(m_linkPath);
            return false;
        }
        ::unlink(link.constData());
    }
    if (::symlink(name, link.constData()) != 0) {
        *error =
            QStringLiteral("cannot link %1 to %2: %3").arg(m_linkPath, m_slavePath, errnoText());
        // Cleared so that the destructor leaves whatever is at the link path alone.
        m_slavePath.clear();
        return false;
    }
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyEndpoint::readMaster);
    return true;
}

QJsonObject PtyEndpoint::describe() const
{
    return {{QStringLiteral("pty"), m_linkPath}, {QStringLiteral("device"), m_slavePath}};
}

int PtyEndpoint::currentBaud() const
{
    return m_slave >= 0 ? terminalBaudRate(m_slave) : 0;
}

bool PtyEndpoint::lineSettingsMatch()
{
    const int baud = currentBaud();
    // A hostEvent goes out only on a change: with 115200 required and a host switching to 9600,
    // the first check reports baud 9600 with match false and later checks stay quiet until the
    // rate changes again.
    if (baud != m_lastBaud) {
        m_lastBaud = baud;
        emit hostEvent(QStringLiteral("baud"),
                       {{QStringLiteral("baud"), baud},
                        {QStringLiteral("match"), m_requiredBaud == 0 || baud == m_requiredBaud}});
    }
    return m_requiredBaud == 0 || baud == m_requiredBaud;
}

void PtyEndpoint::setRequiredBaud(int baud)
{
    m_requiredBaud = baud;
    m_lastBaud = -1;  // the next check logs whether the host matches the new rate
}

void PtyEndpoint::readMaster()
{
    char buf[4096];
    for (;;) {
        // With the master non-blocking, one notifier activation empties everything buffered; a
        // read of 0 or any error but EINTR ends the loop.
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            emit received(QByteArray(buf, int(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;  // EAGAIN: drained
    }
}

void PtyEndpoint::write(const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // the host is not reading: the terminal's buffer is full
    }
    // Only the first short write of a run reports output_dropped, with that write's shortfall;
    // later shortfalls just add up, and the next complete write reports the total and resets it.
    // E.g. losing 10 and then 30 bytes gives one drop event of 10 and a resume event of 40.
    if (done < bytes.size()) {
        if (m_dropped == 0)
            emit hostEvent(QStringLiteral("output_dropped"),
                           {{QStringLiteral("bytes"), double(bytes.size() - done)}});
        m_dropped += bytes.size() - done;
    } else if (m_dropped > 0) {
        emit hostEvent(QStringLiteral("output_resumed"),
                       {{QStringLiteral("dropped_bytes"), double(m_dropped)}});
        m_dropped = 0;
    }
}
