/*
 * Turns the --mcal-* options into a MagCalOptions, holds the calibration's phase and position
 * among its steps, and answers the two console commands from that state. addMagCalOptions must run
 * on the parser before magCalOptionsFrom reads it. The options then go to a MagCalibration, which
 * uses the default steps when none were given. The registered handlers capture the MagCalibration
 * pointer and only call start() and report(), so that object must outlive the responder's use of
 * them.
 */
#include "mag_calibration.h"

#include <QCommandLineParser>

#include "command_responder.h"
#include "event_log.h"

namespace {

constexpr int kStatRefused = 5;
// Upper bound for --mcal-step-ms: one minute per step.
constexpr int kMaxStepMs = 60000;

}  // namespace

void addMagCalOptions(QCommandLineParser &parser)
{
    parser.addOptions({
        {QStringLiteral("mcal-steps"),
         QStringLiteral("Magnetometer calibration run after CONFIG MCAL START: "
                        "STAT/PROGRESS/QUALITY steps, comma separated (QUALITY - for none); "
                        "the last one is kept."),
         QStringLiteral("LIST")},
        {QStringLiteral("mcal-step-ms"),
         QStringLiteral("How long each calibration step lasts (400)."), QStringLiteral("MS"),
         QStringLiteral("400")},
        {QStringLiteral("mcal-step-per-poll"),
         QStringLiteral("Move to the next calibration step on every LOG MCAL STAT instead of "
                        "by the clock: each step is reported once, the last one is kept.")},
        {QStringLiteral("mcal-refuse"),
         QStringLiteral("Refuse CONFIG MCAL START; the device then reports STAT=5.")},
    });
}

// Each comma-separated item must split into exactly three '/' parts. Any bad item rejects the
// whole list and leaves `steps` untouched. For example "1/50/-,3/100/90" gives {1,50,-1} then
// {3,100,90}.
bool parseMagCalSteps(const QString &text, QVector<MagCalStep> *steps)
{
    QVector<MagCalStep> out;
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split(QLatin1Char('/'));
        if (parts.size() != 3) return false;
        MagCalStep step;
        bool ok = false;
        step.stat = parts[0].toInt(&ok);
        if (!ok || step.stat < 0) return false;
        step.progress = parts[1].toInt(&ok);
        if (!ok || step.progress < 0 || step.progress > 100) return false;
        // '-' keeps quality at -1, so LOG MCAL STAT omits the QUALITY line for that step.
        if (parts[2] != QLatin1String("-")) {
            step.quality = parts[2].toInt(&ok);
            if (!ok || step.quality < 0 || step.quality > 100) return false;
        }
        out << step;
    }
    // Empty text, or text of commas only, yields no steps and is refused.
    if (out.isEmpty()) return false;
    *steps = out;
    return true;
}

bool magCalOptionsFrom(const QCommandLineParser &parser, MagCalOptions *options, QString *error)
{
    if (parser.isSet(QStringLiteral("mcal-steps")) &&
        !parseMagCalSteps(parser.value(QStringLiteral("mcal-steps")), &options->steps)) {
        *error = QStringLiteral(
            "--mcal-steps needs STAT/PROGRESS/QUALITY,... with progress and quality 0 to 100");
        return false;
    }
    bool ok = false;
    // mcal-step-ms always has a value because it defaults to 400, so this check runs even when the
    // option is absent.
    options->stepMs = parser.value(QStringLiteral("mcal-step-ms")).toInt(&ok);
    if (!ok || options->stepMs < 1 || options->stepMs > kMaxStepMs) {
        *error = QStringLiteral("--mcal-step-ms needs MS from 1 to %1").arg(kMaxStepMs);
        return false;
    }
    options->stepPerPoll = parser.isSet(QStringLiteral("mcal-step-per-poll"));
    options->refuseStart = parser.isSet(QStringLiteral("mcal-refuse"));
    return true;
}

QVector<MagCalStep> MagCalibration::defaultSteps()
{
    // Collecting while the user turns the device: progress and quality grow together; then a
    // short computation and a result good enough to be saved.
    return {{1, 0, -1},  {1, 8, -1},   {1, 17, 31},  {1, 26, 38}, {1, 35, 45},
            {1, 44, 52}, {1, 53, 58},  {1, 62, 63},  {1, 71, 68}, {1, 80, 72},
            {1, 89, 76}, {1, 100, 80}, {2, 100, 83}, {3, 100, 86}};
}

MagCalibration::MagCalibration(const MagCalOptions &options, EventLog *log)
    : m_options(options), m_log(log)
{
    // No steps given means the default run; report() relies on a non-empty list when it indexes
    // the last step.
    if (m_options.steps.isEmpty()) m_options.steps = defaultSteps();
}

bool MagCalibration::start()
{
    if (m_options.refuseStart) {
        m_phase = Phase::Refused;
        m_log->write(QStringLiteral("mcal_refused"));
        return false;
    }
    m_phase = Phase::Running;
    // A second start resets the clock and the poll count, so the run begins again from the first
    // step.
    m_clock.start();
    m_polls = 0;
    m_log->write(QStringLiteral("mcal_start"),
                 {{QStringLiteral("steps"), m_options.steps.size()},
                  {QStringLiteral("step_ms"), m_options.stepMs},
                  {QStringLiteral("step_per_poll"), m_options.stepPerPoll}});
    return true;
}

MagCalStep MagCalibration::report()
{
    switch (m_phase) {
        // Idle reports the all-zero step with no quality; a refused device keeps reporting STAT=5
        // with progress 0.
        case Phase::Idle: return MagCalStep();
        case Phase::Refused: return MagCalStep{kStatRefused, 0, -1};
        case Phase::Running: break;
    }
    const int last = m_options.steps.size() - 1;
    // Per-poll mode returns the step at the poll count and advances the count, stopping at the
    // last step. With three steps, successive calls return steps 0, 1, 2, 2, 2.
    if (m_options.stepPerPoll) {
        const int index = qMin(m_polls, last);
        m_polls = index + 1;
        return m_options.steps[index];
    }
    // Clock mode uses the number of whole step intervals elapsed, capped at the last step. With
    // stepMs 400, a query at 1000 ms returns step 2.
    return m_options.steps[int(qMin<qint64>(m_clock.elapsed() / m_options.stepMs, last))];
}

void addMagCalCommands(CommandResponder *responder, MagCalibration *calibration)
{
    using Reply = CommandResponder::Reply;
    // Takes no argument; a refused start becomes a failure reply and a successful one the default
    // Reply.
    responder->addCommand(QStringLiteral("CONFIG MCAL START"), [calibration](const QString &args) {
        if (!args.isEmpty()) return Reply::failure(QStringLiteral("unexpected argument"));
        if (!calibration->start())
            return Reply::failure(
                QStringLiteral("calibration cannot start, device state abnormal"));
        return Reply();
    });
    responder->addCommand(QStringLiteral("LOG MCAL STAT"), [calibration](const QString &args) {
        if (!args.isEmpty()) return Reply::failure(QStringLiteral("unexpected argument"));
        const MagCalStep step = calibration->report();
        Reply r;
        r.lines << QStringLiteral("STAT=%1").arg(step.stat)
                << QStringLiteral("PROGRESS=%1").arg(step.progress);
        // Quality -1 leaves out the QUALITY line.
        if (step.quality >= 0) r.lines << QStringLiteral("QUALITY=%1").arg(step.quality);
        return r;
    });
}
