// Plays an MCAP recording back: hands out each recorded frame when its log time comes due on
// a play clock that runs at a chosen rate; pauses, steps one message and seeks. GUI thread.
#ifndef QUORSEL_REPLAY_CONTROLLER_H
#define QUORSEL_REPLAY_CONTROLLER_H

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "data_frame.h"
#include "mcap_reader.h"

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

private slots:
    void handlePlaybackTick();

private:
    struct Cursor {
        explicit Cursor(mcap::LinearMessageView v) : view(std::move(v)) {}
        mcap::LinearMessageView view;
        mcap::LinearMessageView::Iterator it;
    };

    void closeReader();
    void stopPlayback();
    void rebase();
    void newCursor(quint64 fromNs);
    bool cursorAtEnd() const { return !m_cursor || m_cursor->it.atEnd(); }
    quint64 currentPositionNs() const;
    bool frameFromMessage(const mcap::MessageView &view, DataFrame *frame) const;
    static QString channelMetadataValue(const mcap::MessageView &view, const char *key);

    mcap::McapReader m_reader;
    std::unique_ptr<Cursor> m_cursor;
    quint64 m_cursorGeneration = 0;  // changes whenever the cursor is replaced or dropped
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
};

#endif
