// Plays an MCAP recording back: hands out each recorded frame when its log time comes due on
// a play clock that runs at a chosen rate; pauses, steps one message and seeks. GUI thread.
// A damaged recording plays what can be read; what was skipped or refused is told through
// damageChanged as it is met.
#ifndef QUORSEL_REPLAY_CONTROLLER_H
#define QUORSEL_REPLAY_CONTROLLER_H

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include "data_frame.h"
#include "mcap_reader.h"
#include "recording_damage.h"

class ReplayController : public QObject {
    Q_OBJECT
public:
    explicit ReplayController(QObject *parent = nullptr);
    ~ReplayController() override;

    bool open(const QString &path, QString *error = nullptr);
    void close();
    bool play();
    void pause();
    bool step();
    void seek(qulonglong positionNs);
    bool seekToStart();
    bool seekToEnd();
    bool seekToFraction(double fraction);
    void setRate(double rate);

    bool isOpen() const { return m_open; }
    bool isPlaying() const { return m_playing; }
    qulonglong durationNs() const { return m_durationNs; }
    QMap<QString, QString> deviceInfo() const { return m_deviceInfo; }
    RecordingDamage damage() const { return m_damage.damage(); }
    // The problems met since the last call (or since the last open began), each once, in the
    // order they were met: what damageChanged sums up, one by one. Those met while a failed
    // open read the file stay until taken. At most kKeptProblems wait; later ones are only
    // counted.
    QList<RecordingProblem> takeProblems();
    static constexpr int kKeptProblems = 10000;
    double rate() const { return m_rate; }
    QString filePath() const { return m_filePath; }

signals:
    void opened(QString filePath);
    void closed();
    void playStateChanged(bool playing);
    void rateChanged(double rate);
    void positionChanged(qulonglong positionNs, qulonglong durationNs);
    void frameReady(DataFrame frame);
    void finished();
    void errorOccurred(QString message);
    // The open recording turned out damaged, or more damage was met (after opened).
    void damageChanged(RecordingDamage damage);

private slots:
    void handlePlaybackTick();

private:
    // The message cursor: a view of the reader from a start time on, in file order, and the
    // view's iterator on the next message not yet handed out.
    struct Cursor {
        explicit Cursor(mcap::LinearMessageView v) : view(std::move(v)) {}
        mcap::LinearMessageView view;
        mcap::LinearMessageView::Iterator it;
    };

    void closeReader();
    void stopPlayback();
    void rebase();
    // A new cursor on the first message logged at start + positionNs or later (at 0: on the
    // first message of the file); the old one goes.
    void moveCursor(quint64 positionNs);
    bool atEnd() const { return !m_cursor || m_cursor->it.atEnd(); }
    const mcap::MessageView &message() const { return *m_cursor->it; }
    // On to the next message; messages with no place on the time line are refused on the way.
    void advance();
    void skipRefusedTimes();
    // Hands out every message due by log time `targetNs` (stopping early, `whilePlaying`, when a
    // receiver pauses); false when a receiver closed, moved or reopened the recording meanwhile.
    bool handOutDue(quint64 targetNs, bool whilePlaying);
    // A problem met in reading, when it is new: logged, and told through damageChanged.
    void onProblem(const std::optional<RecordingProblem> &problem);
    quint64 currentPositionNs() const;
    // The frame recorded in a message, its channel's metadata standing in for the session, node
    // and type a payload lacks; false for a payload that is no such frame (refused).
    bool frameFromMessage(const mcap::MessageView &message, DataFrame *frame);
    static QString channelMetadataValue(const mcap::MessageView &message, const char *key);

    mcap::McapReader m_reader;         // open only while a recording is open
    std::unique_ptr<Cursor> m_cursor;  // null while no recording is open
    quint64 m_cursorGeneration = 0;    // changes whenever the cursor is replaced or dropped
    QTimer m_timer;
    QElapsedTimer m_clock;
    QString m_filePath;
    quint64 m_startNs = 0;
    quint64 m_durationNs = 0;
    quint64 m_positionNs = 0;
    quint64 m_basePositionNs = 0;
    bool m_open = false;
    bool m_playing = false;
    double m_rate = 1.0;
    QMap<QString, QString> m_deviceInfo;
    RecordingDamageLog m_damage;
    int m_loggedProblems = 0;
    QList<RecordingProblem> m_problems;  // not yet taken
    bool m_damagePending = false;        // a damageChanged is on its way
};

#endif
