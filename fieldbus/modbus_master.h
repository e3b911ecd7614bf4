// The Modbus RTU master of an RS-485 device reached through the raw byte bridge on the local
// host. It is created with the bridge port and stays idle (no connection, no polling) until
// polling starts or a request comes. Polling reads the 30 measurement registers on a
// single-shot timer, the interval running from the end of one read to the start of the next,
// and publishes each good reply as a frame of type "Modbus" and session "modbus_<node>".
// Configuration requests carry the caller's operation id and are answered once each through
// configResult; each pauses the polling and resumes it afterwards. A poll that finds the
// connection to the bridge gone for good (it cannot be made again) ends the polling as
// stopPolling does and says so (pollingEnded): nothing is left to poll.
//
// One exchange at a time: the client waits for a reply in a local event loop, in which another
// request may arrive. Such a request waits in the master's request queue until the running
// exchange has finished (and is answered then), so two exchanges never share the line and none
// fails for being second. GUI thread only.
#ifndef QUORSEL_MODBUS_MASTER_H
#define QUORSEL_MODBUS_MASTER_H

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <cstdint>
#include <functional>

#include "data_frame.h"

class DeviceRequestQueue;
class ModbusFrame;
class QTimer;

// What requestDeviceInfo answers with: "device_name", "sw_ver", "bl_ver" and "sn" (texts) from
// registers 112-131, and "urfr", "baud_code" and "imu_mode" (numbers) from registers 166, 4 and
// 6, each only when its read succeeded.
using ModbusDeviceInfo = QVariantMap;

class ModbusMaster : public QObject {
    Q_OBJECT
public:
    ModbusMaster(quint16 port, QObject *parent = nullptr);

    quint16 port() const { return m_port; }
    uint8_t nodeId() const { return m_nodeId; }
    int pollIntervalMs() const { return m_pollIntervalMs; }
    bool isPolling() const { return m_polling; }

    // The names of the polled measurement block's fields, in frame order.
    const QStringList &fieldNames() const { return m_fieldNames; }

    // The frame of one measurement block (30 registers from 52), stamped with `timestampUs`.
    DataFrame measurementFrame(const QVector<quint16> &words, quint64 timestampUs) const;
    // The device information of registers 112-131 ("device_name", "sw_ver", "bl_ver", "sn").
    static ModbusDeviceInfo identityFromRegisters(const QVector<quint16> &words);

    // The key of configResult's map that carries the device's exception code when it refused.
    static const char kExceptionCodeKey[];

    static constexpr int kPollTimeoutMs = 200;
    static constexpr int kReadTimeoutMs = 200;
    static constexpr int kWriteTimeoutMs = 100;

public slots:
    void startPolling(uchar nodeId, int intervalMs);
    void stopPolling();
    void setNodeId(uchar nodeId);
    void requestWriteReg(int opId, uchar nodeId, ushort reg, short val);
    void requestDeviceInfo(int opId, uchar nodeId);
    void requestSendBaud(int opId, uchar nodeId, int baudCode);
    void requestSendSlaveId(int opId, uchar currentNodeId, uchar newNodeId);
    void requestCtrlFireAndForget(int opId, uchar nodeId, short ctrlValue);
    void requestTavrelCmd(int opId, uchar nodeId, ushort subCmd, QByteArray data);

signals:
    void frameDecoded(DataFrame frame);
    // The answer to one request, with the caller's id. A failure that the device refused with
    // a Modbus exception carries a map with its code under kExceptionCodeKey.
    void configResult(int opId, bool ok, QVariant result);
    void rawSent(QByteArray ba);
    void rawReceived(QByteArray ba);
    // Polling ended without stopPolling: its connection to the raw bridge was gone and could
    // not be made again.
    void pollingEnded();

private:
    void ensureFrame();
    void onPollTick();
    // Around a request: the poll timer is stopped and re-armed at once afterwards, unless
    // polling was stopped or restarted meanwhile.
    quint64 pausePolling();
    void resumePolling(quint64 generation);
    [[nodiscard]] bool writeSaveReboot(uint8_t node, uint16_t reg, uint16_t value,
                                       uint8_t targetNode);
    // What a failed request answers: the device's exception code, if it refused.
    QVariant failureResult() const;
    // Runs a request's exchanges (true: success; `result` filled as configResult carries it).
    void runRequest(int opId, std::function<bool(QVariant *result)> exchange);

    ModbusFrame *m_frame = nullptr;
    QTimer *m_pollTimer = nullptr;
    quint16 m_port;
    uint8_t m_nodeId = 1;
    int m_pollIntervalMs = 100;
    bool m_polling = false;
    quint64 m_generation = 0;
    // Requests and polls run in arrival order, each after the exchange under way.
    DeviceRequestQueue *m_exchanges;
    QStringList m_fieldNames;
};

#endif
