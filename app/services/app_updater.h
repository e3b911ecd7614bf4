// The program's self-updater: asks a web server for a version document, announces a newer release,
// downloads it with progress and a stall watchdog, and applies it (an installer started detached,
// or an archive unpacked over the program's folder by a generated script once the program has
// quit). It has no window; the main window drives it and shows its signals. GUI thread only.
#ifndef QUORSEL_APP_UPDATER_H
#define QUORSEL_APP_UPDATER_H

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QSettings;
class QTimer;
class QUrl;

class AppUpdater : public QObject {
    Q_OBJECT
public:
    enum State {
        Idle = 0,
        Checking = 1,
        UpdateAvailable = 2,
        Downloading = 3,
        ReadyToInstall = 4,
    };
    Q_ENUM(State)

    // How an archive is applied: the Windows batch script under PowerShell, or a POSIX shell
    // script.
    enum class ApplyMethod { WindowsBatch, PosixShell };

    // What the updater takes from its surroundings. The defaults are the program's own; tests
    // replace them to keep waits short and to keep the apply step away from the test's own folder.
    struct Environment {
        int checkTimeoutMs = 10000;
        int stallTimeoutMs = 60000;
        std::optional<bool> sslSupported;  // unset: ask the network layer
#ifdef Q_OS_WIN
        ApplyMethod applyMethod = ApplyMethod::WindowsBatch;
#else
        ApplyMethod applyMethod = ApplyMethod::PosixShell;
#endif
        QString applicationDirPath;   // empty: QCoreApplication::applicationDirPath()
        QString applicationFilePath;  // empty: QCoreApplication::applicationFilePath()
        QString powershellProgram = QStringLiteral("powershell");
        QString shellProgram = QStringLiteral("/bin/sh");
        std::function<void()> quit;  // empty: QCoreApplication::quit()
    };

    // `settings` is the application's settings object; it is not owned and must outlive the
    // updater.
    explicit AppUpdater(QSettings *settings, QObject *parent = nullptr);
    ~AppUpdater() override;

    void setEnvironment(const Environment &environment)
    {
        m_env = environment;
    }

    void checkForUpdates(const QString &channel);
    void downloadUpdate();
    void cancelDownload();
    void applyUpdate();

    State state() const
    {
        return m_state;
    }
    QString channel() const
    {
        return m_channel;
    }
    QString latestVersion() const
    {
        return m_latestVersion;
    }
    QString downloadUrl() const
    {
        return m_downloadUrl;
    }
    QString downloadPath() const
    {
        return m_downloadPath;
    }

signals:
    void updateAvailable(QString version, QString notes);
    void readyToInstall(QString version, QString notes);
    void downloadProgress(int percent);
    void checkFailed(QString reason);
    void noUpdateAvailable();

private slots:
    void onVersionReplyFinished();
    void onDownloadReadyRead();
    void onDownloadProgress(qlonglong received, qlonglong total);
    void onDownloadFinished();

private:
    void requestVersionInfo(const QString &channel);
    // True when `candidate` is newer than `current`: the dot-separated parts compared as numbers
    // from the left, a missing part or one that is not a whole base-10 number counting as 0.
    static bool isNewerVersion(const QString &candidate, const QString &current);
    // Stops a version check whose document grew past the bound (or said it would) and fails it.
    void refuseOversizedVersionReply(qint64 bytes);
    // Takes what the finished version check brought: the offer and the state it leads to
    // (UpdateAvailable or Idle), or the reason the check failed, with its warning line in
    // `warning` (empty when it did not fail).
    QString takeVersionReply(QNetworkReply *reply, QString *warning);
    void startDownload(const QUrl &url);
    void abortDownload();
    void failDownload(const QString &logLine, const QString &reason);
    bool writeToDownloadFile(const QByteArray &data);
    void onStallTimeout();
    bool writeApplyScript(const QString &scriptPath, const QString &archivePath,
                          const QString &appDir, const QString &exePath);
    QString prepareDownloadFolder() const;
    void quitProgram();
    bool sslSupported() const;
    QString appDirPath() const;
    QString appFilePath() const;

    QSettings *m_settings;
    QNetworkAccessManager *m_network;
    QNetworkReply *m_versionReply = nullptr;
    QNetworkReply *m_downloadReply = nullptr;
    QFile *m_downloadFile = nullptr;
    QTimer *m_stallTimer = nullptr;
    State m_state = Idle;
    QString m_channel;
    QString m_latestVersion;
    QString m_releaseNotes;
    QString m_downloadUrl;
    QString m_downloadPath;
    // What the version reply has brought so far; at most UpdateManifest::kMaxDocumentBytes.
    QByteArray m_versionBody;

    // SHA-256 (lower-case hex) the version document published for the file, if any; a finished
    // download must match it.
    QByteArray m_expectedSha256;
    QCryptographicHash m_downloadHash{QCryptographicHash::Sha256};
    qint64 m_bytesWritten = 0;
    Environment m_env;
};

#endif
