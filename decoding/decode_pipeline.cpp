/*
 * Moves device input to a decoder thread and brings its frames back to the bus, within bounds on
 * memory. Bytes given to feedBytes wait in m_waiting and go on as chunks while the cost in flight
 * is below kInFlightBytes; each inputTaken frees the cost of the oldest chunk sent. When
 * unpublished or undecoded bytes pass their limits, m_hold asks the device to wait, and if it
 * cannot, the oldest waiting chunks are dropped until the decoder catches up. A one-second timer
 * turns frame counts into per-type rates for the bus.
 */
#include "decode_pipeline.h"

#include <QDebug>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include "data_bus.h"
#include "decoder_worker.h"

DecodePipeline::DecodePipeline(DataBus *bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    qRegisterMetaType<DataFrame>("DataFrame");
    qRegisterMetaType<QList<DataFrame>>("QList<DataFrame>");

    // Created without a parent, since Qt cannot move an object with a parent to another thread;
    // the thread's finished signal deletes it there.
    m_worker = new DecoderWorker(nullptr);
    m_thread = new QThread(this);
    m_worker->moveToThread(m_thread);

    // Queued, so each call runs on the decoder thread, in the order emitted.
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
    connect(m_worker, &DecoderWorker::inputTaken, this, &DecodePipeline::onInputTaken,
            Qt::QueuedConnection);
    connect(m_thread, &QThread::started, m_worker, &DecoderWorker::onThreadStarted);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);

    m_thread->setObjectName(QStringLiteral("DecoderThread"));
    m_thread->start(QThread::InheritPriority);

    m_statsTimer = new QTimer(this);
    // A precise timer keeps the ticks close to one second; the rates still use the measured
    // interval.
    m_statsTimer->setTimerType(Qt::PreciseTimer);
    m_statsTimer->start(1000);
    connect(m_statsTimer, &QTimer::timeout, this, &DecodePipeline::onStatsTimeout);
    m_elapsed.start();
    m_clock.start();
}

DecodePipeline::~DecodePipeline()
{
    // The thread is stopped and joined before the final report, so the worker emits nothing more.
    // A drop run still going is either reported now or added to the untold total for
    // settleDropLog.
    m_statsTimer->stop();
    m_thread->quit();
    m_thread->wait();
    if (m_droppingInput && m_dropRunTold)
        qWarning().noquote() << "[DecodePipeline]" << m_droppedInRun
                             << "bytes of the device's input were dropped undecoded";
    else if (m_droppingInput)
        m_droppedUntold += m_droppedInRun;
    settleDropLog(true);
}

qint64 DecodePipeline::costOf(const QByteArray &chunk)
{
    // A chunk costs its allocated capacity plus a fixed overhead, not its size, so a chunk
    // reserved to kInputBlockBytes counts as full while it holds only a few bytes.
    return chunk.capacity() + kChunkOverheadBytes;
}

void DecodePipeline::feedBytes(const QByteArray &data)
{
    if (data.isEmpty()) return;
    // Counted until the worker reports the bytes consumed; dropOldestInput takes dropped bytes off
    // again.
    m_unpublished += data.size();
    // Small reads join the last waiting chunk; a chunk already on its way is not touched.
    if (!m_waiting.empty() && m_waiting.back().size() + data.size() <= kInputBlockBytes) {
        QByteArray &last = m_waiting.back();
        // The cost is taken off and added back because reserve and append can change the capacity.
        m_waitingHeld -= costOf(last);
        // Room for the reads that follow, so that joining them takes no copies. Only a chunk
        // that waits gets it: one that goes on at once (the decoder keeping up) holds its read.
        last.reserve(kInputBlockBytes);
        last.append(data);
        m_waitingHeld += costOf(last);
    } else {
        m_waiting.push_back(data);
        m_waitingHeld += costOf(data);
    }
    // The device is asked first: one read may take the input past both bounds at once, and a
    // device that waits keeps all it sent.
    if (m_unpublished > kUnpublishedLimit || undecodedBytesHeld() > kUndecodedLimitBytes)
        holdInput();
    // Input is dropped only when the device did not agree to wait: m_inputWaits holds what m_hold
    // returned, and is false when no hold callback is set.
    if (undecodedBytesHeld() > kUndecodedLimitBytes && !m_inputWaits) dropOldestInput();
    // Sent only up to the in-flight budget; the rest waits for onInputTaken.
    sendInput(false);
}

void DecodePipeline::holdInput()
{
    // m_inputHeld stays set until onInputConsumed sees the unpublished count fall to half the
    // limit.
    m_inputHeld = true;
    m_inputWaits = m_hold && m_hold(true);
}

void DecodePipeline::sendInput(bool all)
{
    // With all set, every waiting chunk goes at once regardless of budget. Otherwise sending stops
    // once the in-flight cost reaches kInFlightBytes, so the last chunk may take it past the
    // budget.
    while (!m_waiting.empty() && (all || m_inFlightHeld < kInFlightBytes)) {
        const QByteArray chunk = std::move(m_waiting.front());
        m_waiting.pop_front();
        const qint64 cost = costOf(chunk);
        m_waitingHeld -= cost;
        m_inFlightHeld += cost;
        // Costs queue in sending order, and onInputTaken frees the front one, matching chunks
        // taken in the same order.
        m_inFlightCosts.push_back(cost);
        emit bytesReady(chunk);
    }
}

void DecodePipeline::onInputTaken()
{
    if (!m_inFlightCosts.empty()) {
        m_inFlightHeld -= m_inFlightCosts.front();
        m_inFlightCosts.pop_front();
    }
    sendInput(false);
    // Dropping ends at half the limit rather than at the limit, so a decoder hovering near the
    // bound does not start and end a run on every read.
    if (m_droppingInput && undecodedBytesHeld() <= kUndecodedLimitBytes / 2) {
        m_droppingInput = false;
        if (m_dropRunTold)
            qInfo().noquote() << "[DecodePipeline] the decoder has caught up with the device:"
                              << m_droppedInRun << "bytes of its input were dropped undecoded";
        else
            m_droppedUntold += m_droppedInRun;
    }
}

void DecodePipeline::dropOldestInput()
{
    if (!m_droppingInput) {
        m_droppingInput = true;
        m_droppedInRun = 0;
        // m_dropLog decides whether this run is logged now; a run it holds back adds its bytes to
        // m_droppedUntold for the summary in settleDropLog.
        m_dropRunTold = m_dropLog.occurred(m_clock.elapsed());
        if (m_dropRunTold)
            qWarning().noquote()
                << "[DecodePipeline] the decoder falls behind the device and the device cannot "
                   "wait: the oldest undecoded bytes are dropped until it has caught up";
    }
    // Only waiting chunks can be dropped. Chunks in flight are already with the worker and keep
    // counting until taken, so the loop may stop above the limit.
    while (undecodedBytesHeld() > kUndecodedLimitBytes && !m_waiting.empty()) {
        const QByteArray &oldest = m_waiting.front();
        m_droppedInRun += oldest.size();
        m_droppedTotal += oldest.size();
        // Dropped bytes will never be consumed, so they also leave the unpublished count.
        m_unpublished -= oldest.size();
        m_waitingHeld -= costOf(oldest);
        m_waiting.pop_front();
    }
}

void DecodePipeline::onInputConsumed(qint64 bytes)
{
    // After the batch that carried these bytes' frames: they are published.
    m_unpublished = qMax<qint64>(0, m_unpublished - bytes);
    // The device is released only once at most half the unpublished limit remains; m_inputWaits is
    // reset along with it, so a later overload asks again.
    if (!m_inputHeld || m_unpublished > kUnpublishedLimit / 2) return;
    m_inputHeld = false;
    m_inputWaits = false;
    if (m_hold) m_hold(false);
}

void DecodePipeline::feedCanFrame(uint id, const QByteArray &payload, bool isFd, bool isBrs)
{
    emit canFrameReady(id, payload, isFd, isBrs);
}

void DecodePipeline::setSessionId(const QString &id)
{
    sendInput(true);  // the bytes given so far keep the session they came in
    // Queued on the worker, so it takes effect on the decoder thread after the input given so far.
    DecoderWorker *worker = m_worker;
    // The lambda captures the worker pointer and the id by value, so it never touches the pipeline
    // when it runs on the decoder thread.
    QMetaObject::invokeMethod(
        worker, [worker, id] { worker->setSessionId(id); }, Qt::QueuedConnection);
}

void DecodePipeline::resetStats()
{
    // Totals and pending counts of every type restart from zero; a type comes back with its next
    // frame or worker count.
    m_counters.clear();
}

void DecodePipeline::drain()
{
    // Waiting input is sent first, so the queued drain runs on the worker after it.
    sendInput(true);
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
        // Only total rises here: rates of decoded frames come from the worker's counts in
        // buildStats, while injected frames, which never pass through the worker, raise sinceTick
        // themselves.
        m_counters[frame.type].total += 1;
        publish(frame);
    }
}

void DecodePipeline::injectFrame(const DataFrame &frame)
{
    DataFrame copy = frame;
    // A frame with no time gets the host time, at millisecond resolution.
    if (copy.timestampUs == 0) copy.timestampUs = DataFrameUtils::hostTimeUs();
    FrameTypeCounter &c = m_counters[copy.type];
    c.sinceTick += 1;
    c.total += 1;
    publish(copy);
}

QJsonArray DecodePipeline::buildStats(QMap<QString, FrameTypeCounter> *counters,
                                      const QHash<QString, int> &liveCounts, qint64 elapsedMs)
{
    // Types the worker counted but this side has not yet seen are added first, so they appear
    // before their first batch arrives.
    for (auto it = liveCounts.cbegin(); it != liveCounts.cend(); ++it)
        if (!counters->contains(it.key())) counters->insert(it.key(), FrameTypeCounter{});
    QJsonArray stats;
    for (auto it = counters->begin(); it != counters->end(); ++it) {
        const int n = it->sinceTick + liveCounts.value(it.key(), 0);
        it->sinceTick = 0;
        // Rate over the measured interval: 48 frames in 1020 ms give qRound(47.06) = 47 fps; an
        // interval of 0 gives 0.
        const int fps = elapsedMs > 0 ? qRound(double(n) * 1000.0 / double(elapsedMs)) : 0;
        stats.append(QJsonObject{{QStringLiteral("name"), it.key()},
                                 {QStringLiteral("fps"), fps},
                                 {QStringLiteral("total"), it->total}});
    }
    return stats;
}

void DecodePipeline::settleDropLog(bool ending)
{
    const qint64 now = m_clock.elapsed();
    // The episode ends only once the decoder has caught up.
    const EpisodeLog::Report report =
        ending ? m_dropLog.finish(now) : m_dropLog.take(now, !m_droppingInput);
    // Nothing is logged when the log has nothing due or counted no runs.
    if (report.due == EpisodeLog::Report::Nothing || report.countedTotal() == 0) return;
    qInfo().noquote().nospace() << "[DecodePipeline] the decoder fell behind the device "
                                << report.countedTotal() << " more times in "
                                << EpisodeLog::seconds(report.spanMs) << " s: " << m_droppedUntold
                                << " bytes of its input were dropped undecoded"
                                << (report.due == EpisodeLog::Report::Ended ? "" : "; it goes on");
    // Reset after each summary, so each message covers only the bytes dropped since the previous
    // one.
    m_droppedUntold = 0;
}

void DecodePipeline::onStatsTimeout()
{
    settleDropLog();
    // restart returns the time since the last tick and starts the next interval, so the rates use
    // the real interval, not a nominal 1000 ms.
    const qint64 elapsedMs = m_elapsed.restart();
    const QJsonArray stats = buildStats(&m_counters, m_worker->takeFrameCounts(), elapsedMs);
    m_bus->publishStats(stats);
    emit statsUpdated(stats);
}
