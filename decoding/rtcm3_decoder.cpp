#include "rtcm3_decoder.h"

Rtcm3Decoder::Rtcm3Decoder(QObject *parent) : IFrameDecoder(parent) {}

void Rtcm3Decoder::feedBytes(const QByteArray &) {}

void Rtcm3Decoder::feedCanFrame(uint, const QByteArray &, bool, bool) {}

QString Rtcm3Decoder::name() const { return QStringLiteral("Rtcm3Decoder"); }

QStringList Rtcm3Decoder::supportedTypes() const { return {}; }
