// The abstract device link: a serial port, a TCP connection or a CAN adapter. Its owner
// creates one per connection attempt, opens it, and learns everything else from its signals.
#ifndef QUORSEL_ITRANSPORT_H
#define QUORSEL_ITRANSPORT_H

#include <QByteArray>
#include <QObject>
#include <QString>

class QIODevice;

class ITransport : public QObject {
    Q_OBJECT
public:
    explicit ITransport(QObject *parent = nullptr) : QObject(parent) {}

    // True when the link is usable, or, for a link that connects asynchronously, when the
    // attempt has started (the outcome then comes as connected() or a fatal errorOccurred).
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Hands the bytes to the link; false when it is not usable, carries frames instead of
    // bytes, or did not take all of them. Only the bytes the link took are counted; a refused
    // or short write on an open link is reported through errorOccurred (not fatal).
    [[nodiscard]] virtual bool write(const QByteArray &data) = 0;
    // Bytes taken by write() that still wait for the link to send them; 0 for a link without
    // such a queue.
    virtual qint64 bytesToWrite() const { return 0; }
    // Why the last write on an open link failed; empty after one that succeeded.
    QString lastWriteError() const { return m_lastWriteError; }

    // Bytes of the running one-second window and of the last completed one.
    int txBytes() const { return m_txBytes; }
    int rxBytes() const { return m_rxBytes; }
    int txBytesPerSecond() const { return m_txBytesPerSecond; }
    int rxBytesPerSecond() const { return m_rxBytesPerSecond; }

signals:
    void dataReceived(QByteArray data);
    // One frame received on a link that carries frames (CAN): identifier, payload, and the
    // frame's FD and bit-rate-switch flags.
    void canFrameReceived(uint id, QByteArray payload, bool isFd, bool isBrs);
    // fatal: the link is unusable and its owner tears it down; otherwise a warning.
    void errorOccurred(QString message, bool fatal);
    void connected();
    // Bytes of the queue went out to the link (see bytesToWrite()).
    void bytesWritten(qint64 bytes);

protected:
    // Byte links start the one-second rate window in their constructor, open or not.
    void startRateWindow();
    void countTx(int bytes) { m_txBytes += bytes; }
    // The read handler of byte links: everything the device holds, counted, then delivered;
    // an empty read delivers nothing.
    void deliverAvailable(QIODevice *device);
    // The write of byte links: hands `data` to `device`, counts what it took and reports a
    // refused or short write as a non-fatal errorOccurred told by errorText ("TCP Error: ..."),
    // with a warning under `tag`. True when all was taken.
    [[nodiscard]] bool writeCounted(QIODevice *device, const QByteArray &data, const char *tag);
    // A failure of this link as its owner shows it to the user: `detail` with what names the
    // link ("TCP Error: %1"). The plain detail by default. The link's texts are not translated:
    // the connection manager and the window pass them on as they are.
    virtual QString errorText(const QString &detail) const;

private:
    void rollRateWindow();

    int m_txBytes = 0;
    int m_rxBytes = 0;
    int m_txBytesPerSecond = 0;
    int m_rxBytesPerSecond = 0;
    QString m_lastWriteError;
};

#endif
