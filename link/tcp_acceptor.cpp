/*
 * Listens through a QTcpServer and decides when a waiting client is accepted. On Unix, listen()
 * pauses the server's own accepting and puts a read notifier on the listening descriptor;
 * onReadable then emits newConnection, and the owner's slot calls nextPendingConnection, which
 * accepts with accept4 unless too few descriptors are left. When nobody takes the client, or
 * accepting is held back, the notifier is switched off and the single-shot m_retry switches it on
 * again after kAcceptRetryMs. Hold-backs are counted in m_held, and settleLog reports them and
 * re-arms m_logTimer. Elsewhere the server's own newConnection is passed on and
 * nextPendingConnection hands over its queue.
 */
#include "tcp_acceptor.h"

#include <QDebug>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "descriptor_limit.h"

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

TcpAcceptor::TcpAcceptor(const QString &tag, QObject *parent)
    : QObject(parent),
      m_tag(tag),
      m_server(new QTcpServer(this)),
      m_retry(new QTimer(this)),
      m_logTimer(new QTimer(this))
{
    // EpisodeLog is given m_clock's milliseconds, so every time it compares counts from
    // construction.
    m_clock.start();
    m_retry->setSingleShot(true);
    m_retry->setInterval(kAcceptRetryMs);
    // The retry only switches the notifier back on; a client still queued makes the socket
    // readable again, so onReadable offers it anew. After close() has deleted the notifier, the
    // timeout does nothing.
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (m_notifier) m_notifier->setEnabled(true);
    });
    m_logTimer->setSingleShot(true);
    connect(m_logTimer, &QTimer::timeout, this, &TcpAcceptor::settleLog);
    // Where it does not accept by itself (no notifier), the framework's server does.
    connect(m_server, &QTcpServer::newConnection, this, &TcpAcceptor::newConnection);
}

TcpAcceptor::~TcpAcceptor()
{
    // Before the server closes the socket it watches.
    delete m_notifier;
    m_notifier = nullptr;
}

bool TcpAcceptor::listen(const QHostAddress &address, quint16 port)
{
    // On failure nothing is set up, and serverError() and errorString() give the server's reason.
    if (!m_server->listen(address, port)) return false;
#ifdef Q_OS_UNIX
    // With the server's accepting paused it takes no client by itself, and the notifier made next
    // is the only thing that reacts; the listening socket stays open.
    m_server->pauseAccepting();
    m_notifier = new QSocketNotifier(m_server->socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TcpAcceptor::onReadable);
#endif
    return true;
}

void TcpAcceptor::close()
{
    // Clearing the pointer also sends a later nextPendingConnection to the server's queue and
    // makes a pending retry timeout do nothing.
    delete m_notifier;
    m_notifier = nullptr;
    m_retry->stop();
    m_server->close();
}

bool TcpAcceptor::isListening() const
{
    return m_server->isListening();
}

quint16 TcpAcceptor::serverPort() const
{
    // While not listening this reports 0, whatever port the server held before.
    return m_server->isListening() ? m_server->serverPort() : quint16(0);
}

QHostAddress TcpAcceptor::serverAddress() const
{
    return m_server->serverAddress();
}

QAbstractSocket::SocketError TcpAcceptor::serverError() const
{
    return m_server->serverError();
}

QString TcpAcceptor::errorString() const
{
    return m_server->errorString();
}

void TcpAcceptor::onReadable()
{
    // Reset before the signal, so only a nextPendingConnection call made while the signal is being
    // emitted counts as taking this client.
    m_taken = false;
    emit newConnection();
    // Nobody took the client: the notifier would report it again at once, for ever.
    if (!m_taken && m_notifier && m_notifier->isEnabled()) {
        m_notifier->setEnabled(false);
        m_retry->start();
    }
}

QTcpSocket *TcpAcceptor::nextPendingConnection()
{
    // Set before any early return, so a slot that tried but got null is not treated as having
    // ignored the client.
    m_taken = true;
    if (!m_notifier) return m_server->nextPendingConnection();
#ifdef Q_OS_UNIX
    // A negative count skips this check. With a reserve of 32, 20 descriptors left holds accepting
    // back and 33 lets it go on.
    const qint64 left = DescriptorLimit::left();
    const qint64 reserve = DescriptorLimit::reserve();
    if (left >= 0 && left <= reserve) {
        holdBack(QStringLiteral("%1 descriptors left, kept for the program's own work").arg(left));
        return nullptr;
    }
    const int listening = int(m_server->socketDescriptor());
    for (;;) {
        // SOCK_CLOEXEC keeps the client's descriptor from being inherited by programs started
        // later.
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            // That client gave up, or a signal came: the next one may be fine.
            if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
            if (error == EAGAIN || error == EWOULDBLOCK) return nullptr;  // none waits
            // No descriptor or memory left (EMFILE, ENFILE, ENOBUFS, ENOMEM), or something
            // unexpected: trying again at once would only spin.
            holdBack(QString::fromLocal8Bit(std::strerror(error)));
            return nullptr;
        }
        auto *client = new QTcpSocket(this);
        // On failure the socket does not hold fd, so it is closed by hand, and the loop goes on to
        // the next waiting client.
        if (client->setSocketDescriptor(fd)) return client;
        qWarning().noquote() << m_tag << "cannot take a new client:" << client->errorString();
        delete client;
        ::close(fd);
    }
#else
    return nullptr;
#endif
}

void TcpAcceptor::holdBack(const QString &reason)
{
    if (m_notifier) m_notifier->setEnabled(false);
    m_retry->start();
    // Only when m_held.occurred returns true is the warning written; otherwise the try is just
    // counted for settleLog's report.
    if (m_held.occurred(m_clock.elapsed()))
        qWarning().noquote().nospace()
            << m_tag << " cannot accept a new client: " << reason
            << "; clients wait until descriptors are free (tried again every " << kAcceptRetryMs
            << " ms)";
    // Settled at once, so a report that is due goes out and m_logTimer is armed for m_held's next
    // due time.
    settleLog();
}

void TcpAcceptor::settleLog()
{
    // Ended reports a finished episode with its length and number of tries; GoesOn reports how
    // many more tries found no descriptor during spanMs.
    const EpisodeLog::Report report = m_held.take(m_clock.elapsed());
    if (report.due == EpisodeLog::Report::Ended)
        qInfo().noquote().nospace()
            << m_tag << " accepting clients again after " << EpisodeLog::seconds(report.episodeMs)
            << " s (" << report.occurrences << " tries found no free descriptor)";
    else if (report.due == EpisodeLog::Report::GoesOn)
        qInfo().noquote().nospace()
            << m_tag << " clients still wait for descriptors at times: " << report.countedTotal()
            << " more tries found none in " << EpisodeLog::seconds(report.spanMs)
            << " s; it goes on";
    // Keeps a report coming even when no further hold-back calls settleLog.
    EpisodeLog::scheduleNext(m_logTimer, m_clock.elapsed(), {m_held.dueAtMs()});
}
