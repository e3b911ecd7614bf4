/*
 * Keeps a fixed-size ring of (time, value) samples for each subscribed signal of each source.
 * append turns a frame's microsecond stamp into seconds since the source's first frame and filters
 * out non-finite values. It then asks the ring's follows() whether the frame's packet kind is the
 * one being kept, and pushes the sample only if so. query reads the rings oldest first under the
 * shared lock. Subscriptions are counted per signal: the first subscription allocates the ring,
 * and the last unsubscription frees it.
 */
#include "signal_history_store.h"

#include <QReadLocker>
#include <QWriteLocker>
#include <algorithm>
#include <cmath>

// The capacity is clamped to at least 1, so the modulo in push, oldest and index never divides by
// zero.
SignalHistoryStore::SignalHistoryStore(int capacity, QObject *parent)
    : QObject(parent), m_capacity(std::max(1, capacity))
{
}

// When the ring is full, push overwrites the oldest sample. With capacity 3, after four pushes
// head is 1 and count is 3, so oldest() is (1+3-3)%3 = 1.
void SignalHistoryStore::SignalRing::push(double t, double v)
{
    times[size_t(head)] = t;
    values[size_t(head)] = v;
    head = (head + 1) % capacity;
    if (count < capacity) ++count;
}

namespace {

// How long the followed kind may bring nothing before another that brings the signal takes
// over, and the window over which a faster kind is told.
constexpr double kQuietSeconds = 0.5;
constexpr double kWindowSeconds = 1.0;

}  // namespace

void SignalHistoryStore::SignalRing::startWindow(double t)
{
    windowStart = t;
    followedInWindow = 0;
    for (Rival &r : rivals) r.inWindow = 0;
}

void SignalHistoryStore::SignalRing::followKind(const QString &frameKind, double t)
{
    kind = frameKind;
    lastTime = t;
    startWindow(t);
}

bool SignalHistoryStore::SignalRing::follows(const QString &frameKind, double t)
{
    if (kind.isEmpty()) followKind(frameKind, t);
    // Windows are only judged when a frame arrives, so one window may last longer than a second.
    // Example: the followed kind brought 10 samples and a rival brought 15; since 2*15 >= 3*10,
    // the rival takes over. A rival with 2 against 1 also wins, because 4 >= 3 and it has at least
    // 2.
    if (t - windowStart >= kWindowSeconds) {
        // A kind that brought the signal at least half as often again sends faster.
        const Rival *busiest = &rivals[0];
        // Ties keep the earlier slot, because only a strictly higher count replaces it.
        for (const Rival &r : rivals)
            if (r.inWindow > busiest->inWindow) busiest = &r;
        if (busiest->inWindow >= 2 && 2 * busiest->inWindow >= 3 * followedInWindow)
            followKind(busiest->kind, t);
        else
            startWindow(t);
    }
    if (frameKind == kind) {
        ++followedInWindow;
        lastTime = t;
        return true;
    }
    // A slot already holding this kind is reused. Otherwise the slot with the fewest samples in
    // the window is taken, and its old kind loses its count.
    Rival *slot = nullptr;
    for (Rival &r : rivals) {
        if (r.kind == frameKind) {
            slot = &r;
            break;
        }
        if (!slot || r.inWindow < slot->inWindow) slot = &r;  // free or least active slot
    }
    if (slot->kind != frameKind) {
        slot->kind = frameKind;
        slot->inWindow = 0;
    }
    ++slot->inWindow;
    // A sample from a kind that is not followed is dropped unless the followed kind has been
    // silent for more than 0.5 s. Example: the last followed sample was at 2.0 and this frame is
    // at 2.6, so this kind is followed from now on and its sample is kept.
    if (t - lastTime <= kQuietSeconds) return false;
    followKind(frameKind, t);  // the followed kind stopped
    ++followedInWindow;
    return true;
}

void SignalHistoryStore::SignalRing::forgetKind()
{
    kind.clear();
    for (Rival &r : rivals) {
        r.kind.clear();
        r.inWindow = 0;
    }
}

// Subscriptions and allocated rings survive a reset; only their fill, followed kinds and time base
// are cleared.
void SignalHistoryStore::SessionHistory::reset()
{
    for (SignalRing &ring : rings) {
        ring.head = 0;
        ring.count = 0;
        ring.forgetKind();
    }
    latestTime = 0;
    t0 = 0;
    hasT0 = false;
}

SignalHistoryStore::SignalRing &SignalHistoryStore::ensureRing(SessionHistory &session,
                                                               const QString &signal)
{
    auto it = session.rings.find(signal);
    if (it == session.rings.end()) {
        // Allocated in full now, so appending never allocates.
        SignalRing ring;
        ring.times.assign(size_t(m_capacity), 0.0);
        ring.values.assign(size_t(m_capacity), 0.0);
        ring.capacity = m_capacity;
        it = session.rings.insert(signal, std::move(ring));
    }
    return it.value();
}

void SignalHistoryStore::subscribe(const QString &sourceKey, const QString &signal)
{
    if (sourceKey.isEmpty() || signal.isEmpty()) return;
    QWriteLocker locker(&m_lock);
    SessionHistory &session = m_sessions[sourceKey];
    int &count = session.subscriptions[signal];
    // Only the first subscription of a signal creates its ring; later subscriptions just raise the
    // count.
    if (count++ == 0) ensureRing(session, signal);
}

void SignalHistoryStore::unsubscribe(const QString &sourceKey, const QString &signal)
{
    QWriteLocker locker(&m_lock);
    auto sit = m_sessions.find(sourceKey);
    if (sit == m_sessions.end() || signal.isEmpty()) return;
    SessionHistory &session = sit.value();
    auto it = session.subscriptions.find(signal);
    if (it == session.subscriptions.end()) return;
    // The last unsubscription frees the ring. A session left with no subscriptions is dropped, so
    // append then ignores that source.
    if (--it.value() <= 0) {
        session.subscriptions.erase(it);
        session.rings.remove(signal);
    }
    if (session.subscriptions.isEmpty()) m_sessions.erase(sit);
}

void SignalHistoryStore::append(const QString &sourceKey, const DataFrame &frame)
{
    QWriteLocker locker(&m_lock);
    auto sit = m_sessions.find(sourceKey);
    if (sit == m_sessions.end()) return;
    if (frame.header.isEmpty() || frame.data.isEmpty()) return;
    SessionHistory &session = sit.value();

    // The source's first frame defines time zero for all its signals.
    const double t = double(frame.timestampUs) / 1e6;
    if (!session.hasT0) {
        session.t0 = t;
        session.hasT0 = true;
    }
    double rel = t - session.t0;
    // Time went back (a new replay, a device clock reset): start a fresh time base.
    if (session.latestTime > rel + 1e-6) {
        session.reset();
        session.t0 = t;
        session.hasT0 = true;
        rel = 0;
    }
    if (rel > session.latestTime) session.latestTime = rel;

    // Names and values are paired by index, and extra entries on either side are ignored. A JSON
    // value that is not a number is stored as 0.0.
    const int n = std::min(frame.header.size(), frame.data.size());
    for (int i = 0; i < n; ++i) {
        const QString &name = frame.header.at(i);
        if (!session.subscriptions.contains(name)) continue;
        const QJsonValue v = frame.data.at(i);
        const double value = v.isDouble() ? v.toDouble() : 0.0;
        // NaN or infinity (a device's float that is not a number) is kept out like an absent
        // sample: it would poison the plots' value range and the spectrum.
        if (!std::isfinite(value)) continue;
        SignalRing &ring = ensureRing(session, name);
        if (ring.follows(frame.type, rel)) ring.push(rel, value);
    }
}

int SignalHistoryStore::query(const QString &sourceKey, const QString &signal, double start,
                              double end, QVector<double> &times, QVector<double> &values) const
{
    QReadLocker locker(&m_lock);
    const auto sit = m_sessions.constFind(sourceKey);
    const SignalRing *ring = nullptr;
    if (sit != m_sessions.constEnd()) {
        const auto rit = sit->rings.constFind(signal);
        if (rit != sit->rings.constEnd()) ring = &rit.value();
    }
    if (!ring || ring->count == 0) {
        times.resize(0);
        values.resize(0);
        return 0;
    }

    // Binary search over logical positions (0 is the oldest) for the first sample whose time is at
    // least start. It relies on the times rising with position.
    int low = 0;
    int high = ring->count;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (start > ring->times[size_t(ring->index(mid))])
            low = mid + 1;
        else
            high = mid;
    }

    // The outputs are sized for every sample from low onward, then trimmed at the first time
    // beyond end.
    times.resize(ring->count - low);
    values.resize(ring->count - low);
    int copied = 0;
    for (int pos = low; pos < ring->count; ++pos) {
        const int i = ring->index(pos);
        const double t = ring->times[size_t(i)];
        if (t > end) break;
        times[copied] = t;
        values[copied] = ring->values[size_t(i)];
        ++copied;
    }
    times.resize(copied);
    values.resize(copied);
    return copied;
}

double SignalHistoryStore::latestTime(const QString &sourceKey) const
{
    QReadLocker locker(&m_lock);
    const auto sit = m_sessions.constFind(sourceKey);
    return sit == m_sessions.constEnd() ? 0.0 : sit->latestTime;
}

// Takes the minimum of the oldest sample across the source's non-empty rings. It returns 0 when
// there is no source or no samples.
double SignalHistoryStore::earliestTime(const QString &sourceKey) const
{
    QReadLocker locker(&m_lock);
    const auto sit = m_sessions.constFind(sourceKey);
    if (sit == m_sessions.constEnd()) return 0.0;
    bool found = false;
    double earliest = 0.0;
    for (const SignalRing &ring : sit->rings) {
        if (ring.count == 0) continue;
        const double t = ring.times[size_t(ring.oldest())];
        if (!found || t < earliest) earliest = t;
        found = true;
    }
    return earliest;
}

// Keeps the subscriptions, so later frames refill the rings from a new time base.
void SignalHistoryStore::clearSession(const QString &sourceKey)
{
    QWriteLocker locker(&m_lock);
    auto sit = m_sessions.find(sourceKey);
    if (sit != m_sessions.end()) sit->reset();
}

void SignalHistoryStore::clear()
{
    QWriteLocker locker(&m_lock);
    for (SessionHistory &session : m_sessions) session.reset();
}
