// The CAN device's program download on object 0x1F51: sub-index 5 := 0 prepares the node,
// sub-index 6 := 0 then puts it into its bootloader (its periodic output stops), a segmented
// download to sub-index 1 carries the new image, and sub-index 9 := 0 starts the new firmware.
// Steps out of this order are refused with an abort, as a bootloader refuses them.
//
// The received image is kept (its SHA-256 logged, optionally written to a file) for tests to
// compare with what they sent. A chosen step can be refused with an abort or left unanswered,
// every time it comes; for the image, also from its Nth segment on, as a node does that stops
// answering in the middle of a download.
#ifndef QUORSEL_DEVSIM_CAN_PROGRAM_DOWNLOAD_H
#define QUORSEL_DEVSIM_CAN_PROGRAM_DOWNLOAD_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class QCommandLineParser;

struct CanProgramOptions {
    QString dumpPath;    // the received image goes here; empty: not written
    QList<int> refused;  // sub-indexes answered with an abort
    QList<int> silent;   // sub-indexes left unanswered
    // Segments of the image (counted from 1) from which on the download is refused or left
    // unanswered; 0: none.
    int refusedFromSegment = 0;
    int silentFromSegment = 0;
};

// --can-image-dump FILE, --can-dl-refuse SUB, --can-dl-silent SUB (SUB 1:N: sub-index 1 from
// its Nth segment on).
void addCanProgramOptions(QCommandLineParser &parser);
bool canProgramOptionsFrom(const QCommandLineParser &parser, CanProgramOptions *options,
                           QString *error);

class CanProgramDownload {
public:
    static constexpr uint16_t kObject = 0x1F51;
    static constexpr uint8_t kSubImage = 1;
    static constexpr uint8_t kSubPrepare = 5;
    static constexpr uint8_t kSubEnterBootloader = 6;
    static constexpr uint8_t kSubJump = 9;
    // Data cannot be transferred because of the device's present state.
    static constexpr uint32_t kAbortState = 0x08000022;
    static constexpr uint32_t kAbortRefused = 0x08000020;

    enum class Answer { Reply, Abort, Silent };
    enum class Effect { None, EnterBootloader, StartFirmware };
    struct Outcome {
        Answer answer = Answer::Reply;
        uint32_t abortCode = 0;
        Effect effect = Effect::None;
    };
    using Log = std::function<void(const QString &event, const QJsonObject &fields)>;

    CanProgramDownload(const CanProgramOptions &options, Log log)
        : m_options(options), m_log(std::move(log))
    {
    }

    // Whether an expedited write to 0x1F51 `sub` is a program control step (5, 6 or 9).
    static bool isControl(uint8_t sub)
    {
        return sub == kSubPrepare || sub == kSubEnterBootloader || sub == kSubJump;
    }
    Outcome control(uint8_t sub, uint32_t value);
    // The initiate of a segmented download of `size` bytes to sub-index 1.
    Outcome beginImage(uint32_t size);
    // The `number`th segment (from 1) of that download.
    Outcome imageSegment(int number);
    void imageReceived(const QByteArray &image);
    // A restart ends whatever the download had reached.
    void restarted();

    bool inBootloader() const { return m_stage == Stage::Bootloader || m_stage == Stage::Image; }

private:
    enum class Stage { Firmware, Prepared, Bootloader, Image };

    // The refusal switch for `sub`, if any.
    bool refusedBySwitch(uint8_t sub, Outcome *outcome) const;

    CanProgramOptions m_options;
    Log m_log;
    Stage m_stage = Stage::Firmware;
};

#endif
