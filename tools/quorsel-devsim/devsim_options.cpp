/*
 * Turns the command-line arguments into DevsimOptions: the single face the device serves on
 * (--tcp, --pty or --can), its starting DeviceState, the responder's faults, and the settings of
 * the CAN, magnetometer calibration, Modbus and bootloader modules, whose options their own
 * helpers add and read. Parsing stops at the first bad value, putting the reason in *error and
 * returning false, with o possibly already partly filled. The order of steps matters: the face is
 * settled before --baud is checked, Modbus is read before the stream list, and --stream is applied
 * before --output so per-message settings win.
 */
#include "devsim_options.h"

#include <QCommandLineParser>
#include <QFile>

namespace {

// Used when --tcp gives an address without a port.
constexpr uint kNetworkDevicePort = 5944;

// All three parts are parsed before out is touched, so a failure leaves the lever arm unchanged;
// "1,2" and "1,2,3,4" fail, spaces around numbers are allowed.
bool parseTriple(const QString &text, double out[3])
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3) return false;
    double v[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toDouble(&ok);
        if (!ok) return false;
    }
    for (int i = 0; i < 3; ++i) out[i] = v[i];
    return true;
}

// "off", "onmark" or a period in ms.
bool parseOutputSetting(const QString &text, DeviceOutput *o)
{
    // "0" also means off; any other number must be a positive period, so "20" gives OnTime every
    // 20 ms and "-5" or "20ms" fails.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("off") || t == QLatin1String("0")) {
        o->mode = DeviceOutput::Off;
        o->periodMs = 0;
        return true;
    }
    if (t == QLatin1String("onmark")) {
        o->mode = DeviceOutput::OnMark;
        o->periodMs = 0;
        return true;
    }
    bool ok = false;
    const int period = t.toInt(&ok);
    if (!ok || period <= 0) return false;
    o->mode = DeviceOutput::OnTime;
    o->periodMs = period;
    return true;
}

}  // namespace

bool parseDevsimOptions(const QStringList &arguments, DevsimOptions *o, QString *error)
{
    // Returns false so every check can end with return fail(...).
    auto fail = [error](const QString &why) {
        *error = why;
        return false;
    };
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "A stand-in for a Tavrel device: answers its ASCII commands and streams its output."));
    p.addHelpOption();
    // Returns the option so isSet() and value() can use it; a default makes value() return it when
    // the option is absent, while isSet() stays false.
    auto opt = [&p](const char *name, const char *help, const char *value = nullptr,
                    const char *defaultValue = nullptr) {
        QCommandLineOption option(QString::fromLatin1(name), QString::fromLatin1(help));
        if (value) option.setValueName(QString::fromLatin1(value));
        if (defaultValue) option.setDefaultValue(QString::fromLatin1(defaultValue));
        p.addOption(option);
        return option;
    };
    const auto tcpOpt =
        opt("tcp", "Serve as a network device on ADDRESS[:PORT] (port 5944; 0: any free one).",
            "ADDRESS[:PORT]");
    const auto ptyOpt =
        opt("pty", "Serve as a serial device on a new pseudo-terminal linked at PATH.", "PATH");
    const auto baudOpt =
        opt("baud", "With --pty: understand the host only at this baud rate.", "N");
    const auto bootOpt =
        opt("boot-ms", "How long REBOOT and FRESET keep the device silent, ms (1000).", "MS");
    const auto logOpt = opt("log", "Write the event log to FILE instead of stderr.", "FILE");
    const auto productOpt = opt("product", "Product name (PNAME).", "NAME");
    const auto serialOpt = opt("serial", "Serial number (UUID).", "TEXT");
    const auto appVerOpt = opt("app-ver", "Firmware version as printed (APP_VER).", "TEXT");
    const auto blVerOpt = opt("bl-ver", "Bootloader version as printed (BL_VER).", "TEXT");
    const auto buildOpt = opt("build", "Build time text (BUILD).", "TEXT");
    const auto profileOpt = opt("profile", "Profile mode (PROFILE).", "N");
    const auto modelOpt =
        opt("motion-model", "Motion model (MOTION_MODEL); empty for none.", "NAME");
    const auto antaOpt = opt("anta", "Lever arm of antenna A, metres.", "X,Y,Z");
    const auto antbOpt = opt("antb", "Lever arm of antenna B, metres.", "X,Y,Z");
    const auto streamOpt = opt("stream",
                               "Output messages sent at --rate: KR91, KR81, KR83, GGA, RMC, SXT, "
                               "RTCM3, comma separated, or none.",
                               "LIST", "KR91");
    const auto rateOpt = opt("rate", "Rate of the --stream messages, Hz.", "HZ", "100");
    const auto outputOpt =
        opt("output", "One message's setting: a period in ms, off or onmark.", "NAME=SETTING");
    const auto mapOpt = opt("kr83-map", "KR83 data bitmap, hexadecimal.", "HEX");
    const auto sineOpt = opt("sine",
                             "Put OFFSET + AMPLITUDE * sin(2 pi FREQ t) on a signal (acc_x, gyr_z, "
                             "roll, heave, ...; in the unit the program shows), repeatable.",
                             "NAME=FREQ,AMPLITUDE[,OFFSET]");
    const auto statusOpt =
        opt("main-status", "Status word of the KR91 frames, hexadecimal (default 0001).", "HEX");
    const auto positionOpt = opt("position",
                                 "Position the device moves around (31.2304,121.4737,12.5), "
                                 "degrees and metres.",
                                 "LAT,LON[,HEIGHT]");
    const auto stillOpt = opt("still", "Stand at --position instead of circling around it.");
    const auto correctionsOpt =
        opt("corrections", "Append every RTCM 3 frame received from the host to FILE.", "FILE");
    const auto silentOpt = opt("silent", "Answer no command and act on none.");
    const auto delayOpt = opt("reply-delay", "Handle each command MS after it arrived.", "MS");
    const auto noOkOpt = opt("no-ok", "Leave the final OK off every reply.");
    const auto garbageOpt = opt("garbage", "Send line noise after every reply.");
    const auto okInOutputOpt =
        opt("ok-in-output", "End every burst of periodic output with the bytes OK.");
    const auto refuseOpt =
        opt("refuse", "Answer commands beginning with COMMAND with an error.", "COMMAND");
    const auto ignoreOpt =
        opt("ignore", "Do not answer commands beginning with COMMAND.", "COMMAND");
    const auto replyFileOpt =
        opt("reply-file", "Answer COMMAND with the bytes of FILE.", "COMMAND=FILE");

    // Module helpers add their options to the same parser before parse(), so an unknown option is
    // caught across all modules; --can is looked up by name because its option object lives with
    // those helpers.
    addCanDeviceOptions(p);
    addMagCalOptions(p);
    addModbusSlaveOptions(p);
    addBootloaderOptions(p);

    if (!p.parse(arguments)) return fail(p.errorText());
    // showHelp() prints the help and exits the process.
    if (p.isSet(QStringLiteral("help"))) p.showHelp(0);
    if (!p.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument %1").arg(p.positionalArguments().first()));

    // Counts the faces given, so none and two or more are both refused.
    const int faces =
        int(p.isSet(tcpOpt)) + int(p.isSet(ptyOpt)) + int(p.isSet(QStringLiteral("can")));
    if (faces != 1)
        return fail(
            QStringLiteral("give exactly one of --tcp ADDRESS[:PORT], --pty PATH and --can IFACE"));
    if (p.isSet(QStringLiteral("can"))) {
        if (!canDeviceOptionsFrom(p, &o->canDevice, error)) return false;
        o->can = true;
    } else if (p.isSet(tcpOpt)) {
        // ADDRESS alone serves on the network devices' own port.
        const QString text = p.value(tcpOpt);
        // The last colon is used so IPv6 text splits at its port, not inside the address.
        const int colon = text.lastIndexOf(QLatin1Char(':'));
        bool ok = true;
        uint port = kNetworkDevicePort;
        o->tcpAddress = QHostAddress(text);
        if (o->tcpAddress.isNull() && colon > 0) {
            port = text.mid(colon + 1).toUInt(&ok);
            o->tcpAddress = QHostAddress(text.left(colon));
        }
        if (!ok || port > 65535 || o->tcpAddress.isNull())
            return fail(QStringLiteral("--tcp needs ADDRESS[:PORT], such as 127.0.0.1:5944"));
        o->tcp = true;
        o->tcpPort = quint16(port);
    } else {
        o->ptyPath = p.value(ptyOpt);
    }
    if (p.isSet(baudOpt)) {
        bool ok = false;
        o->requiredBaud = p.value(baudOpt).toInt(&ok);
        // --baud is refused with --tcp or --can, which is why the face is settled first.
        if (!ok || o->requiredBaud <= 0 || o->tcp || o->can)
            return fail(QStringLiteral("--baud needs a positive rate and --pty"));
    }
    if (p.isSet(bootOpt)) {
        bool ok = false;
        o->bootMs = p.value(bootOpt).toInt(&ok);
        if (!ok || o->bootMs < 0) return fail(QStringLiteral("--boot-ms needs MS >= 0"));
    }
    o->logPath = p.value(logOpt);
    o->correctionsPath = p.value(correctionsOpt);

    DeviceState &s = o->state;
    // The kept serial rate starts at the --baud value, so a later reboot sets the endpoint back to
    // it.
    s.baudRate = o->requiredBaud;
    if (p.isSet(productOpt))
        s.productName = p.value(productOpt);
    else if (o->can)
        s.productName = CanDevice::productName();  // what its console's LOG VERSION prints
    if (p.isSet(serialOpt)) s.serialNumber = p.value(serialOpt);
    if (p.isSet(appVerOpt)) s.appVersion = p.value(appVerOpt);
    if (p.isSet(blVerOpt)) s.bootloaderVersion = p.value(blVerOpt);
    if (p.isSet(buildOpt)) s.buildTime = p.value(buildOpt);
    if (p.isSet(profileOpt)) {
        bool ok = false;
        s.profile = p.value(profileOpt).toInt(&ok);
        if (!ok) return fail(QStringLiteral("--profile needs a number"));
    }
    // An empty name is accepted and stays empty, meaning no motion model.
    if (p.isSet(modelOpt)) s.motionModel = p.value(modelOpt).toUpper();
    if (p.isSet(antaOpt) && !parseTriple(p.value(antaOpt), s.antennaA))
        return fail(QStringLiteral("--anta needs X,Y,Z"));
    if (p.isSet(antbOpt) && !parseTriple(p.value(antbOpt), s.antennaB))
        return fail(QStringLiteral("--antb needs X,Y,Z"));

    if (p.isSet(positionOpt)) {
        const QStringList parts = p.value(positionOpt).split(QLatin1Char(','));
        // HEIGHT is optional; with "10,20" the height keeps its current value.
        double v[3] = {0.0, 0.0, s.height};
        bool valid = parts.size() == 2 || parts.size() == 3;
        // The loop stops at the first part that is not a number, since valid turns false.
        for (int i = 0; valid && i < parts.size(); ++i) v[i] = parts[i].trimmed().toDouble(&valid);
        if (!valid || qAbs(v[0]) > 90.0 || qAbs(v[1]) > 180.0)
            return fail(QStringLiteral("--position needs LAT,LON[,HEIGHT] in degrees and metres"));
        s.latitude = v[0];
        s.longitude = v[1];
        s.height = v[2];
    }
    s.still = p.isSet(stillOpt);

    bool ok = false;
    // The rate is read and checked even when nothing streams, taking the default 100 if --rate is
    // absent.
    const double rate = p.value(rateOpt).toDouble(&ok);
    if (!ok || rate <= 0 || rate > 1000)
        return fail(QStringLiteral("--rate needs a rate from above 0 to 1000 Hz"));
    // Modbus must be known before the stream list, whose default depends on it.
    if (!modbusSlaveOptionsFrom(p, &o->modbus, error)) return false;
    if (o->modbus.enabled && o->can)
        return fail(QStringLiteral("--modbus needs --pty or --tcp, not --can"));
    // An RS-485 device answers when asked and streams nothing by itself.
    const QString streams = o->modbus.enabled && !p.isSet(streamOpt) ? QStringLiteral("none")
                                                                     : p.value(streamOpt).trimmed();
    // "none" is matched in any letter case.
    if (streams.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0) {
        // Empty items such as in "KR91,,GGA" are skipped; every listed message gets the same
        // period, e.g. 100 Hz gives qRound(10.0) = 10 ms and 3 Hz gives 333 ms.
        for (const QString &name : streams.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            DeviceOutput *out = s.output(name.trimmed().toUpper());
            if (!out) return fail(QStringLiteral("--stream: no output message %1").arg(name));
            out->mode = DeviceOutput::OnTime;
            out->periodMs = qMax(1, qRound(1000.0 / rate));
        }
    }
    // Applied after --stream, so "GGA=200" overrides the period --stream set for GGA.
    for (const QString &setting : p.values(outputOpt)) {
        // The name is what comes before the first '='; with no '=' the setting part is empty and
        // parseOutputSetting refuses it.
        DeviceOutput *out = s.output(setting.section(QLatin1Char('='), 0, 0).trimmed().toUpper());
        if (!out || !parseOutputSetting(setting.section(QLatin1Char('='), 1), out))
            return fail(QStringLiteral("--output needs NAME=PERIOD_MS, NAME=off or NAME=onmark"));
    }
    if (p.isSet(mapOpt)) {
        QString hex = p.value(mapOpt);
        // The 0x prefix is optional; a value needing more than 32 bits fails toUInt.
        if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) hex = hex.mid(2);
        s.kr83Bitmap = hex.toUInt(&ok, 16);
        if (!ok) return fail(QStringLiteral("--kr83-map needs a 32-bit hexadecimal number"));
    }
    for (const QString &text : p.values(sineOpt)) {
        SineShape shape;
        // parseSineShape writes *error itself, so this returns false without fail().
        if (!parseSineShape(text, &shape, error)) return false;
        s.sines.push_back(shape);
    }
    // Checked after all shapes parsed, so a bad shape's own message wins over this one.
    if (!s.sines.empty() && o->can)
        return fail(
            QStringLiteral("--sine shapes the serial or network device's output, not --can"));
    if (p.isSet(statusOpt)) {
        QString hex = p.value(statusOpt);
        if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) hex = hex.mid(2);
        // 10000 hexadecimal parses but exceeds 0xffff and is refused.
        const uint word = hex.toUInt(&ok, 16);
        if (!ok || word > 0xffff)
            return fail(QStringLiteral("--main-status needs a 16-bit hexadecimal number"));
        s.mainStatus = quint16(word);
    }

    ResponderFaults &f = o->faults;
    f.silent = p.isSet(silentOpt);
    if (p.isSet(delayOpt)) {
        f.replyDelayMs = p.value(delayOpt).toInt(&ok);
        if (!ok || f.replyDelayMs < 0) return fail(QStringLiteral("--reply-delay needs MS >= 0"));
    }
    f.noOk = p.isSet(noOkOpt);
    // The prefixes are kept exactly as given.
    f.refuse = p.values(refuseOpt);
    f.ignore = p.values(ignoreOpt);
    for (const QString &entry : p.values(replyFileOpt)) {
        // The last '=' separates the file, so the command may contain '=' but the path may not; eq
        // <= 0 refuses a missing '=' or an empty command before the file is opened.
        const int eq = entry.lastIndexOf(QLatin1Char('='));
        QFile file(entry.mid(eq + 1));
        if (eq <= 0 || !file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("--reply-file needs COMMAND=FILE with a readable file: %1")
                            .arg(entry));
        // The reply is stored under the form CommandResponder::normalise gives the command.
        f.cannedReplies.insert(CommandResponder::normalise(entry.left(eq)), file.readAll());
    }
    o->garbage = p.isSet(garbageOpt);
    o->okInOutput = p.isSet(okInOutputOpt);
    if (!magCalOptionsFrom(p, &o->magCal, error)) return false;
    // The magnetometer calibration and bootloader helpers are read last and write *error
    // themselves.
    return bootloaderOptionsFrom(p, &o->bootloader, error);
}
