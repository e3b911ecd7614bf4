// Where the simulated device meets its host: a TCP port (a network device) or a
// pseudo-terminal (a serial device). An endpoint moves bytes and knows no protocol.
#ifndef QUORSEL_DEVSIM_DEVICE_ENDPOINT_H
#define QUORSEL_DEVSIM_DEVICE_ENDPOINT_H

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class DeviceEndpoint : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the endpoint. False with `error` set when it cannot.
    virtual bool start(QString *error) = 0;
    // Sends bytes to the host (every connected client); what cannot be sent is dropped, as a
    // device's full output buffer drops it.
    virtual void write(const QByteArray &bytes) = 0;
    // Where the host finds the device, for the simulator's "ready" line.
    virtual QJsonObject describe() const = 0;
    // Whether the host's line settings let bytes through unchanged (a serial port at the
    // device's baud rate). A network endpoint always does.
    virtual bool lineSettingsMatch() { return true; }
    // From now on understand the host only at this baud rate (0: any); the device restarted
    // with a new one. A network endpoint has no baud rate.
    virtual void setRequiredBaud(int baud) { Q_UNUSED(baud) }

signals:
    void received(QByteArray bytes);
    // Something about the host side worth a log line ("client", "baud", ...).
    void hostEvent(QString event, QJsonObject fields);
};

#endif
