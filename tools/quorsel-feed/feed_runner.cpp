#include "feed_runner.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>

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
// Input windows handed over before the first has come back: the decoder thread works on the
// next window while this thread writes the frames of the last one.
constexpr int kWindowsInFlight = 2;
// Problems reported one by one before only the count is kept.
constexpr qint64 kMaxReportedLines = 20;
// Output gathered before it goes to stdout in one write.
constexpr size_t kOutputBlock = 256 * 1024;
}  // namespace

FeedRunner::FeedRunner(QIODevice *input, const Options &options, QObject *parent)
    : QObject(parent),
      m_input(input),
      m_options(options),
      m_bus(new DataBus(this)),
      m_pipeline(new DecodePipeline(m_bus, this))
{
    m_output.reserve(kOutputBlock + 64 * 1024);
    connect(m_pipeline, &DecodePipeline::frameDecoded, this, &FeedRunner::writeFrame);
    if (m_options.stats) {
        connect(m_pipeline, &DecodePipeline::statsUpdated, this, [this](const QJsonArray &stats) {
            if (m_outputFailed) return;
            const QByteArray line = QJsonDocument(QJsonObject{{QStringLiteral("frame_fps"), stats}})
                                        .toJson(QJsonDocument::Compact);
            m_output.append(line.constData(), size_t(line.size()));
            m_output.push_back('\n');
            flushOutput();
        });
    }
    connect(m_pipeline, &DecodePipeline::drained, this, &FeedRunner::onDrained);
}

void FeedRunner::writeFrame(const DataFrame &frame)
{
    if (m_outputFailed) return;
    m_writer.append(&m_output, frame);
    m_output.push_back('\n');
    if (m_output.size() >= kOutputBlock) flushOutput();
}

void FeedRunner::flushOutput()
{
    if (m_outputFailed) return;
    const size_t written = std::fwrite(m_output.data(), 1, m_output.size(), stdout);
    if (written != m_output.size() || std::fflush(stdout) != 0) {
        // A full disk or a closed reader: say so and stop instead of ending as if all was written.
        std::fprintf(stderr, "quorsel-feed: cannot write the output: %s\n", std::strerror(errno));
        m_outputFailed = true;
        m_inputDone = true;
    }
    m_output.clear();
}

void FeedRunner::onDrained()
{
    --m_windowsInFlight;
    flushOutput();
    if (!m_inputDone) {
        feedSome();
        return;
    }
    if (m_windowsInFlight > 0) return;
    if (m_options.candump) {
        std::fprintf(stderr, "quorsel-feed: %lld CAN frames read, %lld lines skipped\n",
                     static_cast<long long>(m_canFrames), static_cast<long long>(m_badLines));
    }
    emit finished(m_outputFailed ? 1 : 0);
}

void FeedRunner::start()
{
    if (!m_options.sessionId.isNull()) m_pipeline->setSessionId(m_options.sessionId);
    for (int i = 0; i < kWindowsInFlight && !m_inputDone; ++i) feedSome();
}

void FeedRunner::feedSome()
{
    ++m_windowsInFlight;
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
                m_pipeline->feedCanFrame(frame.id, frame.payload, frame.isFd, frame.isBrs);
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
