// Lines of a candump log ("candump -L" / "-l"): "(1436509052.249713) can0 18FEF100#00FF..".
#ifndef QUORSEL_CANDUMP_LOG_H
#define QUORSEL_CANDUMP_LOG_H

#include <QByteArray>
#include <QString>

struct CandumpFrame {
    uint id = 0;  // 0 for an error frame, as the CAN transport delivers it
    QByteArray payload;
    bool isFd = false;
    bool isBrs = false;
};

enum class CandumpLine { Frame, Blank, Invalid };

// Parses one line (with or without its line end). A classic frame is "ID#DATA" (3 hex digits
// for a standard id, 8 for an extended one), a remote request "ID#R[len]", a CAN FD frame
// "ID##FDATA" with F the flags nibble (bit 0 = bit-rate switch); data bytes may be separated by
// dots. On Invalid, `error` says why.
CandumpLine parseCandumpLine(const QByteArray &line, CandumpFrame *frame, QString *error);

#endif
