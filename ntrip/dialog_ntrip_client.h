// The NTRIP client window: fetches RTK corrections from a caster and hands them to the device
// through the JSON API. Built once by the main window, hidden until asked for.
#ifndef QUORSEL_DIALOG_NTRIP_CLIENT_H
#define QUORSEL_DIALOG_NTRIP_CLIENT_H

#include <QDialog>

#include "ntrip_state.h"

class DataBus;
namespace Ui {
class dialog_ntrip_client;
}

class dialog_ntrip_client : public QDialog {
    Q_OBJECT
public:
    dialog_ntrip_client(DataBus *bus, QWidget *parent, int decoderPort);
    ~dialog_ntrip_client() override;

signals:
    // Relays the client's state and its message; the status bar shows them.
    void ntripStateChanged(NtripState state, QString message);

private:
    Ui::dialog_ntrip_client *ui;
    DataBus *m_bus;
    int m_decoderPort;
};

#endif
