// The terminal: text to and from the device over the raw bridge, or through the CAN tunnel of
// a CAN device. Built once by the main window, hidden until asked for.
#ifndef QUORSEL_DIALOG_SHELL_H
#define QUORSEL_DIALOG_SHELL_H

#include <QDialog>

namespace Ui {
class dialog_shell;
}

class dialog_shell : public QDialog {
    Q_OBJECT
public:
    dialog_shell(QWidget *parent, int rawPort, int canPort);
    ~dialog_shell() override;

    // The node the terminal addresses through the CAN tunnel; the main window keeps it on the
    // connected CAN device's node.
    int canNodeId = 1;

private:
    Ui::dialog_shell *ui;
    int m_rawPort;
    int m_canPort;
};

#endif
