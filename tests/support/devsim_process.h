// quorsel-devsim as a peer of a test: started with the test's options on a free loopback port
// (or where the options' --tcp, --pty or --can say), logging into a folder of its own, and
// stopped when the object goes. The log tells what the device received and answered, in order
// and with times.
#ifndef QUORSEL_TEST_DEVSIM_PROCESS_H
#define QUORSEL_TEST_DEVSIM_PROCESS_H

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include "test_process.h"

class DevsimProcess {
public:
    explicit DevsimProcess(const QStringList &options = {});
    ~DevsimProcess();

    static QString binary();
    QString dir() const { return m_dir.path(); }
    QString logPath() const;

    // Starts the simulator and waits (at most 5 s) for its "ready" line. False, with the
    // reason in error(), when it does not come.
    bool start();
    void stop();

    quint16 port() const;
    QString error() const { return m_error; }

    // Every log event so far, in order.
    QList<QJsonObject> events() const;
    // The log events of one kind ("event" is `name`) so far, in order.
    QList<QJsonObject> events(const QString &name) const;
    // The command lines received so far, in order.
    QStringList commands() const;
    // The baud rates set on the simulator's own terminal (--pty), in order.
    QList<int> baudRates() const;
    // The Modbus nodes that reads of the device information (registers from 112) went to, in
    // order, answered or not.
    QList<int> modbusInfoReads() const;
    // Log time (ms) of the first event of that kind whose "line" or "command" is `line`;
    // -1 when there is none.
    double timeOf(const QString &event, const QString &line) const;

private:
    QStringList m_options;
    QTemporaryDir m_dir;
    PeerProcess m_process;
    QJsonObject m_ready;
    QString m_error;
};

// A simulated serial device on a pseudo-terminal it creates in a folder of its own, so that it
// sees the baud rate the program sets.
struct DevsimPty {
    explicit DevsimPty(const QStringList &options, const QString &name = QStringLiteral("ttyUSB0"));
    // The serial port list with this port alone (QUORSEL_SERIAL_PORTS).
    QByteArray listing() const;

    QTemporaryDir dir;
    QString path;
    DevsimProcess devsim;
};

#endif
