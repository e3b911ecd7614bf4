// The NTRIP client window: holds the caster settings (group "ntrip_client" of the settings
// file; the password as typed, in plain text), lists the caster's mount points, starts and
// stops the correction stream and shows its state as a lamp and a text, the byte rate while
// streaming, and a time-stamped log of what the client reports. It owns the client and relays
// its state for the status bar. Built once by the main window; closing it only hides it, the
// stream goes on.
#ifndef QUORSEL_DIALOG_NTRIP_CLIENT_H
#define QUORSEL_DIALOG_NTRIP_CLIENT_H

#include <QDialog>

#include "ntrip_connection_config.h"
#include "ntrip_state.h"

class ConnectionManager;
class DataBus;
class NtripClientController;
class QSettings;
namespace Ui {
class dialog_ntrip_client;
}

class dialog_ntrip_client : public QDialog {
    Q_OBJECT
public:
    dialog_ntrip_client(DataBus *bus, QWidget *parent, int decoderPort);
    ~dialog_ntrip_client() override;

    NtripClientController *client() const { return m_client; }
    // Corrections go to the device through this link's write path.
    void setDeviceLink(ConnectionManager *link);

signals:
    // Relays the client's state and its message; the status bar shows them.
    void ntripStateChanged(NtripState state, QString message);
    // Whether the corrections reach the device changed (false while the device link drops
    // them); sent before the state it comes with, so that a lamp elsewhere shows what this
    // window's lamp shows (ntripLampColor).
    void correctionsForwardedChanged(bool forwarded);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private slots:
    void on_btn_clear_clicked();
    void on_btn_connect_toggle_clicked();
    void on_btn_mount_point_clicked();

private:
    void loadSettings();
    void saveSettings();
    NtripConnectionConfig buildConfig() const;
    void updateStateView(NtripState state, const QString &message);
    void appendLog(const QString &message);
    void showMountPoints(const QStringList &mountPoints);
    void showStats(int bytesPerSec, qlonglong totalBytes);

    Ui::dialog_ntrip_client *ui;
    QSettings *m_settings;
    NtripClientController *m_client;
    bool m_forwarded = true;
};

#endif
