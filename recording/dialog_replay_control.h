// The small window that controls a running replay: to the start, play or pause, step, to the
// end, the rate, a position slider that seeks when it is let go, and close. It shows which file
// plays, which device recorded it and, for a damaged file, how much of it could not be read. Built
// once by the main window; it shows itself when a recording opens and hides when it closes. Closing
// it in any way closes the replay.
#ifndef QUORSEL_DIALOG_REPLAY_CONTROL_H
#define QUORSEL_DIALOG_REPLAY_CONTROL_H

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class ReplayController;
struct RecordingDamage;

class dialog_replay_control : public QDialog {
    Q_OBJECT
public:
    explicit dialog_replay_control(ReplayController *controller, QWidget *parent = nullptr);

    // Escape closes the window, and with it the replay, like its close button.
    void reject() override;

    // The time label's format: "mm:ss.zzz", or "hh:mm:ss.zzz" from one hour on (hours at least
    // two digits, never wrapped).
    static QString formatReplayTime(qulonglong ns);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onOpened(const QString &filePath);
    void onClosed();
    void onPlayStateChanged(bool playing);
    void onRateChanged(double rate);
    void onPositionChanged(qulonglong positionNs, qulonglong durationNs);
    void onDamageChanged(const RecordingDamage &damage);
    // Grows the window to the height its rows need at its width: the damage note wraps.
    void fitHeight();
    void previewSliderPosition(int value);
    void updateControls();

    ReplayController *m_controller;
    QLabel *m_fileLabel;
    QLabel *m_deviceLabel;
    QLabel *m_damageLabel;  // shown only for a damaged recording
    QLabel *m_timeLabel;
    QPushButton *m_playButton;
    QPushButton *m_stepButton;
    QPushButton *m_startButton;
    QPushButton *m_endButton;
    QPushButton *m_closeButton;
    QSlider *m_positionSlider;
    QComboBox *m_rateBox;
    bool m_dragging = false;
};

#endif
