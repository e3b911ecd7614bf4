#include "can_program_download.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QSaveFile>

namespace {

bool parseSubs(const QStringList &values, QList<int> *out)
{
    for (const QString &v : values) {
        bool ok = false;
        const int sub = v.trimmed().toInt(&ok, 0);
        if (!ok || !(sub == 1 || CanProgramDownload::isControl(uint8_t(sub)))) return false;
        out->append(sub);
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
                        "with an abort, every time."),
         QStringLiteral("SUB")},
        {QStringLiteral("can-dl-silent"),
         QStringLiteral("CAN program download: leave sub-index SUB unanswered, every time."),
         QStringLiteral("SUB")},
    });
}

bool canProgramOptionsFrom(const QCommandLineParser &parser, CanProgramOptions *options,
                           QString *error)
{
    options->dumpPath = parser.value(QStringLiteral("can-image-dump"));
    if (!parseSubs(parser.values(QStringLiteral("can-dl-refuse")), &options->refused) ||
        !parseSubs(parser.values(QStringLiteral("can-dl-silent")), &options->silent)) {
        *error = QStringLiteral("--can-dl-refuse and --can-dl-silent need 1, 5, 6 or 9");
        return false;
    }
    return true;
}

bool CanProgramDownload::refusedBySwitch(uint8_t sub, Outcome *outcome) const
{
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
            if (m_stage == Stage::Firmware) return outOfOrder;
            if (m_stage == Stage::Prepared) {
                m_stage = Stage::Bootloader;
                outcome.effect = Effect::EnterBootloader;
            }
            m_log(QStringLiteral("dl_bootloader"), {});
            return outcome;
        case kSubJump:
            if (m_stage != Stage::Image) return outOfOrder;
            m_log(QStringLiteral("dl_jump"), {});
            outcome.effect = Effect::StartFirmware;
            return outcome;
        default: return Outcome{Answer::Abort, kAbortState, Effect::None};
    }
}

CanProgramDownload::Outcome CanProgramDownload::beginImage(uint32_t size)
{
    Outcome outcome;
    if (refusedBySwitch(kSubImage, &outcome)) return outcome;
    if (!inBootloader()) return Outcome{Answer::Abort, kAbortState, Effect::None};
    // A new image replaces whatever came before it.
    m_stage = Stage::Bootloader;
    m_log(QStringLiteral("dl_image_start"), {{QStringLiteral("size"), qint64(size)}});
    return outcome;
}

void CanProgramDownload::imageReceived(const QByteArray &image)
{
    m_stage = Stage::Image;
    m_log(QStringLiteral("dl_image"),
          {{QStringLiteral("size"), image.size()},
           {QStringLiteral("sha256"),
            QString::fromLatin1(
                QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex())}});
    if (m_options.dumpPath.isEmpty()) return;
    QSaveFile file(m_options.dumpPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() || !file.commit())
        m_log(QStringLiteral("dump_failed"), {{QStringLiteral("path"), m_options.dumpPath}});
}

void CanProgramDownload::restarted()
{
    m_stage = Stage::Firmware;
}
