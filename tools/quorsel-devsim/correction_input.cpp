/*
 * Splits the host's bytes into RTCM 3 frames and everything else. A partial frame is kept in
 * m_frame across calls to take, so a frame split over several reads is put back together. When the
 * frame reaches the length given in its header, frameDone checks its CRC. A frame that fails goes
 * to the bad-frame handler or the log; a good one is logged with its type and size and appended to
 * the open file. frameDone then resets the state to wait for the next preamble.
 */
#include "correction_input.h"

#include <QJsonObject>

#include "event_log.h"
#include "protocol/rtcm3.h"

CorrectionInput::CorrectionInput(EventLog *log) : m_log(log) {}

bool CorrectionInput::openFile(const QString &path, QString *error)
{
    m_file.setFileName(path);
    // Truncation gives each run an empty file.
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return true;
    *error = QStringLiteral("cannot write %1: %2").arg(path, m_file.errorString());
    return false;
}

QByteArray CorrectionInput::take(const QByteArray &bytes)
{
    QByteArray rest;
    for (const char c : bytes) {
        const quint8 b = quint8(c);
        if (m_frame.isEmpty()) {
            // A command is ASCII: the preamble never belongs to one.
            if (b == RTCM3_PREAMBLE)
                m_frame.append(c);
            else
                rest.append(c);
            continue;
        }
        // The top six bits of the byte after the preamble are reserved and must be zero; otherwise
        // the preamble is dropped and this byte is looked at anew.
        if (m_frame.size() == 1 && (b & 0xFC) != 0) {
            // Reserved bits set: the preamble was a stray byte; this one starts afresh.
            m_frame.clear();
            if (b == RTCM3_PREAMBLE)
                m_frame.append(c);
            else
                rest.append(c);
            continue;
        }
        m_frame.append(c);
        // At the third byte the 10-bit payload length is complete: the low two bits of byte 1
        // followed by byte 2. For example, 0x00 0x13 gives 3 + 19 + 3 = 25 bytes in all.
        if (m_frame.size() == RTCM3_HEADER_LEN)
            m_frameLength =
                RTCM3_HEADER_LEN + ((quint8(m_frame[1]) & 0x03) << 8) + b + RTCM3_CRC_LEN;
        // Even an empty payload makes a six-byte frame, so m_frameLength is always set before the
        // sizes can match.
        if (m_frame.size() >= RTCM3_HEADER_LEN && m_frame.size() == m_frameLength) frameDone();
    }
    return rest;
}

void CorrectionInput::frameDone()
{
    const auto *data = reinterpret_cast<const uint8_t *>(m_frame.constData());
    const int body = m_frame.size() - RTCM3_CRC_LEN;
    const uint32_t crc =
        (uint32_t(data[body]) << 16) | (uint32_t(data[body + 1]) << 8) | uint32_t(data[body + 2]);
    // The type is the payload's first 12 bits and is read only when the payload has at least two
    // bytes; otherwise it is 0.
    const int type = body >= RTCM3_HEADER_LEN + 2 ? (data[3] << 4) | (data[4] >> 4) : 0;
    if (rtcm3_crc24q(data, body) != crc) {
        if (m_badFrame)
            m_badFrame(m_frame.size());
        else
            m_log->write(QStringLiteral("rtcm_bad"), {{QStringLiteral("bytes"), m_frame.size()}});
    } else {
        m_log->write(QStringLiteral("rtcm_in"),
                     {{QStringLiteral("type"), type}, {QStringLiteral("bytes"), m_frame.size()}});
        // Only frames with a good CRC reach the file. A short write or a failed flush is logged,
        // and later frames are still written.
        if (m_file.isOpen() && (m_file.write(m_frame) != m_frame.size() || !m_file.flush()))
            m_log->write(QStringLiteral("corrections_write_failed"),
                         {{QStringLiteral("error"), m_file.errorString()}});
    }
    m_frame.clear();
    m_frameLength = 0;
}
