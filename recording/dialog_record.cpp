#include "dialog_record.h"

#include "ui_dialog_record.h"

dialog_record::dialog_record(LogRecorder *recorder, QWidget *parent)
    : QDialog(parent), ui(new Ui::dialog_record), m_recorder(recorder)
{
    ui->setupUi(this);
    setWindowTitle(tr("Data Record"));
}

dialog_record::~dialog_record()
{
    delete ui;
}
