/*
 * Wraps each configuration exchange of the dialog in one call on the shared DeviceCommandService.
 * It adds the settle wait after pausing output, the KR58 motion-model check and the fixed texts of
 * the button commands. The product given to setProduct decides what readInsConfig demands and
 * whether a baud rate needs confirmation.
 */
#include "serial_config_session.h"

#include <QCoreApplication>

namespace {

const char *const kContext = "dialog_config";
constexpr int kCommandTimeoutMs = 300;

QString translated(const char *text)
{
    return QCoreApplication::translate(kContext, text);
}

}  // namespace

bool SerialConfigSession::pauseOutput() const
{
    // When "LOG DISABLE" is not acknowledged, no settle wait runs and the caller gets false.
    if (!m_service->disableLogOutput()) return false;
    // Bytes that arrive while no command waits are dropped by the channel.
    TcpDeviceChannel::sleepMs(kSettleMs);
    return true;
}

bool SerialConfigSession::resumeOutput() const
{
    return m_service->enableLogOutput();
}

bool SerialConfigSession::readVersion(DeviceIdentity *identity, QString *error) const
{
    return m_service->queryIdentity(identity, error, nullptr, false);
}

bool SerialConfigSession::readComConfig(ComConfig *config, QString *error) const
{
    return m_service->readComConfig(config, error);
}

bool SerialConfigSession::readUserConfig(QString *reply, QString *error) const
{
    return m_service->readUserConfig(reply, error);
}

bool SerialConfigSession::readInsConfig(InsConfig *config, QString *error) const
{
    if (!m_service->readInsConfig(config, error)) return false;
    // A KR58 product reads its profile from the motion model alone.
    if (m_product.isKr58 && !config->hasMotionModel) {
        if (error)
            *error =
                translated(QT_TRANSLATE_NOOP("dialog_config", "Missing MOTION_MODEL in INSCONFIG"));
        return false;
    }
    return true;
}

QString SerialConfigSession::saveReplyText(const QByteArray &reply)
{
    QString text = QString::fromUtf8(reply).simplified();
    if (text.size() > kMaxReplyChars) text = text.left(kMaxReplyChars) + QStringLiteral("...");
    return text;
}

bool SerialConfigSession::needsBaudConfirmation(int rate) const
{
    // On RS-232, 460800 needs confirmation while 256000 does not, because the test is strictly
    // above.
    return m_product.isRs232 && rate > kRs232SafeBaud;
}

QString SerialConfigSession::freeCommandText(const QString &typed)
{
    QString text = typed;
    text.remove(QLatin1String("\\r"));
    text.remove(QLatin1String("\\n"));
    return text + QLatin1String("\r\n");
}

void SerialConfigSession::sendFreeCommand(const QString &typed) const
{
    // The pause result is ignored: the command goes out even when the output could not be stopped.
    pauseOutput();
    sendUnanswered(freeCommandText(typed));
}

void SerialConfigSession::reboot() const
{
    sendUnanswered(QStringLiteral("REBOOT\r\n"));
}

void SerialConfigSession::factoryReset() const
{
    sendUnanswered(QStringLiteral("FRESET\r\n"));
}

void SerialConfigSession::enableOutput() const
{
    sendUnanswered(QStringLiteral("LOG ENABLE\r\n"));
}

void SerialConfigSession::sendUnanswered(const QString &command) const
{
    // Sends with an empty expected reply and a single attempt. The call's result is not looked at,
    // so these commands report nothing back.
    m_service->sendCommand(command, QString(), kCommandTimeoutMs, 1);
}
