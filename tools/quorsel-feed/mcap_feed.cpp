#include "mcap_feed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "data_bus.h"
#include "decode_pipeline.h"
#include "recording_format.h"
#include "replay_controller.h"

namespace {

// A file damaged all over would otherwise bury the output in lines of refused messages.
constexpr quint64 kListedRefusals = 100;

class Output {
public:
    // False once a write failed (a full disk, a closed reader); the reason is on stderr.
    bool line(const QByteArray &bytes)
    {
        if (m_failed) return false;
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) !=
                size_t(bytes.size()) ||
            std::fputc('\n', stdout) == EOF)
            fail();
        return !m_failed;
    }

    bool finish()
    {
        if (!m_failed && std::fflush(stdout) != 0) fail();
        return !m_failed;
    }

    bool failed() const { return m_failed; }

private:
    void fail()
    {
        std::fprintf(stderr, "quorsel-feed: cannot write the output: %s\n",
                     std::strerror(errno ? errno : EIO));
        m_failed = true;
    }

    bool m_failed = false;
};

// The player logs the first problems of a recording as it meets them; here each problem gets
// its own line from the tool instead.
QtMessageHandler g_previousHandler = nullptr;

void dropPlayerLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("[ReplayController]"))) return;
    if (g_previousHandler) g_previousHandler(type, context, message);
}

class PlayerLinesDropped {
public:
    PlayerLinesDropped() { g_previousHandler = qInstallMessageHandler(dropPlayerLines); }
    ~PlayerLinesDropped() { qInstallMessageHandler(g_previousHandler); }
};

}  // namespace

int feedRecording(const QString &path)
{
    const PlayerLinesDropped dropped;
    ReplayController player;
    quint64 refusals = 0;  // refused messages handed over
    quint64 others = 0;    // other problems listed
    // What reading met, as it was met.
    const auto tellProblems = [&player, &refusals, &others] {
        for (const RecordingProblem &problem : player.takeProblems()) {
            if (problem.refusedMessage) {
                if (++refusals > kListedRefusals) continue;
            } else {
                ++others;
            }
            std::fprintf(stderr, "quorsel-feed: %s\n", qPrintable(problem.text));
        }
    };
    QString error;
    const bool opened = player.open(path, &error);
    tellProblems();
    if (!opened) {
        std::fprintf(stderr, "quorsel-feed: %s\n", qPrintable(error));
        return 1;
    }
    Output out;
    QJsonObject info;
    const QMap<QString, QString> deviceInfo = player.deviceInfo();
    for (auto it = deviceInfo.cbegin(); it != deviceInfo.cend(); ++it) info.insert(it.key(), *it);
    // The event's name first, as in the other tools' event lines; the event and its object are
    // named after the recording's record.
    const QByteArray name(RecordingFormat::kDeviceInfo);
    out.line("{\"event\":\"" + name + "\",\"" + name +
             "\":" + QJsonDocument(info).toJson(QJsonDocument::Compact) + '}');

    // The frames take the program's road from the player on: injected into the pipeline, which
    // publishes them and hands them to the JSON API. The player hands them out one message at a
    // time, in file order, with no play clock.
    DataBus bus;
    DecodePipeline pipeline(&bus);
    QObject::connect(&player, &ReplayController::frameReady, &pipeline,
                     &DecodePipeline::injectFrame);
    QObject::connect(&pipeline, &DecodePipeline::frameDecoded,
                     [&out](const DataFrame &frame) { out.line(DataFrameUtils::toJson(frame)); });
    while (!out.failed() && player.step()) tellProblems();
    tellProblems();
    if (!out.finish()) return 1;
    const RecordingDamage damage = player.damage();
    if (damage.isEmpty()) return 0;
    // The damage counts every problem; the player keeps only so many between two looks (a file
    // damaged all over meets more while it opens).
    const quint64 listedRefusals = qMin(refusals, kListedRefusals);
    if (damage.refusedMessages > listedRefusals)
        std::fprintf(stderr, "quorsel-feed: %llu more messages refused\n",
                     static_cast<unsigned long long>(damage.refusedMessages - listedRefusals));
    const quint64 problems = quint64(damage.skippedSpans) + quint64(damage.otherProblems);
    if (problems > others)
        std::fprintf(stderr, "quorsel-feed: %llu more problems not listed\n",
                     static_cast<unsigned long long>(problems - others));
    std::string what;
    if (damage.skippedSpans > 0)
        what += std::to_string(damage.skippedBytes) + " bytes skipped in " +
                std::to_string(damage.skippedSpans) +
                (damage.skippedSpans == 1 ? " span" : " spans");
    if (damage.refusedMessages > 0)
        what += std::string(what.empty() ? "" : ", ") + std::to_string(damage.refusedMessages) +
                (damage.refusedMessages == 1 ? " message refused" : " messages refused");
    if (what.empty()) what = "nothing lost";
    std::fprintf(stderr, "quorsel-feed: the recording is damaged: %s\n", what.c_str());
    return 1;
}
