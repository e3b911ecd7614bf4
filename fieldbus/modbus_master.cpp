#include "modbus_master.h"

#include <QDateTime>
#include <QTimer>

#include "device_register.h"
#include "device_request_queue.h"
#include "modbus_frame.h"

using namespace DeviceRegister;

const char ModbusMaster::kExceptionCodeKey[] = "exception_code";

namespace {

constexpr int kIdentityRegisters = 20;  // 112-131

// One field of the measurement block: its first register, whether it spans two registers
// (signed high word first) and its scale. The scales are the device's decimal constants.
struct MeasurementField {
    int reg;
    bool wide;
    double scale;
};

// In frame order, matching ModbusMaster::fieldNames().
const MeasurementField kMeasurementFields[] = {
    {76, true, 1.0},                                                            // sys_time
    {52, false, 0.00048828}, {53, false, 0.00048828}, {54, false, 0.00048828},  // acc
    {55, false, 0.06103515}, {56, false, 0.06103515}, {57, false, 0.06103515},  // gyr
    {58, false, 0.030517},   {59, false, 0.030517},   {60, false, 0.030517},    // mag
    {61, true, 0.001},       {63, true, 0.001},       {65, true, 0.001},        // roll, pitch, yaw
    {70, false, 0.0001},     {71, false, 0.0001},     {72, false, 0.0001},
    {73, false, 0.0001},                          // quaternion w, x, y, z
    {67, false, 0.01},                            // temperature
    {68, true, 0.01},                             // pressure
    {74, false, 0.011},      {75, false, 0.011},  // inclination x, y
    {78, false, 0.01},                            // heave
    {81, false, 0.001},                           // heave frequency
};

qint32 signedWord(quint16 word)
{
    return qint16(word);
}

}  // namespace

ModbusMaster::ModbusMaster(quint16 port, QObject *parent)
    : QObject(parent),
      m_port(port),
      m_exchanges(new DeviceRequestQueue(this)),
      m_fieldNames{
          QStringLiteral("sys_time"), QStringLiteral("acc_x"),    QStringLiteral("acc_y"),
          QStringLiteral("acc_z"),    QStringLiteral("gyr_x"),    QStringLiteral("gyr_y"),
          QStringLiteral("gyr_z"),    QStringLiteral("mag_x"),    QStringLiteral("mag_y"),
          QStringLiteral("mag_z"),    QStringLiteral("roll"),     QStringLiteral("pitch"),
          QStringLiteral("imu_yaw"),  QStringLiteral("quat_w"),   QStringLiteral("quat_x"),
          QStringLiteral("quat_y"),   QStringLiteral("quat_z"),   QStringLiteral("temperature"),
          QStringLiteral("pressure"), QStringLiteral("incli_x"),  QStringLiteral("incli_y"),
          QStringLiteral("heave"),    QStringLiteral("heave_frq")}
{
    // Frames leave through queued connections as well as direct ones.
    qRegisterMetaType<DataFrame>("DataFrame");
    static_assert(sizeof kMeasurementFields / sizeof kMeasurementFields[0] == 23,
                  "one entry per field name");
}

DataFrame ModbusMaster::measurementFrame(const QVector<quint16> &words, quint64 timestampUs) const
{
    DataFrame frame;
    frame.sessionId = QStringLiteral("modbus_%1").arg(m_nodeId);
    frame.type = QStringLiteral("Modbus");
    frame.timestampUs = timestampUs;
    frame.header = m_fieldNames;
    for (const MeasurementField &f : kMeasurementFields) {
        const int i = f.reg - RegMeasurementBlock;
        const qint32 raw = f.wide ? qint32((quint32(words.value(i)) << 16) | words.value(i + 1))
                                  : signedWord(words.value(i));
        frame.data.append(double(raw) * f.scale);
    }
    return frame;
}

ModbusDeviceInfo ModbusMaster::identityFromRegisters(const QVector<quint16> &words)
{
    // The name has the 16 bytes of registers 112-119; the registers after them hold the
    // versions and the serial number, which are no part of it.
    QByteArray name;
    for (int i = 0; i < kDeviceNameRegisters; ++i) {
        name.append(char(words.value(i) >> 8));
        name.append(char(words.value(i) & 0xFF));
    }
    const int nul = name.indexOf('\0');
    if (nul >= 0) name.truncate(nul);

    const int sn = RegSerialNumber - RegDeviceName;
    return ModbusDeviceInfo{
        {QStringLiteral("device_name"), QString::fromLatin1(name)},
        {QStringLiteral("sw_ver"),
         QString::number(signedWord(words.value(RegFirmwareVersion - RegDeviceName)))},
        {QStringLiteral("bl_ver"),
         QString::number(signedWord(words.value(RegBootloaderVersion - RegDeviceName)))},
        {QStringLiteral("sn"), QStringLiteral("%1%2%3%4")
                                   .arg(words.value(sn), 0, 16)
                                   .arg(words.value(sn + 1), 0, 16)
                                   .arg(words.value(sn + 2), 0, 16)
                                   .arg(words.value(sn + 3), 0, 16)
                                   .toUpper()}};
}

void ModbusMaster::ensureFrame()
{
    if (!m_frame) {
        m_frame = new ModbusFrame(m_port, this);
        connect(m_frame, &ModbusFrame::onDataSend, this, &ModbusMaster::rawSent);
        connect(m_frame, &ModbusFrame::onDataReceived, this, &ModbusMaster::rawReceived);
    }
    if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        m_pollTimer->setSingleShot(true);
        m_pollTimer->setTimerType(Qt::PreciseTimer);
        connect(m_pollTimer, &QTimer::timeout, this, &ModbusMaster::onPollTick);
    }
}

void ModbusMaster::startPolling(uchar nodeId, int intervalMs)
{
    m_nodeId = nodeId;
    m_pollIntervalMs = intervalMs > 0 ? intervalMs : 1;
    ensureFrame();
    ++m_generation;
    m_polling = true;
    m_pollTimer->stop();
    m_pollTimer->start(0);
}

void ModbusMaster::stopPolling()
{
    ++m_generation;
    m_polling = false;
    if (m_pollTimer) m_pollTimer->stop();
}

void ModbusMaster::setNodeId(uchar nodeId)
{
    m_nodeId = nodeId;
}

void ModbusMaster::onPollTick()
{
    if (!m_polling || !m_frame) return;
    // A tick that fires while a request waits for its reply polls after it.
    m_exchanges->run([this] {
        if (!m_polling) return;
        const quint64 generation = m_generation;
        QVector<quint16> words;
        const bool ok =
            m_frame->readHoldingRegisters(m_nodeId, RegMeasurementBlock, kMeasurementRegisters,
                                          words, kPollTimeoutMs) == 0;
        const bool restarted = m_polling && m_generation != generation;
        if (ok && !restarted) {
            const quint64 nowUs = quint64(QDateTime::currentMSecsSinceEpoch()) * 1000;
            emit frameDecoded(measurementFrame(words, nowUs));
        }
        // Every further poll would fail at once, as often as the interval allows.
        if (!ok && m_frame->lastOutcome() == ModbusFrame::NoLink && m_polling &&
            m_generation == generation) {
            stopPolling();
            emit pollingEnded();
            return;
        }
        if (m_pollTimer && m_polling && m_generation == generation)
            m_pollTimer->start(m_pollIntervalMs);
    });
}

quint64 ModbusMaster::pausePolling()
{
    if (m_pollTimer && m_pollTimer->isActive()) {
        m_pollTimer->stop();
        return m_generation;
    }
    return 0;
}

void ModbusMaster::resumePolling(quint64 generation)
{
    if (generation != 0 && m_pollTimer && m_polling && m_generation == generation)
        m_pollTimer->start(0);
}

QVariant ModbusMaster::failureResult() const
{
    if (m_frame && m_frame->lastOutcome() == ModbusFrame::Refused)
        return QVariantMap{{QLatin1String(kExceptionCodeKey), m_frame->lastExceptionCode()}};
    return QVariant();
}

bool ModbusMaster::writeSaveReboot(uint8_t node, uint16_t reg, uint16_t value, uint8_t targetNode)
{
    if (m_frame->writeSingleRegister(node, reg, value, kWriteTimeoutMs) != 0) return false;
    if (m_frame->writeSingleRegister(targetNode, RegControl, CtrlSave, kWriteTimeoutMs) != 0)
        return false;
    // The device restarts at once; its answer need not come, so its absence says nothing.
    (void)m_frame->writeSingleRegister(targetNode, RegControl, CtrlReboot, kWriteTimeoutMs);
    return true;
}

// Every request runs the same way: polling paused, the exchanges, the answer, polling resumed.
// The answer is emitted with the line free again, so a caller that waits inside its handler
// (a reboot countdown) holds up no other exchange.
void ModbusMaster::runRequest(int opId, std::function<bool(QVariant *)> exchange)
{
    ensureFrame();
    m_exchanges->run([this, opId, exchange] {
        const quint64 paused = pausePolling();
        QVariant result;
        const bool ok = exchange(&result);
        if (!ok && !result.isValid()) result = failureResult();
        m_exchanges->runReleased([&] { emit configResult(opId, ok, result); });
        resumePolling(paused);
    });
}

void ModbusMaster::requestWriteReg(int opId, uchar nodeId, ushort reg, short val)
{
    runRequest(opId, [=](QVariant *) {
        return m_frame->writeSingleRegister(nodeId, reg, quint16(val), kWriteTimeoutMs) == 0;
    });
}

void ModbusMaster::requestDeviceInfo(int opId, uchar nodeId)
{
    runRequest(opId, [=](QVariant *result) {
        QVector<quint16> words;
        if (m_frame->readHoldingRegisters(nodeId, RegDeviceName, kIdentityRegisters, words,
                                          kReadTimeoutMs) != 0)
            return false;
        ModbusDeviceInfo info = identityFromRegisters(words);
        // Each of these may be missing on a device; its key is then left out.
        const QPair<ushort, QString> extras[] = {{RegMountCode, QStringLiteral("urfr")},
                                                 {RegModbusBaudCode, QStringLiteral("baud_code")},
                                                 {RegImuMode, QStringLiteral("imu_mode")}};
        for (const auto &extra : extras) {
            QVector<quint16> word;
            if (m_frame->readHoldingRegisters(nodeId, extra.first, 1, word, kReadTimeoutMs) == 0)
                info.insert(extra.second, int(qint16(word.value(0))));
        }
        *result = info;
        return true;
    });
}

void ModbusMaster::requestSendBaud(int opId, uchar nodeId, int baudCode)
{
    runRequest(opId, [=](QVariant *) {
        return writeSaveReboot(nodeId, RegModbusBaudCode, quint16(baudCode), nodeId);
    });
}

void ModbusMaster::requestSendSlaveId(int opId, uchar currentNodeId, uchar newNodeId)
{
    runRequest(opId, [=](QVariant *) {
        const bool ok = writeSaveReboot(currentNodeId, RegModbusSlaveId, newNodeId, newNodeId);
        if (ok) m_nodeId = newNodeId;
        return ok;
    });
}

void ModbusMaster::requestCtrlFireAndForget(int opId, uchar nodeId, short ctrlValue)
{
    runRequest(opId, [=](QVariant *) {
        // A restart or reset is not answered once it took effect: no answer says nothing.
        (void)m_frame->writeSingleRegister(nodeId, RegControl, quint16(ctrlValue), kWriteTimeoutMs);
        return true;
    });
}

void ModbusMaster::requestTavrelCmd(int opId, uchar nodeId, ushort subCmd, QByteArray data)
{
    runRequest(opId, [=](QVariant *) {
        return m_frame->vendorCommand(nodeId, subCmd, data.constData(), quint16(data.size()),
                                      kWriteTimeoutMs) == 0;
    });
}
