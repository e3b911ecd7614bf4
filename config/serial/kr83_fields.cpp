/*
 * Builds, once, the table of the KR83 bitmap's known field groups, pairing each bit number with
 * its translated label. The bit number of a group is its position in the label array, so the order
 * of the labels fixes the meaning of each bit.
 */
#include "kr83_fields.h"

#include <QCoreApplication>

const QVector<Kr83FieldBit> &kr83FieldBits()
{
    // A function-local static built by a lambda: the table is made on the first call and the same
    // vector is returned afterwards.
    static const QVector<Kr83FieldBit> kBits = [] {
        // QT_TRANSLATE_NOOP only marks the texts for extraction; the lookup happens in the loop
        // below. Inserting or reordering a label shifts every later bit.
        static const char *const kLabels[] = {
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "acc_b"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "gyr_b"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "mag_b"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "rpy"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "quat"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "system_time"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "utc"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "air_pressure"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "temperature"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "inclination"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "heave/surge/sway"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "heave/surge/sway frq"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "vel_enu"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "acc_enu"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "ins lon/lat/msl"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "gnss quality/nv"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "od_speed"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "undulation"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "diff_age"),
            QT_TRANSLATE_NOOP("dialog_kr83_bitmap_select", "node_id"),
        };
        QVector<Kr83FieldBit> bits;
        // The count comes from the array itself: 20 labels give bits 0 to 19.
        for (int bit = 0; bit < int(sizeof kLabels / sizeof kLabels[0]); ++bit)
            bits.append(
                {bit, QCoreApplication::translate("dialog_kr83_bitmap_select", kLabels[bit])});
        return bits;
    }();
    return kBits;
}
