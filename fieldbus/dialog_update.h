// Firmware update of a serially connected device through its bootloader, over the raw bridge.
// Built per use by the main window and run modally.
#ifndef QUORSEL_DIALOG_UPDATE_H
#define QUORSEL_DIALOG_UPDATE_H

#include <QDialog>

namespace Ui {
class dialog_update;
}

class dialog_update : public QDialog {
    Q_OBJECT
public:
    dialog_update(QWidget *parent, int rawPort);
    ~dialog_update() override;

private:
    Ui::dialog_update *ui;
    int m_rawPort;
};

#endif
