// GUI-thread face of decoding: feeds the worker on the decoder thread, publishes the frames it
// returns (and injected ones from replay or Modbus polling) and turns counts into frame
// statistics once a second.
//
// The bytes not yet handed to the decoder thread wait here, and only kInFlightBytes at a time
// are on their way to it, counted with what each chunk takes beyond its bytes. A read goes on
// as it came while the decoder keeps up; reads that wait are joined in chunks of up to
// kInputBlockBytes (each read queued on its own takes far more memory than its bytes).
//
// When the device's bytes come faster than the decoder takes them, the device is asked to
// wait (setInputHold) before anything else happens, however large the read that got there. A
// device that waits (a network device) loses nothing: what it already delivered is kept, and
// it delivers no more until the pipeline has caught up. Only one that cannot wait (a serial
// port) loses bytes: when what waits takes more than kUndecodedLimitBytes of memory, the oldest
// waiting bytes are dropped, with one warning when that starts and one line with their count
// once the decoder has caught up.
#ifndef QUORSEL_DECODE_PIPELINE_H
#define QUORSEL_DECODE_PIPELINE_H

#include <QElapsedTimer>
#include <QJsonArray>
#include <QMap>
#include <QObject>
#include <deque>
#include <functional>

#include "data_frame.h"
#include "episode_log.h"

class DataBus;
class DecoderWorker;
class QThread;
class QTimer;

struct FrameTypeCounter {
    int sinceTick = 0;  // injected frames since the last tick (live ones are counted by the worker)
    int total = 0;      // all frames of the type since the last reset
};

class DecodePipeline : public QObject {
    Q_OBJECT
public:
    // Bytes fed whose frames are not yet published beyond which the device is asked to wait;
    // it may go on again at half of it.
    static constexpr qint64 kUnpublishedLimit = 4 * 1024 * 1024;
    // Memory that the device's bytes not yet decoded may take, here and on their way to the
    // decoder thread; beyond it the oldest of those still here are dropped, unless the device
    // waits.
    static constexpr qint64 kUndecodedLimitBytes = 16 * 1024 * 1024;
    // What is on its way to the decoder thread at a time, and how far reads are joined.
    static constexpr qint64 kInFlightBytes = 256 * 1024;
    static constexpr int kInputBlockBytes = 64 * 1024;
    // What a chunk of bytes takes beyond its capacity: its array's header, its record, its
    // place in the queue and, on its way, the event that carries it and that event's place in
    // the decoder thread's queue. Measured with Qt 5.15 on 64-bit Linux: 240 to 300 bytes for
    // a read of a few bytes handed on at once; most reads are handed on at once while the
    // decoder keeps up, so this decides how many may be on their way.
    static constexpr qint64 kChunkOverheadBytes = 320;

    // Asks the device to wait (true) or to go on (false); returns whether it waits, that is
    // delivers nothing more until it is told to go on.
    using InputHold = std::function<bool(bool hold)>;

    DecodePipeline(DataBus *bus, QObject *parent = nullptr);
    ~DecodePipeline() override;

    // Without one, the device cannot wait.
    void setInputHold(InputHold hold) { m_hold = std::move(hold); }
    bool isHoldingInput() const { return m_inputHeld; }

    void feedBytes(const QByteArray &data);
    void feedCanFrame(uint id, const QByteArray &payload, bool isFd, bool isBrs);
    void setSessionId(const QString &id);
    void resetStats();
    void injectFrame(const DataFrame &frame);

    // Asks the decoder thread to hand over everything decoded from the input given so far;
    // `drained` follows once those frames have been published.
    void drain();

    // The frame-statistics array: [{"fps":..,"name":..,"total":..}, ...] in type order.
    static QJsonArray buildStats(QMap<QString, FrameTypeCounter> *counters,
                                 const QHash<QString, int> &liveCounts, qint64 elapsedMs);

    // The memory the undecoded bytes take now (counted as for kUndecodedLimitBytes), and the
    // bytes dropped so far because it was over the limit.
    qint64 undecodedBytesHeld() const { return m_waitingHeld + m_inFlightHeld; }
    qint64 droppedInputBytes() const { return m_droppedTotal; }

signals:
    void frameDecoded(DataFrame frame);
    void statsUpdated(QJsonArray stats);
    void bytesReady(QByteArray data);
    void canFrameReady(uint id, QByteArray payload, bool isFd, bool isBrs);
    void drained();

private slots:
    void onFramesBatched(QList<DataFrame> frames);
    void onStatsTimeout();

private:
    void publish(const DataFrame &frame);
    void onInputConsumed(qint64 bytes);
    // Asks the device to wait, again each time while too much waits: the link may have
    // changed to one that cannot since the last time.
    void holdInput();
    // Hands waiting bytes to the decoder thread: up to kInFlightBytes, or all of them (before
    // a call that must come after them).
    void sendInput(bool all);
    void onInputTaken();
    void dropOldestInput();
    // The lines of the drop episode that are due: its counts while it goes on, its end.
    void settleDropLog(bool ending = false);
    static qint64 costOf(const QByteArray &chunk);

    DataBus *m_bus;
    DecoderWorker *m_worker;
    QThread *m_thread;
    QMap<QString, FrameTypeCounter> m_counters;
    QTimer *m_statsTimer;
    QElapsedTimer m_elapsed;
    qint64 m_unpublished = 0;  // bytes fed whose frames are not yet published
    InputHold m_hold;
    bool m_inputHeld = false;            // the device was asked to wait and not yet to go on
    bool m_inputWaits = false;           // and it said it does
    std::deque<QByteArray> m_waiting;    // bytes not yet handed to the decoder thread
    qint64 m_waitingHeld = 0;            // their memory (costOf)
    std::deque<qint64> m_inFlightCosts;  // of each chunk on its way, in order
    qint64 m_inFlightHeld = 0;
    // Dropping runs from the bound until the decoder has caught up; a device that keeps on
    // being too fast starts it again and again: one episode, whose first run gets its lines.
    bool m_droppingInput = false;
    bool m_dropRunTold = false;  // this run has lines of its own
    qint64 m_droppedInRun = 0;   // bytes dropped in this run
    qint64 m_droppedUntold = 0;  // in the runs since the last line, without lines of their own
    qint64 m_droppedTotal = 0;
    EpisodeLog m_dropLog;
    QElapsedTimer m_clock;
};

#endif
