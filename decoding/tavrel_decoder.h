// Decoder of the maker's binary frames (KR91 IMU, KR81 INS, KR83 configurable packet).
#ifndef QUORSEL_TAVREL_DECODER_H
#define QUORSEL_TAVREL_DECODER_H

#include <QHash>
#include <QMap>

#include "iframe_decoder.h"
#include "protocol/tavrel_dec.h"

class TavrelDecoder : public IFrameDecoder {
    Q_OBJECT
public:
    explicit TavrelDecoder(QObject *parent = nullptr);

    void feedBytes(const QByteArray &data) override;
    void feedCanFrame(uint id, const QByteArray &payload, bool isFd, bool isBrs) override;
    QString name() const override;
    QStringList supportedTypes() const override;

private:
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
};

#endif
