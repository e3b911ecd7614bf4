/*
 * Simulates a Modbus RTU slave that shares the serial or network link with the ASCII console.
 * attach() sends every incoming chunk to onBytes, which cuts out CRC-valid frames for functions
 * 0x03, 0x06 and 0x50 and passes all other bytes, in order, to the stream device's command
 * handling. A single-shot timer releases bytes of a frame that never completes. handleFrame logs
 * each request, then reads through readRegister, writes through writeRegister or answers vendor
 * sub-commands, and reply adds the CRC and optional noise. Settings exist as factory, saved, RAM
 * and active copies, and reboot() makes the saved copy active.
 */
#include "modbus_slave.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "device_endpoint.h"
#include "device_frames.h"
#include "device_state.h"
#include "event_log.h"
#include "signal_shaping.h"
#include "stream_device.h"

namespace {

// Bytes that start like a frame but stay incomplete this long are the host's text after all.
constexpr int kFrameGapMs = 30;
// The most registers one 0x03 request may read; a larger count gets an illegal-value exception.
constexpr int kMaxReadCount = 125;
// The largest data length a 0x50 frame may declare; a larger one makes its bytes count as text.
constexpr int kMaxVendorData = 252;

// Modbus exception codes: illegal function, illegal data address and illegal data value.
constexpr uint8_t kExIllegalFunction = 1;
constexpr uint8_t kExIllegalAddress = 2;
constexpr uint8_t kExIllegalValue = 3;

// Indexed by the baud code held in register 4: code 0 is 4800 and code 5 is 115200.
const int kBaudRates[] = {4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
// The only values register 166 accepts.
const int kMountCodes[] = {24, 43, 52, 520, 421};

// CRC-16 with the reflected polynomial 0xA001 from 0xFFFF, byte-wise through a table.
uint16_t crcOf(const QByteArray &bytes)
{
    // Built once, on first use; each entry is the CRC remainder of one byte shifted through eight
    // rounds.
    static const auto table = [] {
        std::array<uint16_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            uint16_t v = uint16_t(i);
            for (int b = 0; b < 8; ++b)
                v = (v & 1) ? uint16_t((v >> 1) ^ 0xA001) : uint16_t(v >> 1);
            t[size_t(i)] = v;
        }
        return t;
    }();
    uint16_t crc = 0xFFFF;
    // Returned in host order; Modbus frames carry it low byte first, as onBytes checks and reply
    // writes it.
    for (char c : bytes) crc = uint16_t((crc >> 8) ^ table[(crc ^ uint8_t(c)) & 0xFF]);
    return crc;
}

// Big-endian word at i and i+1; callers make sure both bytes exist.
quint16 wordAt(const QByteArray &b, int i)
{
    return quint16((uint8_t(b[i]) << 8) | uint8_t(b[i + 1]));
}

void putWord(QByteArray *out, quint16 w)
{
    out->append(char(w >> 8));
    out->append(char(w & 0xFF));
}

// Saturates and then rounds to the nearest integer, so 40000.4 gives 32767 and -1.6 gives -2.
qint16 clamp16(double v)
{
    return qint16(std::lround(qBound(-32768.0, v, 32767.0)));
}

qint32 clamp32(double v)
{
    return qint32(std::llround(qBound(-2147483648.0, v, 2147483647.0)));
}

QString hex(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex(' ')).toUpper();
}

// Base 0 lets a 0x prefix read as hex, so "0x1A" gives 26; the text is trimmed first, so
// surrounding spaces pass.
bool parseNumber(const QString &text, int *out)
{
    bool ok = false;
    *out = text.trimmed().toInt(&ok, 0);
    return ok;
}

}  // namespace

// Returns 0 for any code outside the table; writeRegister uses that 0 as its test for an invalid
// code.
int modbusBaudOfCode(int code)
{
    return code >= 0 && code < int(std::size(kBaudRates)) ? kBaudRates[code] : 0;
}

void addModbusSlaveOptions(QCommandLineParser &parser)
{
    parser.addOptions({
        {QStringLiteral("modbus"),
         QStringLiteral("With --pty or --tcp: also answer Modbus RTU requests as an RS-485 "
                        "device (no periodic output unless --stream is given).")},
        {QStringLiteral("slave"), QStringLiteral("Modbus slave address, 1 to 247 (80)."),
         QStringLiteral("N"), QStringLiteral("80")},
        {QStringLiteral("modbus-refuse"),
         QStringLiteral("Refuse writes of register REG with a Modbus exception (CODE, default "
                        "4). Repeatable."),
         QStringLiteral("REG[=CODE]")},
        {QStringLiteral("modbus-ignore"),
         QStringLiteral("Leave requests that touch register REG unanswered. Repeatable."),
         QStringLiteral("REG")},
        {QStringLiteral("modbus-stray"),
         QStringLiteral("Send N bytes of line noise before every Modbus reply."),
         QStringLiteral("N")},
    });
}

// Without --modbus, giving any of the slave's own options is an error.
bool modbusSlaveOptionsFrom(const QCommandLineParser &p, ModbusSlaveOptions *o, QString *error)
{
    auto fail = [error](const QString &why) {
        *error = why;
        return false;
    };
    o->enabled = p.isSet(QStringLiteral("modbus"));
    const QStringList own = {QStringLiteral("slave"), QStringLiteral("modbus-refuse"),
                             QStringLiteral("modbus-ignore"), QStringLiteral("modbus-stray")};
    if (!o->enabled) {
        for (const QString &name : own)
            if (p.isSet(name)) return fail(QStringLiteral("--%1 needs --modbus").arg(name));
        return true;
    }
    if (!parseNumber(p.value(QStringLiteral("slave")), &o->slave) || o->slave < 1 || o->slave > 247)
        return fail(QStringLiteral("--slave needs an address from 1 to 247"));
    // Each --modbus-refuse is REG or REG=CODE, where everything after the first '=' is the code
    // (default 4). "0x06=2" refuses writes to register 6 with exception 2; a later entry for the
    // same register replaces the earlier one.
    for (const QString &spec : p.values(QStringLiteral("modbus-refuse"))) {
        int reg = 0, code = 4;
        const QString regText = spec.section(QLatin1Char('='), 0, 0);
        const bool codeOk = !spec.contains(QLatin1Char('=')) ||
                            parseNumber(spec.section(QLatin1Char('='), 1), &code);
        if (!parseNumber(regText, &reg) || reg < 0 || reg > 0xFFFF || !codeOk || code < 1 ||
            code > 255)
            return fail(QStringLiteral("--modbus-refuse needs REG[=CODE]: %1").arg(spec));
        o->refusedWrites.insert(reg, code);
    }
    for (const QString &spec : p.values(QStringLiteral("modbus-ignore"))) {
        int reg = 0;
        if (!parseNumber(spec, &reg) || reg < 0 || reg > 0xFFFF)
            return fail(QStringLiteral("--modbus-ignore needs a register: %1").arg(spec));
        o->ignored.insert(reg);
    }
    // --modbus-stray has no default, so its value is read only when the option is given; it allows
    // 0 to 64 noise bytes.
    if (p.isSet(QStringLiteral("modbus-stray")) &&
        (!parseNumber(p.value(QStringLiteral("modbus-stray")), &o->strayBytes) ||
         o->strayBytes < 0 || o->strayBytes > 64))
        return fail(QStringLiteral("--modbus-stray needs N from 0 to 64"));
    return true;
}

ModbusSlave::ModbusSlave(const ModbusSlaveOptions &options, DeviceState *state,
                         StreamDevice *device, DeviceEndpoint *endpoint, EventLog *log,
                         int requiredBaud, QObject *parent)
    : QObject(parent),
      m_options(options),
      m_state(state),
      m_device(device),
      m_endpoint(endpoint),
      m_log(log),
      m_flushTimer(new QTimer(this))
{
    // Factory settings take the --slave address and the baud code whose rate equals the required
    // baud; with no match, the baud code keeps its initial value.
    m_factory.slave = options.slave;
    for (int code = 0; code < int(std::size(kBaudRates)); ++code)
        if (kBaudRates[code] == requiredBaud) m_factory.baudCode = code;
    // All four copies start equal. m_active answers now, m_ram takes register writes, and m_saved
    // takes a save and becomes active on reboot.
    m_active = m_ram = m_saved = m_factory;
    m_flushTimer->setSingleShot(true);
    // onBytes restarts this timer whenever it leaves bytes pending, so it fires only after
    // kFrameGapMs with no new input.
    m_flushTimer->setInterval(kFrameGapMs);
    connect(m_flushTimer, &QTimer::timeout, this, &ModbusSlave::flushToCommands);
    m_clock.start();
}

void ModbusSlave::attach()
{
    // From here on, every byte the device receives passes through onBytes before any of it reaches
    // the command lines.
    m_device->setInputTakeover([this](const QByteArray &bytes) { onBytes(bytes); });
}

// Returns 0 when there are too few bytes to tell, -1 when the front bytes cannot start a frame,
// and otherwise the full frame length including the CRC. A 0x50 frame declaring 3 data bytes is 8
// + 3 = 11 bytes long.
int ModbusSlave::frameLength() const
{
    if (m_pending.size() < 2) return 0;
    switch (uint8_t(m_pending[1])) {
        case 0x03:
        case 0x06: return 8;
        case 0x50: {
            if (m_pending.size() < 6) return 0;
            const int n = wordAt(m_pending, 4);
            return n <= kMaxVendorData ? 8 + n : -1;
        }
        default: return -1;
    }
}

void ModbusSlave::onBytes(const QByteArray &bytes)
{
    // While rebooting, incoming bytes are dropped and logged; they are neither buffered nor passed
    // to the commands.
    if (m_rebooting) {
        m_log->write(QStringLiteral("modbus_ignored"),
                     {{QStringLiteral("bytes"), bytes.size()},
                      {QStringLiteral("reason"), QStringLiteral("rebooting")}});
        return;
    }
    m_pending += bytes;
    QByteArray text;
    // Scans from the front. A CRC-valid frame is cut out whole; otherwise a single byte moves to
    // the text and the scan resumes at the next byte, so a frame that follows noise is still
    // found.
    while (!m_pending.isEmpty()) {
        const int length = frameLength();
        if (length == 0) break;  // perhaps a frame; wait for the rest
        // A known frame length larger than what is buffered waits for more bytes.
        if (length > 0 && m_pending.size() < length) break;
        if (length > 0) {
            const QByteArray frame = m_pending.left(length);
            const uint16_t crc = crcOf(frame.left(length - 2));
            if (uint8_t(frame[length - 2]) == (crc & 0xFF) &&
                uint8_t(frame[length - 1]) == crc >> 8) {
                // Text seen before the frame goes to the command lines first, which keeps the
                // host's byte order.
                if (!text.isEmpty()) m_device->handleCommandBytes(text);
                text.clear();
                m_pending.remove(0, length);
                handleFrame(frame);
                continue;
            }
        }
        // No frame starts here (unknown function or CRC mismatch), so the first byte counts as
        // text.
        text.append(m_pending[0]);
        m_pending.remove(0, 1);
    }
    if (!text.isEmpty()) m_device->handleCommandBytes(text);
    // Bytes held for an incomplete frame start the gap timer; a scan that consumes everything
    // stops it.
    if (!m_pending.isEmpty())
        m_flushTimer->start();
    else
        m_flushTimer->stop();
}

void ModbusSlave::flushToCommands()
{
    // A frame that never completed: its bytes were the host's text (or a broken frame, which
    // the command lines drop as they drop any noise).
    if (m_pending.isEmpty()) return;
    // Only the first byte is released. Rescanning the rest with an empty input can still find a
    // frame that starts one byte later.
    QByteArray text = m_pending.left(1);
    m_pending.remove(0, 1);
    m_device->handleCommandBytes(text);
    onBytes(QByteArray());
}

void ModbusSlave::handleFrame(const QByteArray &frame)
{
    const int node = uint8_t(frame[0]);
    const uint8_t function = uint8_t(frame[1]);
    const int first = wordAt(frame, 2);
    const int second = wordAt(frame, 4);
    // A new address answers at once (so the save can be sent to it) beside the old one; after
    // the reboot only the saved one does.
    const bool mine = node == m_active.slave || node == m_ram.slave;
    // Address 0 is the broadcast: a broadcast write takes effect, but neither its echo nor its
    // refusal is sent.
    const bool broadcast = node == 0;
    QJsonObject fields{{QStringLiteral("node"), node},
                       {QStringLiteral("function"), function},
                       {QStringLiteral("bytes"), hex(frame)}};
    if (function == 0x03) {
        fields.insert(QStringLiteral("start"), first);
        fields.insert(QStringLiteral("count"), second);
    } else if (function == 0x06) {
        fields.insert(QStringLiteral("register"), first);
        fields.insert(QStringLiteral("value"), second);
    } else {
        fields.insert(QStringLiteral("sub"), first);
    }
    // A read is ignored if any register in its range is on the --modbus-ignore list, and a write
    // if its own register is. Ignored requests get no reply and change nothing.
    const bool ignored = (function == 0x03 &&
                          [&] {
                              for (int r = first; r < first + second; ++r)
                                  if (m_options.ignored.contains(r)) return true;
                              return false;
                          }()) ||
                         (function == 0x06 && m_options.ignored.contains(first));
    fields.insert(QStringLiteral("answered"), mine && !ignored);
    m_log->write(QStringLiteral("modbus_request"), fields);
    // Frames for other addresses are only logged.
    if ((!mine && !broadcast) || ignored) return;

    if (function == 0x03) {
        // Counts of 0 or above 125 get an illegal-value exception before any register is read.
        if (second < 1 || second > kMaxReadCount) return exception(node, function, kExIllegalValue);
        QByteArray pdu;
        pdu.append(char(function));
        pdu.append(char(2 * second));
        // One unmapped register in the range fails the whole read with an illegal-address
        // exception. For example, start 52 with count 2 gives a PDU of 03 04 followed by two
        // words.
        for (int r = first; r < first + second; ++r) {
            quint16 value = 0;
            if (!readRegister(r, &value)) return exception(node, function, kExIllegalAddress);
            putWord(&pdu, value);
        }
        if (mine) reply(node, pdu);
        return;
    }
    if (function == 0x06) {
        // The reboot restarts the device at once: no reply comes.
        if (first == 0 && second == 255 && !m_options.refusedWrites.contains(0)) {
            reboot();
            return;
        }
        const int refusal = writeRegister(first, quint16(second));
        if (refusal != 0) {
            if (mine) exception(node, function, uint8_t(refusal));
            return;
        }
        // The echo reply repeats the function, register and value, which are bytes 1 to 5 of the
        // request.
        if (mine) reply(node, frame.mid(1, 5));
        if (first == 0 && second == 1) reboot();  // the factory reset restarts after its reply
        return;
    }
    // The vendor function: sub-commands 2, 3 and 4 answer with 0, 1 and 3 bytes of data.
    const int dataLength = first == 2 ? 0 : first == 3 ? 1 : first == 4 ? 3 : -1;
    if (dataLength < 0 || !mine) return;
    QByteArray pdu;
    pdu.append(char(function));
    putWord(&pdu, quint16(first));
    putWord(&pdu, quint16(dataLength));
    // The reply PDU is the function, the sub-command word, the length word, then data bytes
    // counting up from 1. Sub-command 4 gives 50 00 04 00 03 01 02 03.
    for (int i = 0; i < dataLength; ++i) pdu.append(char(i + 1));
    reply(node, pdu);
}

void ModbusSlave::reply(int node, const QByteArray &pdu)
{
    QByteArray frame;
    frame.append(char(node));
    frame += pdu;
    // The CRC covers the address and the PDU and is appended low byte first.
    const uint16_t crc = crcOf(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    QByteArray out;
    // Stray bytes come from a linear congruential sequence kept across replies, so each reply gets
    // different noise.
    for (int i = 0; i < m_options.strayBytes; ++i) {
        m_noise = m_noise * 1103515245u + 12345u;
        // Never the slave address, so noise cannot pass for the start of a reply.
        char c = char((m_noise >> 16) & 0xFF);
        if (uint8_t(c) == node) c = char(c ^ 0x55);
        out.append(c);
    }
    out += frame;
    // The log shows the frame without its noise, plus the count of noise bytes.
    m_log->write(QStringLiteral("modbus_reply"), {{QStringLiteral("bytes"), hex(frame)},
                                                  {QStringLiteral("stray"), m_options.strayBytes}});
    m_device->send(out);
}

void ModbusSlave::exception(int node, uint8_t function, uint8_t code)
{
    m_log->write(QStringLiteral("modbus_exception"),
                 {{QStringLiteral("function"), function}, {QStringLiteral("code"), code}});
    QByteArray pdu;
    // The exception PDU is the function with its top bit set, then the code: a read refused with
    // code 2 gives 83 02.
    pdu.append(char(function | 0x80));
    pdu.append(char(code));
    reply(node, pdu);
}

bool ModbusSlave::readRegister(int reg, quint16 *value) const
{
    // Registers 52 to 81 come from a measurement block recomputed for each register read, so words
    // of one request may come from slightly different moments.
    if (reg >= 52 && reg <= 81) {
        quint16 block[30];
        measurementBlock(block);
        *value = block[reg - 52];
        return true;
    }
    if (reg >= 112 && reg <= 119) {
        // The product name as 16 Latin-1 bytes, cut or padded with NUL, two characters per
        // register with the first in the high byte.
        const QByteArray name = m_state->productName.toLatin1().leftJustified(16, '\0', true);
        const int i = 2 * (reg - 112);
        *value = quint16((uint8_t(name[i]) << 8) | uint8_t(name[i + 1]));
        return true;
    }
    if (reg >= 127 && reg <= 130) {
        // The first 16 hexadecimal digits of the serial number, four to a register.
        QString digits;
        for (QChar c : m_state->serialNumber)
            if (c.isDigit() || (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F')))
                digits.append(c);
        // Padded with '0' or cut to 16 digits. Serial "AB-12" gives AB12000000000000, so register
        // 127 reads 0xAB12 and registers 128 to 130 read 0.
        digits = digits.leftJustified(16, QLatin1Char('0'), true);
        *value = quint16(digits.mid(4 * (reg - 127), 4).toUInt(nullptr, 16));
        return true;
    }
    // Build time must be in this fixed format; any other form makes registers 122 and 123 read 0.
    const QDateTime build =
        QDateTime::fromString(m_state->buildTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    switch (reg) {
        case 0: *value = 0; return true;
        // Registers 4 and 5 show the active baud code and address, which change only on reboot; 6
        // and 166 show RAM values as soon as they are written.
        case 4: *value = quint16(m_active.baudCode); return true;
        case 5: *value = quint16(m_active.slave); return true;
        case 6: *value = quint16(m_ram.imuMode); return true;
        case 120: *value = quint16(m_state->appVersion.toInt()); return true;
        case 121: *value = quint16(m_state->bootloaderVersion.toInt()); return true;
        // Two-digit year times 100, plus the month.
        case 122:
            *value = build.isValid()
                         ? quint16(build.date().year() % 100 * 100 + build.date().month())
                         : 0;
            return true;
        case 123: *value = build.isValid() ? quint16(build.date().day() * 100) : 0; return true;
        // Register 165 reads 2 while a zero point is set and 5 otherwise, the same two values it
        // accepts on write.
        case 165: *value = m_zeroSet ? 2 : 5; return true;
        case 166: *value = quint16(m_ram.mountCode); return true;
        default: break;
    }
    // The rest of the first 512 registers reads as 0; beyond them nothing is mapped.
    if (reg >= 0 && reg < 0x200) {
        *value = 0;
        return true;
    }
    return false;
}

int ModbusSlave::writeRegister(int reg, quint16 value)
{
    // A refused register returns its configured exception code before any check of the value.
    if (m_options.refusedWrites.contains(reg)) return m_options.refusedWrites.value(reg);
    // The word is taken as signed, so 0xFFFF becomes -1 and fails every range check below.
    const int v = qint16(value);
    auto changed = [this](const char *what, int value) {
        m_log->write(QStringLiteral("modbus_write"), {{QStringLiteral("what"), QLatin1String(what)},
                                                      {QStringLiteral("value"), value}});
    };
    switch (reg) {
        case 0:
            // Value 0 saves the RAM settings without applying them; they become active only at the
            // next reboot.
            if (v == 0) {
                m_saved = m_ram;
                m_log->write(QStringLiteral("modbus_save"),
                             {{QStringLiteral("slave"), m_saved.slave},
                              {QStringLiteral("baud_code"), m_saved.baudCode},
                              {QStringLiteral("imu_mode"), m_saved.imuMode},
                              {QStringLiteral("mount_code"), m_saved.mountCode}});
                return 0;
            }
            if (v == 1) {
                // Value 1 restores the factory settings into both the RAM and saved copies;
                // handleFrame then reboots after replying.
                m_saved = m_ram = m_factory;
                m_log->write(QStringLiteral("modbus_factory_reset"));
                return 0;
            }
            return kExIllegalValue;
        case 4:
            if (modbusBaudOfCode(v) == 0) return kExIllegalValue;
            m_ram.baudCode = v;
            changed("baud_code", v);
            return 0;
        case 5:
            if (v < 1 || v > 247) return kExIllegalValue;
            m_ram.slave = v;
            changed("slave", v);
            return 0;
        case 6:
            if (v != 0 && v != 1) return kExIllegalValue;
            m_ram.imuMode = v;
            changed("imu_mode", v);
            return 0;
        case 165: {
            if (v != 2 && v != 5) return kExIllegalValue;
            quint16 block[30];
            // For value 2, the roll and pitch words of the current block (registers 61-62 and
            // 63-64) become offsets subtracted from later readings; value 5 sets both offsets to
            // 0.
            m_zeroSet = false;
            measurementBlock(block);
            m_zeroSet = v == 2;
            m_zeroRoll = m_zeroSet ? qint32((quint32(block[61 - 52]) << 16) | block[62 - 52]) : 0;
            m_zeroPitch = m_zeroSet ? qint32((quint32(block[63 - 52]) << 16) | block[64 - 52]) : 0;
            changed("zero_point", v);
            return 0;
        }
        case 166:
            if (std::find(std::begin(kMountCodes), std::end(kMountCodes), v) ==
                std::end(kMountCodes))
                return kExIllegalValue;
            m_ram.mountCode = v;
            changed("mount_code", v);
            return 0;
        // Other registers below 0x200 cannot be written (illegal address); registers above that
        // range get illegal function.
        default: return reg < 0x200 ? kExIllegalAddress : kExIllegalFunction;
    }
}

void ModbusSlave::reboot()
{
    // Pending bytes are dropped and the gap timer stopped, so nothing half-received reaches the
    // commands after the restart.
    m_rebooting = true;
    m_pending.clear();
    m_flushTimer->stop();
    m_log->write(QStringLiteral("modbus_reboot"), {{QStringLiteral("ms"), m_options.rebootMs}});
    QTimer::singleShot(m_options.rebootMs, this, [this] {
        const int oldBaud = m_active.baudCode;
        // The restart loads the saved settings, which discards unsaved RAM writes and the zero
        // point.
        m_active = m_ram = m_saved;
        m_zeroSet = false;
        m_rebooting = false;
        // The link's required baud changes only if the saved baud code differs from the one active
        // before the reboot.
        if (m_active.baudCode != oldBaud)
            m_endpoint->setRequiredBaud(modbusBaudOfCode(m_active.baudCode));
        m_log->write(QStringLiteral("modbus_ready"),
                     {{QStringLiteral("slave"), m_active.slave},
                      {QStringLiteral("baud"), modbusBaudOfCode(m_active.baudCode)}});
    });
}

void ModbusSlave::measurementBlock(quint16 words[30]) const
{
    // The time base is this object's own clock since construction; the configured sine shapes are
    // then applied to the sample.
    const double seconds = double(m_clock.nsecsElapsed()) / 1e9;
    MotionSample m = devframes::sampleAt(*m_state, seconds, QDateTime::currentDateTimeUtc());
    applySineShapes(m_state->sines, seconds, &m);
    // Registers in the block that nothing fills (79 and 80) read 0.
    for (int i = 0; i < 30; ++i) words[i] = 0;
    auto put16 = [words](int reg, double v) { words[reg - 52] = quint16(clamp16(v)); };
    // 32-bit values are signed, saturated and stored high word first: -1500 becomes 0xFFFF at reg
    // and 0xFA24 at reg+1.
    auto put32At = [words](int reg, double v) {
        const quint32 raw = quint32(clamp32(v));
        words[reg - 52] = quint16(raw >> 16);
        words[reg - 51] = quint16(raw & 0xFFFF);
    };
    for (int i = 0; i < 3; ++i) {
        // Each quantity is divided by its register's step, then rounded and saturated to 16 bits.
        put16(52 + i, m.accG[i] / 0.00048828);
        put16(55 + i, m.gyrDps[i] / 0.06103515);
        put16(58 + i, m.magUt[i] / 0.030517);
    }
    // Roll and pitch are in thousandths of a degree minus the zero point; yaw has no zero point.
    put32At(61, m.eulDeg[0] / 0.001 - m_zeroRoll);
    put32At(63, m.eulDeg[1] / 0.001 - m_zeroPitch);
    put32At(65, m.eulDeg[2] / 0.001);
    put16(67, m.temperature / 0.01);
    put32At(68, m.pressure / 0.01);
    for (int i = 0; i < 4; ++i) put16(70 + i, m.quat[i] / 0.0001);
    // The same zeroed roll and pitch again, at a coarser 0.011-degree step in 16 bits.
    put16(74, (m.eulDeg[0] - m_zeroRoll * 0.001) / 0.011);
    put16(75, (m.eulDeg[1] - m_zeroPitch * 0.001) / 0.011);
    put32At(76, double(m.sysTimeMs));
    put16(78, m.shipMotion[0] / 0.01);
    put16(81, m.shipMotionHz[0] / 0.001);
}
