// Bounded, time-stamped history of the signals that open plot and spectrum windows asked for,
// per data source ("session:node"). Fed with every published frame; keeps nothing for signals
// or sources without a subscription. Times are seconds relative to the source's first frame.
// Values that are not finite are not kept.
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

        void push(double t, double v);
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
