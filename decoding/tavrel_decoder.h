// Decoder of the maker's binary frames (KR91 IMU, KR81 INS, KR83 configurable packet).
// Rejected frames are told as episodes of bad input (BadFrameLog), not a warning each.
#ifndef QUORSEL_TAVREL_DECODER_H
#define QUORSEL_TAVREL_DECODER_H

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <functional>

#include "bad_frame_log.h"
#include "iframe_decoder.h"
#include "protocol/tavrel_dec.h"
#include "tavrel_log_capture.h"

class QTimer;

class TavrelDecoder : public IFrameDecoder, private TavrelLogSink {
    Q_OBJECT
public:
    explicit TavrelDecoder(QObject *parent = nullptr);
    // Ends an episode of bad input with its counts.
    ~TavrelDecoder() override;

    // The frames rejected since the decoder was made, by kind.
    const BadFrameLog::Counts &rejectedFrames() const { return m_badFrames.total(); }
    // Milliseconds of a monotonic clock for the account of bad frames (tests drive their own).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    void feedBytes(const QByteArray &data) override;
    void feedCanFrame(uint id, const QByteArray &payload, bool isFd, bool isBrs) override;
    QString name() const override;
    QStringList supportedTypes() const override;

private:
    void tavrelLogLine(const QByteArray &line) override;
    void onRejected(qint64 nowMs);
    // Writes the counts that are due and sets the timer for the next.
    void settleBadFrames();
    int nextPacketCounter(const QString &type);
    void decodeKr91(const QString &type);
    void decodeKr83();
    void decodeKr81();
    QStringList kr83Header(quint32 bitmap);

    tavrel_dec_state m_state{};
    QMap<QString, int> m_counters;
    // KR83 headers depend on the bitmap only; kept so frames share one list. Bounded because
    // the bitmap comes from the device.
    QHash<quint32, QStringList> m_kr83Headers;
    BadFrameLog m_badFrames;
    QByteArray m_lastWarning;  // the library's warning for the frame it is rejecting
    QElapsedTimer m_elapsed;
    std::function<qint64()> m_clock;
    QTimer *m_badFrameTimer;
};

#endif
