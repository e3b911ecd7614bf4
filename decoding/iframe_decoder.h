// The interface every stream decoder offers to the decoder worker.
#ifndef QUORSEL_IFRAME_DECODER_H
#define QUORSEL_IFRAME_DECODER_H

#include <QObject>

#include "data_frame.h"

// A decoder keeps its parsing state between calls, so input may arrive split anywhere; it emits
// frameDecoded synchronously from inside the feed call that completes a frame. One thread only.
class IFrameDecoder : public QObject {
    Q_OBJECT
public:
    explicit IFrameDecoder(QObject *parent = nullptr) : QObject(parent) {}

    virtual void feedBytes(const QByteArray &data) = 0;
    // One CAN frame: identifier, payload, CAN FD flag and bit-rate-switch flag.
    virtual void feedCanFrame(uint id, const QByteArray &payload, bool isFd, bool isBrs) = 0;
    virtual QString name() const = 0;
    virtual QStringList supportedTypes() const = 0;

    QString sessionId;  // written into every emitted frame; set by the worker

signals:
    void frameDecoded(DataFrame frame);

protected:
    // Emits a frame of this decoder's session (no node), stamped with the host clock.
    void emitFrame(const QString &type, const QStringList &header, QJsonArray data)
    {
        DataFrame frame;
        frame.sessionId = sessionId;
        frame.type = type;
        frame.timestampUs = DataFrameUtils::hostTimeUs();
        frame.header = header;
        frame.data = std::move(data);
        emit frameDecoded(frame);
    }
};

#endif
