// Firmware update of CANopen devices through the CAN bridge, one node or a range of nodes:
// the window around CanFirmwareUpdate. Built per use by the main window and run modally; it
// cannot be closed while an operation runs.
#ifndef QUORSEL_DIALOG_CAN_UPDATE_H
#define QUORSEL_DIALOG_CAN_UPDATE_H

#include <QDialog>
#include <memory>

class CanFirmwareUpdate;

namespace Ui {
class dialog_can_update;
}

class dialog_can_update : public QDialog {
    Q_OBJECT
public:
    dialog_can_update(QWidget *parent, quint16 canPort);
    ~dialog_can_update() override;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_btn_open_file_clicked();
    void on_btn_download_clicked();
    void on_btn_connect_clicked();
    void on_btn_clear_clicked();
    void on_btn_adv_clicked();

private:
    void setControlsEnabled(bool enabled);
    void showFileName();
    void nodeLine(int node, const QString &text);
    // Updates the nodes from the smaller to the larger of the two, in ascending order; after a
    // node failed the user says whether the batch goes on.
    void downloadRange(int from, int to);
    bool askToContinue(int node, const QString &reason);
    bool isBusy() const;

    Ui::dialog_can_update *ui;
    std::unique_ptr<CanFirmwareUpdate> m_update;
    bool m_batchRunning = false;  // also while the batch question waits for the user
};

#endif
