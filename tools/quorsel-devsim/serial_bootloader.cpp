/*
 * Simulates a serial flash bootloader beside the device's ASCII commands: the REBOOT BL command or
 * the start option makes it take over the device's input, and processInput cuts the byte stream
 * into framed packets answered by handlePing, handleCommand and handleData. Commands read
 * properties, erase sectors, open a write whose data packets are programmed into an in-memory
 * flash image, or reset into the firmware through rebootInto, which keeps the device deaf for
 * kRebootMs. Fault options make one chosen step answer with a NAK, an abort, a wrong CRC or
 * nothing, and takeFault uses each of them once. With a dump path the image is written out after
 * each change.
 */
#include "serial_bootloader.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QSaveFile>
#include <QTimer>

#include "command_responder.h"
#include "device_state.h"
#include "event_log.h"
#include "stream_device.h"

namespace {

// Every packet begins with kStart; ACK, NAK, abort and ping are two bytes of start byte and type,
// while command and data packets add a little-endian length and CRC before their payload.
constexpr quint8 kStart = 0x5A;
constexpr quint8 kAck = 0xA1;
constexpr quint8 kNak = 0xA2;
constexpr quint8 kAbort = 0xA3;
constexpr quint8 kCommand = 0xA4;
constexpr quint8 kData = 0xA5;
constexpr quint8 kPing = 0xA6;
constexpr quint8 kPingResponse = 0xA7;

// Command tags from the host; responses use kTagGeneric with a status and the answered tag, or
// kTagProperty for property reads.
constexpr quint8 kTagErase = 0x02;
constexpr quint8 kTagWrite = 0x04;
constexpr quint8 kTagGetProperty = 0x07;
constexpr quint8 kTagReset = 0x0B;
constexpr quint8 kTagGeneric = 0xA0;
constexpr quint8 kTagProperty = 0xA7;

// Protocol version of the ping response: bugfix 0, minor 2, major 1, name 'P'; options 0.
const char kPingVersion[6] = {0x00, 0x02, 0x01, 0x50, 0x00, 0x00};
// A packet still incomplete after this long was line noise that happened to hold a start byte.
constexpr int kPartialPacketMs = 500;
// Largest command payload: tag, flags, reserved, count and seven parameters.
constexpr int kMaxCommandPayload = 32;

// Reads four bytes from `at` as a little-endian value, e.g. bytes 00 10 00 00 give 0x1000; the
// caller must make sure the four bytes exist.
quint32 le32(const QByteArray &b, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

void appendLe16(QByteArray *b, quint16 v)
{
    b->append(char(v & 0xFF));
    b->append(char(v >> 8));
}

QByteArray shortPacket(quint8 type)
{
    QByteArray b;
    b.append(char(kStart));
    b.append(char(type));
    return b;
}

// Eight hex digits with leading zeros, e.g. 4096 becomes 0x00001000.
QString hex32(quint32 v)
{
    return QStringLiteral("0x%1").arg(v, 8, 16, QLatin1Char('0'));
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Base 0 accepts decimal, 0x-prefixed hex or 0-prefixed octal, so "0x100000" gives 1048576;
// anything above 32 bits is refused.
bool parseNumber(const QString &text, quint32 *out)
{
    bool ok = false;
    const qulonglong v = text.trimmed().toULongLong(&ok, 0);
    if (!ok || v > 0xFFFFFFFFull) return false;
    *out = quint32(v);
    return true;
}

}  // namespace

bool BootloaderStep::parse(const QString &text, BootloaderStep *step)
{
    // Names match case-insensitively; data packets count from 1, so "DATA:3" becomes Data with
    // packet 3 while "data:0" is refused.
    const QString t = text.trimmed().toLower();
    static const std::pair<const char *, Kind> kNames[] = {{"ping", Ping},   {"property", Property},
                                                           {"erase", Erase}, {"write", Write},
                                                           {"reset", Reset}, {"final", Final}};
    for (const auto &[name, kind] : kNames) {
        if (t == QLatin1String(name)) {
            *step = BootloaderStep{kind, 0};
            return true;
        }
    }
    if (t.startsWith(QLatin1String("data:"))) {
        bool ok = false;
        const int n = t.mid(5).toInt(&ok);
        if (ok && n >= 1) {
            *step = BootloaderStep{Data, n};
            return true;
        }
    }
    return false;
}

void addBootloaderOptions(QCommandLineParser &parser)
{
    const QString step = QStringLiteral("STEP");
    parser.addOptions({
        {QStringLiteral("bootloader"), QStringLiteral("Start in the serial bootloader.")},
        {QStringLiteral("flash-base"), QStringLiteral("Bootloader: first flash address (0)."),
         QStringLiteral("ADDR"), QStringLiteral("0")},
        {QStringLiteral("flash-size"), QStringLiteral("Bootloader: flash size in bytes (1 MiB)."),
         QStringLiteral("N"), QStringLiteral("0x100000")},
        {QStringLiteral("bl-sector-size"),
         QStringLiteral("Bootloader: flash sector size reported and enforced (4096)."),
         QStringLiteral("N"), QStringLiteral("4096")},
        {QStringLiteral("bl-max-packet"),
         QStringLiteral("Bootloader: largest data packet payload reported (32)."),
         QStringLiteral("N"), QStringLiteral("32")},
        {QStringLiteral("flash-dump"),
         QStringLiteral("Bootloader: write the whole flash to FILE after every change."),
         QStringLiteral("FILE")},
        {QStringLiteral("bl-zero-calibration"),
         QStringLiteral("Bootloader: the firmware reads its IMU calibration as zeros after an "
                        "update.")},
        {QStringLiteral("bl-nak"),
         QStringLiteral("Bootloader fault, once: answer STEP with a NAK (ping, property, erase, "
                        "write, reset, data:N, final)."),
         step},
        {QStringLiteral("bl-abort"),
         QStringLiteral("Bootloader fault, once: answer STEP with an abort."), step},
        {QStringLiteral("bl-bad-crc"),
         QStringLiteral("Bootloader fault, once: a wrong CRC in the response to STEP."), step},
        {QStringLiteral("bl-silent"),
         QStringLiteral("Bootloader fault, once: leave STEP unanswered."), step},
        {QStringLiteral("bl-slow-erase"),
         QStringLiteral("Bootloader: an erase answers MS after its ACK."), QStringLiteral("MS")},
    });
}

bool bootloaderOptionsFrom(const QCommandLineParser &p, BootloaderOptions *o, QString *error)
{
    auto fail = [error](const QString &why) {
        *error = why;
        return false;
    };
    o->startInBootloader = p.isSet(QStringLiteral("bootloader"));
    if (!parseNumber(p.value(QStringLiteral("flash-base")), &o->flashBase))
        return fail(QStringLiteral("--flash-base needs a 32-bit address"));
    // The sum is taken in 64 bits so base plus size cannot wrap: base 0xFFFF0000 with size 0x20000
    // reaches past the 32-bit space and is refused.
    if (!parseNumber(p.value(QStringLiteral("flash-size")), &o->flashSize) || o->flashSize == 0 ||
        o->flashSize > 64u * 1024 * 1024 || quint64(o->flashBase) + o->flashSize > 0x100000000ull)
        return fail(QStringLiteral("--flash-size needs 1 byte to 64 MiB inside the address space"));
    // A sector size of 0 is accepted on purpose: a bootloader that reports it must be refused
    // by its host.
    if (!parseNumber(p.value(QStringLiteral("bl-sector-size")), &o->sectorSize))
        return fail(QStringLiteral("--bl-sector-size needs a number"));
    if (!parseNumber(p.value(QStringLiteral("bl-max-packet")), &o->maxPacketSize) ||
        o->maxPacketSize == 0 || o->maxPacketSize > 4096)
        return fail(QStringLiteral("--bl-max-packet needs 1 to 4096"));
    o->dumpPath = p.value(QStringLiteral("flash-dump"));
    o->zeroCalibration = p.isSet(QStringLiteral("bl-zero-calibration"));
    const std::pair<const char *, BootloaderStep *> faults[] = {{"bl-nak", &o->nak},
                                                                {"bl-abort", &o->abort},
                                                                {"bl-bad-crc", &o->badCrc},
                                                                {"bl-silent", &o->silent}};
    // A fault option that is set must name a step; one that is not set keeps the step the options
    // struct starts with.
    for (const auto &[name, step] : faults) {
        const QString option = QString::fromLatin1(name);
        if (p.isSet(option) && !BootloaderStep::parse(p.value(option), step))
            return fail(QStringLiteral("--%1 needs ping, property, erase, write, reset, data:N or "
                                       "final")
                            .arg(option));
    }
    if (p.isSet(QStringLiteral("bl-slow-erase"))) {
        bool ok = false;
        o->slowEraseMs = p.value(QStringLiteral("bl-slow-erase")).toInt(&ok);
        if (!ok || o->slowEraseMs < 0) return fail(QStringLiteral("--bl-slow-erase needs MS >= 0"));
    }
    return true;
}

SerialBootloader::SerialBootloader(const BootloaderOptions &options, StreamDevice *device,
                                   CommandResponder *responder, DeviceState *state, EventLog *log,
                                   QObject *parent)
    : QObject(parent),
      m_options(options),
      m_device(device),
      m_responder(responder),
      m_state(state),
      m_log(log),
      m_busyTimer(new QTimer(this))
{
    m_busyTimer->setSingleShot(true);
    m_busyTimer->setTimerType(Qt::PreciseTimer);
    // The firmware the device left the factory with: anything but erased flash, so that
    // programming without an erase shows.
    m_flash.resize(int(m_options.flashSize));
    // Byte i holds (i*7+3) & 0xFF, e.g. 0x03, 0x0A, 0x11 for the first three, so data programmed
    // without an erase comes out with extra zero bits.
    for (int i = 0; i < m_flash.size(); ++i) m_flash[i] = char((i * 7 + 3) & 0xFF);
}

SerialBootloader::~SerialBootloader() = default;

void SerialBootloader::start()
{
    // Lets the firmware be sent into the bootloader from its ASCII commands.
    m_responder->addCommand(QStringLiteral("REBOOT BL"), [this](const QString &arguments) {
        if (!arguments.isEmpty())
            return CommandResponder::Reply::failure(QStringLiteral("unexpected argument"));
        // The reply goes out first; the restart follows at once.
        QTimer::singleShot(0, this, [this] { rebootInto(Mode::Bootloader); });
        return CommandResponder::Reply();
    });
    dump();
    if (m_options.startInBootloader) {
        // Starting in the bootloader turns the state's logging off and routes every received byte
        // to onInput, as rebootInto does after its delay.
        m_state->logEnabled = false;
        m_mode = Mode::Bootloader;
        m_device->setInputTakeover([this](const QByteArray &bytes) { onInput(bytes); });
        log(QStringLiteral("bl_ready"), {{QStringLiteral("reason"), QStringLiteral("start")}});
    }
}

void SerialBootloader::log(const QString &event, const QJsonObject &fields)
{
    m_log->write(event, fields);
}

// Each byte is XORed into the high byte of crc, then eight shifts follow, XORing 0x1021 whenever a
// set top bit falls out; e.g. 0x8000 becomes 0x1021 after one shift. Because crc is also the
// input, a header and then a payload can be chained, as sendResponse and processInput do.
quint16 SerialBootloader::crc16(const QByteArray &bytes, quint16 crc)
{
    for (char c : bytes) {
        crc ^= quint16(quint8(c)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

void SerialBootloader::rebootInto(Mode target)
{
    log(QStringLiteral("reboot"),
        {{QStringLiteral("into"),
          target == Mode::Bootloader ? QStringLiteral("bootloader") : QStringLiteral("firmware")}});
    // Deaf and mute while it restarts.
    m_mode = Mode::Rebooting;
    m_state->logEnabled = false;
    // Stopping the busy timer cancels the answer of a slow erase still pending.
    m_busyTimer->stop();
    // Queued bytes and an open write are dropped, so nothing from before the restart is handled
    // after it.
    m_input.clear();
    m_dataPhase = false;
    m_device->setInputTakeover([this](const QByteArray &bytes) {
        log(QStringLiteral("bl_deaf"), {{QStringLiteral("bytes"), bytes.size()}});
    });
    // After kRebootMs either the bootloader takes input again, or the firmware gets it back with
    // the state's logging on.
    QTimer::singleShot(kRebootMs, this, [this, target] {
        if (target == Mode::Bootloader) {
            m_mode = Mode::Bootloader;
            m_device->setInputTakeover([this](const QByteArray &bytes) { onInput(bytes); });
            log(QStringLiteral("bl_ready"), {{QStringLiteral("reason"), QStringLiteral("reboot")}});
            return;
        }
        m_mode = Mode::Application;
        m_device->setInputTakeover(nullptr);
        // Calibration is zeroed only when the option is set and a write completed since the last
        // boot; the flag is reset either way.
        if (m_options.zeroCalibration && m_programmedSinceBoot) {
            for (QVector<double> *block : {&m_state->accMisalignment, &m_state->accBias,
                                           &m_state->gyrMisalignment, &m_state->gyrBias})
                block->fill(0.0);
            log(QStringLiteral("calibration_zeroed"));
        }
        m_programmedSinceBoot = false;
        m_state->logEnabled = true;
        log(QStringLiteral("firmware_started"));
    });
}

SerialBootloader::Fault SerialBootloader::takeFault(BootloaderStep::Kind kind, int packet)
{
    const std::pair<BootloaderStep *, Fault> switches[] = {{&m_options.nak, Fault::Nak},
                                                           {&m_options.abort, Fault::Abort},
                                                           {&m_options.badCrc, Fault::BadCrc},
                                                           {&m_options.silent, Fault::Silent}};
    for (const auto &[step, fault] : switches) {
        // A Data step matches only its own packet number, other kinds match on kind alone; a hit
        // clears the option, so a resend of the same step gets a normal answer.
        const bool hit =
            step->kind == kind && (kind != BootloaderStep::Data || step->packet == packet);
        if (!hit) continue;
        *step = BootloaderStep();  // once
        static const char *const kNames[] = {"none", "nak", "abort", "bad_crc", "silent"};
        log(QStringLiteral("bl_fault"), {{QStringLiteral("fault"), kNames[int(fault)]}});
        return fault;
    }
    return Fault::None;
}

void SerialBootloader::sendShort(quint8 type)
{
    m_device->send(shortPacket(type));
}

void SerialBootloader::sendResponse(quint8 tag, const QList<quint32> &parameters, bool badCrc,
                                    bool withAck)
{
    // The payload is tag, two zero bytes, parameter count and each parameter as four little-endian
    // bytes: a status-and-tag response is 12 bytes, with the six-byte header 18, and 20 with the
    // leading ACK.
    QByteArray payload;
    payload.append(char(tag));
    payload.append('\0');
    payload.append('\0');
    payload.append(char(parameters.size()));
    for (quint32 p : parameters)
        for (int k = 0; k < 4; ++k) payload.append(char((p >> (8 * k)) & 0xFF));
    QByteArray packet;
    packet.append(char(kStart));
    packet.append(char(kCommand));
    appendLe16(&packet, quint16(payload.size()));
    // The CRC covers the four header bytes and then the payload, though the CRC field sits between
    // them; XOR with 0x5555 always yields a value other than the right one.
    quint16 crc = crc16(payload, crc16(packet));
    if (badCrc) crc ^= 0x5555;
    appendLe16(&packet, crc);
    packet.append(payload);
    // The ACK of the command and its response leave together, unless the ACK went ahead.
    m_device->send(withAck ? shortPacket(kAck) + packet : packet);
}

void SerialBootloader::dump()
{
    if (m_options.dumpPath.isEmpty()) return;
    // QSaveFile replaces the dump only on commit, so the file holds either the old image or the
    // new one; a failure is logged and the simulation goes on.
    QSaveFile file(m_options.dumpPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_flash) != m_flash.size() || !file.commit())
        log(QStringLiteral("dump_failed"), {{QStringLiteral("path"), m_options.dumpPath}});
}

void SerialBootloader::onInput(const QByteArray &bytes)
{
    m_input.append(bytes);
    // While a slow erase is pending, bytes only queue; the erase's timeout calls processInput for
    // them.
    if (!m_busyTimer->isActive()) processInput();
}

void SerialBootloader::processInput()
{
    // The loop also ends when a handled packet reboots the device, since rebootInto leaves the
    // mode Rebooting and the queue empty.
    while (!m_input.isEmpty() && m_mode == Mode::Bootloader && !m_busyTimer->isActive()) {
        const int start = m_input.indexOf(char(kStart));
        const int skipped = start < 0 ? m_input.size() : start;
        // Everything before the next start byte is dropped and counted; the count is logged once a
        // start byte is found.
        if (skipped > 0) {
            m_partialSince.invalidate();
            m_garbage += skipped;
            m_input.remove(0, skipped);
            continue;
        }
        if (m_garbage > 0) {
            log(QStringLiteral("bl_garbage"), {{QStringLiteral("bytes"), m_garbage}});
            m_garbage = 0;
        }
        if (m_input.size() < 2) break;
        const quint8 type = quint8(m_input[1]);
        if (type == kPing) {
            m_input.remove(0, 2);
            handlePing();
            continue;
        }
        if (type != kCommand && type != kData) {
            // A lone start byte, or a short packet the host has no business sending.
            m_partialSince.invalidate();
            // An ACK, NAK or abort is dropped whole; any other type drops only the start byte, so
            // the search resumes at the type byte.
            m_input.remove(0, type == kAck || type == kNak || type == kAbort ? 2 : 1);
            continue;
        }
        // Command payloads are capped at kMaxCommandPayload, data payloads at the packet size
        // reported to the host.
        const int limit = type == kCommand ? kMaxCommandPayload : int(m_options.maxPacketSize);
        if (m_input.size() >= 4) {
            const int length = quint8(m_input[2]) | quint8(m_input[3]) << 8;
            // A length above the limit means this start byte was noise: one byte goes and the scan
            // restarts, e.g. a length field of 256 under a 32-byte limit is rejected at once
            // instead of waited for.
            if (length > limit) {
                m_partialSince.invalidate();
                m_input.remove(0, 1);
                continue;
            }
            // A full packet is the six header bytes plus the payload: a command with two
            // parameters has a 12-byte payload and needs 18 bytes.
            if (m_input.size() >= 6 + length) {
                const QByteArray packet = m_input.left(6 + length);
                m_input.remove(0, 6 + length);
                m_partialSince.invalidate();
                const QByteArray payload = packet.mid(6);
                const quint16 crc = crc16(payload, crc16(packet.left(4)));
                if (crc != quint16(quint8(packet[4]) | quint8(packet[5]) << 8)) {
                    log(QStringLiteral("bl_crc_error"), {{QStringLiteral("type"), type}});
                    // A packet with a wrong CRC is consumed and answered with a NAK, without being
                    // acted on.
                    sendShort(kNak);
                    continue;
                }
                if (type == kCommand)
                    handleCommand(payload);
                else
                    handleData(payload);
                continue;
            }
        }
        // Incomplete: wait for the rest, but not for ever.
        if (!m_partialSince.isValid()) {
            // The fragment's age is checked only when this loop runs again, that is when more
            // bytes arrive or a slow erase ends; past kPartialPacketMs its start byte is dropped
            // and the scan goes on.
            m_partialSince.start();
        } else if (m_partialSince.elapsed() > kPartialPacketMs) {
            m_partialSince.invalidate();
            m_input.remove(0, 1);
            continue;
        }
        break;
    }
}

void SerialBootloader::handlePing()
{
    log(QStringLiteral("bl_ping"));
    // A fault replaces the ping response with silence, a short NAK or abort, or the normal
    // response with a spoiled CRC.
    const Fault fault = takeFault(BootloaderStep::Ping);
    if (fault == Fault::Silent) return;
    if (fault == Fault::Nak || fault == Fault::Abort) {
        sendShort(fault == Fault::Nak ? kNak : kAbort);
        return;
    }
    QByteArray response;
    response.append(char(kStart));
    response.append(char(kPingResponse));
    response.append(kPingVersion, 6);
    // Unlike command packets, the ping response's CRC covers the start byte, the type and the six
    // version bytes.
    quint16 crc = crc16(response);
    if (fault == Fault::BadCrc) crc ^= 0x5555;
    appendLe16(&response, crc);
    m_device->send(response);
}

void SerialBootloader::handleCommand(const QByteArray &payload)
{
    // A payload under four bytes, or one whose length disagrees with its count, gets a bare NAK
    // before any fault or log; with count 2 exactly 12 bytes pass.
    if (payload.size() < 4) {
        sendShort(kNak);
        return;
    }
    const quint8 tag = quint8(payload[0]);
    const int count = quint8(payload[3]);
    if (payload.size() != 4 + 4 * count) {
        sendShort(kNak);
        return;
    }
    QList<quint32> params;
    for (int i = 0; i < count; ++i) params << le32(payload, 4 + 4 * i);

    BootloaderStep::Kind kind = BootloaderStep::None;
    switch (tag) {
        case kTagGetProperty: kind = BootloaderStep::Property; break;
        case kTagErase: kind = BootloaderStep::Erase; break;
        case kTagWrite: kind = BootloaderStep::Write; break;
        case kTagReset: kind = BootloaderStep::Reset; break;
        default: break;
    }
    const Fault fault = takeFault(kind);
    if (fault == Fault::Silent) return;
    if (fault == Fault::Nak || fault == Fault::Abort) {
        sendShort(fault == Fault::Nak ? kNak : kAbort);
        return;
    }
    const bool badCrc = fault == Fault::BadCrc;
    // A new command ends a data phase that did not finish.
    if (m_dataPhase) {
        log(QStringLiteral("bl_write_abandoned"), {{QStringLiteral("written"), qint64(m_written)}});
        m_dataPhase = false;
    }

    // The end is kept in 64 bits so address plus length cannot wrap: address 0xFFFFFFF0 with
    // length 0x20 fails instead of passing as 0x10.
    const quint64 flashEnd = quint64(m_options.flashBase) + m_options.flashSize;
    auto insideFlash = [&](quint32 address, quint32 length) {
        return address >= m_options.flashBase && quint64(address) + length <= flashEnd;
    };

    switch (tag) {
        case kTagGetProperty: {
            // A missing parameter reads as 0 through QList::value, so a request without one asks
            // for property 0 and gets StatusUnknownProperty.
            const quint32 property = params.value(0);
            quint32 value = 0;
            quint32 status = StatusOk;
            // Any property id but these four answers StatusUnknownProperty with value 0.
            switch (property) {
                case 0x04: value = m_options.flashSize; break;
                case 0x05: value = m_options.sectorSize; break;
                case 0x0B: value = m_options.maxPacketSize; break;
                case 0x10: value = m_options.deviceId; break;
                default: status = StatusUnknownProperty;
            }
            log(QStringLiteral("bl_property"), {{QStringLiteral("tag"), qint64(property)},
                                                {QStringLiteral("value"), qint64(value)}});
            sendResponse(kTagProperty, {status, value}, badCrc);
            return;
        }
        case kTagErase: {
            const quint32 address = params.value(0);
            const quint32 length = params.value(1);
            quint32 status = StatusOk;
            const quint32 sector = m_options.sectorSize;
            // Alignment is measured from flashBase: with base 0x1000 and 4096-byte sectors,
            // address 0x2000 is aligned; a sector size of 0 always fails, and a length of 0 passes
            // every check and erases nothing.
            if (count != 2)
                status = StatusInvalidArgument;
            else if (!insideFlash(address, length))
                status = StatusAddress;
            else if (sector == 0 || (address - m_options.flashBase) % sector != 0 ||
                     length % sector != 0)
                status = StatusAlignment;
            log(QStringLiteral("bl_erase"), {{QStringLiteral("address"), hex32(address)},
                                             {QStringLiteral("length"), qint64(length)},
                                             {QStringLiteral("status"), qint64(status)}});
            if (status != StatusOk) {
                sendResponse(kTagGeneric, {status, kTagErase}, badCrc);
                return;
            }
            // The flash is erased before any answer, so during a slow erase the bytes are already
            // 0xFF while the host waits.
            finishErase(address, length);
            if (m_options.slowEraseMs <= 0) {
                sendResponse(kTagGeneric, {StatusOk, kTagErase}, badCrc);
                return;
            }
            // The ACK now, the answer once the erase is done; the device reads nothing meanwhile.
            sendShort(kAck);
            // Dropping the earlier connection keeps a second slow erase from also sending the
            // first erase's answer.
            m_busyTimer->disconnect();
            connect(m_busyTimer, &QTimer::timeout, this, [this, badCrc] {
                // false because the ACK already went out when the erase began.
                sendResponse(kTagGeneric, {StatusOk, kTagErase}, badCrc, false);
                processInput();
            });
            m_busyTimer->start(m_options.slowEraseMs);
            return;
        }
        case kTagWrite: {
            const quint32 address = params.value(0);
            const quint32 length = params.value(1);
            quint32 status = StatusOk;
            // A write needs exactly two parameters and a nonzero length; on success the data phase
            // opens with packets counted from 1.
            if (count != 2 || length == 0)
                status = StatusInvalidArgument;
            else if (!insideFlash(address, length))
                status = StatusAddress;
            log(QStringLiteral("bl_write"), {{QStringLiteral("address"), hex32(address)},
                                             {QStringLiteral("length"), qint64(length)},
                                             {QStringLiteral("status"), qint64(status)}});
            if (status == StatusOk) {
                m_dataPhase = true;
                m_writeAddress = address;
                m_writeLength = length;
                m_written = 0;
                m_dataPackets = 0;
            }
            sendResponse(kTagGeneric, {status, kTagWrite}, badCrc);
            return;
        }
        case kTagReset:
            log(QStringLiteral("bl_reset"));
            // The response goes out and the flash is dumped before the reboot; rebootInto then
            // empties the input, so bytes queued behind the reset are lost.
            sendResponse(kTagGeneric, {StatusOk, kTagReset}, badCrc);
            dump();
            rebootInto(Mode::Application);
            return;
        // Unknown tags get StatusUnknownCommand with the tag itself as second parameter.
        default:
            log(QStringLiteral("bl_unknown_command"), {{QStringLiteral("tag"), tag}});
            sendResponse(kTagGeneric, {StatusUnknownCommand, tag}, badCrc);
            return;
    }
}

void SerialBootloader::finishErase(quint32 address, quint32 length)
{
    // Callers have checked range and alignment, so at and length stay inside m_flash.
    const int at = int(address - m_options.flashBase);
    std::fill(m_flash.begin() + at, m_flash.begin() + at + int(length), char(0xFF));
    dump();
}

void SerialBootloader::handleData(const QByteArray &payload)
{
    // Data outside a write phase, including after a write was abandoned, gets an abort.
    if (!m_dataPhase) {
        log(QStringLiteral("bl_unexpected_data"), {{QStringLiteral("size"), payload.size()}});
        sendShort(kAbort);
        return;
    }
    const int number = ++m_dataPackets;
    // A packet is the last when it reaches or passes the announced length: with length 100 and
    // 32-byte packets, the fourth packet of 4 bytes reaches 100.
    const bool last = quint64(m_written) + quint64(payload.size()) >= m_writeLength;
    log(QStringLiteral("bl_data"), {{QStringLiteral("packet"), number},
                                    {QStringLiteral("offset"), qint64(m_written)},
                                    {QStringLiteral("size"), payload.size()}});
    Fault fault = takeFault(BootloaderStep::Data, number);
    // The final-step fault is consulted only for the last packet, and only when its packet number
    // had no fault of its own.
    if (fault == Fault::None && last) fault = takeFault(BootloaderStep::Final);
    if (fault == Fault::Silent || fault == Fault::Nak) {
        // The packet is lost (or refused for a resend); the data phase goes on.
        --m_dataPackets;
        if (fault == Fault::Nak) sendShort(kNak);
        return;
    }
    if (fault == Fault::Abort) {
        m_dataPhase = false;
        log(QStringLiteral("bl_write_abandoned"), {{QStringLiteral("written"), qint64(m_written)}});
        sendShort(kAbort);
        return;
    }
    // A packet that passes the announced length programs nothing: with 96 of 100 bytes written, a
    // 10-byte packet aborts the write.
    if (quint64(m_written) + quint64(payload.size()) > m_writeLength) {
        m_dataPhase = false;
        log(QStringLiteral("bl_write_overrun"), {{QStringLiteral("written"), qint64(m_written)}});
        sendShort(kAbort);
        return;
    }
    // Programming clears bits only: what was not erased keeps its zeros.
    const int at = int(m_writeAddress - m_options.flashBase + m_written);
    // E.g. an erased 0xFF byte takes the data as it is, while a factory byte 0x03 programmed with
    // 0xFC becomes 0x00.
    for (int i = 0; i < payload.size(); ++i) m_flash[at + i] = char(m_flash[at + i] & payload[i]);
    m_written += quint32(payload.size());
    // Packets before the last get a short ACK, which carries no CRC, so a bad-CRC fault on them
    // changes nothing.
    if (!last) {
        sendShort(kAck);
        return;
    }
    m_dataPhase = false;
    m_programmedSinceBoot = true;
    // The hash covers the announced range as it now stands in flash, after the AND with its
    // earlier contents.
    const QByteArray written =
        m_flash.mid(int(m_writeAddress - m_options.flashBase), int(m_writeLength));
    log(QStringLiteral("bl_write_done"), {{QStringLiteral("address"), hex32(m_writeAddress)},
                                          {QStringLiteral("length"), qint64(m_writeLength)},
                                          {QStringLiteral("sha256"), sha256(written)}});
    dump();
    // The completing response carries a wrong CRC only when the data or final fault was bad CRC.
    sendResponse(kTagGeneric, {StatusOk, kTagWrite}, fault == Fault::BadCrc);
}
