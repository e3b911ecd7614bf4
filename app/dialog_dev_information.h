// The "Device Information" window: product, serial number, link and versions of the connected
// device. Built once by the main window and filled after each connection that named a product.
#ifndef QUORSEL_DIALOG_DEV_INFORMATION_H
#define QUORSEL_DIALOG_DEV_INFORMATION_H

#include <QDialog>

class QLabel;
namespace Ui {
class dialog_dev_information;
}

class dialog_dev_information : public QDialog {
    Q_OBJECT
public:
    explicit dialog_dev_information(QWidget *parent = nullptr);
    ~dialog_dev_information() override;

    void showDeviceInfo(const QString &productName, const QString &serialNumber,
                        const QString &firmwareVersion, const QString &bootloaderVersion,
                        const QString &buildTime, const QString &linkKind, const QString &linkName,
                        const QString &speed);

    static void clearImageLabel(QLabel *label);

private:
    Ui::dialog_dev_information *ui;
};

#endif
