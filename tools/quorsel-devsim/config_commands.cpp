/*
 * Registers the configuration commands on the responder. Each is a lambda that checks its
 * arguments and writes the result straight into the device state, or, for the argument-less
 * SAVECONFIG, REBOOT and FRESET, calls the lifecycle. One "LOG <name>" command is added for each
 * output the state holds at registration, so an output added later gets no command. The lambdas
 * capture the state by reference and the lifecycle by pointer, so both must outlive the
 * responder's handlers.
 */
#include "config_commands.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <functional>

#include "command_responder.h"
#include "device_lifecycle.h"
#include "device_state.h"

namespace {

using Reply = CommandResponder::Reply;

// The rates the device's UART can be set to.
const int kBaudRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 256000, 460800, 921600};

// The IMU axis of URFR digit d as a unit vector: 0 right, 1 left, 2 front, 3 back, 4 up, 5 down.
struct Axis {
    int v[3];
};
// Digit d picks axis d/2 (x, y or z) with a plus sign when d is even and a minus sign when it is
// odd: digit 3 gives (0, -1, 0).
Axis axisOf(int digit)
{
    Axis a{{0, 0, 0}};
    a.v[digit / 2] = digit % 2 ? -1 : 1;
    return a;
}

// A URFR code of two or three digits 0..5 that names a right-handed frame (the third axis is
// the cross product of the first two); written back in its short form, as the device keeps it.
bool validUrfr(const QString &text, QString *normalised)
{
    // Only the digits 0 to 5 are allowed, and only two or three of them.
    static const QRegularExpression kCode(QStringLiteral("^[0-5]{2,3}$"));
    if (!kCode.match(text).hasMatch()) return false;
    // A two-digit code has an implied leading 0: "24" is checked as "024".
    const QString code = text.size() == 2 ? QLatin1Char('0') + text : text;
    const Axis a = axisOf(code[0].digitValue());
    const Axis b = axisOf(code[1].digitValue());
    const Axis c = axisOf(code[2].digitValue());
    // Example: for "024", a = (1,0,0) and b = (0,1,0), so a × b = (0,0,1), which is digit 4 and is
    // accepted; "025" is rejected. Repeating an axis gives a zero cross product, which never
    // equals a unit vector.
    const int cross[3] = {a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2],
                          a.v[0] * b.v[1] - a.v[1] * b.v[0]};
    for (int i = 0; i < 3; ++i)
        if (cross[i] != c.v[i]) return false;
    *normalised = code.startsWith(QLatin1Char('0')) ? code.mid(1) : code;
    return true;
}

// "ONTIME <seconds>", "ONMARK [1]" for any output; "MAP 0x<hex>" for KR83.
Reply outputCommand(DeviceState *s, const QString &name, const QString &args)
{
    DeviceOutput *out = s->output(name);
    const QStringList words = args.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString verb = words.value(0).toUpper();
    if (verb == QLatin1String("ONTIME") && words.size() == 2) {
        bool ok = false;
        const double seconds = words[1].toDouble(&ok);
        // Seconds are rounded to whole milliseconds, so 0.1 gives 100 ms. A positive value that
        // rounds to 0 (below 0.5 ms) is rejected rather than turning the output off, so only an
        // exact zero means off. The limit is one hour.
        const int periodMs = qRound(seconds * 1000.0);
        if (!ok || seconds < 0 || (seconds > 0 && periodMs <= 0) || periodMs > 3600000)
            return Reply::failure(QStringLiteral("bad period"));
        out->mode = periodMs == 0 ? DeviceOutput::Off : DeviceOutput::OnTime;
        out->periodMs = periodMs;
        return Reply();
    }
    if (verb == QLatin1String("ONMARK") &&
        (words.size() == 1 || (words.size() == 2 && words[1] == QLatin1String("1")))) {
        out->mode = DeviceOutput::OnMark;
        out->periodMs = 0;
        return Reply();
    }
    if (verb == QLatin1String("MAP") && name == QLatin1String("KR83") && words.size() == 2) {
        QString hex = words[1];
        // The 0x prefix is optional, and more than eight hex digits are refused even when the
        // value itself would fit.
        if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) hex = hex.mid(2);
        bool ok = false;
        const uint bitmap = hex.toUInt(&ok, 16);
        if (!ok || hex.size() > 8) return Reply::failure(QStringLiteral("bad map"));
        s->kr83Bitmap = bitmap;
        return Reply();
    }
    return Reply::failure(QStringLiteral("bad output setting"));
}

}  // namespace

void addConfigCommands(CommandResponder *responder, DeviceState *state, DeviceLifecycle *lifecycle)
{
    DeviceState &s = *state;
    for (const DeviceOutput &o : s.outputs) {
        const QString name = o.name;
        // The name is copied into the lambda, so the handler does not rely on o, which refers into
        // the state's output list.
        responder->addCommand(QStringLiteral("LOG ") + name, [&s, name](const QString &args) {
            return outputCommand(&s, name, args);
        });
    }

    responder->addCommand(QStringLiteral("CONFIG IMU URFR"), [&s](const QString &args) {
        QString code;
        if (!validUrfr(args, &code)) return Reply::failure(QStringLiteral("bad URFR code"));
        s.urfr = code;
        return Reply();
    });
    responder->addCommand(QStringLiteral("CONFIG IMU COORD"), [&s](const QString &args) {
        // Only the exact strings "0" and "4" are accepted, so "00" or "04" are refused.
        if (args != QLatin1String("0") && args != QLatin1String("4"))
            return Reply::failure(QStringLiteral("bad COORD"));
        s.coord = args.toInt();
        return Reply();
    });
    responder->addCommand(QStringLiteral("SERIALCONFIG"), [&s](const QString &args) {
        bool ok = false;
        const int rate = args.toInt(&ok);
        // Only a rate listed in kBaudRates is accepted; this handler just stores it in the state.
        if (!ok ||
            std::find(std::begin(kBaudRates), std::end(kBaudRates), rate) == std::end(kBaudRates))
            return Reply::failure(QStringLiteral("bad baud rate"));
        s.baudRate = rate;
        return Reply();
    });

    // Wraps a command that takes no argument: any argument refuses the command without acting;
    // otherwise the action runs and an empty success reply follows, which the responder turns into
    // "OK".
    auto lifecycleCommand = [responder](const char *words, std::function<void()> action) {
        responder->addCommand(QLatin1String(words), [action](const QString &args) {
            if (!args.isEmpty()) return Reply::failure(QStringLiteral("unexpected argument"));
            action();
            return Reply();
        });
    };
    lifecycleCommand("SAVECONFIG", [lifecycle] { lifecycle->save(); });
    // The reply goes out before the device falls silent.
    lifecycleCommand("REBOOT", [lifecycle] { lifecycle->reboot(); });
    lifecycleCommand("FRESET", [lifecycle] { lifecycle->factoryReset(); });
}
