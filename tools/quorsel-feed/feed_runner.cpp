#include "feed_runner.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>

#include "candump_log.h"
#include "data_bus.h"
#include "decode_pipeline.h"

namespace {
// Input handed to the decoder thread before waiting for it to catch up; bounds the memory that
// queued chunks take, whatever the chunk size.
constexpr qint64 kFeedWindow = 256 * 1024;
// Longest candump line accepted: a 64-byte CAN FD frame with a long interface name and flags
// needs about 200 characters.
constexpr qint64 kMaxCanLine = 1024;
// Problems reported one by one before only the count is kept.
constexpr qint64 kMaxReportedLines = 20;

void writeLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}
}  // namespace

FeedRunner::FeedRunner(QIODevice *input, const Options &options, QObject *parent)
    : QObject(parent),
      m_input(input),
      m_options(options),
      m_bus(new DataBus(this)),
      m_pipeline(new DecodePipeline(m_bus, this))
{
    connect(m_pipeline, &DecodePipeline::frameDecoded, this,
            [](const DataFrame &frame) { writeLine(DataFrameUtils::toJson(frame)); });
    if (m_options.stats) {
        connect(m_pipeline, &DecodePipeline::statsUpdated, this, [](const QJsonArray &stats) {
            writeLine(QJsonDocument(QJsonObject{{QStringLiteral("frame_fps"), stats}})
                          .toJson(QJsonDocument::Compact));
            std::fflush(stdout);
        });
    }
    connect(m_pipeline, &DecodePipeline::drained, this, [this] {
        if (!m_inputDone) {
            feedSome();
            return;
        }
        std::fflush(stdout);
        if (m_options.candump) {
            std::fprintf(stderr, "quorsel-feed: %lld CAN frames read, %lld lines skipped\n",
                         static_cast<long long>(m_canFrames), static_cast<long long>(m_badLines));
        }
        emit finished(0);
    });
}

void FeedRunner::start()
{
    if (!m_options.sessionId.isNull()) m_pipeline->setSessionId(m_options.sessionId);
    feedSome();
}

void FeedRunner::feedSome()
{
    if (m_options.candump) {
        feedCanLines();
        m_pipeline->drain();
        return;
    }
    qint64 fed = 0;
    while (fed < kFeedWindow) {
        const QByteArray chunk = m_input->read(m_options.chunkSize);
        if (chunk.isEmpty()) {
            m_inputDone = true;
            break;
        }
        m_pipeline->feedBytes(chunk);
        fed += chunk.size();
    }
    m_pipeline->drain();
}

void FeedRunner::feedCanLines()
{
    qint64 fed = 0;
    while (fed < kFeedWindow) {
        QByteArray line = m_input->readLine(kMaxCanLine);
        if (line.isEmpty()) {
            m_inputDone = true;
            break;
        }
        ++m_lineNumber;
        fed += line.size();
        if (!line.endsWith('\n') && line.size() >= kMaxCanLine - 1) {
            // Skip the rest of an overlong line without holding it in memory.
            while (!line.endsWith('\n')) {
                line = m_input->readLine(kMaxCanLine);
                if (line.isEmpty()) break;
                fed += line.size();
            }
            reportCanLine(QStringLiteral("line longer than %1 bytes").arg(kMaxCanLine));
            continue;
        }
        CanFrame frame;
        QString error;
        switch (parseCandumpLine(line, &frame, &error)) {
            case CandumpLine::Frame:
                ++m_canFrames;
                m_pipeline->feedCanFrame(frame);
                break;
            case CandumpLine::Blank: break;
            case CandumpLine::Invalid: reportCanLine(error); break;
        }
    }
}

void FeedRunner::reportCanLine(const QString &problem)
{
    if (++m_badLines <= kMaxReportedLines) {
        std::fprintf(stderr, "quorsel-feed: line %lld skipped: %s\n",
                     static_cast<long long>(m_lineNumber), qPrintable(problem));
    }
}
