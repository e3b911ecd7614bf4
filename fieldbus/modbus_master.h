// The Modbus RTU master of an RS-485 device reached through the raw byte bridge on the local
// host. It is created with the bridge port and stays idle (no connection, no polling) until
// polling is started; polled register blocks leave it as frames of session "modbus_<node>".
#ifndef QUORSEL_MODBUS_MASTER_H
#define QUORSEL_MODBUS_MASTER_H

#include <QObject>
#include <QStringList>
#include <cstdint>

#include "data_frame.h"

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

signals:
    void frameDecoded(DataFrame frame);

private:
    quint16 m_port;
    uint8_t m_nodeId = 1;
    int m_pollIntervalMs = 100;
    bool m_polling = false;
    QStringList m_fieldNames;
};

#endif
