// What a caster answers, read without a socket: the response header of a correction stream
// and the mount points of a source table. Everything in them comes from the network, so every
// function takes any bytes and bounds what it keeps.
#ifndef QUORSEL_NTRIP_RESPONSE_H
#define QUORSEL_NTRIP_RESPONSE_H

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace NtripResponse {

// A response header (or a source table) that grows past this without ending is refused (cut
// short): a caster that never ends its header must not fill the memory.
constexpr int kMaxHeaderBytes = 64 * 1024;

enum HeaderResult { HeaderIncomplete = 0, HeaderAccepted = 1, HeaderRejected = 2 };

// Looks for a complete response header at the start of `buffer`. Accepted: the buffer is
// emptied and `rest` holds the bytes after the header. Rejected: `error` says why. Incomplete:
// the buffer is left as it is (it never holds more than kMaxHeaderBytes then).
HeaderResult parseHeader(QByteArray *buffer, QByteArray *rest, QString *error);

// For a connection that closed before its header ended: true, with the reason, when what came
// is a status line that refuses the request (a caster that answers a wrong password with
// "HTTP/1.0 401 Unauthorized" alone and closes).
bool classifyUnfinishedHeader(const QByteArray &buffer, QString *error);

// The mount points of the "STR;" lines, each once, in order of first appearance.
QStringList parseSourceTable(const QByteArray &bytes);

}  // namespace NtripResponse

#endif
