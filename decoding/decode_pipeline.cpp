#include "decode_pipeline.h"

#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include "data_bus.h"
#include "decoder_worker.h"

DecodePipeline::DecodePipeline(DataBus *bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    qRegisterMetaType<DataFrame>("DataFrame");
    qRegisterMetaType<QList<DataFrame>>("QList<DataFrame>");

    m_worker = new DecoderWorker(nullptr);
    m_thread = new QThread(this);
    m_worker->moveToThread(m_thread);

    connect(this, &DecodePipeline::bytesReady, m_worker, &DecoderWorker::feedBytes,
            Qt::QueuedConnection);
    connect(this, &DecodePipeline::canFrameReady, m_worker, &DecoderWorker::feedCanFrame,
            Qt::QueuedConnection);
    connect(m_worker, &DecoderWorker::framesBatched, this, &DecodePipeline::onFramesBatched,
            Qt::QueuedConnection);
    connect(m_worker, &DecoderWorker::drained, this, &DecodePipeline::drained,
            Qt::QueuedConnection);
    connect(m_worker, &DecoderWorker::inputConsumed, this, &DecodePipeline::onInputConsumed,
            Qt::QueuedConnection);
    connect(m_thread, &QThread::started, m_worker, &DecoderWorker::onThreadStarted);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);

    m_thread->setObjectName(QStringLiteral("DecoderThread"));
    m_thread->start(QThread::InheritPriority);

    m_statsTimer = new QTimer(this);
    m_statsTimer->setTimerType(Qt::PreciseTimer);
    m_statsTimer->start(1000);
    connect(m_statsTimer, &QTimer::timeout, this, &DecodePipeline::onStatsTimeout);
    m_elapsed.start();
}

DecodePipeline::~DecodePipeline()
{
    m_statsTimer->stop();
    m_thread->quit();
    m_thread->wait();
}

void DecodePipeline::feedBytes(const QByteArray &data)
{
    m_unpublished += data.size();
    emit bytesReady(data);
    if (!m_inputFull && m_unpublished > kUnpublishedLimit) {
        m_inputFull = true;
        emit inputBacklogChanged(true);
    }
}

void DecodePipeline::onInputConsumed(qint64 bytes)
{
    // After the batch that carried these bytes' frames: they are published.
    m_unpublished = qMax<qint64>(0, m_unpublished - bytes);
    if (!m_inputFull || m_unpublished > kUnpublishedLimit / 2) return;
    m_inputFull = false;
    emit inputBacklogChanged(false);
}

void DecodePipeline::feedCanFrame(uint id, const QByteArray &payload, bool isFd, bool isBrs)
{
    emit canFrameReady(id, payload, isFd, isBrs);
}

void DecodePipeline::setSessionId(const QString &id)
{
    // Queued on the worker, so it takes effect on the decoder thread after the input given so far.
    DecoderWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, id] { worker->setSessionId(id); }, Qt::QueuedConnection);
}

void DecodePipeline::resetStats()
{
    m_counters.clear();
}

void DecodePipeline::drain()
{
    QMetaObject::invokeMethod(m_worker, &DecoderWorker::drain, Qt::QueuedConnection);
}

void DecodePipeline::publish(const DataFrame &frame)
{
    m_bus->publish(frame);
    emit frameDecoded(frame);
}

void DecodePipeline::onFramesBatched(QList<DataFrame> frames)
{
    for (const DataFrame &frame : qAsConst(frames)) {
        m_counters[frame.type].total += 1;
        publish(frame);
    }
}

void DecodePipeline::injectFrame(const DataFrame &frame)
{
    DataFrame copy = frame;
    if (copy.timestampUs == 0) copy.timestampUs = DataFrameUtils::hostTimeUs();
    FrameTypeCounter &c = m_counters[copy.type];
    c.sinceTick += 1;
    c.total += 1;
    publish(copy);
}

QJsonArray DecodePipeline::buildStats(QMap<QString, FrameTypeCounter> *counters,
                                      const QHash<QString, int> &liveCounts, qint64 elapsedMs)
{
    for (auto it = liveCounts.cbegin(); it != liveCounts.cend(); ++it)
        if (!counters->contains(it.key())) counters->insert(it.key(), FrameTypeCounter{});
    QJsonArray stats;
    for (auto it = counters->begin(); it != counters->end(); ++it) {
        const int n = it->sinceTick + liveCounts.value(it.key(), 0);
        it->sinceTick = 0;
        const int fps = elapsedMs > 0 ? qRound(double(n) * 1000.0 / double(elapsedMs)) : 0;
        stats.append(QJsonObject{{QStringLiteral("name"), it.key()},
                                 {QStringLiteral("fps"), fps},
                                 {QStringLiteral("total"), it->total}});
    }
    return stats;
}

void DecodePipeline::onStatsTimeout()
{
    const qint64 elapsedMs = m_elapsed.restart();
    const QJsonArray stats = buildStats(&m_counters, m_worker->takeFrameCounts(), elapsedMs);
    m_bus->publishStats(stats);
    emit statsUpdated(stats);
}
