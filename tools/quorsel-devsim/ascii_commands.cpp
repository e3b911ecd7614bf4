/*
 * Registers the simulated device's text commands on a CommandResponder. LOG queries format the
 * shared DeviceState into reply lines, while CONFIG, SETBASELINE and FCAL check their arguments
 * and write into that state. Every handler captures the DeviceState by reference, so the state
 * must outlive the handlers, and a later LOG reply shows what earlier commands stored. Numbers go
 * out through num and come in through parseNumbers. parseNumbers turns down a wrong count or a
 * field that does not parse before anything is stored.
 */
#include "ascii_commands.h"

#include "command_responder.h"
#include "device_state.h"

namespace {

using Reply = CommandResponder::Reply;

// How the device prints numbers: up to ten significant digits, no trailing zeros.
QString num(double v)
{
    // The 'g' format with precision 10 drops trailing zeros. For example, 1.50 prints as "1.5",
    // and 12345678901 switches to exponent form as "1.23456789e+10".
    return QString::number(v, 'g', 10);
}

// Stops at the end of the vector, so a short tail yields fewer than count numbers. With nine
// values, from 6 and count 3 prints indices 6 to 8.
QString joined(const QVector<double> &values, int from, int count)
{
    QStringList parts;
    for (int i = from; i < from + count && i < values.size(); ++i) parts << num(values[i]);
    return parts.join(QLatin1Char(','));
}

// "a,b,c,..." with exactly `count` numbers, or false.
bool parseNumbers(const QString &text, int count, QVector<double> *out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != count) return false;
    QVector<double> values;
    for (const QString &p : parts) {
        bool ok = false;
        const double v = p.trimmed().toDouble(&ok);
        if (!ok) return false;
        values << v;
    }
    *out = values;
    // out is written only on success, so a rejected command leaves the stored values as they were.
    // FCAL depends on this because it passes the state's own vector.
    return true;
}

Reply versionReply(const DeviceState &s)
{
    Reply r;
    // A key without a value is left out, as a device without that information prints it.
    const std::pair<const char *, QString> keys[] = {{"PNAME=", s.productName},
                                                     {"UUID=", s.serialNumber},
                                                     {"APP_VER=", s.appVersion},
                                                     {"BL_VER=", s.bootloaderVersion},
                                                     {"BUILD=", s.buildTime}};
    // A field with an empty string produces no line at all, rather than a key with nothing after
    // it.
    for (const auto &[key, value] : keys)
        if (!value.isEmpty()) r.lines << QLatin1String(key) + value;
    return r;
}

Reply comConfigReply(const DeviceState &s)
{
    Reply r;
    for (const DeviceOutput &o : s.outputs) {
        // Any mode other than OnMark or OnTime prints ONTIME=0, whatever periodMs holds.
        if (o.mode == DeviceOutput::OnMark)
            r.lines << QStringLiteral("MSG=%1, ONMARK").arg(o.name);
        else
            r.lines << QStringLiteral("MSG=%1, ONTIME=%2")
                           .arg(o.name)
                           .arg(o.mode == DeviceOutput::OnTime ? o.periodMs : 0);
        // KR83 gets an extra line with its bitmap in lowercase hex, for example 255 prints as
        // "MAP=0xff".
        if (o.name == QLatin1String("KR83"))
            r.lines << QStringLiteral("MSG=KR83, MAP=0x%1").arg(s.kr83Bitmap, 0, 16);
    }
    return r;
}

Reply imuConfigReply(const DeviceState &s)
{
    Reply r;
    const std::pair<const char *, const QVector<double> *> blocks[] = {
        {"ACCMIS=", &s.accMisalignment},
        {"ACCB=", &s.accBias},
        {"GYRMIS=", &s.gyrMisalignment},
        {"GYRB=", &s.gyrBias}};
    for (const auto &[label, values] : blocks) {
        r.lines << QLatin1String(label);
        // Values are printed three to a line, so a nine-value misalignment gives three indented
        // lines and a three-value bias gives one. The label line appears even when the vector is
        // empty.
        for (int row = 0; row < values->size(); row += 3)
            r.lines << QStringLiteral("  ") + joined(*values, row, 3);
    }
    return r;
}

}  // namespace

void addLinkCommands(CommandResponder *responder, DeviceState *state)
{
    DeviceState &s = *state;
    // Wraps a handler so that any argument text fails with "unexpected argument" instead of
    // running the body.
    auto noArguments = [](std::function<Reply()> body) {
        return [body](const QString &args) {
            return args.isEmpty() ? body() : Reply::failure(QStringLiteral("unexpected argument"));
        };
    };

    responder->addCommand(QStringLiteral("LOG DISABLE"), noArguments([&s] {
                              s.logEnabled = false;
                              return Reply();
                          }));
    responder->addCommand(QStringLiteral("LOG ENABLE"), noArguments([&s] {
                              s.logEnabled = true;
                              return Reply();
                          }));
    responder->addCommand(QStringLiteral("LOG VERSION"),
                          noArguments([&s] { return versionReply(s); }));
    responder->addCommand(QStringLiteral("LOG USRCONFIG"), noArguments([&s] {
                              Reply r;
                              // PROFILE echoes the value last stored by CONFIG ATT MODE.
                              r.lines << QStringLiteral("PROFILE=%1").arg(s.profile)
                                      << QStringLiteral("URFR=%1").arg(s.urfr)
                                      << QStringLiteral("COORD=%1").arg(s.coord);
                              return r;
                          }));
    responder->addCommand(QStringLiteral("LOG INSCONFIG"), noArguments([&s] {
                              Reply r;
                              // Lever arms print with exactly three decimals, for example 0.5
                              // prints as "0.500". MOTION_MODEL is left out while no model is
                              // stored.
                              for (const auto &[key, v] : {std::make_pair("ANTA", s.antennaA),
                                                           std::make_pair("ANTB", s.antennaB)})
                                  r.lines << QStringLiteral("%1=%2,%3,%4")
                                                 .arg(QLatin1String(key))
                                                 .arg(v[0], 0, 'f', 3)
                                                 .arg(v[1], 0, 'f', 3)
                                                 .arg(v[2], 0, 'f', 3);
                              if (!s.motionModel.isEmpty())
                                  r.lines << QStringLiteral("MOTION_MODEL=") + s.motionModel;
                              return r;
                          }));
    responder->addCommand(QStringLiteral("LOG COMCONFIG"),
                          noArguments([&s] { return comConfigReply(s); }));
    responder->addCommand(QStringLiteral("LOG IMUCONFIG"),
                          noArguments([&s] { return imuConfigReply(s); }));

    responder->addCommand(QStringLiteral("CONFIG ATT MODE"), [&s](const QString &args) {
        bool ok = false;
        const int mode = args.toInt(&ok);
        // Only whole numbers from 0 to 255 are accepted, so "300" and "fast" both fail and leave
        // the profile unchanged.
        if (!ok || mode < 0 || mode > 255) return Reply::failure(QStringLiteral("bad mode"));
        s.profile = mode;
        return Reply();
    });
    responder->addCommand(QStringLiteral("CONFIG MODEL"), [&s](const QString &args) {
        // Uppercasing before the lookup lets "car" pass, and it is stored as "CAR".
        const QString model = args.toUpper();
        static const QStringList kModels = {QStringLiteral("CAR"), QStringLiteral("PLANE"),
                                            QStringLiteral("SHIP"), QStringLiteral("BASE")};
        if (!kModels.contains(model)) return Reply::failure(QStringLiteral("bad model"));
        s.motionModel = model;
        return Reply();
    });
    responder->addCommand(QStringLiteral("SETBASELINE"), [&s](const QString &args) {
        // The first word names the antenna, and everything after the first space must be three
        // comma-separated numbers. For example, "anta 0.1,0.2,-0.3" sets antennaA to 0.1, 0.2 and
        // -0.3.
        const QString antenna = args.section(QLatin1Char(' '), 0, 0).toUpper();
        QVector<double> v;
        // The numbers are checked before the antenna name, so input bad in both ways reports "bad
        // lever arm".
        if (!parseNumbers(args.section(QLatin1Char(' '), 1), 3, &v))
            return Reply::failure(QStringLiteral("bad lever arm"));
        double *target = antenna == QLatin1String("ANTA")   ? s.antennaA
                         : antenna == QLatin1String("ANTB") ? s.antennaB
                                                            : nullptr;
        if (!target) return Reply::failure(QStringLiteral("bad antenna"));
        // All three components are copied only after both checks pass, so a failed command never
        // changes part of an arm.
        for (int i = 0; i < 3; ++i) target[i] = v[i];
        return Reply();
    });
    responder->addCommand(QStringLiteral("FCAL"), [&s](const QString &args) {
        const QString key = args.section(QLatin1Char(' '), 0, 0).toUpper();
        // GMIS and GB write the accelerometer blocks, and WMIS and WB write the gyroscope blocks.
        // These are the same vectors that LOG IMUCONFIG prints as ACCMIS, ACCB, GYRMIS and GYRB.
        const std::pair<const char *, QVector<double> *> blocks[] = {{"GMIS", &s.accMisalignment},
                                                                     {"GB", &s.accBias},
                                                                     {"WMIS", &s.gyrMisalignment},
                                                                     {"WB", &s.gyrBias}};
        for (const auto &[name, field] : blocks) {
            if (key != QLatin1String(name)) continue;
            // The misalignment keys take nine numbers and the bias keys take three. For example,
            // "gb 0.01,0,0" replaces accBias after uppercasing.
            const int count = key.endsWith(QLatin1String("MIS")) ? 9 : 3;
            if (!parseNumbers(args.section(QLatin1Char(' '), 1), count, field))
                return Reply::failure(QStringLiteral("bad calibration values"));
            return Reply();
        }
        // Reached only when the first word matches none of the four keys.
        return Reply::failure(QStringLiteral("bad calibration key"));
    });
}
