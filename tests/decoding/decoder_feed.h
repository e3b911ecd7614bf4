// Feeding a stream decoder in tests and reading the fields of what it emitted.
#ifndef QUORSEL_TEST_DECODER_FEED_H
#define QUORSEL_TEST_DECODER_FEED_H

#include <QList>
#include <QtNumeric>

#include "iframe_decoder.h"

// Feeds `bytes` whole, or in pieces of `chunk` bytes; returns the frames emitted meanwhile.
inline QList<DataFrame> decode(IFrameDecoder &decoder, const QByteArray &bytes, int chunk = 0)
{
    QList<DataFrame> frames;
    auto c = QObject::connect(&decoder, &IFrameDecoder::frameDecoded,
                              [&frames](const DataFrame &f) { frames.append(f); });
    if (chunk <= 0) {
        decoder.feedBytes(bytes);
    } else {
        for (int i = 0; i < bytes.size(); i += chunk) decoder.feedBytes(bytes.mid(i, chunk));
    }
    QObject::disconnect(c);
    return frames;
}

// Feeds one CAN frame; returns the frames emitted meanwhile.
inline QList<DataFrame> decodeCan(IFrameDecoder &decoder, uint id, const QByteArray &payload,
                                  bool isFd = false, bool isBrs = false)
{
    QList<DataFrame> frames;
    auto c = QObject::connect(&decoder, &IFrameDecoder::frameDecoded,
                              [&frames](const DataFrame &f) { frames.append(f); });
    decoder.feedCanFrame(id, payload, isFd, isBrs);
    QObject::disconnect(c);
    return frames;
}

// The field's value, NaN when the frame has no such field.
inline double value(const DataFrame &f, const QString &name)
{
    double v = qQNaN();
    return DataFrameUtils::valueByName(f, name, &v) ? v : qQNaN();
}

#endif
