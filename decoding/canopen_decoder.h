// Stream decoder slot for CANopen and J1939 frames; decodes nothing yet.
#ifndef QUORSEL_CANOPEN_DECODER_H
#define QUORSEL_CANOPEN_DECODER_H

#include "iframe_decoder.h"

class CanOpenDecoder : public IFrameDecoder {
    Q_OBJECT
public:
    explicit CanOpenDecoder(QObject *parent = nullptr);

    void feedBytes(const QByteArray &data) override;
    void feedCanFrame(uint id, const QByteArray &payload, bool isFd, bool isBrs) override;
    QString name() const override;
    QStringList supportedTypes() const override;
};

#endif
