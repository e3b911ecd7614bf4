// The device's Modbus RTU slave face (--modbus), as an RS-485 device has it beside its ASCII
// commands on the same line: read holding registers (0x03), write single register (0x06) and
// the vendor function 0x50, at its slave address (--slave, 80 by default); requests for other
// addresses are left to the other devices of the bus, unanswered.
//
// Registers: the control register 0 (0 save, 1 factory reset, 255 reboot), the baud code 4,
// the slave address 5, the IMU mode 6, the measurement block 52-81 taken from the simulated
// motion at the moment of the read, the name 112-119, versions 120-121, build date 122-123,
// serial number 127-130, the zero point command 165 and the mounting code 166. A new address
// or baud code takes effect only after a save and a reboot, as on the device; the reboot
// silences the device for a while (no reply to the reboot write itself).
//
// Bytes that form no Modbus frame (the host's ASCII commands) go on to the command lines; a
// frame is recognised by its function code, its length and its CRC.
#ifndef QUORSEL_DEVSIM_MODBUS_SLAVE_H
#define QUORSEL_DEVSIM_MODBUS_SLAVE_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QSet>
#include <cstdint>

class DeviceEndpoint;
class EventLog;
class QCommandLineParser;
class QTimer;
class StreamDevice;
struct DeviceState;

struct ModbusSlaveOptions {
    bool enabled = false;
    int slave = 80;
    // Exception code per register whose writes the device refuses (--modbus-refuse).
    QMap<int, int> refusedWrites;
    // Registers whose reads and writes get no answer (--modbus-ignore).
    QSet<int> ignored;
    int strayBytes = 0;  // bytes of line noise before every reply (--modbus-stray)
    int rebootMs = 800;  // how long a reboot keeps the device silent
};

void addModbusSlaveOptions(QCommandLineParser &parser);
bool modbusSlaveOptionsFrom(const QCommandLineParser &parser, ModbusSlaveOptions *options,
                            QString *error);

// The baud rate of a baud code (0 4800 ... 5 115200 ... 8 921600); 0 for an unknown code.
int modbusBaudOfCode(int code);

class ModbusSlave : public QObject {
    Q_OBJECT
public:
    // `requiredBaud`: the rate the link was started at (0: any); the device's baud code
    // starts as that rate's code, else 115200's.
    ModbusSlave(const ModbusSlaveOptions &options, DeviceState *state, StreamDevice *device,
                DeviceEndpoint *endpoint, EventLog *log, int requiredBaud,
                QObject *parent = nullptr);

    // Takes the device's received bytes over.
    void attach();

    int slaveId() const { return m_active.slave; }

private:
    struct Config {
        int slave = 80;
        int baudCode = 5;
        int imuMode = 1;
        int mountCode = 24;
    };

    void onBytes(const QByteArray &bytes);
    void flushToCommands();
    // The length of the frame at the start of m_pending: > 0 a full frame's length, 0 more
    // bytes are needed, -1 no frame starts here.
    int frameLength() const;
    void handleFrame(const QByteArray &frame);
    void reply(int node, const QByteArray &pdu);
    void exception(int node, uint8_t function, uint8_t code);
    bool readRegister(int reg, quint16 *value) const;
    // 0 when written, else the exception code.
    int writeRegister(int reg, quint16 value);
    void reboot();
    void measurementBlock(quint16 words[30]) const;

    ModbusSlaveOptions m_options;
    DeviceState *m_state;
    StreamDevice *m_device;
    DeviceEndpoint *m_endpoint;
    EventLog *m_log;
    Config m_active;  // what the device runs with
    Config m_ram;     // written, not yet saved
    Config m_saved;   // in flash
    Config m_factory;
    bool m_zeroSet = false;
    double m_zeroRoll = 0, m_zeroPitch = 0;
    bool m_rebooting = false;
    QByteArray m_pending;
    QTimer *m_flushTimer;
    QElapsedTimer m_clock;
    uint32_t m_noise = 0x1234567;
};

#endif
