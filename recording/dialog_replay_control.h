// The small window that controls a running replay: position, play and pause, step, rate and close.
// Built once by the main window and shown after a recording was opened for replay.
#ifndef QUORSEL_DIALOG_REPLAY_CONTROL_H
#define QUORSEL_DIALOG_REPLAY_CONTROL_H

#include <QDialog>

class QLabel;
class ReplayController;

class dialog_replay_control : public QDialog {
    Q_OBJECT
public:
    explicit dialog_replay_control(ReplayController *controller, QWidget *parent = nullptr);

private:
    ReplayController *m_controller;
    QLabel *m_fileLabel;
};

#endif
