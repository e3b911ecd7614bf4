// Decoder of NMEA 0183 sentences in the device byte stream: GGA, RMC, the device's INS
// sentence SXT and complete GSV groups become frames; other sentences are counted or skipped.
#ifndef QUORSEL_NMEA_DECODER_H
#define QUORSEL_NMEA_DECODER_H

#include <QMap>

#include "iframe_decoder.h"
#include "protocol/nmea_dec.h"

class NmeaDecoder : public IFrameDecoder {
    Q_OBJECT
public:
    explicit NmeaDecoder(QObject *parent = nullptr);

    void feedBytes(const QByteArray &data) override;
    void feedCanFrame(uint id, const QByteArray &payload, bool isFd, bool isBrs) override;
    QString name() const override;
    QStringList supportedTypes() const override;

private:
    void onSentence();
    void decodeGga(int counter);
    void decodeRmc(int counter);
    void decodeSxt(int counter);
    void decodeGsv(int counter);

    nmea_dec_state m_state{};
    QMap<QString, int> m_counters;  // sentence type -> sentences parsed since construction
};

#endif
