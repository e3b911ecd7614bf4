// The recording tool window: names the files, starts and stops the recorder and shows the
// elapsed time. Built once by the main window, hidden until asked for.
#ifndef QUORSEL_DIALOG_RECORD_H
#define QUORSEL_DIALOG_RECORD_H

#include <QDialog>

class LogRecorder;
namespace Ui {
class dialog_record;
}

class dialog_record : public QDialog {
    Q_OBJECT
public:
    dialog_record(LogRecorder *recorder, QWidget *parent = nullptr);
    ~dialog_record() override;

private:
    Ui::dialog_record *ui;
    LogRecorder *m_recorder;
};

#endif
