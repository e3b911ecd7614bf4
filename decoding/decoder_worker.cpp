/*
 * Every frame the decoders emit is restamped, counted by type and held in a batch. The 33 ms
 * timer, started only by onThreadStarted, hands that batch to the pipeline. Right after it, the
 * timer reports the byte count fed since the last flush, so bytes count as consumed only once
 * their frames are out.
 */
#include "decoder_worker.h"

#include <QMutexLocker>
#include <QTimer>
#include <utility>

#include "canopen_decoder.h"
#include "nmea_decoder.h"
#include "rtcm3_decoder.h"
#include "tavrel_decoder.h"

DecoderWorker::DecoderWorker(QObject *parent) : QObject(parent)
{
    addDecoder(new TavrelDecoder(this));
    addDecoder(new NmeaDecoder(this));
    addDecoder(new Rtcm3Decoder(this));
    addDecoder(new CanOpenDecoder(this));

    m_batchTimer = new QTimer(this);
    m_batchTimer->setInterval(33);
    connect(m_batchTimer, &QTimer::timeout, this, &DecoderWorker::flushBatch);
}

void DecoderWorker::addDecoder(IFrameDecoder *decoder)
{
    decoder->setParent(this);
    connect(decoder, &IFrameDecoder::frameDecoded, this, &DecoderWorker::onFrameDecoded);
    m_decoders.append(decoder);
}

void DecoderWorker::feedBytes(QByteArray data)
{
    // Every decoder sees the same bytes. inputTaken lets the pipeline send its next chunk, while
    // the byte count waits for the next flush.
    for (IFrameDecoder *d : qAsConst(m_decoders)) d->feedBytes(data);
    m_bytesSinceFlush += data.size();
    emit inputTaken();
}

void DecoderWorker::feedCanFrame(uint id, QByteArray payload, bool isFd, bool isBrs)
{
    for (IFrameDecoder *d : qAsConst(m_decoders)) d->feedCanFrame(id, payload, isFd, isBrs);
}

void DecoderWorker::onThreadStarted()
{
    m_batchTimer->start();
}

void DecoderWorker::setSessionId(QString id)
{
    for (IFrameDecoder *d : qAsConst(m_decoders)) d->sessionId = id;
}

void DecoderWorker::onFrameDecoded(const DataFrame &frame)
{
    DataFrame stamped = frame;
    stamped.timestampUs = DataFrameUtils::hostTimeUs();
    {
        // The mutex is needed because takeFrameCounts runs on the GUI thread while frames are
        // counted here.
        QMutexLocker lock(&m_countsMutex);
        ++m_counts[stamped.type];
    }
    m_batch.append(stamped);
}

void DecoderWorker::flushBatch()
{
    if (!m_batch.isEmpty()) {
        emit framesBatched(m_batch);
        m_batch.clear();
    }
    // This is emitted after framesBatched, so the pipeline never counts bytes as published before
    // the frames they carried.
    if (m_bytesSinceFlush > 0) emit inputConsumed(std::exchange(m_bytesSinceFlush, 0));
}

void DecoderWorker::drain()
{
    // Flushing first makes drained follow every frame decoded from earlier input.
    flushBatch();
    emit drained();
}

QHash<QString, int> DecoderWorker::takeFrameCounts()
{
    QMutexLocker lock(&m_countsMutex);
    QHash<QString, int> counts;
    // The swap leaves the counts empty, so each call returns only what came since the previous
    // one.
    counts.swap(m_counts);
    return counts;
}
