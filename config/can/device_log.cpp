#include "device_log.h"

#include <QFont>
#include <QTextEdit>
#include <QTime>

#include "dialog_status.h"

namespace {

const struct {
    const char *tag;
    const char *colour;
} kLevels[] = {
    {"INFO", DialogStatus::kColourInfo},
    {"WARN", DialogStatus::kColourWarn},
    {"OK", DialogStatus::kColourOk},
    {"ERR", DialogStatus::kColourErr},
};

bool known(TavrelDevice::LogLevel level)
{
    return level >= TavrelDevice::LogInfo && level <= TavrelDevice::LogErr;
}

}  // namespace

QString DeviceLog::tagOf(TavrelDevice::LogLevel level)
{
    return known(level) ? QLatin1String(kLevels[level].tag) : QString();
}

QString DeviceLog::colourOf(TavrelDevice::LogLevel level)
{
    return known(level) ? QLatin1String(kLevels[level].colour) : QString();
}

DeviceLog::DeviceLog(QTextEdit *view) : m_view(view), m_stamped(true) {}

DeviceLog::DeviceLog(QTextEdit *view, const QString &warnLead, const QString &okLead,
                     const QString &errLead)
    : m_view(view), m_stamped(false)
{
    m_leads[TavrelDevice::LogWarn] = warnLead;
    m_leads[TavrelDevice::LogOk] = okLead;
    m_leads[TavrelDevice::LogErr] = errLead;
}

void DeviceLog::write(TavrelDevice::LogLevel level, const QString &message)
{
    if (!known(level)) return;
    if (m_stamped)
        line(QLatin1String(kLevels[level].tag), message, QLatin1String(kLevels[level].colour));
    else
        append(m_leads[level] + message, QLatin1String(kLevels[level].colour));
}

void DeviceLog::frame(const QString &direction, const QString &text)
{
    if (m_stamped)
        line(direction, text, QLatin1String(DialogStatus::kColourFrame));
    else
        append(QStringLiteral("  %1 %2").arg(direction, text),
               QLatin1String(DialogStatus::kColourFrame));
}

void DeviceLog::line(const QString &tag, const QString &message, const QString &colour)
{
    append(DialogStatus::stampedLine(tag, message, QTime::currentTime()), colour);
}

void DeviceLog::clear()
{
    if (m_view) m_view->clear();
}

void DeviceLog::preferFixedPitch()
{
    if (!m_view) return;
    QFont font = m_view->font();
    font.setStyleHint(QFont::Monospace);
    m_view->setFont(font);
}

void DeviceLog::append(const QString &text, const QString &colour)
{
    DialogStatus::appendLog(m_view, text, colour, DialogStatus::kLogBlockLimit,
                            DialogStatus::kLogTrimLines);
}
