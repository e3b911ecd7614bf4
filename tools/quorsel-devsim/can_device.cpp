/*
 * Runs the simulated device node: a register map with access rules and value ranges, a
 * clock-driven output loop, and dispatch of received frames to NMT, SYNC, the SDO server and the
 * J1939 responder. start() opens the bus and calls finishReboot(), which resets the due times and
 * starts a 2 ms timer. On each tick, tick() sends the heartbeat, the timed TPDOs and the J1939
 * groups whose periods have elapsed, with payloads built from sampleAt() at the clock's elapsed
 * time. saveRegisters() snapshots the writable registers and communication parameters, and
 * reboot() silences output for kRebootMs before restoring that snapshot or the factory map.
 */
#include "can_device.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QCommandLineParser>
#include <QDateTime>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <cmath>

#include "can_wire.h"

using namespace CanWire;

namespace {

// A raw integer for a value the receiver scales by `k`, clamped to the field's range.
long long raw(double value, double k, long long lo, long long hi)
{
    // Rounds to the nearest raw step, then clamps, so out-of-range values saturate instead of
    // wrapping: 40000 at k 1 gives 32767 in i16, and -0.5 at k 0.001 gives -500.
    const double r = std::round(value / k);
    // The comparisons are done in double before the cast, so a value beyond the integer range is
    // clamped rather than converted out of range.
    return r < double(lo) ? lo : r > double(hi) ? hi : (long long)r;
}
long long i16(double value, double k)
{
    return raw(value, k, -32768, 32767);
}
long long i32(double value, double k)
{
    return raw(value, k, INT32_MIN, INT32_MAX);
}

// `n` consecutive int16 fields from offset `at`, each scaled by `k`.
void putI16s(QByteArray &b, int at, const double *values, int n, double k)
{
    // Fields are 2 bytes apart: three values at offset 8 fill bytes 8 to 13.
    for (int i = 0; i < n; ++i) put16(b, at + 2 * i, i16(values[i], k));
}

// The CAN bit rate of a code of the bit-rate register (what the device runs at after a restart).
int bitrateOfCode(int32_t code)
{
    // Codes without an entry give 0. The baud-code register accepts only 0, 2, 3 and 4, which all
    // have one.
    switch (code) {
        case 0: return 1000000;
        case 2: return 500000;
        case 3: return 250000;
        case 4: return 125000;
        default: return 0;
    }
}

// What the sensor measures at `t` seconds: slow, smooth motion, so that consecutive frames
// differ and every field is non-trivial.
struct Sample {
    double acc[3], gyr[3], mag[3];
    double roll, pitch, yaw, insYaw;
    double quat[4];
    double incli[2];
    double pressure, temperature;
    double lat, lon, msl, undulation, diffAge;
    double vel[3];
};

Sample sampleAt(double t)
{
    Sample s;
    // Angles are in degrees. Roll swings by ±10 and pitch by ±5. Yaw turns 20 degrees per second
    // and is wrapped by std::remainder into -180..180, so at t = 10 s yaw is -160.
    s.roll = 10.0 * std::sin(0.5 * t);
    s.pitch = 5.0 * std::cos(0.3 * t);
    s.yaw = std::remainder(20.0 * t, 360.0);
    s.insYaw = std::remainder(20.0 * t + 1.5, 360.0);
    const double r = s.roll * M_PI / 180, p = s.pitch * M_PI / 180, y = s.yaw * M_PI / 180;
    // Gravity as seen in the body frame for the current roll and pitch: level (r = p = 0) gives
    // (0, 0, -1).
    s.acc[0] = -std::sin(p);
    s.acc[1] = std::sin(r) * std::cos(p);
    s.acc[2] = -std::cos(r) * std::cos(p);
    s.gyr[0] = 5.0 * std::cos(0.5 * t);
    s.gyr[1] = -1.5 * std::sin(0.3 * t);
    s.gyr[2] = 20.0;
    s.mag[0] = 300.0 * std::cos(y);
    s.mag[1] = -300.0 * std::sin(y);
    s.mag[2] = 420.0;
    // Converts roll, pitch and yaw to a quaternion w, x, y, z in yaw-pitch-roll order; all angles
    // at zero give (1, 0, 0, 0).
    const double cr = std::cos(r / 2), sr = std::sin(r / 2), cp = std::cos(p / 2),
                 sp = std::sin(p / 2), cy = std::cos(y / 2), sy = std::sin(y / 2);
    s.quat[0] = cr * cp * cy + sr * sp * sy;
    s.quat[1] = sr * cp * cy - cr * sp * sy;
    s.quat[2] = cr * sp * cy + sr * cp * sy;
    s.quat[3] = cr * cp * sy - sr * sp * cy;
    s.incli[0] = s.roll;
    s.incli[1] = s.pitch;
    s.pressure = 101325.0 + 50.0 * std::sin(0.1 * t);
    s.temperature = 25.0 + std::sin(0.05 * t);
    // Latitude and longitude drift by 1e-5 degree per second in opposite directions.
    s.lat = 31.2304 + 1e-5 * t;
    s.lon = 121.4737 - 1e-5 * t;
    s.msl = 12.5 + 0.01 * t;
    s.undulation = 9.87;
    // The differential age counts up to 30 s and then starts again from 0.
    s.diffAge = std::fmod(t, 30.0);
    s.vel[0] = 1.2 * std::cos(0.2 * t);
    s.vel[1] = 1.2 * std::sin(0.2 * t);
    s.vel[2] = 0.05;
    return s;
}

}  // namespace

void addCanDeviceOptions(QCommandLineParser &parser)
{
    parser.addOptions({
        {QStringLiteral("can"), QStringLiteral("Simulate the CAN device on interface IFACE."),
         QStringLiteral("IFACE")},
        {QStringLiteral("can-node"), QStringLiteral("CAN node id / J1939 address (1)."),
         QStringLiteral("N"), QStringLiteral("1")},
        {QStringLiteral("can-rate"), QStringLiteral("TPDOs and J1939 groups per second (10)."),
         QStringLiteral("HZ"), QStringLiteral("10")},
        {QStringLiteral("can-classic"), QStringLiteral("Open the bus without CAN FD.")},
        {QStringLiteral("can-no-brs"), QStringLiteral("FD frames without bit-rate switch.")},
        {QStringLiteral("can-log-sent"), QStringLiteral("Log every frame the device sends.")},
        {QStringLiteral("can-plugin"), QStringLiteral("CAN bus plugin (virtualcan)."),
         QStringLiteral("NAME"), QStringLiteral("virtualcan")},
        {QStringLiteral("can-firmware"),
         QStringLiteral("Firmware version in register 120, 0 to 65535 (123: V1.2.3)."),
         QStringLiteral("N"), QStringLiteral("123")},
        {QStringLiteral("can-refuse"),
         QStringLiteral("Answer every access to OBJ with an SDO abort (CODE, default "
                        "0x08000020); over J1939 leave it unanswered. OBJ: a register (below "
                        "0x1000) or INDEX[.SUB]. Repeatable."),
         QStringLiteral("OBJ[=CODE]")},
        {QStringLiteral("can-refuse-write"),
         QStringLiteral("Like --can-refuse, for writes only (OBJ still reads). Repeatable."),
         QStringLiteral("OBJ[=CODE]")},
        {QStringLiteral("can-ignore"),
         QStringLiteral("Leave every access to OBJ unanswered. Repeatable."),
         QStringLiteral("OBJ")},
    });
    // Registers the program download's options on the same parser, so that canDeviceOptionsFrom
    // can read them back through canProgramOptionsFrom.
    addCanProgramOptions(parser);
}

// The three numeric options are checked before `options` is touched. A bad fault spec or program
// option returns false after the earlier fields have already been filled in.
bool canDeviceOptionsFrom(const QCommandLineParser &parser, CanDeviceOptions *options,
                          QString *error)
{
    bool ok = false;
    const int node = parser.value(QStringLiteral("can-node")).toInt(&ok);
    if (!ok || node < 1 || node > 127) {
        *error = QStringLiteral("--can-node needs a node id from 1 to 127");
        return false;
    }
    const double rate = parser.value(QStringLiteral("can-rate")).toDouble(&ok);
    // NaN compares false against both bounds, so only isfinite keeps it out. A rate of 0 is
    // allowed and turns periodic output off.
    if (!ok || !std::isfinite(rate) || rate < 0 || rate > 1000) {
        *error = QStringLiteral("--can-rate needs a rate from 0 to 1000 per second");
        return false;
    }
    const int firmware = parser.value(QStringLiteral("can-firmware")).toInt(&ok);
    if (!ok || firmware < 0 || firmware > 0xFFFF) {
        *error = QStringLiteral("--can-firmware needs a version number from 0 to 65535");
        return false;
    }
    options->interfaceName = parser.value(QStringLiteral("can"));
    options->firmwareVersion = firmware;
    options->nodeId = node;
    options->rateHz = rate;
    options->fd = !parser.isSet(QStringLiteral("can-classic"));
    options->brs = !parser.isSet(QStringLiteral("can-no-brs"));
    options->logSent = parser.isSet(QStringLiteral("can-log-sent"));
    options->plugin = parser.value(QStringLiteral("can-plugin"));
    for (const QString &spec : parser.values(QStringLiteral("can-refuse")))
        if (!options->faults.addRefusal(spec, false, error)) return false;
    for (const QString &spec : parser.values(QStringLiteral("can-refuse-write")))
        if (!options->faults.addRefusal(spec, true, error)) return false;
    for (const QString &spec : parser.values(QStringLiteral("can-ignore")))
        if (!options->faults.addSilence(spec, error)) return false;
    return canProgramOptionsFrom(parser, &options->program, error);
}

// The program download logs through this device's log(), so its events get the "event" field and
// go out through logEvent like the device's own.
CanDevice::CanDevice(const CanDeviceOptions &options, QObject *parent)
    : QObject(parent),
      m_options(options),
      m_timer(new QTimer(this)),
      m_node(options.nodeId),
      m_download(options.program,
                 [this](const QString &event, const QJsonObject &fields) { log(event, fields); })
{
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &CanDevice::tick);
    // Building and then saving makes the factory map also the saved state, which is what a plain
    // restart loads before any "save".
    buildRegisterMap();
    saveRegisters();
}

CanDevice::~CanDevice()
{
    stop();
}

void CanDevice::buildRegisterMap()
{
    // Clearing first lets a factory restart rebuild from scratch. m_node must already hold the
    // node id, since both node id registers start from it.
    m_registers.clear();
    // With an empty `allowed` list, writeRegister checks a value against min..max; otherwise only
    // the listed values are accepted.
    auto add = [this](uint16_t reg, int32_t value, Access access, QVector<int32_t> allowed = {},
                      int32_t min = INT32_MIN, int32_t max = INT32_MAX) {
        m_registers.insert(reg, Register{value, access, allowed, min, max});
    };
    add(kRegControl, 0, Access::WriteOnly, {0, 1, 255});
    add(4, 5, Access::ReadWrite, {}, 0, 8);    // RS-485 baud code: 115200
    add(5, 1, Access::ReadWrite, {}, 1, 247);  // Modbus address
    add(6, 1, Access::ReadWrite, {0, 1});      // 9-axis
    for (uint16_t r = 52; r <= 81; ++r) add(r, 0, Access::ReadOnly);
    // Pads the name with NUL bytes to 16 and packs two characters per register, the first in the
    // high byte: a name starting "AB" puts 0x4142 in kRegName. The name must be at most 16 bytes
    // long.
    QByteArray name(kDeviceName);
    name += QByteArray(16 - name.size(), '\0');
    for (int i = 0; i < 8; ++i)
        add(uint16_t(kRegName + i), uint8_t(name[2 * i]) << 8 | uint8_t(name[2 * i + 1]),
            Access::ReadOnly);
    add(120, m_options.firmwareVersion, Access::ReadOnly);
    add(121, 105, Access::ReadOnly);   // bootloader V1.0.5
    add(122, 2405, Access::ReadOnly);  // built 2024-05
    add(123, 1500, Access::ReadOnly);  // on the 15th
    const int32_t serial[4] = {0x5144, 0x2024, 0x0005, 0x1234};
    for (int i = 0; i < 4; ++i) add(uint16_t(127 + i), serial[i], Access::ReadOnly);
    add(kRegSyncTrigger, 0, Access::WriteOnly, {}, 0, 0xFFFF);
    add(kRegBaudCode, 2, Access::ReadWrite, {0, 2, 3, 4});
    add(kRegNodeId, m_node, Access::ReadWrite, {}, 1, 127);
    add(kRegOutput, 1, Access::ReadWrite, {0, 1});
    add(158, 0, Access::ReadWrite, {0, 1});
    add(159, 0, Access::ReadWrite, {0, 1});
    add(kRegNodeIdAlt, m_node, Access::ReadWrite, {}, 1, 127);
    add(kRegZeroPoint, 0, Access::WriteOnly, {2, 5});
    add(166, 24, Access::ReadWrite, {24, 43, 52, 520, 421});
    // Period in ms, rounded: 10 Hz gives 100 and 3 Hz gives 333. The accepted rate is at most 1000
    // Hz, so a positive rate gives at least 1; rate 0 gives 0, which tick() treats as off.
    const int32_t period =
        m_options.rateHz > 0 ? int32_t(std::lround(1000.0 / m_options.rateHz)) : 0;
    for (uint8_t group : kGroups)
        add(uint16_t(kRegFramePeriodBase + group), qMax(period, m_options.rateHz > 0 ? 1 : 0),
            Access::ReadWrite, {}, 0, 60000);

    // The heartbeat starts off. Each TPDO starts as type 0xFE, so tick() sends it on its own timer
    // rather than handleSync() on SYNC.
    m_heartbeatMs = 0;
    for (int n = 0; n < 6; ++n) {
        m_tpdoType[n] = 0xFE;  // event-driven, on the event timer
        m_tpdoTimerMs[n] = uint16_t(m_options.rateHz > 0 ? qMax(period, 1) : 0);
    }
}

int32_t CanDevice::registerValue(uint16_t reg) const
{
    // An unknown key yields a default Register, whose value is 0.
    return m_registers.value(reg).value;
}

bool CanDevice::start(QString *error)
{
    // Any earlier bus device is released first, so calling start() twice leaves only one bus open.
    stop();
    QString reason;
    m_bus = QCanBus::instance()->createDevice(m_options.plugin, m_options.interfaceName, &reason);
    if (!m_bus) {
        *error = QStringLiteral("no CAN device %1 on plugin %2: %3")
                     .arg(m_options.interfaceName, m_options.plugin, reason);
        return false;
    }
    m_bus->setParent(this);
    m_bus->setConfigurationParameter(QCanBusDevice::BitRateKey, 500000);
    m_bus->setConfigurationParameter(QCanBusDevice::CanFdKey, m_options.fd);
    if (!m_bus->connectDevice()) {
        *error = QStringLiteral("cannot connect %1: %2")
                     .arg(m_options.interfaceName, m_bus->errorString());
        return false;
    }
    // connectDevice() may return while still connecting. A local event loop waits for any state
    // other than ConnectingState, or for kConnectWaitMs, whichever comes first; other events of
    // the application are processed during this wait.
    if (m_bus->state() == QCanBusDevice::ConnectingState) {
        QEventLoop loop;
        connect(m_bus, &QCanBusDevice::stateChanged, &loop,
                [&loop](QCanBusDevice::CanBusDeviceState state) {
                    if (state != QCanBusDevice::ConnectingState) loop.quit();
                });
        QTimer::singleShot(kConnectWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (m_bus->state() != QCanBusDevice::ConnectedState) {
        *error = QStringLiteral("%1 did not connect: %2")
                     .arg(m_options.interfaceName, m_bus->errorString());
        return false;
    }
    connect(m_bus, &QCanBusDevice::framesReceived, this, &CanDevice::onFramesReceived);
    connect(m_bus, &QCanBusDevice::stateChanged, this,
            [this](QCanBusDevice::CanBusDeviceState state) {
                if (state == QCanBusDevice::UnconnectedState) log(QStringLiteral("bus_lost"));
            });
    // Every due time and every sample time is measured from this clock.
    m_clock.start();
    m_running = true;
    finishReboot();
    logReady();
    return true;
}

void CanDevice::stop()
{
    m_running = false;
    m_timer->stop();
    if (!m_bus) return;
    // Only this object's connections to the bus are cut. deleteLater defers deletion to the event
    // loop, so stop() may be called from within a bus signal.
    m_bus->disconnect(this);
    if (m_bus->state() == QCanBusDevice::ConnectedState) m_bus->disconnectDevice();
    m_bus->deleteLater();
    m_bus = nullptr;
}

// --- output --------------------------------------------------------------------------------

void CanDevice::finishReboot()
{
    // All due times are reset to now, so every enabled output goes out on the first tick and after
    // that by its period. The boot-up message is the heartbeat id with a single 0 byte; tick()
    // later sends 5 while operational and 4 while stopped.
    if (!m_bus) return;
    m_operational = true;
    m_syncCount = 0;
    const qint64 now = m_clock.elapsed();
    for (int n = 0; n < 6; ++n) m_tpdoDue[n] = now;
    m_groupDue.fill(now, kGroupCount);
    m_heartbeatDue = now;
    send(kHeartbeat + uint32_t(m_node), QByteArray(1, '\0'));  // CANopen boot-up
    m_j1939.sendAddressClaim();
    m_timer->start(2);
}

void CanDevice::tick()
{
    if (!m_running || !m_bus) return;
    const qint64 now = m_clock.elapsed();
    // Example with period 100 and next 1000: at now 1030 it sends and sets next to 1100. At now
    // 1350, after a stall, it sends once and, since 1100 ≤ 1350, moves next to 1450 instead of
    // sending the missed ones.
    auto due = [now](qint64 &next, int period) {
        if (period <= 0 || now < next) return false;
        // Catch up by whole periods, but never send a backlog in a burst.
        next += period;
        if (next <= now) next = now + period;
        return true;
    };
    // The heartbeat goes out even while the output register is 0; only TPDOs and groups stop.
    const bool output = registerValue(kRegOutput) != 0;
    if (m_heartbeatMs > 0 && due(m_heartbeatDue, m_heartbeatMs))
        send(kHeartbeat + uint32_t(m_node), QByteArray(1, m_operational ? '\x05' : '\x04'));
    if (!output) return;
    for (int n = 0; n < 6; ++n) {
        // Types 0xFE and 0xFF are timer-driven here, and types 1 to 240 are sent by handleSync();
        // any other type is sent by neither path.
        const bool timed = m_tpdoType[n] >= 0xFE;
        if (timed && m_operational && due(m_tpdoDue[n], m_tpdoTimerMs[n])) sendTpdo(n);
    }
    for (int g = 0; g < kGroupCount; ++g) {
        // The 64-byte FULL group needs CAN FD, so it is skipped on a classic bus.
        if (kGroups[g] == kGroupFull && !m_options.fd) continue;
        // The period is read from its register on every tick, so a value written by the host
        // applies from the next time the group is due.
        if (due(m_groupDue[g], registerValue(uint16_t(kRegFramePeriodBase + kGroups[g]))))
            sendGroup(g);
    }
}

void CanDevice::sendTpdo(int n)
{
    // The scale is the size of one raw step: with 0.01 for the angles, a roll of 7.5 degrees is
    // sent as 750.
    const Sample s = sampleAt(m_clock.elapsed() / 1000.0);
    QByteArray p;
    switch (n) {
        case 0:
            p.resize(6);
            putI16s(p, 0, s.acc, 3, 0.001);
            break;
        case 1:
            p.resize(6);
            putI16s(p, 0, s.gyr, 3, 0.1);
            break;
        case 2:
            p.resize(6);
            put16(p, 0, i16(s.roll, 0.01));
            put16(p, 2, i16(s.pitch, 0.01));
            put16(p, 4, i16(s.yaw, 0.01));
            break;
        case 3:
            p.resize(8);
            putI16s(p, 0, s.quat, 4, 0.0001);
            break;
        case 4:
            p.resize(4);
            put32(p, 0, i32(s.pressure, 1));
            break;
        // Any n from 5 on sends the inclination pair; tick() and handleSync() pass only 0 to 5.
        default:
            p.resize(8);
            put32(p, 0, i32(s.incli[0], 0.01));
            put32(p, 4, i32(s.incli[1], 0.01));
            break;
    }
    send(kTpdoBase[n] + uint32_t(m_node), p);
}

void CanDevice::sendGroup(int group)
{
    const uint8_t ps = kGroups[group];
    const double t = m_clock.elapsed() / 1000.0;
    const Sample s = sampleAt(t);
    // The payload is zero-filled, so any byte a case does not write goes out as 0; only the FULL
    // group is 64 bytes long.
    QByteArray p(ps == kGroupFull ? 64 : 8, '\0');
    switch (ps) {
        case 0x10:
            put32(p, 0, i32(s.lat, 1e-7));
            put32(p, 4, i32(s.lon, 1e-7));
            break;
        case 0x14:
            put32(p, 0, i32(s.msl, 0.01));
            put16(p, 4, i16(s.undulation, 0.01));
            // The differential age is unsigned, from 0 to 655.35 s in 0.01 s steps.
            put16(p, 6, raw(s.diffAge, 0.01, 0, 65535));
            break;
        case 0x18:
            p[0] = char(4);   // position: fixed RTK
            p[1] = char(4);   // heading: fixed
            p[2] = char(23);  // satellites
            p[3] = char(17);  // satellites in the heading solution
            p[4] = char(2);   // INS aligned
            break;
        case 0x26: putI16s(p, 0, s.vel, 3, 0.01); break;
        case 0x2F: {
            const QDateTime utc = QDateTime::currentDateTimeUtc();
            // The year is sent in one byte as the year minus 2000.
            p[0] = char(utc.date().year() - 2000);
            p[1] = char(utc.date().month());
            p[2] = char(utc.date().day());
            p[3] = char(utc.time().hour());
            p[4] = char(utc.time().minute());
            p[5] = char(utc.time().second());
            put16(p, 6, utc.time().msec());
            break;
        }
        case 0x34: putI16s(p, 0, s.acc, 3, 0.00048828); break;
        case 0x37: putI16s(p, 0, s.gyr, 3, 0.061035); break;
        case 0x3A: putI16s(p, 0, s.mag, 3, 0.030517); break;
        case 0x3D:
            put32(p, 0, i32(s.roll, 0.001));
            put32(p, 4, i32(s.pitch, 0.001));
            break;
        case 0x41:
            put32(p, 0, i32(s.insYaw, 0.001));
            put32(p, 4, i32(s.yaw, 0.001));
            break;
        case 0x43:
            put16(p, 0, i16(s.temperature, 0.01));
            put32(p, 4, i32(s.pressure, 0.01));
            break;
        case 0x46: putI16s(p, 0, s.quat, 4, 0.0001); break;
        case 0x4A:
            put32(p, 0, i32(s.incli[0], 0.001));
            put32(p, 4, i32(s.incli[1], 0.001));
            break;
        case kGroupFull:
            put16(p, 0, 0x0003);
            // The low 32 bits of the elapsed milliseconds, which wrap after about 49.7 days.
            put32(p, 4, m_clock.elapsed() & 0xFFFFFFFF);
            putI16s(p, 8, s.acc, 3, 0.00048828);
            putI16s(p, 14, s.gyr, 3, 0.061035);
            putI16s(p, 20, s.mag, 3, 0.030517);
            put32(p, 26, i32(s.roll, 0.001));
            put32(p, 30, i32(s.pitch, 0.001));
            put32(p, 34, i32(s.yaw, 0.001));
            putI16s(p, 38, s.quat, 4, 0.0001);
            put16(p, 46, i16(s.temperature, 0.01));
            break;
    }
    // Only the FULL group is sent as an FD frame.
    send(j1939Id(kPriority, 0xFF, ps, uint8_t(m_node)), p, ps == kGroupFull);
}

void CanDevice::send(uint32_t id, const QByteArray &payload, bool fd)
{
    if (!m_bus) return;
    QCanBusFrame frame(id, payload);
    // Ids above 0x7FF do not fit in 11 bits, so they go out in extended format.
    frame.setExtendedFrameFormat(id > 0x7FF);
    frame.setFlexibleDataRateFormat(fd);
    // The bit-rate switch only applies to FD frames, so it is set only when the frame is FD and
    // the brs option is on.
    frame.setBitrateSwitch(fd && m_options.brs);
    const bool ok = m_bus->writeFrame(frame);
    // A failed write is logged and not retried, so the frame is lost.
    if (!ok)
        log(QStringLiteral("tx_failed"), {{"id", qint64(id)}, {"error", m_bus->errorString()}});
    else if (m_options.logSent)
        log(QStringLiteral("tx"), {{"id", qint64(id)},
                                   {"data", hex(payload)},
                                   {"fd", frame.hasFlexibleDataRateFormat()},
                                   {"brs", frame.hasBitrateSwitch()}});
}

void CanDevice::logReady()
{
    log(QStringLiteral("ready"), {{"iface", m_options.interfaceName},
                                  {"node", m_node},
                                  {"bitrate", bitrateOfCode(registerValue(kRegBaudCode))},
                                  {"fd", m_options.fd},
                                  {"rate", m_options.rateHz}});
}

void CanDevice::log(const QString &event, QJsonObject fields)
{
    // `fields` is taken by value, so the event name can be added without changing the caller's
    // object.
    fields.insert(QStringLiteral("event"), event);
    emit logEvent(fields);
}

// --- input ---------------------------------------------------------------------------------

void CanDevice::onFramesReceived()
{
    // handleFrame emits logEvent, and its receivers may stop or delete this device. The QPointer
    // and the m_bus check end the loop then, instead of reading from freed state.
    QPointer<CanDevice> self(this);
    while (self && m_bus && m_bus->framesAvailable() > 0) handleFrame(m_bus->readFrame());
}

void CanDevice::handleFrame(const QCanBusFrame &frame)
{
    const uint32_t id = frame.frameId();
    const QByteArray payload = frame.payload();
    // Every frame is logged before any filtering, including non-data frames and frames that arrive
    // during a restart.
    log(QStringLiteral("rx"), {{"id", qint64(id)},
                               {"data", hex(payload)},
                               {"fd", frame.hasFlexibleDataRateFormat()},
                               {"brs", frame.hasBitrateSwitch()},
                               {"ext", frame.hasExtendedFrameFormat()}});
    // During a restart (m_running false) the device still logs frames but answers none.
    if (!m_running || frame.frameType() != QCanBusFrame::DataFrame) return;
    if (!frame.hasExtendedFrameFormat()) {
        // Standard ids carry CANopen: NMT, SYNC, and SDO requests to this node. Other standard ids
        // are ignored, and every extended id goes to the J1939 responder.
        if (id == kNmtId)
            handleNmt(payload);
        else if (id == kSyncId)
            handleSync();
        else if (id == kSdoRx + uint32_t(m_node))
            m_sdo.handle(payload);
        return;
    }
    m_j1939.handle(id, payload);
}

void CanDevice::handleNmt(const QByteArray &payload)
{
    if (payload.size() < 2) return;
    const uint8_t command = uint8_t(payload[0]);
    const uint8_t node = uint8_t(payload[1]);
    // Node 0 addresses every node. Commands: 0x01 start, 0x02 stop, 0x80 pre-operational (TPDOs
    // off in both). 0x81 resets the node, reloading the saved settings after kRebootMs; 0x82 sends
    // the boot-up again at once without reloading.
    if (node != 0 && node != m_node) return;
    log(QStringLiteral("nmt"), {{"command", command}});
    switch (command) {
        case 0x01: m_operational = true; break;
        case 0x02:
        case 0x80: m_operational = false; break;
        case 0x81: reboot(false); break;
        case 0x82: finishReboot(); break;
        default: break;
    }
}

void CanDevice::handleSync()
{
    // The counter also runs while not operational. A TPDO of type 3 goes out on each SYNC whose
    // count since the last finishReboot() is a multiple of 3.
    ++m_syncCount;
    if (!m_operational || registerValue(kRegOutput) == 0) return;
    for (int n = 0; n < 6; ++n)
        if (m_tpdoType[n] >= 1 && m_tpdoType[n] <= 240 && m_syncCount % m_tpdoType[n] == 0)
            sendTpdo(n);
}

// Returns 0 with *value set, or an abort code with *value left as it was.
CanDevice::AbortCode CanDevice::readRegister(uint16_t reg, int32_t *value) const
{
    const auto it = m_registers.constFind(reg);
    if (it == m_registers.cend()) return kAbortNoObject;
    if (it->access == Access::WriteOnly) return kAbortWriteOnly;
    *value = it->value;
    return 0;
}

CanDevice::AbortCode CanDevice::writeRegister(uint16_t reg, int32_t value)
{
    auto it = m_registers.find(reg);
    if (it == m_registers.end()) return kAbortNoObject;
    if (it->access == Access::ReadOnly) return kAbortReadOnly;
    // On register 166 (list 24, 43, 52, 520, 421), writing 43 succeeds and 44 aborts with
    // kAbortValue. On kRegNodeId (1..127), writing 128 aborts.
    const bool valid =
        it->allowed.isEmpty() ? value >= it->min && value <= it->max : it->allowed.contains(value);
    if (!valid) return kAbortValue;
    it->value = value;
    // 156 and 160 are two ways to the same node id.
    if (reg == kRegNodeId) m_registers[kRegNodeIdAlt].value = value;
    if (reg == kRegNodeIdAlt) m_registers[kRegNodeId].value = value;
    if (reg == kRegSyncTrigger) {
        for (int g = 0; g < kGroupCount; ++g)
            if ((uint32_t(value) & 0xFFFF) == (0xFF00u | kGroups[g])) sendGroup(g);
    }
    if (reg == kRegZeroPoint) log(QStringLiteral("zero_point"), {{"value", value}});
    return 0;
}

// 0 saves, 1 restarts with factory defaults, and 255 restarts from what was saved; the control
// register accepts only these three values.
void CanDevice::applyControl(int32_t value)
{
    switch (value) {
        case 0:
            saveRegisters();
            log(QStringLiteral("saved"));
            break;
        case 1: reboot(true); break;
        case 255: reboot(false); break;
        default: break;
    }
}

// What the device's "save" command writes to flash: every register the host may change.
void CanDevice::saveRegisters()
{
    m_saved.clear();
    for (auto it = m_registers.cbegin(); it != m_registers.cend(); ++it)
        if (it->access == Access::ReadWrite) m_saved.insert(it.key(), it->value);
    m_savedHeartbeatMs = m_heartbeatMs;
    for (int n = 0; n < 6; ++n) {
        m_savedTpdoType[n] = m_tpdoType[n];
        m_savedTpdoTimerMs[n] = m_tpdoTimerMs[n];
    }
}

void CanDevice::reboot(bool factoryDefaults)
{
    log(QStringLiteral("reboot"), {{"factory_defaults", factoryDefaults}});
    // The bus stays open during the gap, so frames are still logged but not answered.
    m_sdo.restarted();
    m_running = false;
    m_timer->stop();
    QTimer::singleShot(kRebootMs, this, [this, factoryDefaults] {
        // If stop() released the bus during the gap, nothing restarts.
        if (!m_bus) return;
        // A factory restart goes back to the command-line node id and rebuilds every register and
        // communication parameter. Saving them afterwards makes the flash copy match.
        if (factoryDefaults) {
            m_node = m_options.nodeId;
            buildRegisterMap();
            saveRegisters();
        } else {
            // What was not saved is gone; the node id and bit rate saved take effect now.
            for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it)
                m_registers[it.key()].value = it.value();
            // The node id comes from the restored register, so a saved change to either node id
            // register moves the device to its new id here.
            m_node = m_registers.value(kRegNodeId).value;
            m_heartbeatMs = m_savedHeartbeatMs;
            for (int n = 0; n < 6; ++n) {
                m_tpdoType[n] = m_savedTpdoType[n];
                m_tpdoTimerMs[n] = m_savedTpdoTimerMs[n];
            }
        }
        m_running = true;
        finishReboot();
        logReady();
    });
}

QString CanDevice::productName()
{
    return QString::fromLatin1(kDeviceName);
}

void CanDevice::setConsoleHandler(std::function<void(const QString &)> handler)
{
    // Console lines from the tunnel are handled by the SDO server; this only passes the handler
    // on.
    m_sdo.setConsoleHandler(std::move(handler));
}

void CanDevice::sendConsole(const QByteArray &bytes)
{
    m_sdo.sendConsole(bytes);
}
