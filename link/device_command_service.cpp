/*
 * Turns the device's ASCII commands into blocking calls. Each operation builds one line ending in
 * CR LF and passes it to the channel's sendAndWait, together with a reply to wait for, a time-out
 * per attempt and an attempt count. Success is read from the result's ok flag. Read commands go
 * through readText, which keeps the reply up to its first NUL byte and hands it to a static parser
 * that fills an InsConfig or ComConfig. queryIdentity is the one operation that needs its steps in
 * order: silence the stream, wait for it to drain, ask for the version, then turn the stream back
 * on.
 */
#include "device_command_service.h"

#include <QObject>
#include <QRegularExpression>

namespace {

// Command texts, expected replies, time-outs per attempt (ms) and attempts.
const char *const kOk = "OK";
// With three attempts of 500 ms each, a device that never acknowledges holds the caller for up to
// 1500 ms before disableLogOutput returns false.
constexpr int kDisableTimeoutMs = 500;
constexpr int kDisableAttempts = 3;
constexpr int kEnableTimeoutMs = 300;
constexpr int kVersionTimeoutMs = 600;
constexpr int kConfigTimeoutMs = 300;
// The device needs this long after "LOG DISABLE" before its stream has drained from the link
// and the version reply comes alone.
constexpr int kPauseSettleMs = 500;

// Pairs a KR58 motion model code with the word the device uses for it. parseMotionModel searches
// kMotionModels from word to code and motionModelName from code to word, so an entry added there
// works both ways.
struct MotionModelEntry {
    int code;
    const char *name;
};
const MotionModelEntry kMotionModels[] = {
    {DeviceCommandService::MotionCar, "CAR"},
    {DeviceCommandService::MotionPlane, "PLANE"},
    {DeviceCommandService::MotionShip, "SHIP"},
    {DeviceCommandService::MotionBase, "BASE"},
};

// The one error text for every unacknowledged read and for an empty version reply; the channel's
// own error text in the result is not passed on.
QString commandTimeout()
{
    return QObject::tr("Command timeout");
}

// Lets callers pass null for any text they do not want; a non-null target is overwritten, never
// appended to.
void setText(QString *target, const QString &text)
{
    if (target) *target = text;
}

}  // namespace

// Bytes after a NUL never reach the parsers, so "OK\0xx" gives "OK"; a reply without NUL is
// decoded whole.
QString DeviceCommandService::replyText(const QByteArray &response)
{
    const int nul = response.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? response : response.left(nul));
}

// Every command here goes through this except LOG DISABLE and LOG ENABLE, which check m_channel
// themselves and return only the ok flag.
CommandResult DeviceCommandService::sendCommand(const QString &command,
                                                const QString &expectedReply, int timeoutMs,
                                                int attempts) const
{
    if (!m_channel) {
        CommandResult result;
        result.error = QStringLiteral("channel not available");
        return result;
    }
    return m_channel->sendAndWait(command, expectedReply, timeoutMs, attempts);
}

bool DeviceCommandService::disableLogOutput() const
{
    if (!m_channel) return false;
    return m_channel
        ->sendAndWait(QStringLiteral("LOG DISABLE\r\n"), QString::fromLatin1(kOk),
                      kDisableTimeoutMs, kDisableAttempts)
        .ok;
}

// One attempt of 300 ms. queryIdentity also sends this after a failed disable, where it ignores
// the result.
bool DeviceCommandService::enableLogOutput() const
{
    if (!m_channel) return false;
    return m_channel
        ->sendAndWait(QStringLiteral("LOG ENABLE\r\n"), QString::fromLatin1(kOk), kEnableTimeoutMs,
                      1)
        .ok;
}

bool DeviceCommandService::queryIdentity(DeviceIdentity *identity, QString *error, QString *warning,
                                         bool pauseOutput) const
{
    // A null identity returns false before anything is sent, and error and warning stay as they
    // were.
    if (!identity) return false;
    *identity = DeviceIdentity();
    // warning is cleared up front so an earlier text cannot survive. error is left alone, so on
    // success the caller's previous text stays.
    if (warning) warning->clear();

    if (pauseOutput) {
        if (!disableLogOutput()) {
            setText(error, QObject::tr("Failed to disable log output"));
            // A device may obey "LOG DISABLE" without ever answering OK (or its OK got lost):
            // giving up there left it silent for the whole session. Its answer to this is of
            // no further use, the query has failed already.
            if (m_channel) enableLogOutput();
            return false;
        }
    }
    // From here on the device is silent because of this call: every path below ends by
    // enabling its output again, so a device is never left mute.
    bool ok = false;
    // Paused queries always cost the caller these 500 ms on top of the command's own wait.
    if (pauseOutput) TcpDeviceChannel::sleepMs(kPauseSettleMs);
    // No reply text is named to wait for, so the check below rests on ok and on the response not
    // being empty.
    const CommandResult r =
        sendCommand(QStringLiteral("LOG VERSION\r\n"), QString(), kVersionTimeoutMs, 1);
    if (!r.ok || r.response.isEmpty()) {
        setText(error, commandTimeout());
    } else {
        *identity = parseDeviceIdentity(replyText(r.response));
        // The identity was reset at the start, so a reply holding none of the five keys leaves it
        // empty and fails with "Device identity not found".
        if (identity->isEmpty())
            setText(error, QObject::tr("Device identity not found"));
        else
            ok = true;
    }
    // Runs only when output was paused, which by here means the disable was acknowledged. Its
    // failure goes only to warning and never changes ok.
    if (pauseOutput && !enableLogOutput())
        setText(warning, QObject::tr("Failed to re-enable log output"));
    return ok;
}

bool DeviceCommandService::readText(const QString &command, QString *text, QString *error) const
{
    const CommandResult r = sendCommand(command, QString::fromLatin1(kOk), kConfigTimeoutMs, 1);
    if (!r.ok) {
        setText(error, commandTimeout());
        return false;
    }
    *text = replyText(r.response);
    return true;
}

bool DeviceCommandService::readUserConfig(QString *reply, QString *error) const
{
    QString text;
    // reply may be null: the command is still sent, and the result then only tells whether the
    // device acknowledged.
    if (!readText(QStringLiteral("LOG USRCONFIG\r\n"), &text, error)) return false;
    setText(reply, text);
    return true;
}

bool DeviceCommandService::readInsConfig(InsConfig *config, QString *error) const
{
    QString text;
    if (!readText(QStringLiteral("LOG INSCONFIG\r\n"), &text, error)) return false;
    // With a null config the read still happens, and the result only reports the acknowledgement.
    if (config) parseInsConfig(text, config);
    return true;
}

bool DeviceCommandService::readComConfig(ComConfig *config, QString *error) const
{
    QString text;
    if (!readText(QStringLiteral("LOG COMCONFIG\r\n"), &text, error)) return false;
    if (config) parseComConfig(text, config);
    return true;
}

// Non-KR58 devices take the mode number as it is. KR58 devices take a model word, so only the
// codes in kMotionModels are accepted, and any other is refused before sending. For example, mode
// 10 on a KR58 sends "CONFIG MODEL PLANE".
bool DeviceCommandService::setProfile(int mode, bool isKr58, QString *error) const
{
    if (!isKr58) {
        const CommandResult r = sendCommand(QStringLiteral("CONFIG ATT MODE %1\r\n").arg(mode),
                                            QString::fromLatin1(kOk), kConfigTimeoutMs, 1);
        // On success error is set to an empty string, clearing any text the caller passed in.
        setText(error, r.ok ? QString() : QObject::tr("Failed to set profile mode %1").arg(mode));
        return r.ok;
    }
    QString model;
    if (!motionModelName(mode, &model)) {
        setText(error, QObject::tr("Profile mode %1 is not supported by KR58").arg(mode));
        return false;
    }
    const CommandResult r = sendCommand(QStringLiteral("CONFIG MODEL %1\r\n").arg(model),
                                        QString::fromLatin1(kOk), kConfigTimeoutMs, 1);
    setText(error, r.ok ? QString() : QObject::tr("Failed to set KR58 motion model %1").arg(model));
    return r.ok;
}

bool DeviceCommandService::setBaseline(const float antennaA[3], const float antennaB[3],
                                       QStringList *errors) const
{
    // Each coordinate is formatted fixed with three decimals and no field width: {0.5, -1.25, 0}
    // gives "SETBASELINE ANTA 0.500,-1.250,0.000". Both antennas are always sent, so errors can
    // gain two entries.
    auto send = [this, errors](const char *antenna, const float v[3], const QString &failure) {
        const QString command = QStringLiteral("SETBASELINE %1 %2,%3,%4\r\n")
                                    .arg(QLatin1String(antenna))
                                    .arg(double(v[0]), 0, 'f', 3)
                                    .arg(double(v[1]), 0, 'f', 3)
                                    .arg(double(v[2]), 0, 'f', 3);
        const bool ok = sendCommand(command, QString::fromLatin1(kOk), kConfigTimeoutMs, 1).ok;
        if (!ok && errors) errors->append(failure);
        return ok;
    };
    const bool a = send("ANTA", antennaA, QObject::tr("Baseline ANTA config failed"));
    const bool b = send("ANTB", antennaB, QObject::tr("Baseline ANTB config failed"));
    return a && b;
}

bool DeviceCommandService::parseVector3(const QString &text, const QString &key, float out[3])
{
    // An optional sign, optional digits and point, then at least one digit. "-0.5" and ".5" match,
    // but an exponent such as "1e-3", or a space after a comma, makes the whole key fail to match.
    static const QString kNumber = QStringLiteral("([-+]?[0-9]*\\.?[0-9]+)");
    const QRegularExpression re(QRegularExpression::escape(key) + QLatin1Char('=') + kNumber +
                                QLatin1Char(',') + kNumber + QLatin1Char(',') + kNumber);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return false;
    // Conversion starts only after the whole pattern has matched, so on failure out keeps the
    // caller's values.
    for (int i = 0; i < 3; ++i) out[i] = m.captured(i + 1).toFloat();
    return true;
}

bool DeviceCommandService::parseMotionModel(const QString &text, int *mode)
{
    // Case and whitespace around "=" are tolerated and the word is uppercased before comparing:
    // "motion_model = ship" gives MotionShip (11).
    static const QRegularExpression kModel(QStringLiteral("\\bMOTION_MODEL\\s*=\\s*([A-Za-z]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = kModel.match(text);
    if (!m.hasMatch()) return false;
    const QString word = m.captured(1).trimmed().toUpper();
    for (const MotionModelEntry &e : kMotionModels) {
        if (word == QLatin1String(e.name)) {
            if (mode) *mode = e.code;
            return true;
        }
    }
    return false;
}

bool DeviceCommandService::motionModelName(int mode, QString *name)
{
    for (const MotionModelEntry &e : kMotionModels) {
        if (e.code == mode) {
            if (name) *name = QString::fromLatin1(e.name);
            return true;
        }
    }
    // An unknown code clears name, so callers never keep an earlier model word.
    if (name) name->clear();
    return false;
}

void DeviceCommandService::parseInsConfig(const QString &text, InsConfig *config)
{
    // Starting from zeros and always copying means a missing ANTA or ANTB key sets that antenna to
    // 0,0,0 rather than keeping the config's earlier values.
    float a[3] = {0, 0, 0};
    float b[3] = {0, 0, 0};
    parseVector3(text, QStringLiteral("ANTA"), a);
    parseVector3(text, QStringLiteral("ANTB"), b);
    for (int i = 0; i < 3; ++i) {
        config->antennaA[i] = a[i];
        config->antennaB[i] = b[i];
    }
    // hasMotionModel becomes false when no known model is named; motionModel then keeps its
    // previous value.
    config->hasMotionModel = parseMotionModel(text, &config->motionModel);
}

void DeviceCommandService::parseComConfig(const QString &text, ComConfig *config)
{
    // Exactly one space must follow the comma. "MSG=KR91, ONTIME=100" stores KR91 -> "100", and
    // "MSG=KR90, ONMARK" stores "ONMARK".
    static const QRegularExpression kMessage(QStringLiteral("MSG=(\\w+), (ONTIME=(\\d+)|ONMARK)"));
    static const QRegularExpression kKr83Map(QStringLiteral("MSG=KR83,\\s*MAP=0x([0-9A-Fa-f]+)"));
    // Cleared first so each read replaces the map. A message named twice keeps the last setting
    // seen.
    config->messages.clear();
    QRegularExpressionMatchIterator it = kMessage.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const bool onTime = m.captured(2).startsWith(QLatin1String("ONTIME="));
        config->messages.insert(m.captured(1), onTime ? m.captured(3) : QStringLiteral("ONMARK"));
    }
    const QRegularExpressionMatch map = kKr83Map.match(text);
    // The flag records only that the map was present. If the hex digits do not convert to uint,
    // kr83Bitmap keeps its previous value.
    config->hasKr83Bitmap = map.hasMatch();
    if (map.hasMatch()) {
        bool converted = false;
        const uint bitmap = map.captured(1).toUInt(&converted, 16);
        if (converted) config->kr83Bitmap = bitmap;
    }
}
