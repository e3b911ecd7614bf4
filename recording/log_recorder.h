// Records every published frame into an MCAP file (one JSON message per frame, one channel per
// topic) and, on request, a CSV file beside it. Lives on the GUI thread and receives frames
// through a queued connection, so a frame counts for the recording that runs when it arrives.
#ifndef QUORSEL_LOG_RECORDER_H
#define QUORSEL_LOG_RECORDER_H

#include <QFile>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "data_frame.h"
#include "device_identity.h"
#include "transport_config.h"

namespace mcap {
class McapWriter;
}

class LogRecorder : public QObject {
    Q_OBJECT
public:
    explicit LogRecorder(QObject *parent = nullptr);
    ~LogRecorder() override;

    bool start(const QString &mcapPath, bool saveCsv, QString *error = nullptr);
    void stop();

    bool isRecording() const { return m_recording; }
    bool isCsvEnabled() const { return m_csvEnabled; }
    QString mcapPath() const { return m_mcapFilePath; }
    QString csvPath() const { return m_csvFilePath; }

    void setDeviceContext(const TransportConfig &connection, const DeviceIdentity &identity);
    void clearDeviceContext();

    // The "device_info" metadata of a recording made with this context.
    static QMap<QString, QString> deviceInfo(const TransportConfig &connection,
                                             const DeviceIdentity &identity);

signals:
    void recordingStateChanged(bool recording);
    void recordingError(QString reason);

public slots:
    void recordFrame(DataFrame frame);

private:
    // Closes both files; returns the text of a failure met while finishing them.
    QString closeFiles();
    bool channelIdForTopic(const DataFrame &frame, quint16 *id, QString *error);
    bool writeCsvRow(const DataFrame &frame, QString *error);
    void failRecording(const QString &reason);

    std::unique_ptr<mcap::McapWriter> m_writer;
    bool m_recording = false;
    bool m_csvEnabled = false;
    QString m_mcapFilePath;
    QString m_csvFilePath;
    quint32 m_nextSequence = 1;
    QHash<QString, quint16> m_channelIds;
    QHash<QString, qint64> m_timeAnchors;
    QFile m_csvFile;
    QSet<QString> m_csvTopics;
    std::optional<TransportConfig> m_deviceConnection;
    std::optional<DeviceIdentity> m_deviceIdentity;
    std::string m_csvLine;  // reused row buffer
};

#endif
