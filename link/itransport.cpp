#include "itransport.h"

#include <QIODevice>
#include <QTimer>

void ITransport::startRateWindow()
{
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

void ITransport::rollRateWindow()
{
    m_txBytesPerSecond = m_txBytes;
    m_txBytes = 0;
    m_rxBytesPerSecond = m_rxBytes;
    m_rxBytes = 0;
}
