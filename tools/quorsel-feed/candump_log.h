// Lines of a candump log ("candump -L" / "-l"): "(1436509052.249713) can0 18FEF100#00FF..".
#ifndef QUORSEL_CANDUMP_LOG_H
#define QUORSEL_CANDUMP_LOG_H

#include <QByteArray>
#include <QString>

#include "can_frame.h"

enum class CandumpLine { Frame, Blank, Invalid };

// Parses one line (with or without its line end). A classic frame is "ID#DATA" (3 hex digits
// for a standard id, 8 for an extended one), a remote request "ID#R[len]", a CAN FD frame
// "ID##FDATA" with F the flags nibble (bit 0 = bit-rate switch); data bytes may be separated by
// dots. An error frame gets id 0, as the CAN transport delivers it. On Invalid, `error` says why.
CandumpLine parseCandumpLine(const QByteArray &line, CanFrame *frame, QString *error);

#endif
