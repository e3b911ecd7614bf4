#include "ntrip_response.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace NtripResponse {

namespace {

// "HTTP/1.0 401 Unauthorized", "ICY 200 OK", "SOURCETABLE 200 OK": a caster's status line.
bool isStatusLine(const QString &line)
{
    static const QRegularExpression status(
        QStringLiteral("^(HTTP/1\\.[01]|ICY|SOURCETABLE) \\d\\d\\d(\\s|$)"));
    return status.match(line).hasMatch();
}

bool acceptsStream(const QString &trimmedHeader, bool icy)
{
    static const QRegularExpression ok(QStringLiteral("^HTTP/1\\.[01] 200 "));
    return icy || ok.match(trimmedHeader).hasMatch();
}

// Why a caster refused the request, from its trimmed header (or status line); in the
// client's translation context.
QString rejectionText(const QString &header)
{
    // A source table (an NTRIP 1 caster's answer to a mount point it does not have) is no
    // stream; it falls under these rules like any other answer.
    if (header.contains(QLatin1String("401")) || header.contains(QLatin1String("403")))
        return QCoreApplication::translate("NtripClientController",
                                           "Authentication failed — check username and password.");
    if (header.contains(QLatin1String("404")))
        return QCoreApplication::translate("NtripClientController",
                                           "Mount point not found on caster.");
    static const QRegularExpression serverError(QStringLiteral("HTTP/1\\.[01] 5\\d\\d"));
    if (serverError.match(header).hasMatch())
        return QCoreApplication::translate("NtripClientController",
                                           "Server error. Try another mount point.");
    return QCoreApplication::translate("NtripClientController", "Caster rejected: %1")
        .arg(header.left(80));
}

QString headerText(QByteArray header)
{
    const int zero = header.indexOf('\0');
    if (zero >= 0) header.truncate(zero);
    return QString::fromLatin1(header).trimmed();
}

}  // namespace

HeaderResult parseHeader(QByteArray *buffer, QByteArray *rest, QString *error)
{
    const bool icy = buffer->startsWith("ICY 200 OK");
    int headerLength = -1;
    const int blankLine = buffer->indexOf("\r\n\r\n");
    if (blankLine >= 0) {
        headerLength = blankLine + 4;
    } else if (icy) {
        // Casters that send "ICY 200 OK" and the corrections straight after its line end.
        const int lineEnd = buffer->indexOf("\r\n");
        if (lineEnd >= 0) headerLength = lineEnd + 2;
    }
    if (headerLength < 0) {
        if (buffer->size() <= kMaxHeaderBytes) return HeaderIncomplete;
        if (error) *error = rejectionText(headerText(*buffer));
        return HeaderRejected;
    }
    const QString header = headerText(buffer->left(headerLength));
    if (!acceptsStream(header, icy)) {
        if (error) *error = rejectionText(header);
        return HeaderRejected;
    }
    if (rest) *rest = buffer->mid(headerLength);
    buffer->clear();
    return HeaderAccepted;
}

bool classifyUnfinishedHeader(const QByteArray &buffer, QString *error)
{
    const int lineEnd = buffer.indexOf("\r\n");
    const QString line = headerText(lineEnd >= 0 ? buffer.left(lineEnd) : buffer);
    if (!isStatusLine(line)) return false;
    if (acceptsStream(line + QLatin1Char(' '), line.startsWith(QLatin1String("ICY 200 OK"))))
        return false;  // an accepted stream that ended: a lost connection
    if (error) *error = rejectionText(line);
    return true;
}

QStringList parseSourceTable(const QByteArray &bytes)
{
    QByteArray data = bytes;
    const int zero = data.indexOf('\0');
    if (zero >= 0) data.truncate(zero);
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    QStringList mountPoints;
    const QStringList lines = QString::fromUtf8(data).split(lineBreaks, Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("STR;"))) continue;
        const QStringList fields = line.split(QLatin1Char(';'));
        if (fields.size() < 2) continue;
        const QString name = fields.at(1).trimmed();
        if (!name.isEmpty() && !mountPoints.contains(name)) mountPoints << name;
    }
    return mountPoints;
}

}  // namespace NtripResponse
