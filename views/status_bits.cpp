/*
 * Describes the 16 bits of a device status word for the status dialog. table() maps each bit to a
 * name and the texts for its clear and set states, translated in the "dialog_bit_status" context;
 * seven bits are marked reserved. activeFlags turns a word into one line per set, described bit,
 * and style gives the colours and weight a cell shows for a bit. Because table() translates when
 * it is called, the caller should build the table after the translator is installed.
 */
#include "status_bits.h"

#include <QCoreApplication>

namespace StatusBits {

namespace {

// The texts are listed for translation where they stand and translated when the table is
// built, so a language loaded at start-up applies.
QString translated(const char *text)
{
    // The context must match the one given to QT_TRANSLATE_NOOP below, or the lookup finds no
    // translation and returns the text unchanged.
    return QCoreApplication::translate("dialog_bit_status", text);
}

StatusBitInfo bitInfo(const char *name, const char *whenClear, const char *whenSet)
{
    return StatusBitInfo{translated(name), translated(whenClear), translated(whenSet), false};
}

}  // namespace

QMap<int, StatusBitInfo> table()
{
    QMap<int, StatusBitInfo> bits;
    // Reserved bits get an untranslated name and empty texts. With these seven and the nine
    // described below, every bit from 0 to 15 has an entry.
    for (int bit : {0, 1, 2, 8, 9, 14, 15})
        bits.insert(bit, StatusBitInfo{QStringLiteral("Reserved"), QString(), QString(), true});
    // QT_TRANSLATE_NOOP only marks the literal for extraction and yields it unchanged; the
    // translation happens in bitInfo. Bits 3 and 4 share this clear-state text.
    const char *normal = QT_TRANSLATE_NOOP("dialog_bit_status", "Normal");
    bits.insert(
        3, bitInfo(QT_TRANSLATE_NOOP("dialog_bit_status", "WB_CONV(Gyro Bias Convergence)"), normal,
                   QT_TRANSLATE_NOOP("dialog_bit_status",
                                     "Gyro bias not converged; keep device stationary "
                                     "3-5s to improve attitude accuracy")));
    bits.insert(
        4, bitInfo(QT_TRANSLATE_NOOP("dialog_bit_status", "MAG_DIST(Magnetic Disturbance)"), normal,
                   QT_TRANSLATE_NOOP("dialog_bit_status",
                                     "Magnetic disturbance detected or magnetometer not "
                                     "calibrated; heading error may be large")));
    bits.insert(5,
                bitInfo(QT_TRANSLATE_NOOP("dialog_bit_status", "ACC_SAT(Accel Over-range)"),
                        QT_TRANSLATE_NOOP("dialog_bit_status", "No accelerometer over-range"),
                        QT_TRANSLATE_NOOP("dialog_bit_status", "Accelerometer over-range alarm")));
    bits.insert(6, bitInfo(QT_TRANSLATE_NOOP("dialog_bit_status", "GYR_SAT(Gyro Over-range)"),
                           QT_TRANSLATE_NOOP("dialog_bit_status", "No gyroscope over-range"),
                           QT_TRANSLATE_NOOP("dialog_bit_status", "Gyroscope over-range alarm")));
    bits.insert(7, bitInfo(QT_TRANSLATE_NOOP("dialog_bit_status", "ATT_CONV(Attitude Convergence)"),
                           QT_TRANSLATE_NOOP("dialog_bit_status",
                                             "Current horizontal attitude converged and "
                                             "accurate enough"),
                           QT_TRANSLATE_NOOP("dialog_bit_status",
                                             "Current horizontal attitude uncertainty is above "
                                             "threshold")));
    bits.insert(
        10, bitInfo(QT_TRANSLATE_NOOP("dialog_bit_status", "MAG_AIDING(Mag Fusion Active)"),
                    QT_TRANSLATE_NOOP("dialog_bit_status", "Magnetometer not fused (6-axis mode)"),
                    QT_TRANSLATE_NOOP("dialog_bit_status",
                                      "Magnetometer fused for heading (9-axis mode)")));
    bits.insert(
        11,
        bitInfo(QT_TRANSLATE_NOOP("dialog_bit_status", "UTC_TIME(UTC Time Sync)"),
                QT_TRANSLATE_NOOP("dialog_bit_status", "UTC synced; system_time is UTC (ms)"),
                QT_TRANSLATE_NOOP("dialog_bit_status", "Not synced; system_time is local time")));
    bits.insert(12,
                bitInfo(QT_TRANSLATE_NOOP("dialog_bit_status", "SOUT_PULSE(SOUT Pulse Output)"),
                        QT_TRANSLATE_NOOP("dialog_bit_status", "No SOUT pulse in current frame"),
                        QT_TRANSLATE_NOOP("dialog_bit_status",
                                          "Current frame is a SOUT pulse output frame")));
    bits.insert(13,
                bitInfo(QT_TRANSLATE_NOOP("dialog_bit_status", "OD(Odometer Detected)"),
                        QT_TRANSLATE_NOOP("dialog_bit_status", "Odometer not detected / disabled"),
                        QT_TRANSLATE_NOOP("dialog_bit_status", "Odometer detected")));
    return bits;
}

// Bits are visited from 0 up, so the lines come out in bit order. Reserved bits and bits missing
// from the map are skipped. Example: word 0x0018 sets bits 3 and 4, giving two lines of the form
// "name: textWhenSet".
QStringList activeFlags(quint16 word, const QMap<int, StatusBitInfo> &bits)
{
    QStringList flags;
    for (int bit = 0; bit < 16; ++bit) {
        if (!((word >> bit) & 1)) continue;
        const auto info = bits.constFind(bit);
        if (info == bits.constEnd() || info->reserved) continue;
        flags << QStringLiteral("%1: %2").arg(info->name, info->textWhenSet);
    }
    return flags;
}

StatusBitStyle style(int bit, bool reserved, bool set)
{
    StatusBitStyle s;
    // A reserved bit has grey text, and its background only shows whether it is set. It is never
    // bold and never gets description colours.
    if (reserved) {
        s.background = set ? QColor(255, 255, 200) : QColor(240, 240, 240);
        s.foreground = QColor(100, 100, 100);
        return s;
    }
    // Bits 0 to 7 use one palette and every other bit, including out-of-range ones, uses another.
    const bool lowByte = bit >= 0 && bit <= 7;
    if (!set) {
        s.background = lowByte ? QColor(240, 255, 240) : QColor(248, 248, 248);
        s.foreground = lowByte ? QColor(0, 120, 0) : QColor(120, 120, 120);
        return s;
    }
    // Only set, non-reserved bits are bold and get description colours. Clear bits keep the
    // struct's defaults for the description.
    s.bold = true;
    s.background = lowByte ? QColor(255, 220, 220) : QColor(220, 235, 255);
    s.foreground = lowByte ? QColor(180, 0, 0) : QColor(0, 80, 160);
    s.descriptionBackground = lowByte ? QColor(255, 245, 245) : QColor(245, 250, 255);
    s.descriptionForeground = QColor(31, 35, 40);
    return s;
}

}  // namespace StatusBits
