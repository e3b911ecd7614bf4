// The decoders log rejected input; a fuzzer produces it by the million.
#ifndef QUORSEL_FUZZ_SILENCE_H
#define QUORSEL_FUZZ_SILENCE_H

#include <QtGlobal>

inline void silenceQtMessages()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

#endif
