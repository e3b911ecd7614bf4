// Configuration of a serially connected device through its ASCII commands: the profile and
// output rates, the serial baud rate, the mounting and antennas, and a console of everything
// sent and received. It reaches the device through its own client of the raw bridge on the
// local host and its command service, and runs the read and save sequences itself. Built once
// by the main window; closing hides it. Every show pauses the device's output and reads its
// configuration, every hide lets the output run again; minimising and restoring the window
// are a hide and a show.
//
// Replies are found by their "OK" anywhere in what came back, and the device's binary frames
// can hold those two bytes; so every exchange that reads a reply runs while the output is
// paused: each sequence starts with "LOG DISABLE" and lets what the device sent before it drain
// (pauseOutput). The output comes back with the reboot that ends an apply, or when the dialog
// hides.
#ifndef QUORSEL_DIALOG_CONFIG_H
#define QUORSEL_DIALOG_CONFIG_H

#include <QDialog>
#include <QPointer>

#include "device_model_info.h"

class ConnectionManager;
class DeviceCommandService;
class DeviceRequestQueue;
class QSettings;
class TcpDeviceChannel;

namespace Ui {
class dialog_config;
}

class dialog_config : public QDialog {
    Q_OBJECT
public:
    dialog_config(QWidget *parent, int rawPort);
    ~dialog_config() override;

    // The designed size, grown with the text when the UI is scaled.
    QSize sizeHint() const override;

    // The program's device link. The serial baud rate shown is the serial link's; over any
    // other link the device's own rate is not known and none is shown.
    void setDeviceLink(ConnectionManager *link);

signals:
    // The device saved a new serial baud rate and reboots; the link must follow it. Emitted
    // once "REBOOT" has gone out.
    void baudRateChanged(int newBaudRate);

protected:
    // The tab icons grow with the text when the UI is scaled.
    void changeEvent(QEvent *event) override;
    // The tab widget's height: how large the tab icons may be.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

public slots:
    void reject() override;

private slots:
    void on_btn_read_clicked();
    void on_btn_rst_clicked();
    void on_btn_clear_clicked();
    void on_btn_saveconfig_clicked();
    void on_btn_write_cmd_clicked();
    void on_btn_close_clicked();
    void on_btn_freset_clicked();
    void on_btn_enable_output_clicked();
    void on_btn_disable_output_clicked();

private:
    enum class Direction { Tx, Rx };

    void appendConsole(const QString &text, Direction direction);
    // "LOG DISABLE" (500 ms, 3 attempts); once acknowledged, the device's output still on its
    // way is let drain.
    bool pauseOutput();
    // A command with no expected reply (300 ms, one attempt); the reply shows in the console.
    void sendUnanswered(const QString &command);
    // The reads of the read sequence (on_btn_read_clicked), each filling `error` when it fails.
    bool readVersion(QString *error);
    bool readComConfig(QString *error);
    bool readUserConfig(QString *error);
    bool readInsConfig(QString *error);
    // The box text when "SAVECONFIG" was not acknowledged: the device's own words, and that
    // nothing was kept.
    QString notSavedText(const QString &saveReply, const QStringList &failures) const;
    // "SERIALCONFIG" with the rate shown (an RS-232 product above 256000 asks first); an
    // acknowledged rate becomes `newBaudRate`.
    bool applyBaudRate(QStringList *failures, int *newBaudRate);
    bool confirmHighBaudRate(int rate);
    // Selects the first item that holds `rate`; with none, the selection stays as it was.
    void selectBaudRate(int rate);
    // Whether the device's serial baud rate is known: with no link given, the stored rate of the
    // serial link stands for it; a link that is not a serial one says nothing about it.
    bool deviceBaudRateKnown() const;
    // The designed size grown with the text, whole: the shell fits it into the screen.
    void sizeToForm();
    // The tab icons as large as the text asks for, as far as the tabs fit beside the pages.
    void fitTabIcons();

    // The action buttons are off while a command sequence runs.
    void setActionsEnabled(bool enabled);

    Ui::dialog_config *form;
    QSettings *settings;
    TcpDeviceChannel *channel;
    DeviceCommandService *commandService;
    // One command sequence at a time: the channel serves one exchange, and a button's sequence
    // that comes while another runs is refused (the buttons are off then); a show or hide
    // meanwhile does its part once the running one ends.
    DeviceRequestQueue *m_exchanges;
    QPointer<ConnectionManager> m_link;
    DeviceModelInfo modelInfo;
    QString productName;
    int currentBaudRate = 115200;

    // The tab icons' side that the text size asks for; fitTabIcons may give them less.
    int m_tabIconSide = 0;
    bool m_formReady = false;  // the form's widgets exist (events come before setupUi)
    // Between a show and a hide event: shown and not minimised (a minimised window still counts
    // as visible to Qt).
    bool m_onScreen = false;
};

#endif
