// Checks a framer's bulk take against its byte input: fed the same stream, byte by byte and
// through the take in pieces, it must report the same results at the same offsets with the same
// state, and end in the same state.
#ifndef QUORSEL_TEST_FRAMER_TAKE_CHECK_H
#define QUORSEL_TEST_FRAMER_TAKE_CHECK_H

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringList>
#include <functional>

template <typename State>
struct FramerUnderTest {
    std::function<int(State *, uint8_t)> input;
    std::function<int(State *, const uint8_t *, int)> take;
    std::function<QString(const State &)> snapshot;  // what the state holds that matters
};

// "offset result snapshot" per non-zero result, then "end snapshot". With `pieces` empty the
// byte input sees every byte; otherwise the stream is cut into pieces of those sizes in turn,
// and the take passes over what it can in each piece.
template <typename State>
QStringList framerEvents(const FramerUnderTest<State> &f, const QByteArray &stream,
                         const QList<int> &pieces)
{
    State s{};
    QStringList events;
    const auto *p = reinterpret_cast<const uint8_t *>(stream.constData());
    const int n = stream.size();
    auto feed = [&](int i) {
        const int r = f.input(&s, p[i]);
        if (r != 0) events << QStringLiteral("%1 %2 %3").arg(i).arg(r).arg(f.snapshot(s));
    };
    if (pieces.isEmpty()) {
        for (int i = 0; i < n; ++i) feed(i);
    } else {
        int start = 0;
        for (int k = 0; start < n; ++k) {
            const int end = qMin(n, start + pieces.at(k % pieces.size()));
            for (int i = start; i < end; ++i) {
                const int taken = f.take(&s, p + i, end - i);
                if (taken < 0 || taken > end - i) return {QStringLiteral("bad take %1").arg(taken)};
                i += taken;
                if (i < end) feed(i);
            }
            start = end;
        }
    }
    events << QStringLiteral("end %1").arg(f.snapshot(s));
    return events;
}

// Piece patterns that put every kind of boundary somewhere: single bytes, odd sizes, whole
// worker chunks and a random mix.
inline QList<QList<int>> takePieces()
{
    QRandomGenerator rng(42);
    QList<int> mixed;
    for (int i = 0; i < 200; ++i) mixed << 1 + int(rng.bounded(300));
    return {{1}, {2, 3}, {7}, {4096}, mixed};
}

#endif
