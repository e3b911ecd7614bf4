#include "dialog_dev_information.h"

#include "ui_dialog_dev_information.h"

dialog_dev_information::dialog_dev_information(QWidget *parent)
    : QDialog(parent), ui(new Ui::dialog_dev_information)
{
    ui->setupUi(this);
    // The values come from the device's reply: shown as text, never interpreted as markup.
}

dialog_dev_information::~dialog_dev_information()
{
    delete ui;
}

void dialog_dev_information::showDeviceInfo(const QString &productName, const QString &serialNumber,
                                            const QString &firmwareVersion,
                                            const QString &bootloaderVersion,
                                            const QString &buildTime, const QString &linkKind,
                                            const QString &linkName, const QString &speed)
{
    setWindowTitle(tr("Device Information"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    ui->lb_product->setText(productName);
    ui->lb_serial->setText(serialNumber);
    ui->lb_location->setText(QStringLiteral("%1(%2)").arg(linkKind, linkName));
    ui->lb_speed->setText(speed);
    ui->lb_app_ver->setText(firmwareVersion);
    ui->lb_bl_ver->setText(bootloaderVersion);
    ui->lb_build->setText(buildTime);
    // The program ships no model pictures yet; the picture row stays hidden.
    clearImageLabel(ui->lb_image);
}

void dialog_dev_information::clearImageLabel(QLabel *label)
{
    if (!label) return;
    label->clear();
    label->hide();
}
