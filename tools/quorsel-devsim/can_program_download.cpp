/*
 * Reads the download's command-line switches and runs the download's state machine. Its callers
 * report 0x1F51 steps through control, beginImage, imageSegment and imageReceived, and a restart
 * through restarted. Each call returns an Outcome: reply, abort with a code, or stay silent, plus
 * what the device must do next. The stage advances Firmware, Prepared, Bootloader, Image and
 * returns to Firmware on restart. Refusal switches are checked before the stage, so a refused step
 * never changes it.
 */
#include "can_program_download.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QSaveFile>

namespace {

// "SUB" for a whole sub-index, "1:N" for the image from its Nth segment on.
bool parseSubs(const QStringList &values, QList<int> *out, int *fromSegment)
{
    // Each repeated option value is checked on its own, and toInt with base 0 also takes 0x-hex.
    // "5", "0x9" and "1:3" pass; "2", "5:3", "1:0" and "1:2:3" fail. A later 1:N replaces an
    // earlier one.
    for (const QString &v : values) {
        const QStringList parts = v.trimmed().split(QLatin1Char(':'));
        bool ok = false;
        const int sub = parts.value(0).toInt(&ok, 0);
        if (!ok || !(sub == 1 || CanProgramDownload::isControl(uint8_t(sub)))) return false;
        // A plain sub-index, 1 included, is refused every time it comes.
        if (parts.size() == 1) {
            out->append(sub);
            continue;
        }
        const int segment = parts.value(1).toInt(&ok);
        if (parts.size() != 2 || sub != 1 || !ok || segment < 1) return false;
        *fromSegment = segment;
    }
    return true;
}

}  // namespace

void addCanProgramOptions(QCommandLineParser &parser)
{
    parser.addOptions({
        {QStringLiteral("can-image-dump"),
         QStringLiteral("CAN program download: write the received image to FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("can-dl-refuse"),
         QStringLiteral("CAN program download: answer sub-index SUB of 0x1F51 (1, 5, 6 or 9) "
                        "with an abort, every time; 1:N the image from its Nth segment on."),
         QStringLiteral("SUB")},
        {QStringLiteral("can-dl-silent"),
         QStringLiteral("CAN program download: leave sub-index SUB unanswered, every time; 1:N "
                        "the image from its Nth segment on."),
         QStringLiteral("SUB")},
    });
}

bool canProgramOptionsFrom(const QCommandLineParser &parser, CanProgramOptions *options,
                           QString *error)
{
    options->dumpPath = parser.value(QStringLiteral("can-image-dump"));
    // The silent list is not parsed once the refuse list fails, and both share one error text.
    if (!parseSubs(parser.values(QStringLiteral("can-dl-refuse")), &options->refused,
                   &options->refusedFromSegment) ||
        !parseSubs(parser.values(QStringLiteral("can-dl-silent")), &options->silent,
                   &options->silentFromSegment)) {
        *error = QStringLiteral("--can-dl-refuse and --can-dl-silent need 1, 5, 6, 9 or 1:N");
        return false;
    }
    return true;
}

bool CanProgramDownload::refusedBySwitch(uint8_t sub, Outcome *outcome) const
{
    // Silence wins when a sub-index is in both lists.
    if (m_options.silent.contains(sub)) {
        *outcome = Outcome{Answer::Silent, 0, Effect::None};
    } else if (m_options.refused.contains(sub)) {
        *outcome = Outcome{Answer::Abort, kAbortRefused, Effect::None};
    } else {
        return false;
    }
    m_log(QStringLiteral("dl_refused"),
          {{QStringLiteral("sub"), sub},
           {QStringLiteral("how"), outcome->answer == Answer::Silent ? QStringLiteral("silent")
                                                                     : QStringLiteral("abort")}});
    return true;
}

CanProgramDownload::Outcome CanProgramDownload::control(uint8_t sub, uint32_t value)
{
    Outcome outcome;
    if (refusedBySwitch(sub, &outcome)) return outcome;
    const Outcome outOfOrder{Answer::Abort, kAbortState, Effect::None};
    switch (sub) {
        case kSubPrepare:
            // Also from the bootloader: a host that lost track starts over.
            if (m_stage == Stage::Firmware) m_stage = Stage::Prepared;
            m_log(QStringLiteral("dl_prepare"), {{QStringLiteral("value"), qint64(value)}});
            return outcome;
        case kSubEnterBootloader:
            // Entering the bootloader needs a prepare first. From Bootloader or Image it is
            // answered again but changes neither the stage nor the periodic output.
            if (m_stage == Stage::Firmware) return outOfOrder;
            if (m_stage == Stage::Prepared) {
                m_stage = Stage::Bootloader;
                outcome.effect = Effect::EnterBootloader;
            }
            m_log(QStringLiteral("dl_bootloader"), {});
            return outcome;
        case kSubJump:
            // A jump is accepted only after a complete image has arrived. It leaves m_stage as it
            // is, and the caller acts on the effect.
            if (m_stage != Stage::Image) return outOfOrder;
            m_log(QStringLiteral("dl_jump"), {});
            outcome.effect = Effect::StartFirmware;
            return outcome;
        // Reached only for sub-indexes that isControl rejects.
        default: return Outcome{Answer::Abort, kAbortState, Effect::None};
    }
}

CanProgramDownload::Outcome CanProgramDownload::beginImage(uint32_t size)
{
    Outcome outcome;
    if (refusedBySwitch(kSubImage, &outcome)) return outcome;
    // The switch is checked before the stage, so a refused image aborts with kAbortRefused even
    // outside the bootloader.
    if (!inBootloader()) return Outcome{Answer::Abort, kAbortState, Effect::None};
    // A new image replaces whatever came before it.
    m_stage = Stage::Bootloader;
    // Until imageReceived runs for this new image, a jump gets kAbortState.
    m_log(QStringLiteral("dl_image_start"), {{QStringLiteral("size"), qint64(size)}});
    return outcome;
}

CanProgramDownload::Outcome CanProgramDownload::imageSegment(int number)
{
    Outcome outcome;
    // The segment thresholds ignore the stage, and silence wins over refusal. For example,
    // silentFromSegment 3 lets segments 1 and 2 through and drops every later one.
    const bool silent = m_options.silentFromSegment > 0 && number >= m_options.silentFromSegment;
    const bool refused = m_options.refusedFromSegment > 0 && number >= m_options.refusedFromSegment;
    if (!silent && !refused) return outcome;
    outcome = silent ? Outcome{Answer::Silent, 0, Effect::None}
                     : Outcome{Answer::Abort, kAbortRefused, Effect::None};
    m_log(QStringLiteral("dl_refused"),
          {{QStringLiteral("sub"), kSubImage},
           {QStringLiteral("segment"), number},
           {QStringLiteral("how"), silent ? QStringLiteral("silent") : QStringLiteral("abort")}});
    return outcome;
}

void CanProgramDownload::imageReceived(const QByteArray &image)
{
    // The stage is set before logging and dumping, so the jump is allowed even if the dump fails.
    m_stage = Stage::Image;
    m_log(QStringLiteral("dl_image"),
          {{QStringLiteral("size"), image.size()},
           {QStringLiteral("sha256"),
            QString::fromLatin1(
                QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex())}});
    if (m_options.dumpPath.isEmpty()) return;
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier dump in
    // place.
    QSaveFile file(m_options.dumpPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() || !file.commit())
        m_log(QStringLiteral("dump_failed"), {{QStringLiteral("path"), m_options.dumpPath}});
}

void CanProgramDownload::restarted()
{
    // After a restart, a new download must begin again with a prepare and then a bootloader entry.
    m_stage = Stage::Firmware;
}
