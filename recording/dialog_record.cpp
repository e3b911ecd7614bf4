/*
 * Runs recordings through a LogRecorder from this window. The constructor restores the file name,
 * the timestamp and CSV choices and the time limit from the global settings, and hideEvent writes
 * them back. The record button either stops a running recording or starts a new one. A stop is
 * reported as saved only when no recordingError arrived during it. A start first checks both
 * target paths and asks before replacing existing files. A 100 ms timer refreshes the elapsed time
 * and file sizes, and stops the recording once the time limit is reached.
 */
#include "dialog_record.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include "app_settings.h"
#include "log_recorder.h"
#include "recording_csv.h"
#include "recording_files.h"
#include "ui_dialog_record.h"

namespace {

// Applied by showStatus for failures only; any other status goes back to the default style.
const char kErrorStyle[] = "color: #d32f2f;";

// 0 when nothing is at path yet, so an early status line shows zero bytes.
qint64 fileSize(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

}  // namespace

dialog_record::dialog_record(LogRecorder *recorder, QWidget *parent)
    : QDialog(parent), ui(new Ui::dialog_record), m_recorder(recorder)
{
    ui->setupUi(this);
    setWindowTitle(tr("Data Record"));
    // May be null; the value lambda below then yields the defaults and hideEvent stores nothing.
    m_settings = globalSettings();

    ui->ck_csv->setText(tr("Also save CSV"));
    auto value = [this](const char *key, const QVariant &fallback) {
        return m_settings ? m_settings->value(QLatin1String(key), fallback) : fallback;
    };
    ui->ck_csv->setChecked(value("dialog_record/save_csv", true).toBool());
    // Capped at the spin box maximum before the cast to int, so a huge stored value such as
    // 4000000000 becomes the maximum instead of a negative int.
    ui->sb_record_time->setValue(int(qMin<uint>(value("dialog_record/record_time", 99999).toUInt(),
                                                uint(ui->sb_record_time->maximum()))));
    ui->le_file_name->setText(value("dialog_record/file_name", QString()).toString());
    ui->cb_file_name_timestamp->setChecked(
        value("dialog_record/file_name_timestamp", true).toBool());

    ui->tb_log->setReadOnly(true);
    ui->tb_log->setTextInteractionFlags(Qt::NoTextInteraction);
    // A long reason (a full path) wraps instead of widening the window past the screen.
    ui->label_info->setWordWrap(true);

    const QString folder = RecordingFiles::recordingFolder();
    QDir().mkpath(folder);
    appendLog(tr("Log directory: %1").arg(folder));

    // Only letters, digits, underscore and hyphen can be typed, or nothing at all, so the name
    // cannot carry a path separator or a dot into recordingPath.
    ui->le_file_name->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^[a-zA-Z0-9_-]*$")), ui->le_file_name));

    if (m_recorder) {
        connect(m_recorder, &LogRecorder::recordingStateChanged, this,
                &dialog_record::updateRecordingUi);
        connect(m_recorder, &LogRecorder::recordingError, this, &dialog_record::onRecordingError);
    }

    m_statusTimer = new QTimer(this);
    connect(m_statusTimer, &QTimer::timeout, this, &dialog_record::onStatusTick);
    // Each 100 ms tick refreshes the status line and checks the time limit, so an automatic stop
    // comes at most about one tick late.
    m_statusTimer->start(100);

    updateRecordingUi();
}

dialog_record::~dialog_record()
{
    // The recording ends with its window; the window no longer listens while it goes.
    if (m_recorder) {
        disconnect(m_recorder, nullptr, this, nullptr);
        if (m_recorder->isRecording()) m_recorder->stop();
    }
    delete ui;
}

void dialog_record::updateRecordingUi()
{
    const bool recording = m_recorder && m_recorder->isRecording();
    ui->btn_record->setText(recording ? tr("Stop Recording") : tr("Start Recording"));
    for (QWidget *w :
         {static_cast<QWidget *>(ui->le_file_name), static_cast<QWidget *>(ui->sb_record_time),
          static_cast<QWidget *>(ui->btn_open_log_path), static_cast<QWidget *>(ui->gb_option)})
        w->setEnabled(!recording);
}

// Computed afresh at each start from the current UTC time; the timestamp box tells recordingPath
// whether to use it.
QString dialog_record::buildRecordingPath() const
{
    return RecordingFiles::recordingPath(
        RecordingFiles::recordingFolder(), ui->le_file_name->text(),
        ui->cb_file_name_timestamp->isChecked(), QDateTime::currentDateTimeUtc());
}

void dialog_record::appendLog(const QString &line)
{
    ui->tb_log->insertPlainText(line + QStringLiteral("\r\n"));
    ui->tb_log->ensureCursorVisible();
}

void dialog_record::showStatus(const QString &text, bool error)
{
    ui->label_info->setStyleSheet(error ? QLatin1String(kErrorStyle) : QString());
    ui->label_info->setText(text);
}

void dialog_record::showFinalStatus(qint64 elapsedMs, const QString &mcapPath,
                                    const QString &csvPath)
{
    // The files grow once more when they are finished (the last chunk, the summary): show
    // what is on disk now rather than the last tick's sizes.
    showStatus(RecordingFiles::statusLine(elapsedMs, fileSize(mcapPath),
                                          csvPath.isEmpty() ? -1 : fileSize(csvPath)),
               false);
}

// m_errorSeen is cleared first and set by onRecordingError, so this relies on the recorder
// emitting recordingError before stop() returns.
bool dialog_record::stopRecorder()
{
    m_errorSeen = false;
    m_recorder->stop();
    return !m_errorSeen;
}

void dialog_record::on_btn_record_clicked()
{
    if (!m_recorder) {
        QMessageBox::critical(this, tr("Recorder"), tr("Log recorder is not available."),
                              QMessageBox::Ok);
        return;
    }
    if (m_recorder->isRecording()) {
        // Both paths are read before stopping, because closing the files clears them in the
        // recorder.
        const QString mcapPath = m_recorder->mcapPath();
        const QString csvPath = m_recorder->csvPath();
        const qint64 ms = m_recordClock.isValid() ? m_recordClock.elapsed() : 0;
        // A recording whose files could not be finished is not reported as saved.
        if (stopRecorder()) {
            const QString mcap = QFileInfo(mcapPath).fileName();
            if (!csvPath.isEmpty())
                appendLog(tr("Save completed %1 and %2, duration: %3ms")
                              .arg(mcap, QFileInfo(csvPath).fileName())
                              .arg(ms));
            else
                appendLog(tr("Save completed %1, duration: %2ms").arg(mcap).arg(ms));
            showFinalStatus(ms, mcapPath, csvPath);
        }
        updateRecordingUi();
        return;
    }

    const QString path = buildRecordingPath();
    const bool csv = ui->ck_csv->isChecked();
    // Something that is not a regular file is refused before any question of overwriting it.
    QString error = LogRecorder::unusableTarget(path);
    // The CSV target is checked only when CSV is wanted and the MCAP target passed, so error holds
    // the first refusal.
    if (error.isEmpty() && csv) error = LogRecorder::unusableTarget(RecordingCsv::csvPathFor(path));
    // A refused target skips the overwrite question and falls through to the error report below.
    const QStringList existing =
        error.isEmpty() ? RecordingFiles::existingFiles(path, csv) : QStringList();
    // Answering No, or closing the box, returns with nothing started and nothing logged.
    if (!existing.isEmpty() &&
        QMessageBox::warning(
            this, tr("File Exists"),
            tr("The following file(s) already exist:\n%1\n\nOverwrite?").arg(existing.join('\n')),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;

    // start() runs only when neither target was refused; it can still fail, and then it fills
    // error itself.
    if (error.isEmpty() && m_recorder->start(path, csv, &error)) {
        m_recordClock.restart();
        const QString mcap = QFileInfo(path).fileName();
        if (csv)
            appendLog(tr("Started recording: %1 and %2")
                          .arg(mcap, QFileInfo(RecordingCsv::csvPathFor(path)).fileName()));
        else
            appendLog(tr("Started recording: %1").arg(mcap));
        // The CSV size is 0 for a new CSV file and -1 when there is none, as in showFinalStatus.
        showStatus(RecordingFiles::statusLine(0, fileSize(path), csv ? 0 : -1), false);
        updateRecordingUi();
        return;
    }
    appendLog(tr("Cannot start recording: %1").arg(error));
    showStatus(tr("Cannot start recording: %1").arg(error), true);
    updateRecordingUi();
    QMessageBox::critical(this, tr("Recorder"), error, QMessageBox::Ok);
}

void dialog_record::on_btn_open_log_path_clicked()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(RecordingFiles::recordingFolder()));
}

void dialog_record::onStatusTick()
{
    if (!m_recorder || !m_recorder->isRecording()) return;
    const qint64 elapsed = m_recordClock.isValid() ? m_recordClock.elapsed() : 0;
    const qint64 csvBytes = m_recorder->isCsvEnabled() ? fileSize(m_recorder->csvPath()) : -1;
    showStatus(RecordingFiles::statusLine(elapsed, fileSize(m_recorder->mcapPath()), csvBytes),
               false);

    const int limitS = ui->sb_record_time->value();
    // A limit of 0 turns the automatic stop off; with 60 s, the first tick at 60000 ms or later,
    // for example 60050, stops the recording.
    if (limitS > 0 && m_recordClock.isValid() && elapsed >= qint64(limitS) * 1000) {
        const QString mcapPath = m_recorder->mcapPath();
        const QString csvPath = m_recorder->csvPath();
        // The final status appears only when the files were finished; otherwise the red status set
        // by onRecordingError stays.
        if (stopRecorder()) showFinalStatus(elapsed, mcapPath, csvPath);
        appendLog(tr("Recording stopped automatically: time limit reached"));
        updateRecordingUi();
    }
}

void dialog_record::onRecordingError(const QString &reason)
{
    // The recorder has closed the files already (the status bar's box says why): the status
    // line no longer shows a recording that seems to go on, or one that seems saved.
    m_errorSeen = true;
    showStatus(tr("Recording failed: %1").arg(reason), true);
    updateRecordingUi();
}

void dialog_record::hideEvent(QHideEvent *event)
{
    // Stored on each hide, which covers Escape, the close button (closeEvent hides the window) and
    // hiding by the owner.
    if (m_settings) {
        m_settings->setValue(QStringLiteral("dialog_record/save_csv"), ui->ck_csv->isChecked());
        m_settings->setValue(QStringLiteral("dialog_record/record_time"),
                             ui->sb_record_time->value());
        m_settings->setValue(QStringLiteral("dialog_record/file_name"), ui->le_file_name->text());
        m_settings->setValue(QStringLiteral("dialog_record/file_name_timestamp"),
                             ui->cb_file_name_timestamp->isChecked());
    }
    QDialog::hideEvent(event);
}

void dialog_record::closeEvent(QCloseEvent *event)
{
    if (m_recorder && m_recorder->isRecording()) m_recorder->stop();
    hide();
    // Ignored so that the window only hides and the one dialog survives for its next use.
    event->ignore();
}

void dialog_record::reject()
{
    // QDialog::reject is not called, so no dialog result is set.
    hide();
}
