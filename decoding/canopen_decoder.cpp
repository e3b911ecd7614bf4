#include "canopen_decoder.h"

CanOpenDecoder::CanOpenDecoder(QObject *parent) : IFrameDecoder(parent) {}

void CanOpenDecoder::feedBytes(const QByteArray &) {}

void CanOpenDecoder::feedCanFrame(uint, const QByteArray &, bool, bool) {}

QString CanOpenDecoder::name() const { return QStringLiteral("CanOpenDecoder"); }

QStringList CanOpenDecoder::supportedTypes() const { return {}; }
