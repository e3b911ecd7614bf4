#include "serial_config_session.h"

#include <QCoreApplication>

namespace {

const char *const kContext = "dialog_config";
const char *const kOk = "OK";
constexpr int kCommandTimeoutMs = 300;

QString translated(const char *text)
{
    return QCoreApplication::translate(kContext, text);
}

}  // namespace

bool SerialConfigSession::pauseOutput() const
{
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

SerialConfigSession::SaveResult SerialConfigSession::save(const TabApply &applyTab) const
{
    SaveResult result;
    if (!pauseOutput()) {
        result.failures << translated(
            QT_TRANSLATE_NOOP("dialog_config", "Failed to disable log output"));
        return result;
    }
    result.paused = true;
    result.ok = applyTab ? applyTab(&result.failures, &result.newBaudRate) : true;
    const CommandResult save = m_service->sendCommand(
        QStringLiteral("SAVECONFIG\r\n"), QString::fromLatin1(kOk), kCommandTimeoutMs, 1);
    result.saved = save.ok;
    if (!result.saved) {
        result.saveReply = QString::fromUtf8(save.response).simplified();
        if (result.saveReply.size() > kMaxReplyChars)
            result.saveReply = result.saveReply.left(kMaxReplyChars) + QStringLiteral("...");
        // The reboot brings the saved rate back, not the acknowledged one.
        result.newBaudRate = 0;
    }
    // REBOOT before anyone hears of a new baud rate: the link that carries it is dropped as
    // soon as the window learns of the rate.
    sendUnanswered(QStringLiteral("REBOOT\r\n"));
    return result;
}

bool SerialConfigSession::needsBaudConfirmation(int rate) const
{
    return m_product.isRs232 && rate > kRs232SafeBaud;
}

bool SerialConfigSession::applyBaudRate(int rate, const std::function<bool(int)> &confirm,
                                        QStringList *failures, int *newBaudRate) const
{
    if (needsBaudConfirmation(rate) && !(confirm && confirm(rate))) {
        if (failures)
            *failures << translated(
                QT_TRANSLATE_NOOP("dialog_config", "User cancelled baud rate configuration"));
        return false;
    }
    const bool ok = m_service
                        ->sendCommand(QStringLiteral("SERIALCONFIG %1\r\n").arg(rate),
                                      QString::fromLatin1(kOk), kCommandTimeoutMs, 1)
                        .ok;
    if (!ok) {
        if (failures)
            *failures << translated(QT_TRANSLATE_NOOP("dialog_config", "Serial config failed"));
        return false;
    }
    if (newBaudRate) *newBaudRate = rate;
    return true;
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
    m_service->sendCommand(command, QString(), kCommandTimeoutMs, 1);
}
