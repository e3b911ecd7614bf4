/*
 * Reads the start-up font and the language choice from QSettings and, on Unix, narrows the
 * settings file's permissions. makeSettingsFilePrivate checks and changes the mode through the
 * single descriptor it opened, so the test and the change apply to the same file.
 */
#include "startup_settings.h"

#include <QFile>
#include <QSettings>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "settings_keys.h"

QString makeSettingsFilePrivate(const QString &path)
{
#ifdef Q_OS_UNIX
    // Reads errno when called, so each use comes straight after the failing call and before
    // close().
    const auto failure = [](const char *what) {
        return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                            QString::fromLocal8Bit(std::strerror(errno)));
    };
    // Non-blocking, so that a FIFO put there cannot hold the start.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return failure("cannot open it");
    struct stat st {};
    QString problem;
    // Only group or other bits trigger a change; & 0700 keeps the owner's bits, so 0644 becomes
    // 0600 and 0600 is left as it is.
    if (::fstat(fd, &st) != 0)
        problem = failure("cannot read its mode");
    else if (!S_ISREG(st.st_mode))
        problem = QStringLiteral("it is not a regular file");
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0)
        problem = failure("cannot change its mode");
    ::close(fd);
    return problem;
#else
    Q_UNUSED(path)
    return QString();
#endif
}

QFont startupFont(const QSettings &settings)
{
    QFont font;
    // A set family replaces the fallback list; the list applies only when the key is missing or
    // empty.
    const QString family = settings.value(QLatin1String(kFontFamilyKey)).toString();
    if (!family.isEmpty())
        font.setFamily(family);
    else
        font.setFamilies({QStringLiteral("Segoe UI Variable"), QStringLiteral("Segoe UI"),
                          QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
                          QStringLiteral("PingFang SC"), QStringLiteral("sans-serif")});
    font.setPixelSize(settings.value(QLatin1String(kFontSizeKey), kFontSizeDefault).toInt());
    return font;
}

bool wantsChineseTranslation(const QSettings &settings)
{
    return settings.value(QLatin1String(kLanguageKey)).toString() == QLatin1String("zh");
}
