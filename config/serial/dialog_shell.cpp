#include "dialog_shell.h"

#include "ui_dialog_shell.h"

dialog_shell::dialog_shell(QWidget *parent, int rawPort, int canPort)
    : QDialog(parent), ui(new Ui::dialog_shell), m_rawPort(rawPort), m_canPort(canPort)
{
    ui->setupUi(this);
    setWindowTitle(tr("Serial Terminal"));
}

dialog_shell::~dialog_shell()
{
    delete ui;
}
