// Stream decoder slot for Rtcm3 input; decodes nothing yet.
#ifndef QUORSEL_RTCM3_DECODER_H
#define QUORSEL_RTCM3_DECODER_H

#include "iframe_decoder.h"

class Rtcm3Decoder : public IFrameDecoder {
    Q_OBJECT
public:
    explicit Rtcm3Decoder(QObject *parent = nullptr);

    void feedBytes(const QByteArray &data) override;
    void feedCanFrame(uint id, const QByteArray &payload, bool isFd, bool isBrs) override;
    QString name() const override;
    QStringList supportedTypes() const override;
};

#endif
