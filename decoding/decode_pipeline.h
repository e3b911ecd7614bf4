// GUI-thread face of decoding: feeds the worker on the decoder thread, publishes the frames it
// returns (and injected ones from replay or Modbus polling) and turns counts into frame
// statistics once a second. It tells when the device's bytes come faster than the decoder
// takes them (inputBacklogChanged), so that a device that can wait is held back.
#ifndef QUORSEL_DECODE_PIPELINE_H
#define QUORSEL_DECODE_PIPELINE_H

#include <QElapsedTimer>
#include <QJsonArray>
#include <QMap>
#include <QObject>

#include "data_frame.h"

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
    // Bytes fed whose frames are not yet published beyond which the input counts as too fast;
    // it counts as caught up again at half of it.
    static constexpr qint64 kUnpublishedLimit = 4 * 1024 * 1024;

    DecodePipeline(DataBus *bus, QObject *parent = nullptr);
    ~DecodePipeline() override;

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

signals:
    void frameDecoded(DataFrame frame);
    void statsUpdated(QJsonArray stats);
    void bytesReady(QByteArray data);
    void canFrameReady(uint id, QByteArray payload, bool isFd, bool isBrs);
    void drained();
    // More than kUnpublishedLimit bytes wait to be decoded and published (true), or the
    // pipeline has caught up (false).
    void inputBacklogChanged(bool full);

private slots:
    void onFramesBatched(QList<DataFrame> frames);
    void onStatsTimeout();

private:
    void publish(const DataFrame &frame);
    void onInputConsumed(qint64 bytes);

    DataBus *m_bus;
    DecoderWorker *m_worker;
    QThread *m_thread;
    QMap<QString, FrameTypeCounter> m_counters;
    QTimer *m_statsTimer;
    QElapsedTimer m_elapsed;
    qint64 m_unpublished = 0;  // bytes fed whose frames are not yet published
    bool m_inputFull = false;
};

#endif
