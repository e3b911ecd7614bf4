// The recording tool window: names the files, asks before replacing any, starts and stops the
// recorder (also at a time limit) and shows the elapsed time and the file sizes while it
// records. Built once by the main window; closing it stops a recording, Escape only hides it.
#ifndef QUORSEL_DIALOG_RECORD_H
#define QUORSEL_DIALOG_RECORD_H

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

class LogRecorder;
class QSettings;
class QTimer;
namespace Ui {
class dialog_record;
}

class dialog_record : public QDialog {
    Q_OBJECT
public:
    dialog_record(LogRecorder *recorder, QWidget *parent = nullptr);
    ~dialog_record() override;
    // Escape: hides the window; a recording goes on.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void on_btn_open_log_path_clicked();
    void on_btn_record_clicked();

private:
    void updateRecordingUi();
    QString buildRecordingPath() const;
    void appendLog(const QString &line);
    void onStatusTick();
    void onRecordingError(const QString &reason);
    void showStatus(const QString &text, bool error);
    void showFinalStatus(qint64 elapsedMs, const QString &mcapPath, const QString &csvPath);
    // Stops the recorder; false when finishing the files failed (the error is shown already).
    bool stopRecorder();

    Ui::dialog_record *ui;
    QPointer<LogRecorder> m_recorder;  // null once the recorder is destroyed
    QSettings *m_settings;
    QElapsedTimer m_recordClock;
    QTimer *m_statusTimer;
    bool m_errorSeen = false;  // the recorder reported a failure since the last check
};

#endif
