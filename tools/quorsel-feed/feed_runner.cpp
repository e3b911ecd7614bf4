#include "feed_runner.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>

#include "data_bus.h"
#include "decode_pipeline.h"

namespace {
// Input handed to the decoder thread before waiting for it to catch up; bounds the memory that
// queued chunks take, whatever the chunk size.
constexpr qint64 kFeedWindow = 256 * 1024;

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
