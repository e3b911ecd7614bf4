/*
 * Checks a server's update manifest, downloads the offered build and hands it to an installer or a
 * generated apply script, moving through the states Idle, Checking, UpdateAvailable, Downloading
 * and ReadyToInstall. checkForUpdates sends the request, and onVersionReplyFinished reads the
 * manifest through takeVersionReply, then emits updateAvailable, noUpdateAvailable or checkFailed.
 * downloadUpdate acts only in UpdateAvailable: startDownload streams the reply into a file while
 * hashing it, and onDownloadFinished checks status, length and SHA-256 before moving to
 * ReadyToInstall. applyUpdate then starts the installer or the script and quits. m_env supplies
 * the time-outs, the shell programs and the apply method, and where set the application paths, the
 * SSL answer and the quit call.
 */
#include "app_updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QSslSocket>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

#include "file_logger.h"
#include "update_manifest.h"
#include "update_marker.h"
#include "update_scripts.h"

namespace {

// A value stored under this key replaces the manifest address; without settings or without the
// key, the default below is used.
const char kCheckUrlKey[] = "app_update/check_url";
const char kDefaultCheckUrl[] = "http://download.tavrel.com/internal/pc_host/software_update.json";

// Seconds as the log lines show them: "10s" and "60s" for the program's own time-outs.
QString secondsText(int ms)
{
    // Divides by 1000.0 so a fraction survives: 10000 gives "10s", 2500 gives "2.5s".
    return QString::number(ms / 1000.0) + QLatin1Char('s');
}

#ifdef Q_OS_UNIX
// A folder that only this user can enter or write into: a real directory (not a link) that we own,
// with no permission bits for the group or others.
bool isPrivateFolder(const QByteArray &path)
{
    // lstat rather than stat: a symbolic link is examined itself, so a link to another folder
    // fails the S_ISDIR test instead of being followed.
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return false;
    // Mode 0700 passes; 0755 fails because 077 masks the group and other bits, and so does a
    // folder owned by another user.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}
#endif

}  // namespace

// The network manager is a child of the updater and is deleted with it.
AppUpdater::AppUpdater(QSettings *settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_network(new QNetworkAccessManager(this))
{
    // Follow redirects, but never from https to http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

AppUpdater::~AppUpdater()
{
    // The pointer is cleared and the reply disconnected before abort, so a finished signal raised
    // by the abort cannot reach this object while it is being destroyed.
    if (m_versionReply) {
        QNetworkReply *reply = m_versionReply;
        m_versionReply = nullptr;
        reply->disconnect(this);
        reply->abort();
    }
    // A running download is torn down as well, which removes its partial file.
    if (m_state == Downloading) abortDownload();
}

// ---------------------------------------------------------------- version check

void AppUpdater::checkForUpdates(const QString &channel)
{
    // A check is ignored while a download runs or a file waits to be installed, since both depend
    // on the offer that a new check would clear.
    if (m_state == Downloading || m_state == ReadyToInstall) return;
    if (m_state == Checking && m_versionReply) {
        // Forget the reply first: its finish (and a later time-out) must report nothing.
        QNetworkReply *old = m_versionReply;
        m_versionReply = nullptr;
        old->abort();
        old->deleteLater();
    }
    // Each check starts from an empty offer; only a successful takeVersionReply fills these fields
    // again.
    m_latestVersion.clear();
    m_releaseNotes.clear();
    m_downloadUrl.clear();
    m_expectedSha256.clear();
    m_state = Idle;
    requestVersionInfo(channel);
}

void AppUpdater::requestVersionInfo(const QString &channel)
{
    // Kept for takeVersionReply, which reads the manifest entry for this channel.
    m_channel = channel;
    const QString url = m_settings ? m_settings->value(kCheckUrlKey, kDefaultCheckUrl).toString()
                                   : QString::fromLatin1(kDefaultCheckUrl);
    qCInfo(lcUpdate).noquote() << QStringLiteral(
                                      "checking for updates: channel=%1 current=%2 url=%3")
                                      .arg(channel, QCoreApplication::applicationVersion(), url);
    m_state = Checking;

    // Tolerant parsing accepts an address typed by hand into the settings.
    QNetworkReply *reply = m_network->get(QNetworkRequest(QUrl(url, QUrl::TolerantMode)));
    m_versionReply = reply;
    m_versionBody.clear();
    connect(reply, &QNetworkReply::finished, this, &AppUpdater::onVersionReplyFinished);
    // The document is taken as it arrives and never past its bound: a server that announces
    // more, or sends without end, fails the check at once. The reply itself holds little.
    reply->setReadBufferSize(64 * 1024);
    // A Content-Length above the bound refuses the reply before any body is read; the comparison
    // with m_versionReply skips a reply already dropped by a newer check.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (reply == m_versionReply && length.isValid() &&
            length.toLongLong() > UpdateManifest::kMaxDocumentBytes)
            refuseOversizedVersionReply(length.toLongLong());
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != m_versionReply) return;
        // Reads at most one byte past the bound: with a bound of N and N - 10 bytes already held,
        // up to 11 bytes are read, and reaching N + 1 proves the document oversized without
        // holding more.
        m_versionBody += reply->read(UpdateManifest::kMaxDocumentBytes + 1 - m_versionBody.size());
        if (m_versionBody.size() > UpdateManifest::kMaxDocumentBytes)
            refuseOversizedVersionReply(m_versionBody.size());
    });

    // The QPointer becomes null once the reply is deleted after its finish, so the timer never
    // touches a freed reply; comparing it with m_versionReply skips a reply replaced by a newer
    // check.
    const QPointer<QNetworkReply> request(reply);
    const int timeoutMs = m_env.checkTimeoutMs;
    // Precise: a coarse timer may fire up to 5 % early, and the time-out is promised as 10 s.
    QTimer::singleShot(timeoutMs, Qt::PreciseTimer, this, [this, request, timeoutMs] {
        if (m_state != Checking || !request || m_versionReply != request) return;
        qCWarning(lcUpdate).noquote() << "version check timed out after " + secondsText(timeoutMs);
        request->abort();  // finishes the reply with "operation canceled", reported as any error
    });
}

void AppUpdater::refuseOversizedVersionReply(qint64 bytes)
{
    // Called only while m_versionReply is set, as both callers check. Disconnecting before the
    // abort keeps onVersionReplyFinished from reporting the same reply a second time.
    QNetworkReply *reply = m_versionReply;
    m_versionReply = nullptr;
    m_versionBody.clear();
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    const UpdateManifest::Reading refusal = UpdateManifest::oversized(bytes);
    qCWarning(lcUpdate).noquote() << refusal.warning;
    m_state = Idle;
    emit checkFailed(refusal.reason);
}

void AppUpdater::onVersionReplyFinished()
{
    // Every finished reply is scheduled for deletion, including one dropped by a newer check,
    // before the comparison decides whether it is reported.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) return;
    reply->deleteLater();
    if (reply != m_versionReply) return;  // dropped by a newer check
    m_versionReply = nullptr;

    QString warning;
    const QString failure = takeVersionReply(reply, &warning);
    if (!failure.isEmpty()) {
        qCWarning(lcUpdate).noquote() << warning;
        m_state = Idle;
        emit checkFailed(failure);
        return;
    }
    // takeVersionReply leaves UpdateAvailable only when a newer version with a usable URL was
    // found, and Idle for an up-to-date program.
    if (m_state == UpdateAvailable)
        emit updateAvailable(m_latestVersion, m_releaseNotes);
    else
        emit noUpdateAvailable();
}

QString AppUpdater::takeVersionReply(QNetworkReply *reply, QString *warning)
{
    QByteArray body;
    // The swap hands the collected body over and leaves m_versionBody empty for the next check on
    // every path, error or not.
    body.swap(m_versionBody);
    if (reply->error() != QNetworkReply::NoError) {
        *warning = QStringLiteral("version check failed: ") + reply->errorString();
        return reply->errorString();
    }

    // What the last read left; the reader refuses a body past the bound.
    body += reply->read(UpdateManifest::kMaxDocumentBytes + 1 - body.size());
    const UpdateManifest::Reading manifest = UpdateManifest::read(body, m_channel);
    // The top-level keys are logged whenever the document is a JSON object, even when the offer in
    // it is then rejected.
    if (manifest.isObject)
        qCInfo(lcUpdate).noquote()
            << "JSON received, top-level keys:" << manifest.topLevelKeys.join(", ");
    if (!manifest.ok) {
        *warning = manifest.warning;
        return manifest.reason;
    }

    const UpdateManifest::Offer &offer = manifest.offer;
    const QString current = QCoreApplication::applicationVersion();
    qCInfo(lcUpdate).noquote()
        << QStringLiteral("parsed: key=%1 serverVersion=%2 currentVersion=%3 downloadUrl=%4")
               .arg(offer.key, offer.version, current, offer.url);
    m_latestVersion = offer.version;
    m_releaseNotes = offer.notes;

    // An equal or older version returns an empty failure with the state Idle, which the caller
    // reports as noUpdateAvailable.
    if (!isNewerVersion(offer.version, current)) {
        qCInfo(lcUpdate) << "already up to date";
        m_state = Idle;
        return QString();
    }
    // Never fall back to plain http for a file that will be run: without SSL the check fails.
    if (offer.url.startsWith(QLatin1String("https://")) && !sslSupported()) {
        *warning = "cannot download over https, SSL support is not available; url=" + offer.url;
        return QStringLiteral(
            "The update needs a secure (https) download, but SSL support is not available on "
            "this system");
    }
    m_downloadUrl = offer.url;
    // Normalised to lowercase hex without surrounding blanks so it compares with the hash's toHex
    // output; an empty checksum skips the comparison when the download finishes.
    m_expectedSha256 = offer.sha256.trimmed().toLower().toUtf8();
    qCInfo(lcUpdate) << "new version available, waiting for user to initiate download";
    m_state = UpdateAvailable;
    return QString();
}

// Compares dot-separated numbers from the left, a missing part counting as 0: "1.2.10" against
// "1.2.9" is newer (10 > 9), "1.2" against "1.2.0" is equal and so false, and "1.3-beta" against
// "1.2" is false because "3-beta" reads as 0.
bool AppUpdater::isNewerVersion(const QString &candidate, const QString &current)
{
    const QStringList a = candidate.split(QLatin1Char('.'));
    const QStringList b = current.split(QLatin1Char('.'));
    const int n = qMax(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        // toInt gives 0 for anything that is not a whole base-10 number, as wanted.
        const int x = i < a.size() ? a.at(i).toInt() : 0;
        const int y = i < b.size() ? b.at(i).toInt() : 0;
        if (x != y) return x > y;
    }
    return false;
}

// ---------------------------------------------------------------- download

void AppUpdater::downloadUpdate()
{
    // Only an offer accepted by the last check can be downloaded.
    if (m_state != UpdateAvailable) return;
    qCInfo(lcUpdate).noquote() << "user initiated download for version" << m_latestVersion;
    startDownload(QUrl(m_downloadUrl, QUrl::TolerantMode));
}

void AppUpdater::cancelDownload()
{
    if (m_state != Downloading) return;
    qCInfo(lcUpdate) << "download cancelled by user";
    abortDownload();
    m_state = Idle;
}

// Returns the folder for the download, or an empty string when no usable one could be made, which
// startDownload treats as a failure.
QString AppUpdater::prepareDownloadFolder() const
{
    const QString tempRoot = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    const QString folder = tempRoot + QStringLiteral("/Quorsel_update");
#ifdef Q_OS_UNIX
    // The file downloaded here is run later: others must not be able to swap it.
    QDir().mkpath(tempRoot);
    const QByteArray native = QFile::encodeName(folder);
    // mkdir succeeds only when the folder did not exist yet; chmod then sets exactly 0700 whatever
    // the umask removed, and if it fails the code falls through to a fresh folder.
    if (::mkdir(native.constData(), 0700) == 0) {
        if (::chmod(native.constData(), 0700) == 0) return folder;
    } else if (errno == EEXIST && isPrivateFolder(native)) {
        return folder;
    }
    qCWarning(lcUpdate).noquote() << "download folder" << folder
                                  << "is not private to this user; using a fresh one";
    // mkdtemp replaces the XXXXXX with unique characters and creates the directory for this user
    // alone; when it fails the empty result ends the download before any file is opened.
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(pattern.data())) return QFile::decodeName(pattern);
    return QString();
#else
    // On other systems the shared folder is created if missing and used as it is; a failure shows
    // up when the file is opened.
    QDir().mkpath(folder);
    return folder;
#endif
}

void AppUpdater::startDownload(const QUrl &url)
{
    // Only a named scheme other than http or https is refused here; an empty scheme goes on to the
    // request.
    const QString scheme = url.scheme().toLower();
    if (!scheme.isEmpty() && scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qCWarning(lcUpdate).noquote() << "refusing download URL with scheme" << scheme;
        m_state = Idle;
        emit checkFailed(
            QStringLiteral("unsupported download URL (only http and https are allowed)"));
        return;
    }

    const QString folder = prepareDownloadFolder();
    const QString name = UpdateScripts::downloadFileName(url, m_latestVersion);
    // With no folder the path is still built so the log line names it, but the open below is
    // skipped.
    m_downloadPath =
        (folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                                QStringLiteral("/Quorsel_update")
                          : folder) +
        QLatin1Char('/') + name;
    qCInfo(lcUpdate).noquote() << "downloading to:" << m_downloadPath;

    // A child of the updater, so it is deleted with it if nothing else releases it first.
    auto *file = new QFile(m_downloadPath, this);
    // Unbuffered, so that every write reaches the file system and its result can be checked.
    if (folder.isEmpty() ||
        !file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qCWarning(lcUpdate).noquote() << "cannot create temp file:" << m_downloadPath;
        file->deleteLater();
        m_state = Idle;
        emit checkFailed(QStringLiteral("cannot create temp file"));
        return;
    }
    m_downloadFile = file;
    m_bytesWritten = 0;
    // Reset so a second download in the same run is not hashed on top of the first one's bytes.
    m_downloadHash.reset();
    m_state = Downloading;

    // Restarted on each readyRead and progress signal, so it fires only after stallTimeoutMs pass
    // without any data.
    m_stallTimer = new QTimer(this);
    m_stallTimer->setSingleShot(true);
    m_stallTimer->setTimerType(Qt::PreciseTimer);
    m_stallTimer->setInterval(m_env.stallTimeoutMs);
    connect(m_stallTimer, &QTimer::timeout, this, &AppUpdater::onStallTimeout);
    m_stallTimer->start();

    // The file, hash and timer are ready before the request is made, so the first data signal
    // finds them.
    m_downloadReply = m_network->get(QNetworkRequest(url));
    connect(m_downloadReply, &QNetworkReply::readyRead, this, &AppUpdater::onDownloadReadyRead);
    connect(m_downloadReply, &QNetworkReply::downloadProgress, this,
            &AppUpdater::onDownloadProgress);
    connect(m_downloadReply, &QNetworkReply::finished, this, &AppUpdater::onDownloadFinished);
}

bool AppUpdater::writeToDownloadFile(const QByteArray &data)
{
    // An empty read counts as success and touches neither the file nor the hash.
    if (data.isEmpty()) return true;
    // A short write fails the whole chunk: only fully written chunks are counted in m_bytesWritten
    // and fed to the hash, keeping both equal to the file's contents.
    if (m_downloadFile->write(data) != data.size()) return false;
    m_bytesWritten += data.size();
    m_downloadHash.addData(data);
    return true;
}

void AppUpdater::failDownload(const QString &logLine, const QString &reason)
{
    qCWarning(lcUpdate).noquote() << logLine;
    abortDownload();
    m_state = Idle;
    emit checkFailed(reason);
}

void AppUpdater::onDownloadReadyRead()
{
    if (!m_downloadFile || !m_downloadReply) return;
    // Arriving data is progress too: the network layer reports progress at most every 100 ms and
    // may say nothing about the last chunk before a pause.
    if (m_stallTimer) m_stallTimer->start();
    // readAll empties the reply's buffer on each signal, so the data goes to disk as it arrives.
    if (!writeToDownloadFile(m_downloadReply->readAll())) {
        failDownload(QStringLiteral("download failed: cannot write %1: %2")
                         .arg(m_downloadPath, m_downloadFile->errorString()),
                     QStringLiteral("cannot write download file"));
    }
}

void AppUpdater::onDownloadProgress(qlonglong received, qlonglong total)
{
    if (m_stallTimer) m_stallTimer->start();
    // Percentages only for a size the server announced: at the end of a download without one the
    // network layer reports the received count as the total.
    const bool announced =
        m_downloadReply && m_downloadReply->header(QNetworkRequest::ContentLengthHeader).isValid();
    if (total > 0 && announced) {
        // Multiplied in 64 bits so large files cannot overflow: 512 of 2048 bytes gives 25.
        emit downloadProgress(int(qint64(received) * 100 / qint64(total)));
    }
}

void AppUpdater::onStallTimeout()
{
    // A time-out arriving after the download already ended or was cancelled does nothing.
    if (m_state != Downloading) return;
    failDownload(
        QStringLiteral("download stalled for %1, aborting").arg(secondsText(m_env.stallTimeoutMs)),
        QStringLiteral("Download timed out"));
}

// Stops the timer, drops the reply and deletes the partial file, in that order; the caller sets
// the state.
void AppUpdater::abortDownload()
{
    if (m_stallTimer) {
        m_stallTimer->stop();
        m_stallTimer->deleteLater();
        m_stallTimer = nullptr;
    }
    if (m_downloadReply) {
        // Forget it first, so its finish after the abort finds nothing to do.
        QNetworkReply *reply = m_downloadReply;
        m_downloadReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_downloadFile) {
        m_downloadFile->close();
        m_downloadFile->remove();
        m_downloadFile->deleteLater();
        m_downloadFile = nullptr;
    }
}

void AppUpdater::onDownloadFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    // Accepts only the current reply, or a call without a sender while a download is live; a reply
    // already dropped by abortDownload is ignored.
    if (!m_downloadReply || (reply && reply != m_downloadReply)) return;
    reply = m_downloadReply;

    if (m_stallTimer) {
        m_stallTimer->stop();
        m_stallTimer->deleteLater();
        m_stallTimer = nullptr;
    }

    // Error, status and length are read before the reply is released, since it is deleted later in
    // this call's event loop pass.
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorString = reply->errorString();
    bool written = true;
    if (error == QNetworkReply::NoError && m_downloadFile) {
        written = writeToDownloadFile(reply->readAll());  // whatever came with the finish
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    m_downloadReply = nullptr;
    reply->deleteLater();

    QString fileError;
    if (m_downloadFile) {
        m_downloadFile->close();
        // Closing flushes the file, so a failed last write shows up here even when every write
        // call succeeded.
        if (m_downloadFile->error() != QFileDevice::NoError) written = false;
        fileError = m_downloadFile->errorString();
    }

    // Only a whole file may ever reach the install step.
    QString reason;
    QString logLine;
    // The first failing test gives the reason: network error, write failure, a status other than
    // 200, a length that differs from the announced one, then a checksum mismatch. With 1000 bytes
    // announced and 998 written, the reason is "incomplete download: received 998 of 1000 bytes".
    if (error != QNetworkReply::NoError) {
        reason = errorString;
    } else if (!m_downloadFile || !written) {
        reason = QStringLiteral("cannot write download file");
        logLine = QStringLiteral("cannot write %1: %2").arg(m_downloadPath, fileError);
    } else if (status.toInt() != 200) {
        reason = QStringLiteral("unexpected HTTP status %1").arg(status.toInt());
    } else if (length.isValid() && length.toLongLong() != m_bytesWritten) {
        reason = QStringLiteral("incomplete download: received %1 of %2 bytes")
                     .arg(m_bytesWritten)
                     .arg(length.toLongLong());
    } else if (!m_expectedSha256.isEmpty() && m_downloadHash.result().toHex() != m_expectedSha256) {
        reason = QStringLiteral("downloaded file does not match its published SHA-256 checksum");
    }

    // On any failure the partial file is removed from disk and the state returns to Idle.
    if (!reason.isEmpty()) {
        if (m_downloadFile) m_downloadFile->remove();
        if (m_downloadFile) m_downloadFile->deleteLater();
        m_downloadFile = nullptr;
        qCWarning(lcUpdate).noquote()
            << "download failed:" << (logLine.isEmpty() ? reason : logLine);
        m_state = Idle;
        emit checkFailed(reason);
        return;
    }

    // On success only the file object is released; the file itself stays at m_downloadPath for
    // applyUpdate.
    m_downloadFile->deleteLater();
    m_downloadFile = nullptr;
    qCInfo(lcUpdate).noquote() << "download complete:" << m_downloadPath;
    m_state = ReadyToInstall;
    emit readyToInstall(m_latestVersion, m_releaseNotes);
}

// ---------------------------------------------------------------- apply

void AppUpdater::applyUpdate()
{
    if (m_state != ReadyToInstall) return;

    // A .zip suffix in any case goes through the apply script; anything else is taken as an
    // installer and run directly.
    const bool archive = QFileInfo(m_downloadPath).suffix().toLower() == QLatin1String("zip");
    const QString appDir = QDir::toNativeSeparators(appDirPath());
    const QString exePath = QDir::toNativeSeparators(appFilePath());
    qCInfo(lcUpdate).noquote() << QStringLiteral("applying update: version=%1 installer=%2")
                                      .arg(m_latestVersion, m_downloadPath);

    if (!archive) {
#ifdef Q_OS_UNIX
        // An installer arrives as a plain file; it needs the right to run, for its owner only.
        QFile::setPermissions(m_downloadPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                  QFileDevice::WriteUser | QFileDevice::ExeUser);
#endif
        // The installer starts detached, without arguments, and the program quits at once.
        if (QProcess::startDetached(m_downloadPath, QStringList())) {
            quitProgram();
            return;
        }
        qCWarning(lcUpdate) << "failed to launch installer";
        // The state stays ReadyToInstall, so applyUpdate can be called again.
        emit checkFailed(QStringLiteral("Failed to launch installer. The file may be corrupt."));
        return;
    }

    // The apply method chooses between the Windows batch script and the POSIX shell script, and
    // with it the quoting rules below.
    const bool windows = m_env.applyMethod == ApplyMethod::WindowsBatch;
    const QString marker = UpdateMarker::path(appDirPath());
    const QString archivePath = QDir::toNativeSeparators(m_downloadPath);
    // The script is written beside the downloaded archive.
    const QString scriptPath =
        QFileInfo(m_downloadPath).absolutePath() +
        (windows ? QStringLiteral("/apply_update.bat") : QStringLiteral("/apply_update.sh"));

    // Every path goes into script text; one that cannot be quoted faithfully stops the update.
    QString unsafePath;
    // Each of the five paths is tested with the rule for the chosen script language, and the first
    // that fails is named in the refusal.
    for (const QString &path : {marker, archivePath, appDir, exePath, scriptPath}) {
        if (!(windows ? UpdateScripts::isWindowsScriptSafe(path)
                      : UpdateScripts::isPosixScriptSafe(path))) {
            unsafePath = path;
            break;
        }
    }
    // On Windows the script path also goes into the PowerShell launch command, so it must pass the
    // launch check too.
    if (unsafePath.isEmpty() && windows && !UpdateScripts::isWindowsLaunchSafe(scriptPath)) {
        unsafePath = scriptPath;
    }
    if (!unsafePath.isEmpty()) {
        qCWarning(lcUpdate).noquote()
            << "update refused: path cannot be quoted safely for the update script:" << unsafePath;
        emit checkFailed(QStringLiteral("Update refused: the path \"%1\" cannot be used safely in "
                                        "the update script.")
                             .arg(unsafePath));
        return;
    }

    if (!writeApplyScript(scriptPath, archivePath, appDir, exePath)) {
        qCWarning(lcUpdate).noquote() << "cannot write update script:" << scriptPath;
        emit checkFailed(QStringLiteral("Failed to launch installer."));
        return;
    }

    // The marker is created empty in the application folder before the script starts, and removed
    // again if the script fails to start.
    QFile markerFile(marker);
    markerFile.open(QIODevice::WriteOnly);
    markerFile.close();

    bool started = false;
    if (windows) {
        // The first PowerShell shows progress while the marker exists; its start result is not
        // kept, so only the second start decides whether the update goes on.
        QProcess::startDetached(m_env.powershellProgram,
                                {QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
                                 UpdateScripts::powershellProgressCommand(marker)});
        started = QProcess::startDetached(
            m_env.powershellProgram,
            {QStringLiteral("-NoProfile"), QStringLiteral("-WindowStyle"), QStringLiteral("Hidden"),
             QStringLiteral("-Command"), UpdateScripts::powershellLaunchCommand(scriptPath)});
    } else {
        // The script outlives the program; its errors go to a log beside it for diagnosis.
        QProcess script;
        // Input and output go to the null device; only error output is kept, in the log file
        // beside the script.
        script.setProgram(m_env.shellProgram);
        script.setArguments({scriptPath});
        script.setWorkingDirectory(QFileInfo(scriptPath).absolutePath());
        script.setStandardInputFile(QProcess::nullDevice());
        script.setStandardOutputFile(QProcess::nullDevice());
        script.setStandardErrorFile(QFileInfo(scriptPath).absolutePath() +
                                    QStringLiteral("/apply_update.log"));
        started = script.startDetached();
    }
    // Without a running script the program stays open, the marker is gone and the state is still
    // ReadyToInstall.
    if (!started) {
        QFile::remove(marker);
        qCWarning(lcUpdate) << "failed to launch update script";
        emit checkFailed(QStringLiteral("Failed to launch installer."));
        return;
    }
    quitProgram();
}

bool AppUpdater::writeApplyScript(const QString &scriptPath, const QString &archivePath,
                                  const QString &appDir, const QString &exePath)
{
    // The marker path comes from the same appDirPath as in applyUpdate, so the script and the
    // progress window use the same file.
    const UpdateScripts::ApplyPaths paths{UpdateMarker::path(appDirPath()), archivePath, appDir,
                                          exePath};
    const QString text = m_env.applyMethod == ApplyMethod::WindowsBatch
                             ? UpdateScripts::windowsBatchScript(paths)
                             : UpdateScripts::posixShellScript(paths);
    // Written in binary mode: the text already carries the line ends its interpreter expects.
    QSaveFile file(scriptPath);
    // QSaveFile writes to a temporary file and replaces scriptPath only on commit, so a failed
    // write leaves no partial script behind.
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Encoded in the system's local 8-bit encoding before it is written.
    const QByteArray bytes = text.toLocal8Bit();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void AppUpdater::quitProgram()
{
    // A quit call set in m_env is used in place of ending the Qt application.
    if (m_env.quit) {
        m_env.quit();
    } else {
        QCoreApplication::quit();
    }
}

bool AppUpdater::sslSupported() const
{
    // An SSL answer set in m_env wins over asking QSslSocket.
    return m_env.sslSupported.has_value() ? *m_env.sslSupported : QSslSocket::supportsSsl();
}

QString AppUpdater::appDirPath() const
{
    // An empty override falls back to Qt's own application paths; appFilePath below follows the
    // same rule.
    return m_env.applicationDirPath.isEmpty() ? QCoreApplication::applicationDirPath()
                                              : m_env.applicationDirPath;
}

QString AppUpdater::appFilePath() const
{
    return m_env.applicationFilePath.isEmpty() ? QCoreApplication::applicationFilePath()
                                               : m_env.applicationFilePath;
}
