/*
 * Implements the register operations shared by the CAN-bus access classes on top of their pure
 * virtual readReg and writeReg, plus the retry helper they wrap each access in. attachParser
 * forwards the parser's sent and received frames as this object's frameTx and frameRx signals. The
 * node id set here is the one later accesses address.
 */
#include "tavrel_device.h"

#include "can_parser.h"
#include "device_register.h"

using namespace DeviceRegister;

namespace {

constexpr int kAttempts = 3;

}  // namespace

TavrelDevice::TavrelDevice(QObject *parent) : QObject(parent)
{
    // Registered by name so that `log` can carry the level across queued connections.
    qRegisterMetaType<TavrelDevice::LogLevel>("TavrelDevice::LogLevel");
}

void TavrelDevice::attachParser(CanParser *parser)
{
    // A null parser leaves nothing connected.
    if (!parser) return;
    connect(parser, &CanParser::onCANFrameSent, this,
            [this](uint32_t id, QByteArray &payload) { emit frameTx(id, payload); });
    connect(parser, &CanParser::onCANFrameReceivedEx, this,
            [this](uint32_t id, QByteArray &payload, bool, bool) { emit frameRx(id, payload); });
}

bool TavrelDevice::runWithRetry(const Attempt &attempt, const QString &detail, const Pause &pause,
                                const QString &label, int pauseMs)
{
    QString refusal;
    for (int n = 1; n <= kAttempts; ++n) {
        // Cleared on every try, so the failure line shows only the last try's refusal.
        refusal.clear();
        if (attempt(&refusal)) {
            if (n > 1)
                emit log(LogWarn,
                         tr("%1 recovered on attempt %2: %3").arg(label).arg(n).arg(detail));
            return true;
        }
        // No pause after the last try. For example, fail, fail, succeed gives two pauses and a
        // "recovered on attempt 3" line.
        if (n < kAttempts && pause) pause(pauseMs);
    }
    QString line = tr("%1 failed after %2 attempts: %3").arg(label).arg(kAttempts).arg(detail);
    if (!refusal.isEmpty()) line += QStringLiteral(" — ") + refusal;
    emit log(LogErr, line);
    return false;
}

uint32_t TavrelDevice::toUInt32(const QByteArray &value)
{
    uint32_t v = 0;
    // For example, bytes 34 12 give 0x1234; bytes past the fourth are ignored.
    for (int k = 0; k < qMin(4, value.size()); ++k) v |= uint32_t(uint8_t(value[k])) << (8 * k);
    return v;
}

bool TavrelDevice::saveConfig()
{
    return writeReg(RegControl, CtrlSave);
}

bool TavrelDevice::writeIncliXDirection(uint8_t v)
{
    return writeReg(RegIncliXDirection, v);
}

bool TavrelDevice::writeIncliYDirection(uint8_t v)
{
    return writeReg(RegIncliYDirection, v);
}

bool TavrelDevice::setZeroPoint()
{
    return writeReg(RegZeroPoint, ZeroPointSet);
}

bool TavrelDevice::clearZeroPoint()
{
    return writeReg(RegZeroPoint, ZeroPointClear);
}

bool TavrelDevice::readDeviceName(QString &out)
{
    QByteArray bytes;
    for (int i = 0; i < kDeviceNameRegisters; ++i) {
        QByteArray value;
        if (!readReg(ushort(RegDeviceName + i), value)) return false;
        // The value is a 16-bit word, least significant byte first; the name's first character
        // sits in its high byte.
        if (value.size() >= 2) {
            // For example, value bytes 'B','A' append "AB". A value shorter than two bytes adds
            // nothing.
            bytes += value[1];
            bytes += value[0];
        }
    }
    while (bytes.endsWith('\0')) bytes.chop(1);
    // After the trailing NULs are gone, an inner NUL still ends the name.
    const int end = bytes.indexOf('\0');
    if (end >= 0) bytes.truncate(end);
    out = bytes.isEmpty() ? QString() : QString::fromUtf8(bytes);
    return true;
}

bool TavrelDevice::readFirmwareVersion(uint32_t &out)
{
    QByteArray value;
    if (!readReg(RegFirmwareVersion, value)) return false;
    out = toUInt32(value);
    return true;
}

bool TavrelDevice::writeNodeId(uint8_t id)
{
    // The alternative register is written only when the first write fails.
    return writeReg(RegNodeId, id) || writeReg(RegNodeIdAlt, id);
}

bool TavrelDevice::readIdentity(QString &name, uint32_t &firmwareVersion, uint8_t &nodeId,
                                uint8_t &baudCode)
{
    // Each later read still runs after an earlier failure, because `ok` only collects the results.
    bool ok = readDeviceName(name);
    ok &= readFirmwareVersion(firmwareVersion);
    QByteArray value;
    if (readReg(RegNodeId, value) || readReg(RegNodeIdAlt, value))
        nodeId = uint8_t(toUInt32(value));
    else
        ok = false;
    if (readReg(RegBaudCode, value))
        baudCode = uint8_t(toUInt32(value));
    else
        ok = false;
    return ok;
}
