// The desktop program: shared settings beside the executable, the application font, the log
// files, the translation and the update-marker guard, then the main window and the event loop.
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QSerialPort>
#include <QSettings>
#include <QTranslator>
#include <memory>

#include "appearance.h"
#include "descriptor_limit.h"
#include "file_logger.h"
#include "mainwindow.h"
#include "quorsel_resources.h"
#include "startup_settings.h"
#include "stderr_log.h"
#include "update_marker.h"

namespace {

// Set as the application version once the logger is installed; the main window's title reads it
// from there.
const char kVersion[] = "1.7.8.8";

}  // namespace

int main(int argc, char *argv[])
{
    // Before the file logger, which passes every line on to it: stderr is written by a thread
    // of its own, so that an unread stderr never stops the window.
    const StderrLog::Scope stderrLog;
    DescriptorLimit::raiseToHard();
    // These attributes and the rounding policy only take effect if set before QApplication is
    // built. Round turns a fractional screen scale such as 1.25 into a whole factor.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);

    QApplication app(argc, argv);
    initQuorselResources();
    QIcon icon(QStringLiteral(":/icons/quorsel.svg"));
    icon.addFile(QStringLiteral(":/icons/quorsel.png"));
    QApplication::setWindowIcon(icon);
    // Registered so these types can cross threads through queued signal connections.
    qRegisterMetaType<QByteArray>("QByteArray");
    qRegisterMetaType<QSerialPort::SerialPortError>("QSerialPort::SerialPortError");

    const QString settingsPath =
        QCoreApplication::applicationDirPath() + QStringLiteral("/settings.ini");
    // Made private before QSettings opens it. Any problem is only logged further down, once the
    // file logger is installed.
    const QString settingsProblem = makeSettingsFilePrivate(settingsPath);
    QSettings settings(settingsPath, QSettings::IniFormat);
    // Points at this stack object, which lives until main returns and so outlasts the window.
    app.setProperty("globalSettings", QVariant::fromValue(&settings));

    // Read and applied before any widget is built, so every window starts with this font.
    const QFont font = startupFont(settings);
    QApplication::setFont(font);

    if (!FileLogger::install(&settings))
        qWarning("Logger initialization failed, fallback to default Qt message output");
    if (!settingsProblem.isEmpty())
        qWarning().noquote() << "The settings file" << settingsPath
                             << "may be readable by others, it could not be made private:"
                             << settingsProblem;

    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QGuiApplication::setDesktopSettingsAware(true);

    QTranslator translator;
    // The load is tried only when the settings ask for Chinese. The translator is installed either
    // way; empty, it translates nothing.
    if (wantsChineseTranslation(settings) &&
        !translator.load(QString::fromLatin1(kTranslationFile)))
        qWarning("Failed to load translation");
    QCoreApplication::installTranslator(&translator);

    const QString markerPath = UpdateMarker::path();
    // Fresh means an update is being applied right now: the program leaves with exit code 0 before
    // any window exists. Stale: the marker is removed so the warning appears once, and start-up
    // goes on.
    switch (UpdateMarker::judge(markerPath)) {
        case UpdateMarker::Verdict::Fresh:
            QMessageBox::warning(nullptr, QCoreApplication::translate("main", "Update In Progress"),
                                 QCoreApplication::translate(
                                     "main",
                                     "A software update is currently being applied.\n\nPlease wait "
                                     "a moment and try again."),
                                 QMessageBox::Ok);
            FileLogger::shutdown();
            return 0;
        case UpdateMarker::Verdict::Stale:
            QFile::remove(markerPath);
            QMessageBox::warning(
                nullptr, QCoreApplication::translate("main", "Update May Be Incomplete"),
                QCoreApplication::translate("main",
                                            "A previous software update may not have completed "
                                            "successfully.\n\nIf Quorsel behaves unexpectedly, "
                                            "please reinstall it."),
                QMessageBox::Ok);
            break;
        case UpdateMarker::Verdict::Absent: break;
    }

    // Kept on the heap so it can be destroyed at a chosen point after the event loop ends.
    auto window = std::make_unique<mainwindow>();
    window->show();
    const int exitCode = app.exec();

    // What the teardown logs goes to the default output: the log file is closed first.
    FileLogger::shutdown();
    // Destroyed here, while the settings and QApplication declared above still exist.
    window.reset();
    return exitCode;
}
