// Bounded, time-stamped history of the signals that open plot and spectrum windows asked for,
// per data source ("session:node"). Fed with every published frame; keeps nothing for signals
// or sources without a subscription. Times are seconds relative to the source's first frame.
// Values that are not finite are not kept.
//
// One sample per instant: a device can send one signal in several packet kinds at once (acc_x
// in KR91 and in KR81, each at the full rate), and a history holding both would hold every
// instant twice, which halves the spacing of its times, doubles every sample and folds false
// peaks into a spectrum. So each signal's history follows one packet kind: the first that
// brings the signal, until another takes over because the followed kind stopped (it has
// brought nothing for half a second while the other brings the signal) or because the other
// sends faster (over a second it brought the signal at least half as often again). The
// packets' own clocks cannot decide it (KR91 counts milliseconds since power-up, KR81 GPS
// time), nor can the host's stamps, which give several frames of one millisecond the same
// time; and the order of frames cannot either: a sender that falls behind delivers each kind's
// frames in runs, and a rule that switched kinds on a run would put instants in twice.
//
// Every operation takes the one read-write lock for its whole body: writers (subscribe,
// unsubscribe, append, clearSession, clear) exclusively, readers (query, latestTime,
// earliestTime) shared.
#ifndef QUORSEL_SIGNAL_HISTORY_STORE_H
#define QUORSEL_SIGNAL_HISTORY_STORE_H

#include <QHash>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QVector>
#include <array>
#include <vector>

#include "data_frame.h"

class SignalHistoryStore : public QObject {
    Q_OBJECT
public:
    explicit SignalHistoryStore(int capacity, QObject *parent = nullptr);

    int capacity() const { return m_capacity; }

    void subscribe(const QString &sourceKey, const QString &signal);
    void unsubscribe(const QString &sourceKey, const QString &signal);
    void append(const QString &sourceKey, const DataFrame &frame);

    // Copies the samples with start <= time <= end, oldest first; returns their number.
    int query(const QString &sourceKey, const QString &signal, double start, double end,
              QVector<double> &times, QVector<double> &values) const;
    double latestTime(const QString &sourceKey) const;
    double earliestTime(const QString &sourceKey) const;

    void clearSession(const QString &sourceKey);
    void clear();

private:
    struct SignalRing {
        std::vector<double> times;
        std::vector<double> values;
        int head = 0;
        int count = 0;
        int capacity = 0;
        // The packet kind the ring follows (empty: none yet), the time of its last sample, and
        // the samples of it and of the other kinds in the current window.
        QString kind;
        double lastTime = 0;
        double windowStart = 0;
        int followedInWindow = 0;
        struct Rival {
            QString kind;
            int inWindow = 0;
        };
        std::array<Rival, 4> rivals;

        void push(double t, double v);
        // Whether a sample of the signal from a frame of this kind, at host time `t` (seconds),
        // belongs in the ring.
        bool follows(const QString &frameKind, double t);
        void followKind(const QString &frameKind, double t);
        void startWindow(double t);
        void forgetKind();
        int oldest() const { return (head + capacity - count) % capacity; }
        int index(int logical) const { return (oldest() + logical) % capacity; }
    };

    struct SessionHistory {
        QHash<QString, SignalRing> rings;
        QHash<QString, int> subscriptions;
        double latestTime = 0;
        double t0 = 0;
        bool hasT0 = false;

        void reset();
    };

    SignalRing &ensureRing(SessionHistory &session, const QString &signal);

    const int m_capacity;
    QHash<QString, SessionHistory> m_sessions;
    mutable QReadWriteLock m_lock;
};

#endif
