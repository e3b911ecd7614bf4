// Firmware update of a serially (or TCP) connected device through its bootloader, over the raw
// bridge: the window around SerialFirmwareUpdate. Built per use by the main window and run
// modally; it cannot be closed while an operation runs, so an update never goes on unseen.
#ifndef QUORSEL_DIALOG_UPDATE_H
#define QUORSEL_DIALOG_UPDATE_H

#include <QDialog>
#include <memory>

class ConnectionManager;
class SerialFirmwareUpdate;

namespace Ui {
class dialog_update;
}

class dialog_update : public QDialog {
    Q_OBJECT
public:
    dialog_update(QWidget *parent, quint16 rawPort);
    ~dialog_update() override;

    // While an operation runs, no other writer may reach the device through this manager.
    void setConnectionManager(ConnectionManager *manager);

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_btn_open_file_clicked();
    void on_btn_download_clicked();
    void on_btn_connect_clicked();
    void on_btn_clear_clicked();
    void on_btn_reset_clicked();

private:
    void setControlsEnabled(bool enabled);
    void showFileName();

    Ui::dialog_update *ui;
    std::unique_ptr<SerialFirmwareUpdate> m_update;
};

#endif
