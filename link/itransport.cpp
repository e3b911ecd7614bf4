/*
 * Holds the shared machinery of byte links. A one-second timer turns the tx/rx counters into
 * per-second rates, the read handler counts and emits whatever has arrived, and the write helper
 * counts the bytes the device took and turns a refused or short write into a recorded, non-fatal
 * error.
 */
#include "itransport.h"

#include <QDebug>
#include <QIODevice>
#include <QTimer>

void ITransport::startRateWindow()
{
    // The timer is a child of the transport, so it is deleted with it, and it runs whether or not
    // the link is open.
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ITransport::rollRateWindow);
    timer->start(1000);
}

void ITransport::deliverAvailable(QIODevice *device)
{
    const QByteArray chunk = device->readAll();
    if (chunk.isEmpty()) return;
    m_rxBytes += chunk.size();
    emit dataReceived(chunk);
}

QString ITransport::errorText(const QString &detail) const
{
    return detail;
}

bool ITransport::writeCounted(QIODevice *device, const QByteArray &data, const char *tag)
{
    const qint64 taken = device->write(data);
    // Only bytes actually taken are counted; a write returning -1 adds nothing.
    if (taken > 0) countTx(int(taken));
    if (taken == data.size()) {
        m_lastWriteError.clear();
        return true;
    }
    m_lastWriteError = errorText(QStringLiteral("%1 of %2 bytes written: %3")
                                     .arg(qMax<qint64>(taken, 0))
                                     .arg(data.size())
                                     .arg(device->errorString()));
    qWarning().noquote() << tag << "write failed:" << m_lastWriteError;
    // Not fatal: the link still delivers what the device sends; the writer learns of the loss.
    emit errorOccurred(m_lastWriteError, false);
    return false;
}

void ITransport::rollRateWindow()
{
    // Each tick publishes the finished second's counts as the rates and starts both counters again
    // from zero.
    m_txBytesPerSecond = m_txBytes;
    m_txBytes = 0;
    m_rxBytesPerSecond = m_rxBytes;
    m_rxBytes = 0;
}
