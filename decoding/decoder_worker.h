// Runs the four stream decoders on the decoder thread, stamps and counts their frames and
// hands them to the GUI thread in batches every 33 ms.
#ifndef QUORSEL_DECODER_WORKER_H
#define QUORSEL_DECODER_WORKER_H

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>

#include "data_frame.h"

class IFrameDecoder;
class QTimer;

class DecoderWorker : public QObject {
    Q_OBJECT
public:
    explicit DecoderWorker(QObject *parent = nullptr);

    // Called from the GUI thread: the per-type counts since the last call.
    QHash<QString, int> takeFrameCounts();

    // Emits what is batched now and then `drained` (used to wait until earlier input is out).
    Q_INVOKABLE void drain();

signals:
    void framesBatched(QList<DataFrame> frames);
    // The bytes fed since the last batch, whose frames that batch carried: emitted after it.
    void inputConsumed(qint64 bytes);
    // One chunk of bytes was decoded (after each feedBytes): the pipeline sends the next.
    void inputTaken();
    void drained();

public slots:
    void feedBytes(QByteArray data);
    void feedCanFrame(uint id, QByteArray payload, bool isFd, bool isBrs);
    void onThreadStarted();

private slots:
    void flushBatch();

public:
    Q_INVOKABLE void setSessionId(QString id);

private:
    void addDecoder(IFrameDecoder *decoder);
    void onFrameDecoded(const DataFrame &frame);

    QList<IFrameDecoder *> m_decoders;
    QList<DataFrame> m_batch;
    QTimer *m_batchTimer = nullptr;
    QMutex m_countsMutex;  // guards m_counts only; the GUI thread takes them once a second
    QHash<QString, int> m_counts;
    qint64 m_bytesSinceFlush = 0;
};

#endif
