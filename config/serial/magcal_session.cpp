/*
 * Runs the magnetometer calibration command sequence over whichever link is current: a TCP channel
 * or a CAN parser's UART tunnel. start() sends disable, status query and start in order, backing
 * out with "LOG ENABLE" on any failure. poll() then queries status on each pollDue until
 * applyStatus sees an ending state and calls stop(). Every command passes through command(), which
 * counts nesting in m_commandDepth. Links replaced or an enable owed during a wait are parked and
 * handled only when the outermost command returns.
 */
#include "magcal_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>

#include "can_parser.h"
#include "magcal_status.h"
#include "settings_keys.h"

namespace {

// Sleep step between checks of the CAN receive buffer; a 300 ms timeout is therefore checked about
// 60 times.
constexpr int kCanWaitStepMs = 5;

const QString kLogDisable = QStringLiteral("LOG DISABLE\r\n");
const QString kLogEnable = QStringLiteral("LOG ENABLE\r\n");
const QString kStatusQuery = QStringLiteral("LOG MCAL STAT\r\n");
const QString kStart = QStringLiteral("CONFIG MCAL START\r\n");
const QString kOk = QStringLiteral("OK");

QString hostName()
{
    return QStringLiteral("localhost");
}

}  // namespace

// The session always starts on a TCP channel to the local host; setTransport switches to CAN
// later.
MagCalSession::MagCalSession(quint16 rawPort, QSettings *settings, QObject *parent)
    : QObject(parent),
      m_channel(new TcpDeviceChannel(hostName(), rawPort, this)),
      m_settings(settings),
      m_port(rawPort)
{
    // The timer only announces pollDue; the owner decides when to call poll().
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &MagCalSession::pollDue);
}

MagCalSession::~MagCalSession() = default;

void MagCalSession::setTransport(bool isCan, quint16 port)
{
    // Stopping first sends "LOG ENABLE" over the old link before it is replaced.
    stop();
    if (isCan) {
        m_useCan = true;
        m_canRxBuffer.clear();
        retire(m_canParser);
        m_canParser = new CanParser(port, this);
        connect(m_canParser, &CanParser::onCANopen2UARTReceived, this,
                [this](uint32_t, QByteArray &payload) { m_canRxBuffer += payload; });
    } else {
        m_useCan = false;
        retire(m_channel);
        m_channel = new TcpDeviceChannel(hostName(), port, this);
    }
    m_port = port;
}

void MagCalSession::retire(QObject *link)
{
    if (!link) return;
    // Drops every connection from the old link to this session, so a late reply cannot reach the
    // receive buffer.
    link->disconnect(this);
    // A command may be waiting on this link inside a nested event loop: deleting it now would
    // pull the object from under that call.
    if (m_commandDepth > 0)
        m_retired << link;
    else
        link->deleteLater();
}

void MagCalSession::releaseRetired()
{
    // QPointer entries read null for links already destroyed elsewhere, which are skipped.
    for (const QPointer<QObject> &link : qAsConst(m_retired))
        if (link) link->deleteLater();
    m_retired.clear();
}

CommandResult MagCalSession::sendCommand(const QString &command, const QString &expected,
                                         int timeoutMs, int attempts)
{
    CommandResult result;
    // A guarded copy: if the parser is retired during the wait, the member changes but this local
    // still sees the object until it is deleted.
    const QPointer<CanParser> parser = m_canParser;
    if (!parser) {
        result.error = QStringLiteral("CAN parser not initialized");
        return result;
    }
    int node = 1;
    if (m_settings) {
        bool ok = false;
        // A missing key falls back to kCanNodeIdDefault; a non-numeric value fails toInt and falls
        // back to 1.
        node = m_settings->value(QLatin1String(kCanNodeIdKey), kCanNodeIdDefault).toInt(&ok);
        // CANopen node ids run from 1 to 127; anything else would address another device.
        if (!ok || node < 1 || node > 127) node = 1;
    }
    const QByteArray wanted = expected.toUtf8();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Each attempt starts from an empty buffer, so a reply to an earlier attempt cannot
        // satisfy this one.
        m_canRxBuffer.clear();
        if (!parser->sendUartText(uint8_t(node), command.toUtf8())) {
            // No answer can come to what did not go out: no waiting for one.
            result.error = QStringLiteral("CAN command not sent: %1").arg(parser->lastError());
            result.attempts = attempt + 1;
            return result;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            // A substring match anywhere in the accumulated payloads: a reply "LOG
            // ENABLE\r\nOK\r\n" satisfies "OK".
            if (m_canRxBuffer.contains(wanted)) {
                result.ok = true;
                result.response = m_canRxBuffer;
                result.attempts = attempt;
                return result;
            }
            CanParser::sleepMs(kCanWaitStepMs);
        }
    }
    // All attempts ran out; the partial reply is kept so the caller can show what the device did
    // say.
    result.error = QStringLiteral("CAN command timeout");
    result.response = m_canRxBuffer;
    result.attempts = attempts;
    return result;
}

CommandResult MagCalSession::command(const QString &text)
{
    // Incremented before sending so that retire() and stop(), when called from slots during the
    // wait, see a command in flight.
    ++m_commandDepth;
    CommandResult result;
    if (m_useCan) {
        result = sendCommand(text, kOk, kCommandTimeoutMs, 1);
    } else if (const QPointer<TcpDeviceChannel> channel = m_channel) {
        result = channel->sendAndWait(text, kOk, kCommandTimeoutMs, 1);
    } else {
        result.error = QStringLiteral("Socket is not initialized");
    }
    --m_commandDepth;
    // Only the outermost command releases parked links and pays the owed enable.
    if (m_commandDepth == 0) {
        releaseRetired();
        if (m_enablePending) {
            // Cleared before the recursive call, which itself reaches depth zero again and would
            // otherwise send the enable a second time.
            m_enablePending = false;
            command(kLogEnable);
        }
    }
    return result;
}

void MagCalSession::start()
{
    // Refuses while a command waits, so a start cannot interleave its commands with another
    // command's reply.
    if (!canStart() || m_commandDepth > 0) return;
    m_starting = true;
    emit stateChanged();
    // Every exit path runs this, clearing m_starting so canStart() is true again.
    auto finish = [this] {
        m_starting = false;
        emit stateChanged();
    };
    if (!command(kLogDisable).ok) {
        emit statusShown(QCoreApplication::translate(
                             "dialog_magcal", "Failed to disable log - Check device connection"),
                         QString::fromLatin1(kMagCalStyleError));
        finish();
        return;
    }
    // Only the acknowledgement counts: the device answers, so it knows the command.
    if (!command(kStatusQuery).ok) {
        emit statusShown(
            QCoreApplication::translate(
                "dialog_magcal", "Device status query failed - Device may not be responding"),
            QString::fromLatin1(kMagCalStyleError));
        // The output was disabled by the first step, so it is turned back on before giving up.
        command(kLogEnable);
        finish();
        return;
    }
    const CommandResult started = command(kStart);
    if (!started.ok) {
        // Refused or unanswered: without this the device would stay silent with nothing
        // telling why. Its own reply says why it refused.
        command(kLogEnable);
        emit statusShown(magCalFailureText(QCoreApplication::translate(
                                               "dialog_magcal", "Failed to start calibration"),
                                           started.response),
                         QString::fromLatin1(kMagCalStyleError));
        finish();
        return;
    }
    // Only after the device acknowledged the start does polling begin, at progress 0.
    m_running = true;
    emit progressChanged(0);
    m_pollTimer.start();
    finish();
}

void MagCalSession::poll()
{
    if (!m_running || m_commandDepth > 0) return;
    const CommandResult result = command(kStatusQuery);
    // stop() may have run from a slot while the query waited; its result is dropped then.
    if (!m_running) return;  // stopped while the query waited
    if (!result.ok) {
        // The device's own wording; polling goes on.
        emit statusShown(QStringLiteral("Device connection lost"),
                         QString::fromLatin1(kMagCalStyleError));
        return;
    }
    applyStatus(result.response);
}

void MagCalSession::applyStatus(const QByteArray &reply)
{
    const MagCalStatus status = parseMagCalStatus(reply);
    // An empty reply resets the bar without touching status or quality.
    if (!status.hasLines) {
        emit progressChanged(0);
        return;
    }
    emit progressChanged(status.progress);
    if (status.quality >= 0)
        emit qualityShown(magCalQualityText(status.quality), magCalQualityStyle(status.quality));
    MagCalStateView view;
    if (!magCalStateView(status.stat, &view)) return;  // unknown state: keep polling
    emit statusShown(view.status, view.style);
    emit descriptionShown(view.description, view.style);
    // An ending state stops polling and re-enables the output through stop().
    if (view.ends) stop();
}

void MagCalSession::stop()
{
    if (!m_running) return;
    m_running = false;
    m_pollTimer.stop();
    emit progressChanged(0);
    emit stateChanged();
    // Inside a waiting command a new send would nest into that wait, so the enable is deferred to
    // command()'s unwind.
    if (m_commandDepth > 0)
        m_enablePending = true;  // the link is busy: right after the waiting command
    else
        command(kLogEnable);
}
