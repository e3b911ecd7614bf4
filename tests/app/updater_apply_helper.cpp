// A stand-in for the program in the self-update test: it checks the version document at the URL it
// is given, downloads the announced archive and applies it, exactly as the program does, and then
// quits. The update script must then replace this program's folder and start it again.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTextStream>
#include <QTimer>

#include "app_updater.h"
#include "update_marker.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("1.7.8.8"));
    QTextStream err(stderr);
    if (argc < 2) {
        err << "usage: updater_apply_helper CHECK_URL\n";
        return 2;
    }

    QSettings settings(QCoreApplication::applicationDirPath() + QStringLiteral("/settings.ini"),
                       QSettings::IniFormat);
    settings.setValue(QStringLiteral("app_update/check_url"), QString::fromLocal8Bit(argv[1]));

    AppUpdater updater(&settings);
    int failures = 0;
    QObject::connect(&updater, &AppUpdater::updateAvailable, &updater,
                     [&updater] { updater.downloadUpdate(); });
    QObject::connect(&updater, &AppUpdater::readyToInstall, &updater,
                     [&updater] { updater.applyUpdate(); });
    QObject::connect(&updater, &AppUpdater::noUpdateAvailable, &app, [&] {
        err << "no update\n";
        ++failures;
        QCoreApplication::quit();
    });
    QObject::connect(&updater, &AppUpdater::checkFailed, &app, [&](const QString &reason) {
        err << "failed: " << reason << "\n";
        ++failures;
        QCoreApplication::quit();
    });
    QTimer::singleShot(20000, &app, [&] {
        err << "gave up waiting\n";
        ++failures;
        QCoreApplication::quit();
    });
    updater.checkForUpdates(QStringLiteral("stable"));
    app.exec();

    // The marker must exist from the moment the script is launched until it has finished.
    err << "marker-after-apply=" << (QFile::exists(UpdateMarker::path()) ? 1 : 0) << "\n";
    err.flush();
    return failures == 0 ? 0 : 1;
}
