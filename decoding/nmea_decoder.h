// Stream decoder slot for Nmea input; decodes nothing yet.
#ifndef QUORSEL_NMEA_DECODER_H
#define QUORSEL_NMEA_DECODER_H

#include "iframe_decoder.h"

class NmeaDecoder : public IFrameDecoder {
    Q_OBJECT
public:
    explicit NmeaDecoder(QObject *parent = nullptr);

    void feedBytes(const QByteArray &data) override;
    void feedCanFrame(uint id, const QByteArray &payload, bool isFd, bool isBrs) override;
    QString name() const override;
    QStringList supportedTypes() const override;
};

#endif
