#include "stream_device.h"

#include <QJsonObject>

#include "command_responder.h"
#include "correction_input.h"
#include "device_endpoint.h"
#include "event_log.h"
#include "stream_generator.h"

StreamDevice::StreamDevice(DeviceEndpoint *endpoint, CommandResponder *responder,
                           StreamGenerator *generator, EventLog *log, QObject *parent)
    : QObject(parent), m_endpoint(endpoint), m_responder(responder), m_log(log)
{
    connect(endpoint, &DeviceEndpoint::received, this, &StreamDevice::onReceived);
    connect(
        endpoint, &DeviceEndpoint::hostEvent, this,
        [this](const QString &event, const QJsonObject &fields) { m_log->write(event, fields); });
    connect(responder, &CommandResponder::reply, this, &StreamDevice::onReply);
    connect(generator, &StreamGenerator::output, this, &StreamDevice::send);
}

void StreamDevice::setInputTakeover(std::function<void(const QByteArray &)> handler)
{
    m_takeover = std::move(handler);
    m_line.clear();
}

QByteArray StreamDevice::noise(int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (char &c : out) c = char(0x80 | (m_random() & 0x7F));
    return out;
}

void StreamDevice::send(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return;
    // At the wrong baud rate the host reads framing errors, never the device's text.
    m_endpoint->write(m_endpoint->lineSettingsMatch() ? bytes : noise(bytes.size()));
}

void StreamDevice::onReply(const QByteArray &bytes)
{
    send(bytes);
    if (m_garbage) send(noise(16 + int(m_random() % 48)));
}

void StreamDevice::onReceived(const QByteArray &bytes)
{
    if (!m_endpoint->lineSettingsMatch()) {
        m_log->write(QStringLiteral("noise"), {{QStringLiteral("bytes"), bytes.size()}});
        return;
    }
    if (m_takeover) {
        m_takeover(bytes);
        return;
    }
    handleCommandBytes(bytes);
}

void StreamDevice::handleCommandBytes(const QByteArray &bytes)
{
    for (char c : m_corrections ? m_corrections->take(bytes) : bytes) {
        if (c == '\r' || c == '\n') {
            if (!m_lineOverflow && !m_line.isEmpty())
                m_responder->handleLine(QString::fromUtf8(m_line));
            m_line.clear();
            m_lineOverflow = false;
            continue;
        }
        if (m_lineOverflow) continue;
        m_line.append(c);
        if (m_line.size() > kMaxLineLength) {
            m_log->write(QStringLiteral("line_too_long"),
                         {{QStringLiteral("start"), QString::fromUtf8(m_line.left(40))}});
            m_line.clear();
            m_lineOverflow = true;
        }
    }
}
