// The CSV form of recorded frames: one header line per topic and one row per frame, comma
// separated. Only a text with a comma, a double quote or a line break in it is quoted.
#ifndef QUORSEL_RECORDING_CSV_H
#define QUORSEL_RECORDING_CSV_H

#include <QJsonValue>
#include <QString>
#include <string>

#include "data_frame.h"

namespace RecordingCsv {

// The CSV file that belongs to an MCAP file: same folder, complete base name, ".csv".
QString csvPathFor(const QString &mcapPath);

// Whether the frame gets a row at all: header and data non-empty and of equal length.
bool hasRow(const DataFrame &frame);

// "session_id,node_id,type,<names>\n"
void appendHeaderLine(std::string &out, const DataFrame &frame);
// "<session>,<node>,<type>,<values>\n"
void appendRow(std::string &out, const DataFrame &frame);

// One value as the row writes it: "utc" as yyMMdd-hhmmss.zzz (UTC), texts unchanged (quoted
// when they must be), numbers with 10 significant digits, booleans and null as 0.
void appendValue(std::string &out, const QString &column, const QJsonValue &value);

}  // namespace RecordingCsv

#endif
