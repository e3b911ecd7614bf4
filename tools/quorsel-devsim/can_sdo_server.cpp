/*
 * Serves CANopen SDO requests for the simulated device. These are expedited and segmented reads
 * and writes of its registers, heartbeat, TPDO communication and identity objects, plus the
 * program download and a console tunnel on the UART object. handle applies configured faults, then
 * dispatches by command specifier. A single Transfer record holds the one segmented transfer, and
 * any abort, client abort or restart clears it. Program-download steps go through the device's
 * CanProgramDownload, whose Outcome decides the answer.
 */
#include "can_sdo_server.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QTimer>

#include "can_device.h"
#include "can_wire.h"

using namespace CanWire;

namespace {

// An answer that repeats the request's index and sub-index after its command byte.
QByteArray head(const QByteArray &request, uint8_t command)
{
    // Bytes 4–7 stay zero; callers fill them when the answer carries data.
    QByteArray p(8, '\0');
    p[0] = char(command);
    p[1] = request[1];
    p[2] = request[2];
    p[3] = request[3];
    return p;
}

uint16_t indexOf(const QByteArray &request)
{
    // The index is little-endian in bytes 1–2; byte 3 is the sub-index.
    return uint16_t(uint8_t(request[1]) | uint8_t(request[2]) << 8);
}

}  // namespace

CanSdoServer::CanSdoServer(CanDevice &device) : m_device(device) {}

void CanSdoServer::restarted()
{
    // Drops any half-done segmented transfer, so segments arriving after the restart get a command
    // abort.
    m_transfer = Transfer();
    m_device.m_download.restarted();
}

void CanSdoServer::setConsoleHandler(std::function<void(const QString &)> handler)
{
    m_console = std::move(handler);
}

void CanSdoServer::reply(const QByteArray &payload)
{
    // Answers go on the SDO transmit base plus this node's id.
    m_device.send(kSdoTx + uint32_t(m_device.m_node), payload);
}

void CanSdoServer::abort(uint16_t index, uint8_t sub, AbortCode code)
{
    // Clearing the transfer here makes every abort end a segmented transfer in either direction.
    m_transfer = Transfer();
    QByteArray p(8, '\0');
    p[0] = char(0x80);
    put16(p, 1, index);
    p[3] = char(sub);
    put32(p, 4, code);
    m_device.log(QStringLiteral("sdo_abort"),
                 {{"index", index}, {"sub", sub}, {"code", qint64(code)}});
    reply(p);
}

void CanSdoServer::handle(const QByteArray &payload)
{
    if (payload.size() != 8) {
        m_device.log(QStringLiteral("sdo_ignored"), {{"reason", "not 8 bytes"}});
        return;
    }
    const uint8_t command = uint8_t(payload[0]);
    const uint16_t index = indexOf(payload);
    const uint8_t sub = uint8_t(payload[3]);

    // Faults apply to the requests that name an object (not to segments or a client's abort).
    const int specifier = command >> 5;
    if (specifier == 1 || specifier == 2) {
        const CanFaults &faults = m_device.m_options.faults;
        // Silence leaves an open transfer in place, while a refusal aborts and so closes it.
        if (faults.silent(index, sub)) {
            m_device.log(QStringLiteral("sdo_ignored"),
                         {{"index", index}, {"sub", sub}, {"reason", "--can-ignore"}});
            return;
        }
        // Only initiate downloads count as writes, so a writes-only refusal still lets uploads
        // through.
        if (const uint32_t code = faults.refusal(index, sub, specifier == 1)) {
            abort(index, sub, code);
            return;
        }
    }

    switch (specifier) {
        case 0: downloadSegment(payload); return;
        case 1: initiateDownload(payload); return;
        case 2: initiateUpload(payload); return;
        case 3: uploadSegment(payload); return;
        case 4:  // the client aborts
            m_device.log(QStringLiteral("sdo_client_abort"),
                         {{"index", index}, {"sub", sub}, {"code", qint64(le32(payload, 4))}});
            m_transfer = Transfer();
            return;
        // Specifiers 5 to 7 get a command abort.
        default: abort(index, sub, kAbortCommand); return;
    }
}

void CanSdoServer::initiateDownload(const QByteArray &payload)
{
    const uint8_t command = uint8_t(payload[0]);
    const uint16_t index = indexOf(payload);
    const uint8_t sub = uint8_t(payload[3]);
    if (command & 0x02) {  // expedited
        // Bit 1 marks expedited, bit 0 a given size, and bits 2–3 the unused byte count n. So 0x2B
        // gives n = 2 and 2 data bytes, and 0x22, without a size, gives all 4.
        const int size = (command & 0x01) ? 4 - ((command >> 2) & 0x03) : 4;
        const QByteArray data = payload.mid(4, size);
        // Program-download steps bypass writeObject; the prepared acknowledgement goes out only if
        // the download answers.
        if (index == kObjUart && CanProgramDownload::isControl(sub)) {
            programControl(sub, data, head(payload, 0x60));
            return;
        }
        if (index == kObjUart && sub == kUartToDevice) {
            uartInput(data);  // the console tunnel is not acknowledged
            return;
        }
        // Everything not routed above goes through the object dictionary, and its abort code is
        // sent unchanged.
        const AbortCode code = writeObject(index, sub, data);
        if (code != 0) {
            abort(index, sub, code);
            return;
        }
        const int32_t value = int32_t(leValue(data));
        m_device.log(QStringLiteral("sdo_write"),
                     {{"index", index}, {"sub", sub}, {"value", qint64(value)}});
        const bool control = index == kObjRegisters + kRegControl;
        // A restart command is not answered: the device is gone at once.
        if (!control || value == 0) reply(head(payload, 0x60));
        // The acknowledgement of a 0 value is already sent when applyControl acts.
        if (control) m_device.applyControl(value);
        return;
    }
    const bool download = index == kObjUart && sub == CanProgramDownload::kSubImage;
    // Segmented downloads are accepted only for the program image on the UART object and for
    // sub-index 1 of kObjProgramData. Other subs of that object get kAbortNoSub; other objects get
    // kAbortCommand.
    if (!download && (index != kObjProgramData || sub != 1)) {
        abort(index, sub, index == kObjProgramData ? kAbortNoSub : kAbortCommand);
        return;
    }
    const uint32_t size = (command & 0x01) ? le32(payload, 4) : 0;
    // The size must be given (bit 0) and must not exceed kMaxProgramBytes; otherwise the answer is
    // a length abort.
    if (!(command & 0x01) || size > uint32_t(kMaxProgramBytes)) {
        abort(index, sub, kAbortLength);
        return;
    }
    if (download) {
        // The download sees the initiate before the transfer state is set, so a refused or silent
        // initiate opens no new transfer.
        const CanProgramDownload::Outcome o = m_device.m_download.beginImage(size);
        if (o.answer == CanProgramDownload::Answer::Silent) return;
        if (o.answer == CanProgramDownload::Answer::Abort) {
            abort(index, sub, o.abortCode);
            return;
        }
    }
    m_transfer = Transfer();
    m_transfer.active = true;
    m_transfer.download = true;
    m_transfer.index = index;
    m_transfer.sub = sub;
    m_transfer.size = size;
    m_device.log(QStringLiteral("sdo_segmented_start"),
                 {{"index", index}, {"sub", sub}, {"size", qint64(size)}});
    reply(head(payload, 0x60));
    // A zero-byte download is complete at once: the stored program is emptied and no segments are
    // expected.
    if (size == 0) {
        m_program.clear();
        m_transfer = Transfer();
    }
}

void CanSdoServer::downloadSegment(const QByteArray &payload)
{
    const uint8_t command = uint8_t(payload[0]);
    if (!m_transfer.active || !m_transfer.download) {
        abort(indexOf(payload), uint8_t(payload[3]), kAbortCommand);
        return;
    }
    // Only program-image segments are counted and run past the segment switches, and this happens
    // before the toggle check.
    if (m_transfer.index == kObjUart) {
        const CanProgramDownload::Outcome o =
            m_device.m_download.imageSegment(++m_transfer.segments);
        if (o.answer == CanProgramDownload::Answer::Silent) return;
        if (o.answer == CanProgramDownload::Answer::Abort) {
            abort(m_transfer.index, m_transfer.sub, o.abortCode);
            return;
        }
    }
    const uint8_t toggle = (command >> 4) & 1;
    // The toggle bit must alternate; a repeated or skipped toggle aborts the whole transfer.
    if (toggle != m_transfer.toggle) {
        abort(m_transfer.index, m_transfer.sub, kAbortToggle);
        return;
    }
    const bool last = command & 0x01;
    const int unused = (command >> 1) & 0x07;
    // This device counts the bytes of a last segment as 8 - n, not CANopen's 7 - n; its host
    // tool sends it that way.
    const int count = last ? 8 - unused : 7;
    // With last set, n = 0 would mean 8 data bytes, more than the 7 a segment holds, so it is a
    // command abort. For example, n = 5 gives 3 bytes.
    if (last && unused == 0) {
        abort(m_transfer.index, m_transfer.sub, kAbortCommand);
        return;
    }
    m_transfer.data += payload.mid(1, count);
    // Data beyond the size announced in the initiate aborts at once, without waiting for the last
    // segment.
    if (uint32_t(m_transfer.data.size()) > m_transfer.size) {
        abort(m_transfer.index, m_transfer.sub, kAbortLength);
        return;
    }
    QByteArray answer(8, '\0');
    // The acknowledgement echoes the segment's toggle bit.
    answer[0] = char(0x20 | toggle << 4);
    m_transfer.toggle ^= 1;
    if (last) {
        // The last segment must bring the total to exactly the announced size.
        if (uint32_t(m_transfer.data.size()) != m_transfer.size) {
            abort(m_transfer.index, m_transfer.sub, kAbortLength);
            return;
        }
        // Only a complete transfer replaces m_program. A program image is also handed to the
        // download, which then allows the jump.
        m_program = m_transfer.data;
        if (m_transfer.index == kObjUart) m_device.m_download.imageReceived(m_program);
        m_device.log(
            QStringLiteral("sdo_segmented"),
            {{"index", m_transfer.index},
             {"sub", m_transfer.sub},
             {"size", m_program.size()},
             {"sha256",
              QString::fromLatin1(
                  QCryptographicHash::hash(m_program, QCryptographicHash::Sha256).toHex())}});
        m_transfer = Transfer();
    }
    reply(answer);
}

void CanSdoServer::initiateUpload(const QByteArray &payload)
{
    const uint16_t index = indexOf(payload);
    const uint8_t sub = uint8_t(payload[3]);
    QByteArray value;
    const AbortCode code = readObject(index, sub, &value);
    if (code != 0) {
        abort(index, sub, code);
        return;
    }
    m_device.log(QStringLiteral("sdo_read"),
                 {{"index", index}, {"sub", sub}, {"data", hex(value)}});
    // Values of up to 4 bytes go expedited with n = 4 − size; a 2-byte heartbeat gives command
    // 0x4B.
    if (value.size() <= 4) {
        QByteArray answer = head(payload, uint8_t(0x43 | (4 - value.size()) << 2));
        for (int i = 0; i < value.size(); ++i) answer[4 + i] = value[i];
        reply(answer);
        return;
    }
    // Longer values start a segmented upload whose initiate answer carries the byte count in bytes
    // 4–7.
    m_transfer = Transfer();
    m_transfer.active = true;
    m_transfer.download = false;
    m_transfer.index = index;
    m_transfer.sub = sub;
    m_transfer.data = value;
    QByteArray answer = head(payload, 0x41);
    put32(answer, 4, value.size());
    reply(answer);
}

void CanSdoServer::uploadSegment(const QByteArray &payload)
{
    if (!m_transfer.active || m_transfer.download) {
        abort(indexOf(payload), uint8_t(payload[3]), kAbortCommand);
        return;
    }
    const uint8_t toggle = (uint8_t(payload[0]) >> 4) & 1;
    if (toggle != m_transfer.toggle) {
        abort(m_transfer.index, m_transfer.sub, kAbortToggle);
        return;
    }
    // Each segment takes seven bytes from the current offset. A 10-byte value goes as 7 bytes,
    // then as 3 with n = 4 and the last bit set.
    const QByteArray part = m_transfer.data.mid(m_transfer.uploaded, 7);
    m_transfer.uploaded += part.size();
    const bool last = m_transfer.uploaded >= m_transfer.data.size();
    QByteArray answer(8, '\0');
    answer[0] = char(toggle << 4 | (7 - part.size()) << 1 | (last ? 1 : 0));
    for (int i = 0; i < part.size(); ++i) answer[1 + i] = part[i];
    m_transfer.toggle ^= 1;
    // The transfer closes with its last segment, so a further upload segment gets a command abort.
    if (last) m_transfer = Transfer();
    reply(answer);
}

CanSdoServer::AbortCode CanSdoServer::readObject(uint16_t index, uint8_t sub, QByteArray *value)
{
    CanDevice &d = m_device;
    // Register objects span 0x200 indexes from kObjRegisters. The register number is the offset,
    // and only sub-index 0 exists.
    if (index >= kObjRegisters && index < kObjRegisters + 0x200) {
        if (sub != 0) return kAbortNoSub;
        int32_t v = 0;
        // The device's own read decides the abort code, and the value is returned as le32Bytes
        // gives it.
        const AbortCode code = d.readRegister(uint16_t(index - kObjRegisters), &v);
        if (code == 0) *value = le32Bytes(uint32_t(v));
        return code;
    }
    if (index == kObjDeviceType) {
        if (sub != 0) return kAbortNoSub;
        *value = le32Bytes(0x00000194);
        return 0;
    }
    if (index == kObjDeviceName) {
        if (sub != 0) return kAbortNoSub;
        *value = QByteArray(kDeviceName) + QByteArray(" simulated");
        return 0;
    }
    if (index == kObjHeartbeat) {
        if (sub != 0) return kAbortNoSub;
        *value = le32Bytes(uint32_t(d.m_heartbeatMs)).left(2);
        return 0;
    }
    // There are six TPDO communication objects. Sub 0 answers 5, sub 1 kTpdoBase[n] plus the node
    // id, sub 2 the stored type and sub 5 the timer in two bytes.
    if (index >= kObjTpdoComm && index < kObjTpdoComm + 6) {
        const int n = index - kObjTpdoComm;
        switch (sub) {
            case 0: *value = QByteArray(1, char(5)); return 0;
            case 1: *value = le32Bytes(kTpdoBase[n] + uint32_t(d.m_node)); return 0;
            case 2: *value = QByteArray(1, char(d.m_tpdoType[n])); return 0;
            case 5: *value = le32Bytes(d.m_tpdoTimerMs[n]).left(2); return 0;
            default: return kAbortNoSub;
        }
    }
    // kObjProgramData sub 1 takes only segmented writes, so reading it gives a write-only abort.
    if (index == kObjProgramData) return sub == 1 ? kAbortWriteOnly : kAbortNoSub;
    return kAbortNoObject;
}

CanSdoServer::AbortCode CanSdoServer::writeObject(uint16_t index, uint8_t sub,
                                                  const QByteArray &value)
{
    CanDevice &d = m_device;
    // Every write is read as one unsigned value, and a register gets it reinterpreted as signed.
    const uint32_t v = leValue(value);
    if (index >= kObjRegisters && index < kObjRegisters + 0x200) {
        if (sub != 0) return kAbortNoSub;
        return d.writeRegister(uint16_t(index - kObjRegisters), int32_t(v));
    }
    if (index == kObjHeartbeat) {
        if (sub != 0) return kAbortNoSub;
        // Range checks run before storing, so a rejected value leaves the old setting.
        if (v > 0xFFFF) return kAbortValue;
        d.m_heartbeatMs = int32_t(v);
        d.m_heartbeatDue = d.m_clock.elapsed();
        return 0;
    }
    if (index >= kObjTpdoComm && index < kObjTpdoComm + 6) {
        const int n = index - kObjTpdoComm;
        switch (sub) {
            case 0:
            case 1: return kAbortReadOnly;
            case 2:
                // Accepted types are 1–240, 0xFE and 0xFF. So 241 or 0 abort with kAbortValue, and
                // 254 is stored.
                if (v > 0xFF || (v > 240 && v < 0xFE) || v == 0) return kAbortValue;
                d.m_tpdoType[n] = uint8_t(v);
                return 0;
            case 5:
                if (v > 0xFFFF) return kAbortValue;
                d.m_tpdoTimerMs[n] = uint16_t(v);
                d.m_tpdoDue[n] = d.m_clock.elapsed();
                return 0;
            default: return kAbortNoSub;
        }
    }
    if (index == kObjDeviceType || index == kObjDeviceName)
        return sub == 0 ? kAbortReadOnly : kAbortNoSub;
    // An expedited write to the program data object gets a state abort; the segmented form is
    // handled in initiateDownload.
    if (index == kObjProgramData) return sub == 1 ? kAbortState : kAbortNoSub;
    return kAbortNoObject;
}

// A step of the program download: answered (or not) as the download decides, then acted on.
void CanSdoServer::programControl(uint8_t sub, const QByteArray &value, const QByteArray &answer)
{
    // The step's value is whatever bytes came, read through leValue.
    const CanProgramDownload::Outcome o = m_device.m_download.control(sub, leValue(value));
    if (o.answer == CanProgramDownload::Answer::Silent) return;
    if (o.answer == CanProgramDownload::Answer::Abort) {
        abort(kObjUart, sub, o.abortCode);
        return;
    }
    reply(answer);
    // The effects follow the reply, so the host gets the acknowledgement before the timer stops or
    // the device reboots.
    if (o.effect == CanProgramDownload::Effect::EnterBootloader) {
        m_device.m_timer->stop();  // the bootloader sends nothing of its own
    } else if (o.effect == CanProgramDownload::Effect::StartFirmware) {
        m_device.reboot(false);
    }
}

void CanSdoServer::uartInput(const QByteArray &bytes)
{
    m_uartLine += bytes;
    int end;
    // Each complete line, newline included, is taken out of the buffer; a partial line waits for
    // more frames.
    while ((end = m_uartLine.indexOf('\n')) >= 0) {
        const QByteArray line = m_uartLine.left(end + 1);
        m_uartLine.remove(0, end + 1);
        m_device.log(QStringLiteral("uart"), {{"text", QString::fromLatin1(line)}});
        if (m_console)
            m_console(QString::fromUtf8(line).trimmed());
        else
            sendConsole("OK\r\n");  // a console without commands acknowledges every line
    }
    // A line that grows past 4096 bytes without a newline is dropped.
    if (m_uartLine.size() > 4096) m_uartLine.clear();
}

void CanSdoServer::sendConsole(const QByteArray &bytes)
{
    // The tunnel carries 4 bytes per frame, in SDO download frames to sub-index 0x11.
    static const uint8_t kCommand[4] = {0x2F, 0x2B, 0x27, 0x23};
    // kCommand is indexed by a frame's byte count minus 1. So "OK\r\n" goes as one frame with
    // kCommand[3], and 6 bytes go as a 4-byte and a 2-byte frame.
    for (int at = 0; at < bytes.size(); at += 4) {
        const int n = qMin(4, bytes.size() - at);
        QByteArray p(8, '\0');
        p[0] = char(kCommand[n - 1]);
        put16(p, 1, kObjUart);
        p[3] = char(kUartFromDevice);
        for (int i = 0; i < n; ++i) p[4 + i] = bytes[at + i];
        reply(p);
    }
}
