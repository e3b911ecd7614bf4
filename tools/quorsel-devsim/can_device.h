// The simulated device on a CAN bus (Qt's "virtualcan" by default): a node that sends the
// device's CANopen TPDOs and J1939 groups at a rate, answers SDO expedited and segmented
// transfers and J1939 register reads and writes on its register map, answers the J1939 address
// claim, follows NMT and SYNC, carries its UART console through the tunnel on 0x1F51, and logs
// every frame it receives and what it did with it.
//
// It is written from the device's side, on the framework's bus module directly and without the
// program's link or protocol code, so that it checks that code instead of mirroring it. Its SDO
// server (can_sdo_server.h) and its J1939 register access and address claim
// (can_j1939_responder.h) are parts of their own that work on its state.
#ifndef QUORSEL_DEVSIM_CAN_DEVICE_H
#define QUORSEL_DEVSIM_CAN_DEVICE_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>

#include "can_faults.h"
#include "can_j1939_responder.h"
#include "can_program_download.h"
#include "can_sdo_server.h"

class QCanBusDevice;
class QCanBusFrame;
class QCommandLineParser;
class QTimer;

struct CanDeviceOptions {
    QString plugin = QStringLiteral("virtualcan");
    QString interfaceName;
    int nodeId = 1;             // CANopen node id and J1939 source address, 1 to 127
    double rateHz = 10.0;       // every TPDO and group this often (0: no periodic output)
    bool fd = true;             // open the bus for CAN FD; the FULL group goes out only then
    bool brs = true;            // bit-rate switch on the FD frames the device sends
    bool logSent = false;       // also log every frame the device sends
    int firmwareVersion = 123;  // register 120: hundreds major, tens minor, units patch
    CanFaults faults;           // objects the device refuses or leaves unanswered
    CanProgramOptions program;  // the program download on 0x1F51
};

// The simulator's command line options for the CAN device: --can IFACE, --can-node N,
// --can-rate HZ, --can-classic, --can-no-brs, --can-log-sent, --can-plugin NAME,
// --can-firmware N, the faults --can-refuse OBJ[=CODE] and --can-ignore OBJ (repeatable;
// can_faults.h), and those of the program download (can_program_download.h).
void addCanDeviceOptions(QCommandLineParser &parser);
// False with `error` set when an option holds a value the device cannot use. `options` gets
// the interface only when --can was given.
bool canDeviceOptionsFrom(const QCommandLineParser &parser, CanDeviceOptions *options,
                          QString *error);

class CanDevice : public QObject {
    Q_OBJECT
public:
    // Gap between a restart command and the device talking again.
    static constexpr int kRebootMs = 300;
    static constexpr int kConnectWaitMs = 3000;

    explicit CanDevice(const CanDeviceOptions &options, QObject *parent = nullptr);
    ~CanDevice() override;

    // Opens the bus and waits (bounded) until it is connected, then announces itself (boot-up
    // message and address claim) and starts its output. False with `error` on failure.
    bool start(QString *error);
    void stop();

    int nodeId() const { return m_node; }
    // The product name the device reports (register 112 on, and its console's identity).
    static QString productName();
    // A register's current value (0 for an unknown register).
    int32_t registerValue(uint16_t reg) const;

    // The UART console behind the tunnel on 0x1F51: each command line the host sends (without
    // its line end) goes to `handler`, which answers through sendConsole. Without a handler
    // the console acknowledges every line with "OK".
    void setConsoleHandler(std::function<void(const QString &)> handler);
    // Console output to the host through the tunnel.
    void sendConsole(const QByteArray &bytes);

signals:
    // One entry of the device's log: {"event":"rx",...}, {"event":"sdo_write",...} and so on.
    void logEvent(const QJsonObject &event);

private:
    friend class CanSdoServer;
    friend class CanJ1939Responder;

    enum class Access { ReadOnly, WriteOnly, ReadWrite };
    struct Register {
        int32_t value = 0;
        Access access = Access::ReadWrite;
        QVector<int32_t> allowed;  // empty: any value from min to max
        int32_t min = INT32_MIN;
        int32_t max = INT32_MAX;
    };
    // Outcome of a register or object access: 0 or a CANopen abort code.
    using AbortCode = uint32_t;

    void buildRegisterMap();
    void onFramesReceived();
    void handleFrame(const QCanBusFrame &frame);
    void handleNmt(const QByteArray &payload);
    void handleSync();

    AbortCode readRegister(uint16_t reg, int32_t *value) const;
    AbortCode writeRegister(uint16_t reg, int32_t value);
    void applyControl(int32_t value);
    void saveRegisters();
    void reboot(bool factoryDefaults);
    void finishReboot();

    void tick();
    void sendTpdo(int n);
    void sendGroup(int group);
    void send(uint32_t id, const QByteArray &payload, bool fd = false);
    void log(const QString &event, QJsonObject fields = QJsonObject());
    void logReady();

    CanDeviceOptions m_options;
    QCanBusDevice *m_bus = nullptr;
    QTimer *m_timer;
    QElapsedTimer m_clock;
    int m_node;
    bool m_running = false;  // between start and stop, outside a restart
    bool m_operational = true;
    uint32_t m_syncCount = 0;

    QMap<uint16_t, Register> m_registers;
    QMap<uint16_t, int32_t> m_saved;  // what "save" wrote to flash; a restart loads it
    int32_t m_heartbeatMs = 0;
    uint8_t m_tpdoType[6];
    uint16_t m_tpdoTimerMs[6];
    // The communication parameters as "save" wrote them.
    int32_t m_savedHeartbeatMs = 0;
    uint8_t m_savedTpdoType[6];
    uint16_t m_savedTpdoTimerMs[6];
    qint64 m_tpdoDue[6];
    QVector<qint64> m_groupDue;
    qint64 m_heartbeatDue = 0;

    CanProgramDownload m_download;
    CanSdoServer m_sdo{*this};
    CanJ1939Responder m_j1939{*this};
};

#endif
