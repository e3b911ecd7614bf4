// Decoder of RTCM 3 messages in the device stream: one frame "RTCM3(<type>)" per message that
// passes its CRC, with the station position, the MSM4 observations per satellite and signal,
// a parse-error marker, or only the per-type counter for the types not decoded.
#ifndef QUORSEL_RTCM3_DECODER_H
#define QUORSEL_RTCM3_DECODER_H

#include <QMap>
#include <QVector>

#include "iframe_decoder.h"
#include "protocol/rtcm3.h"

class Rtcm3Decoder : public IFrameDecoder {
    Q_OBJECT
public:
    explicit Rtcm3Decoder(QObject *parent = nullptr);
    ~Rtcm3Decoder() override;

    void feedBytes(const QByteArray &data) override;
    void feedCanFrame(const CanFrame &frame) override;
    QString name() const override;
    QStringList supportedTypes() const override;

private:
    void decodeMessage();
    const QString &typeName(quint16 type);

    rtcm3_dec_state m_state{};
    QMap<quint16, int> m_counters;
    // "RTCM3(n)" per framed type (1000..1200), made once: every message needs its type text.
    QVector<QString> m_typeNames;
};

#endif
