/*
 * Routes bytes between the endpoint and the device's protocol handlers. While the line settings
 * mismatch, received bytes are only counted as noise. Otherwise they go to the takeover handler if
 * one is set, or else through the correction input and into command lines. Complete text lines go
 * to the responder. Replies and periodic output both leave through send, which swaps them for
 * noise on a mismatch.
 */
#include "stream_device.h"

#include <QJsonObject>

#include "bad_input_run.h"
#include "command_responder.h"
#include "correction_input.h"
#include "device_endpoint.h"
#include "event_log.h"
#include "stream_generator.h"

StreamDevice::StreamDevice(DeviceEndpoint *endpoint, CommandResponder *responder,
                           StreamGenerator *generator, EventLog *log, QObject *parent)
    : QObject(parent),
      m_endpoint(endpoint),
      m_responder(responder),
      m_log(log),
      m_badInput(new BadInputRun(log, this))
{
    connect(endpoint, &DeviceEndpoint::received, this, &StreamDevice::onReceived);
    connect(
        endpoint, &DeviceEndpoint::hostEvent, this,
        [this](const QString &event, const QJsonObject &fields) { m_log->write(event, fields); });
    connect(responder, &CommandResponder::reply, this, &StreamDevice::onReply);
    connect(generator, &StreamGenerator::output, this, &StreamDevice::send);
}

void StreamDevice::setCorrectionInput(CorrectionInput *input)
{
    m_corrections = input;
    if (!input) return;
    // Damaged correction frames are added to a run, and an rtcm_bad event is written only when
    // add() returns true.
    input->setBadFrameHandler([this](int bytes) {
        if (m_badInput->add(BadInputRun::RtcmBad, bytes))
            m_log->write(QStringLiteral("rtcm_bad"), {{QStringLiteral("bytes"), bytes}});
    });
}

void StreamDevice::setInputTakeover(std::function<void(const QByteArray &)> handler)
{
    m_takeover = std::move(handler);
    // Dropping the partial line keeps bytes received before the switch from joining the next
    // command line.
    m_line.clear();
}

QByteArray StreamDevice::noise(int size)
{
    QByteArray out(size, Qt::Uninitialized);
    // Every byte has its top bit set, so the noise is never ASCII: no line end and no "OK".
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
    // The burst is 16 to 63 bytes (16 + 0..47).
    if (m_garbage) send(noise(16 + int(m_random() % 48)));
}

void StreamDevice::onReceived(const QByteArray &bytes)
{
    if (!m_endpoint->lineSettingsMatch()) {
        if (m_badInput->add(BadInputRun::Noise, bytes.size()))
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
    // What the correction input's take() returns, not the raw bytes, is cut into lines.
    for (char c : m_corrections ? m_corrections->take(bytes) : bytes) {
        if (c == '\r' || c == '\n') {
            lineDone();
            continue;
        }
        // After an overflow, bytes up to the next line end are only counted.
        if (m_lineOverflow) {
            ++m_skippedBytes;
            continue;
        }
        m_line.append(c);
        // At 1025 bytes the kept part is dropped. A text start is logged here once with its first
        // 40 bytes; a non-text line is counted only at its line end.
        if (m_line.size() > kMaxLineLength) {
            m_lineIsText = BadInputRun::isText(m_line);
            if (m_lineIsText)
                m_log->write(QStringLiteral("line_too_long"),
                             {{QStringLiteral("start"), QString::fromUtf8(m_line.left(40))}});
            m_skippedBytes = m_line.size();
            m_line.clear();
            m_lineOverflow = true;
        }
    }
}

void StreamDevice::lineDone()
{
    if (m_lineOverflow) {
        if (!m_lineIsText) m_badInput->add(BadInputRun::Line, m_skippedBytes);
    } else if (!m_line.isEmpty()) {
        // Empty lines, such as the second end of CR LF, are ignored.
        if (BadInputRun::isText(m_line)) {
            m_responder->handleLine(QString::fromUtf8(m_line));
        } else if (m_badInput->add(BadInputRun::Line, m_line.size())) {
            m_log->write(QStringLiteral("bad_line"),
                         {{QStringLiteral("bytes"), m_line.size()},
                          {QStringLiteral("start"), QString::fromLatin1(m_line.left(16).toHex())}});
        }
    }
    m_line.clear();
    m_lineOverflow = false;
    m_lineIsText = true;
    m_skippedBytes = 0;
}
