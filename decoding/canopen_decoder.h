// Decoder of the device's CAN output: CANopen transmit PDOs and the proprietary J1939 groups
// 0xFF10..0xFF5A become frames of scaled signals with the node id of their sender.
#ifndef QUORSEL_CANOPEN_DECODER_H
#define QUORSEL_CANOPEN_DECODER_H

#include <QMap>

#include "iframe_decoder.h"

class CanOpenDecoder : public IFrameDecoder {
    Q_OBJECT
public:
    explicit CanOpenDecoder(QObject *parent = nullptr);

    void feedBytes(const QByteArray &data) override;
    void feedCanFrame(uint id, const QByteArray &payload, bool isFd, bool isBrs) override;
    QString name() const override;
    QStringList supportedTypes() const override;

    // Type text of a frame, e.g. "CAN:0X00000181" or "CAN:0X18FF5A01[FD][BRS]".
    static QString typeText(uint id, bool isFd, bool isBrs);

private:
    // Frames seen per type text, recognised or not. Identifiers come from the bus, so the map
    // is emptied once it passes 512 entries instead of growing without bound.
    QMap<QString, int> m_counters;
};

#endif
