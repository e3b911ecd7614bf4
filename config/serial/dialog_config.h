// Configuration of a serially connected device through its ASCII commands, reached through the
// raw bridge on the local host. Built once by the main window, hidden until asked for.
#ifndef QUORSEL_DIALOG_CONFIG_H
#define QUORSEL_DIALOG_CONFIG_H

#include <QDialog>

namespace Ui {
class dialog_config;
}

class dialog_config : public QDialog {
    Q_OBJECT
public:
    dialog_config(QWidget *parent, int rawPort);
    ~dialog_config() override;

signals:
    // The device saved a new serial baud rate and reboots; the link must follow it.
    void baudRateChanged(int newBaudRate);

private:
    Ui::dialog_config *ui;
    int m_rawPort;
};

#endif
