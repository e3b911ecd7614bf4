// Commissioning a CAN node: a new node id or bit rate (write the new value, save it in the
// device, restart the device, wait out the restart and hand the new parameters to the host's
// reconnection), and the plain save, restart and factory reset. The CANopen and J1939 dialogs
// run it. Each step goes only after the one before succeeded: a value the device refused is
// never saved, and a device that did not save is not restarted. Every outcome comes out as log
// lines and a status for the dialog to show.
//
// The two buses differ in the node id step. A CANopen node answers under its old id until it
// restarts, so save and restart go there. A J1939 node may take its new address at once: the new
// id goes out both ways, and save and restart go, unanswered, to either address.
//
// It follows the host's link: a CAN link that comes up gives the bit rate the link runs at (the
// node comes from the main window, through the dialog). After a node id change the host
// reconnects at the link's bit rate: the device keeps its bit rate, whatever the dialog offers
// (reconnectBitrate).
//
// GUI thread only; every device access waits in a local event loop, and so does the wait for
// the restart.
#ifndef QUORSEL_CAN_NODE_COMMISSIONING_H
#define QUORSEL_CAN_NODE_COMMISSIONING_H

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

#include "tavrel_device.h"

class ConnectionManager;
class CoTavrelDevice;
class J9TavrelDevice;

class CanNodeCommissioning : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Unchanged,       // the device already holds the value: nothing was sent
        WriteFailed,     // the device did not take the value
        SaveFailed,      // it took it but did not save it (CANopen; nothing restarted)
        RestartNotSent,  // saved, but the restart command did not go out (no bridge)
        Restarted,       // written, saved and restarted; the reconnection was asked for
    };

    // The device is not owned; the node it addresses is the node being changed.
    explicit CanNodeCommissioning(CoTavrelDevice *device, QObject *parent = nullptr);
    explicit CanNodeCommissioning(J9TavrelDevice *device, QObject *parent = nullptr);

    // Follows the link's state, from its present one on: when a CAN link is up, its bit rate
    // becomes the link bit rate.
    void followLink(ConnectionManager *link);
    // The bit rate the host's CAN link runs at (0: unknown).
    int linkBitrate() const { return m_linkBitrate; }
    // The bit rate the device showed in the last read (0: unknown, as during a read).
    void setDeviceBitrate(int bitrate) { m_deviceBitrate = bitrate; }
    int deviceBitrate() const { return m_deviceBitrate; }
    // How the restart (DialogStatus::kRebootCountdownMs) is waited out; the dialogs count it
    // down. By default a plain wait.
    void setRestartWait(std::function<void(int ms)> wait) { m_restartWait = std::move(wait); }
    // How a J1939 node id change sends the unanswered save and restart to one address (true
    // when both went out); the J1939 dialog sends them through its own step. By default
    // saveAndRestartNoWait.
    void setSaveAndRestart(std::function<bool(uint8_t node)> send)
    {
        m_saveAndRestart = std::move(send);
    }

    // A new node id. `offeredBitrate` is what the dialog's bit-rate choice shows.
    Outcome changeNodeId(uint8_t newId, int offeredBitrate);
    // A new bit rate: its code in the bit-rate register and the rate in bit/s.
    Outcome changeBitrate(uint8_t code, int bitrate);
    // Saves the configuration in the device; true when it did.
    bool save();
    // Restarts the device, unanswered; no wait. False (logged) when the command did not go out.
    bool restart();
    // Restores the factory settings and restarts, unanswered, and waits out the restart. False
    // (logged) when the commands did not go out.
    bool restoreFactorySettings();

    // The bit rate of the reconnection after a node id change: the link's, else the device's
    // last shown one, else the offered one (each when known, that is above 0).
    static int reconnectBitrate(int linkBitrate, int deviceBitrate, int offeredBitrate);

    // Save and restart, unanswered, sent to `node` while the device keeps addressing the node
    // it did; false when they did not go out.
    bool saveAndRestartNoWait(uint8_t node);

    // The steps that have words of their own, which each dialog words differently.
    enum class Text;

signals:
    void log(TavrelDevice::LogLevel level, const QString &message);
    void status(const QString &text, bool ok);
    // The device restarted under a new node id, which later operations address.
    void nodeIdChanged(uint8_t nodeId);
    // The device restarted at a new bit rate.
    void deviceBitrateChanged(int bitrate);
    // The host's link must follow the device: reconnect at this bit rate for this node.
    void commParamsChanged(int bitrate, uint8_t nodeId);

private:
    // A dialog's words: the untranslated text of a step, null for a step without one.
    using TextOf = const char *(*)(Text);

    CanNodeCommissioning(TavrelDevice *device, J9TavrelDevice *j1939, const char *context,
                         TextOf textOf, QObject *parent);
    QString text(Text step) const;
    // A step that failed: its log line (when the dialog has one) and status.
    Outcome fail(Outcome outcome, Text line, Text badge);
    void waitOutRestart();

    TavrelDevice *m_device;
    J9TavrelDevice *m_j1939;  // null on CANopen
    const char *m_context;    // the dialog's translation context
    TextOf m_textOf;
    int m_linkBitrate = 0;
    int m_deviceBitrate = 0;
    std::function<void(int ms)> m_restartWait;
    std::function<bool(uint8_t node)> m_saveAndRestart;
};

#endif
