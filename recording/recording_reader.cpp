/*
 * Opens an MCAP recording for replay and walks its messages with one cursor, each turned into a
 * frame. open reads the summary, refuses unplayable recordings and starts the cursor over every
 * log time; skipRefusedTimes moves it past messages outside the time span. Problems pass through
 * the damage log, so each is kept once, into a list that takeProblems empties.
 */
#include "recording_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <limits>

#include "recording_format.h"

namespace {

using RecordingFormat::fromUtf8;

QString channelValue(const mcap::MessageView &message, const char *key)
{
    // No channel, or no such key in its metadata, gives an empty text.
    if (!message.channel) return QString();
    const auto it = message.channel->metadata.find(key);
    return it == message.channel->metadata.end() ? QString() : fromUtf8(it->second);
}

}  // namespace

RecordingReader::RecordingReader() = default;

RecordingReader::~RecordingReader() = default;

void RecordingReader::onReadProblem(const mcap::Status &status)
{
    note(m_damage.noteReadProblem(status));
}

void RecordingReader::note(const std::optional<RecordingProblem> &problem)
{
    if (problem) m_problems.append(*problem);
}

QList<RecordingProblem> RecordingReader::takeProblems()
{
    QList<RecordingProblem> taken;
    // Swapping hands the list over and leaves the member empty.
    taken.swap(m_problems);
    return taken;
}

bool RecordingReader::open(const QString &path, QString *error)
{
    // Each failure closes again, so a failed open leaves no half-open reader behind.
    auto failOpen = [this, error](const QString &reason) {
        close();
        if (error) *error = reason;
        return false;
    };
    close();
    m_problems.clear();
    if (path.trimmed().isEmpty())
        return failOpen(
            QCoreApplication::translate("ReplayController", "Replay file path is empty."));

    const QByteArray nativePath = QDir::toNativeSeparators(path).toUtf8();
    mcap::Status s = m_reader.open(std::string(nativePath.constData(), size_t(nativePath.size())));
    if (!s.ok()) return failOpen(fromUtf8(s.message));
    s = m_reader.readSummary(mcap::ReadSummaryMethod::AllowFallbackScan,
                             [this](const mcap::Status &problem) { onReadProblem(problem); });
    if (!s.ok()) return failOpen(fromUtf8(s.message));
    const QString unplayable = RecordingRead::summaryProblem(m_reader);
    if (!unplayable.isEmpty()) return failOpen(unplayable);

    // summaryProblem has refused missing statistics and an end before the start, so this
    // dereference holds and the duration cannot wrap below zero.
    m_startNs = m_reader.statistics()->messageStartTime;
    m_durationNs = m_reader.statistics()->messageEndTime - m_startNs;
    m_deviceInfo = RecordingRead::deviceInfo(m_reader);
    // Reading all log times lets out-of-span messages be met and refused instead of dropped
    // unseen.
    m_cursor = std::make_unique<Cursor>(
        m_reader.readMessages([this](const mcap::Status &problem) { onReadProblem(problem); }, 0,
                              std::numeric_limits<quint64>::max()));
    m_cursor->it = m_cursor->view.begin();
    // Leaves the cursor on the first message in span, or at the end.
    skipRefusedTimes();
    return true;
}

void RecordingReader::close()
{
    m_cursor.reset();
    m_reader.close();
    m_startNs = m_durationNs = 0;
    m_deviceInfo.clear();
    m_damage.clear();
}

void RecordingReader::next()
{
    // Needs an open reader whose cursor is not at the end.
    ++m_cursor->it;
    skipRefusedTimes();
}

void RecordingReader::skipRefusedTimes()
{
    while (!atEnd()) {
        const QString problem =
            RecordingRead::logTimeProblem(*m_cursor->it, m_startNs, m_durationNs);
        if (problem.isEmpty()) return;
        note(m_damage.noteRefused(*m_cursor->it, problem));
        ++m_cursor->it;
    }
}

bool RecordingReader::frame(DataFrame *out)
{
    const mcap::MessageView &view = *m_cursor->it;
    QString why;
    if (RecordingRead::payloadFrame(view, channelValue(view, RecordingFormat::kSessionIdKey),
                                    channelValue(view, RecordingFormat::kNodeIdKey),
                                    channelValue(view, RecordingFormat::kTypeKey), out, &why))
        return true;
    // The cursor stays put; refusals are keyed by record offset, so meeting this one again after a
    // seek adds nothing.
    note(m_damage.noteRefused(view, why));
    return false;
}
