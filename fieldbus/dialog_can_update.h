// Firmware update of CANopen devices through the CAN bridge. Built per use by the main window and
// run modally.
#ifndef QUORSEL_DIALOG_CAN_UPDATE_H
#define QUORSEL_DIALOG_CAN_UPDATE_H

#include <QDialog>

namespace Ui {
class dialog_can_update;
}

class dialog_can_update : public QDialog {
    Q_OBJECT
public:
    dialog_can_update(QWidget *parent, int canPort);
    ~dialog_can_update() override;

private:
    Ui::dialog_can_update *ui;
    int m_canPort;
};

#endif
