// IMU calibration backup and restore: the record's checks and the DeviceCommandService
// operations that read it ("LOG IMUCONFIG"), print it and write it back ("FCAL"). The device
// prints blocks under labels beginning ACC/GYR and takes them back under keys beginning G/W.
#include "imu_calibration.h"

#include <QRegularExpression>
#include <QtMath>

#include "device_command_service.h"

namespace {

constexpr int kImuConfigTimeoutMs = 1000;
constexpr int kFcalTimeoutMs = 1500;
constexpr int kDigits = 12;

// One block: its field, the label it is printed under and the key it is written back with.
struct Block {
    QVector<double> ImuCalibration::*field;
    const char *label;
    const char *fcalKey;
    int size;
};
// The order of this table is the order in which blocks are parsed, printed and sent as FCAL
// commands: accelerometer misalignment, accelerometer bias, gyroscope misalignment, gyroscope
// bias.
const Block kBlocks[] = {
    {&ImuCalibration::accMisalignment, "ACCMIS", "GMIS", ImuCalibration::kMatrixSize},
    {&ImuCalibration::accBias, "ACCB", "GB", ImuCalibration::kBiasSize},
    {&ImuCalibration::gyrMisalignment, "GYRMIS", "WMIS", ImuCalibration::kMatrixSize},
    {&ImuCalibration::gyrBias, "GYRB", "WB", ImuCalibration::kBiasSize},
};

QString number(double v)
{
    return QString::number(v, 'g', kDigits);
}

// Positions past the end of `values` print as 0, so `count` numbers always come out; for example
// {1,2} with from 0 and count 3 gives "1,2,0".
QString joined(const QVector<double> &values, int from, int count)
{
    QStringList parts;
    for (int i = from; i < from + count; ++i) parts << number(i < values.size() ? values[i] : 0.0);
    return parts.join(QLatin1Char(','));
}

}  // namespace

bool ImuCalibration::hasZeroBlock(double tolerance) const
{
    // Stops at the first qualifying block in table order; an empty block never counts, because its
    // size differs from the block's size.
    for (const Block &b : kBlocks) {
        const QVector<double> &values = this->*b.field;
        if (values.size() != b.size) continue;
        bool allZero = true;
        for (double v : values) allZero = allZero && qAbs(v) <= tolerance;
        if (allZero) return true;
    }
    return false;
}

bool DeviceCommandService::readImuCalibration(ImuCalibration *calibration, QString *error) const
{
    // Any failure of the command, whatever its cause, is reported as a timeout.
    const CommandResult r = sendCommand(QStringLiteral("LOG IMUCONFIG\r\n"), QStringLiteral("OK"),
                                        kImuConfigTimeoutMs, 1);
    if (!r.ok) {
        if (error) *error = QStringLiteral("Command timeout");
        return false;
    }
    ImuCalibration parsed;
    const bool ok = parseImuCalibration(replyText(r.response), &parsed);
    // `calibration` is overwritten even when parsing fails, and then holds an empty record.
    if (calibration) *calibration = parsed;
    if (!ok && error) *error = QStringLiteral("IMU calibration data not found");
    return ok;
}

bool DeviceCommandService::parseImuCalibration(const QString &text, ImuCalibration *calibration)
{
    static const QRegularExpression kLineBreak(QStringLiteral("\r?\n"));
    // Each block is then searched over all the lines on its own, so the order of the blocks in the
    // reply does not matter.
    const QStringList lines = text.split(kLineBreak);
    ImuCalibration read;
    bool ok = true;
    for (const Block &b : kBlocks) {
        ok = parseLabelledValues(lines, QString::fromLatin1(b.label), b.size, &(read.*b.field));
        if (!ok) break;
    }
    // Never a partial calibration: one bad block voids the whole read.
    *calibration = ok ? read : ImuCalibration();
    return ok;
}

bool DeviceCommandService::parseLabelledValues(const QStringList &lines, const QString &label,
                                               int count, QVector<double> *out)
{
    // A line holding only an upper-case label and ':' or '=' ends the current block, so "GYRB="
    // stops a search for ACCB's values.
    static const QRegularExpression kNextLabel(QStringLiteral("^[A-Z0-9_]+\\s*[:=]\\s*$"));
    static const QRegularExpression kNumber(
        QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    // The label must stand alone on its line: "ACCMIS:" and "  ACCMIS = " match, but "ACCMIS= 1"
    // does not. The first matching line wins.
    const QRegularExpression labelLine(QStringLiteral("^\\s*") + QRegularExpression::escape(label) +
                                       QStringLiteral("\\s*[:=]\\s*$"));
    out->clear();
    int at = -1;
    for (int i = 0; i < lines.size() && at < 0; ++i)
        if (labelLine.match(lines[i]).hasMatch()) at = i;
    if (at < 0) return false;

    // Values may run over several lines. Blank lines are skipped, and numbers are taken wherever
    // they sit in a line, so commas, spaces or brackets between them are ignored.
    for (int i = at + 1; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        if (kNextLabel.match(line).hasMatch()) break;
        QRegularExpressionMatchIterator it = kNumber.globalMatch(line);
        while (it.hasNext()) {
            out->append(it.next().captured(0).toDouble());
            // Checked after each number: a bias line holding four numbers fails as soon as the
            // fourth one is read.
            if (out->size() > count) {
                out->clear();
                return false;
            }
        }
        // The count is checked once per line, so a matrix printed as three rows of three ends
        // after its third row. Too few numbers before the next label or the end of the text fail
        // the block.
        if (out->size() == count) return true;
    }
    out->clear();
    return false;
}

// Produces the same shape that parseLabelledValues reads back: a "LABEL=" line, then indented
// rows. A matrix gets three rows of three, padded with zeros, and a bias gets one row of whatever
// size it has.
QString DeviceCommandService::formatImuCalibration(const ImuCalibration &calibration)
{
    QStringList lines;
    for (const Block &b : kBlocks) {
        const QVector<double> &values = calibration.*b.field;
        lines << QString::fromLatin1(b.label) + QLatin1Char('=');
        if (b.size == ImuCalibration::kMatrixSize) {
            for (int row = 0; row < 3; ++row)
                lines << QStringLiteral("  ") + joined(values, row * 3, 3);
        } else {
            lines << QStringLiteral("  ") + joined(values, 0, values.size());
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString DeviceCommandService::formatFcalCommand(const QString &key, const QVector<double> &values)
{
    // For example, key "GB" with {0.1,-0.2,0.3} gives "FCAL GB 0.1,-0.2,0.3\r\n".
    return QStringLiteral("FCAL %1 %2\r\n").arg(key, joined(values, 0, values.size()));
}

QStringList DeviceCommandService::buildFcalCommands(const ImuCalibration &calibration)
{
    QStringList commands;
    // An incomplete record yields no commands; a complete one yields exactly four, in table order.
    if (!calibration.isComplete()) return commands;
    for (const Block &b : kBlocks)
        commands << formatFcalCommand(QString::fromLatin1(b.fcalKey), calibration.*b.field);
    return commands;
}

bool DeviceCommandService::restoreImuCalibration(const ImuCalibration &calibration,
                                                 QStringList *errors) const
{
    if (errors) errors->clear();
    if (!calibration.isComplete()) {
        if (errors) errors->append(QStringLiteral("IMU calibration backup is incomplete"));
        return false;
    }
    bool allOk = true;
    // Every block goes out even after a refusal, so the device keeps all that it accepts.
    for (const QString &command : buildFcalCommands(calibration)) {
        if (sendCommand(command, QStringLiteral("OK"), kFcalTimeoutMs, 1).ok) continue;
        allOk = false;
        // The recorded text is the command without its CRLF, for example "FCAL GB 0.1,-0.2,0.3
        // failed".
        if (errors) errors->append(QStringLiteral("%1 failed").arg(command.trimmed()));
    }
    return allOk;
}
