#include "nmea_decoder.h"

NmeaDecoder::NmeaDecoder(QObject *parent) : IFrameDecoder(parent) {}

void NmeaDecoder::feedBytes(const QByteArray &) {}

void NmeaDecoder::feedCanFrame(uint, const QByteArray &, bool, bool) {}

QString NmeaDecoder::name() const { return QStringLiteral("NmeaDecoder"); }

QStringList NmeaDecoder::supportedTypes() const { return {}; }
