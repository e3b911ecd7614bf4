// The device's 16-bit status word, bit by bit: what each bit means when clear and when set,
// and how a bit's value cell is coloured. Widget-free; the status word dialog draws it.
#ifndef QUORSEL_STATUS_BITS_H
#define QUORSEL_STATUS_BITS_H

#include <QColor>
#include <QMap>
#include <QString>
#include <QStringList>

struct StatusBitInfo {
    QString name;
    QString textWhenClear;
    QString textWhenSet;
    bool reserved = false;
};

// Colours of a bit's value cell; the description colours are valid only when the
// description cell is tinted as well. A tinted cell carries its own dark text: the theme's
// text colour may be light (dark theme) and would vanish on the pale tint.
struct StatusBitStyle {
    QColor background;
    QColor foreground;
    bool bold = false;
    QColor descriptionBackground;
    QColor descriptionForeground;
};

namespace StatusBits {

// The sixteen descriptions, translated into the current language.
QMap<int, StatusBitInfo> table();

// Every set bit of `word` that means something (reserved bits left out), lowest bit first, as
// "name: what it means when set" from `bits` (the table above).
QStringList activeFlags(quint16 word, const QMap<int, StatusBitInfo> &bits);

// A set bit that means something is red in the low byte (alarms) and blue in the high byte
// (modes); reserved bits stay neutral.
StatusBitStyle style(int bit, bool reserved, bool set);

}  // namespace StatusBits

#endif
