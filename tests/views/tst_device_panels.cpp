// The device panels and the status word dialog: number formats and conversions, status words
// and codes with their texts and styles, the rules for hidden panels, empty maps and
// non-finite values, and the gauges the panels feed.
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest>
#include <limits>

#include "data_bus.h"
#include "dialog_bit_status.h"
#include "form_imu_gauge.h"
#include "form_inclination.h"
#include "form_ins.h"
#include "gauge_compass.h"
#include "gauge_plane.h"
#include "gauge_simple.h"
#include "panel_text.h"
#include "test_main.h"

using Values = QMap<QString, double>;
// Registers the map alias so QTest can carry it in a data column. The alias also keeps the comma
// of QMap<QString, double> out of the macro.
Q_DECLARE_METATYPE(Values)

namespace {

// Used by the rows that check that non-finite inputs are ignored.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Compared as exact strings with what the panels set, so spacing inside must match. kRed marks the
// status word alarm; kGreen and kYellow mark the INS codes.
const QString kRed = "QLineEdit { background-color: #ffcccc; color: #cc0000; font-weight: bold; }";
const QString kGreen = "QLineEdit {color: green; }";
const QString kYellow = "QLineEdit {color: yellow; }";

// Aborts the run on a missing child, so a wrong object name fails at once instead of dereferencing
// null. The type defaults to QLineEdit, the kind most fields are.
template <typename T = QLineEdit>
T *child(QWidget *parent, const char *name)
{
    T *widget = parent->findChild<T *>(QString::fromLatin1(name));
    if (!widget) qFatal("no child %s", name);
    return widget;
}

QString text(QWidget *panel, const char *name)
{
    // Value fields are line edits and captions are labels; a name that is neither aborts through
    // child.
    if (auto *edit = panel->findChild<QLineEdit *>(QString::fromLatin1(name))) return edit->text();
    return child<QLabel>(panel, name)->text();
}

// A page with the attitude gauges (IMU/AHRS, INS) as before any device: every value field
// "Unknown" without a colour, the gauges' captions empty, the compass and the attitude
// indicator at rest.
void verifyAttitudePageAtRest(QWidget *panel)
{
    // Every line edit under the page, nested ones included, since findChildren searches
    // recursively.
    for (QLineEdit *field : panel->findChildren<QLineEdit *>()) {
        QCOMPARE(field->text(), QString("Unknown"));
        QCOMPARE(field->styleSheet(), QString());
    }
    QCOMPARE(text(panel, "label_gague_yaw"), QString());
    QCOMPARE(text(panel, "label_gague_pitch_roll"), QString());
    QCOMPARE(child<GaugeCompass>(panel, "gague_compass")->value(), 0.0);
    QCOMPARE(child<GaugePlane>(panel, "gauge_plane")->degValue(), 0);
    QCOMPARE(child<GaugePlane>(panel, "gauge_plane")->rollValue(), 0);
}

// A shown panel on its own bus, fed as the bus's flush feeds it.
template <typename Panel>
struct PanelFixture {
    // Declared before the panel, so it is built first and the panel gets a live bus. Members are
    // destroyed in reverse order, so the panel goes before its bus.
    DataBus bus;
    Panel panel{&bus};
    // Shown because the panels drop updates while hidden.
    PanelFixture() { panel.show(); }
    // Emits the signal directly as session uart_0 with a null node, without publish. An empty map
    // tells the panel to forget its values.
    void send(const Values &values) { emit bus.nodeValuesUpdated("uart_0", QString(), values); }
};

}  // namespace

// Checks the formatting and conversion helpers in PanelText; each row computes its value in the
// data function.
class TestPanelText : public QObject {
    Q_OBJECT
private slots:
    void fixedAndGeneral_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        using namespace PanelText;
        // fixed rounds to the given decimals and pads on the left to the width. 12.347 gives
        // "12.35", five characters, so three spaces lead to reach eight.
        QTest::newRow("fixed padded") << fixed(12.347, 2, 8) << "   12.35";
        QTest::newRow("fixed negative") << fixed(-5, 2, 8) << "   -5.00";
        // "-123.46" is seven characters, longer than the width of six, and comes out whole rather
        // than cut.
        QTest::newRow("fixed wider than width") << fixed(-123.456, 2, 6) << "-123.46";
        QTest::newRow("fixed no width") << fixed(3, 2) << "3.00";
        // general keeps at most six significant digits and pads the same way: "12" gets six spaces
        // for width 8.
        QTest::newRow("general count") << general(12, 8) << "      12";
        QTest::newRow("general week") << general(2300) << "2300";
        QTest::newRow("general fraction") << general(1.5, 2) << "1.5";
        // 12.3456789 keeps six significant digits, "12.3457", padded from seven to twelve
        // characters.
        QTest::newRow("general 6 digits") << general(12.3456789, 12) << "     12.3457";
        // 1234567 needs seven digits, so it switches to an exponent and grows past width 8.
        QTest::newRow("general exponent") << general(1234567, 8) << "1.23457e+06";
        QTest::newRow("general small") << general(0.00001234) << "1.234e-05";
        // Four lowercase hex digits after "0x": 240 is f0, padded to "0x00f0".
        QTest::newRow("hex word") << hexWord(240) << "0x00f0";
        // The millisecond count, followed by the time it spans: 3723004 ms is 3723 s, which is 1 h
        // 2 min 3 s.
        QTest::newRow("device time") << deviceTime(3723004) << "3723004 [01:02:03]";
        // The fraction is dropped and the hours wrap at a day: 90061 s is 25 h 1 min 1 s, shown as
        // 01:01:01.
        QTest::newRow("device time over a day") << deviceTime(90061000.9) << "90061000 [01:01:01]";
        // Seconds since the epoch become a time of day. 1700000000 mod 86400 is 80000 s, which is
        // 22:13:20. The 0.1239 s fraction shows as 123, so milliseconds are cut, not rounded.
        QTest::newRow("utc") << utcTimeOfDay(1700000000.1239) << "22:13:20.123";
    }
    void fixedAndGeneral()
    {
        QFETCH(QString, actual);
        QTEST(actual, "expected");
    }

    void conversions_data()
    {
        QTest::addColumn<double>("actual");
        QTest::addColumn<double>("expected");
        using namespace PanelText;
        // 45 becomes 315, −90 becomes 90, and 0 stays 0 rather than 360.
        QTest::newRow("yaw 0") << compassFromImuYaw(0) << 0.0;
        QTest::newRow("yaw 45") << compassFromImuYaw(45) << 315.0;
        QTest::newRow("yaw 180") << compassFromImuYaw(180) << 180.0;
        QTest::newRow("yaw -90") << compassFromImuYaw(-90) << 90.0;
        // Angles above 180 lose 360, so 270 gives −90 and 200 gives −160, while 180 itself stays.
        // The result is in whole degrees, cut toward zero, so −10.7 gives −10.
        QTest::newRow("angle 270 wraps") << double(gaugeAngle(270)) << -90.0;
        QTest::newRow("angle 200 wraps") << double(gaugeAngle(200)) << -160.0;
        QTest::newRow("angle 180 stays") << double(gaugeAngle(180)) << 180.0;
        QTest::newRow("angle truncated") << double(gaugeAngle(-10.7)) << -10.0;
        // Only checks that a huge angle stays above the gauge's range instead of being wrapped
        // into it.
        QTest::newRow("angle huge, beyond the gauge") << double(gaugeAngle(1e300) > 180) << 1.0;
        // statusWord keeps the low 16 bits: 65552 is 65536 + 16 and gives 16. −1 gives all sixteen
        // bits set, 65535, and 240.9 is cut to 240.
        QTest::newRow("word low 16 bits") << double(statusWord(65552)) << 16.0;
        QTest::newRow("word far above") << double(statusWord(65536.0 * 1e9 + 16)) << 16.0;
        QTest::newRow("word negative") << double(statusWord(-1)) << 65535.0;
        QTest::newRow("word truncated") << double(statusWord(240.9)) << 240.0;
        // statusCode keeps the low 8 bits the same way: 260 is 256 + 4 and gives 4; 3.9 gives 3
        // and −1 gives 255.
        QTest::newRow("code 260") << double(statusCode(260)) << 4.0;
        QTest::newRow("code 3.9") << double(statusCode(3.9)) << 3.0;
        QTest::newRow("code -1") << double(statusCode(-1)) << 255.0;
    }
    void conversions()
    {
        QFETCH(double, actual);
        QTEST(actual, "expected");
    }
};

// Feeds one status word to dialog_bit_status and checks the row of one bit: its value,
// description, colours and weight.
class TestBitStatusDialog : public QObject {
    Q_OBJECT
private slots:
    void rows_data()
    {
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("bit");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QColor>("descriptionBackground");
        // An invalid colour stands for a description cell without a brush.
        const QColor none;
        // A clear bit's colours depend on the bit: pale green with green text for bit 5, light
        // greys for bit 12 and for reserved bits. Reserved bits also have an empty description.
        QTest::newRow("clear alarm bit") << 0x0000 << 5 << "0"
                                         << "No accelerometer over-range" << QColor(240, 255, 240)
                                         << QColor(0, 120, 0) << false << none;
        QTest::newRow("clear mode bit") << 0x0000 << 12 << "0"
                                        << "No SOUT pulse in current frame" << QColor(248, 248, 248)
                                        << QColor(120, 120, 120) << false << none;
        QTest::newRow("clear reserved")
            << 0x0000 << 9 << "0"
            << "" << QColor(240, 240, 240) << QColor(100, 100, 100) << false << none;
        // Set bits: bit 4 is pale red with dark red bold text and a tint behind its description,
        // bit 10 is pale blue, bold and tinted, and a reserved bit is pale yellow without bold or
        // tint.
        QTest::newRow("magnetic disturbance")
            << 0x0010 << 4 << "1"
            << "Magnetic disturbance detected or magnetometer not calibrated; heading error may "
               "be large"
            << QColor(255, 220, 220) << QColor(180, 0, 0) << true << QColor(255, 245, 245);
        QTest::newRow("magnetometer fused")
            << 0x0400 << 10 << "1"
            << "Magnetometer fused for heading (9-axis mode)" << QColor(220, 235, 255)
            << QColor(0, 80, 160) << true << QColor(245, 250, 255);
        QTest::newRow("reserved 15 set")
            << 0x8001 << 15 << "1"
            << "" << QColor(255, 255, 200) << QColor(100, 100, 100) << false << none;
        // 0x8001 sets bits 15 and 0, so both reserved rows are checked against the same word.
        QTest::newRow("reserved 0 set")
            << 0x8001 << 0 << "1"
            << "" << QColor(255, 255, 200) << QColor(100, 100, 100) << false << none;
    }
    void rows()
    {
        QFETCH(int, word);
        QFETCH(int, bit);
        dialog_bit_status dialog;
        QTreeWidget *tree = child<QTreeWidget>(&dialog, "treeWidget");
        // The tree stays empty until a word is set.
        QCOMPARE(tree->topLevelItemCount(), 0);
        dialog.setStatusWord(quint16(word));
        // The label shows the word as four zero-padded lowercase hex digits, e.g. "STATUS:
        // 0x8001".
        QCOMPARE(child<QLabel>(&dialog, "label")->text(),
                 QString("STATUS: 0x%1").arg(word, 4, 16, QChar('0')));
        // Sixteen rows with bit 15 on top, so bit b sits at row 15 − b; bit 5 is at row 10.
        QCOMPARE(tree->topLevelItemCount(), 16);
        QCOMPARE(tree->topLevelItem(0)->text(0), QString("15"));
        QTreeWidgetItem *row = tree->topLevelItem(15 - bit);
        QCOMPARE(row->text(0), QString::number(bit));
        QTEST(row->text(2), "value");
        QTEST(row->text(3), "description");
        QTEST(row->background(2).color(), "background");
        QTEST(row->foreground(2).color(), "foreground");
        QTEST(row->font(2).bold(), "bold");
        const QBrush tint = row->background(3);
        // A cell without a brush is mapped to an invalid colour so it matches the "none" rows.
        QTEST(tint.style() == Qt::NoBrush ? QColor() : tint.color(), "descriptionBackground");
        if (tint.style() != Qt::NoBrush)  // readable on the pale tint in the dark theme too
            QVERIFY(row->foreground(3).color().lightness() < 80);
        // isBitSet answers 0 or 1, compared with the shifted bit of the word.
        QCOMPARE(dialog.isBitSet(bit), (word >> bit) & 1);
    }

    void bitQueries()
    {
        dialog_bit_status dialog;
        dialog.setStatusWord(0xffff);
        // Bits outside 0..15 answer 0 even when every bit is set.
        QCOMPARE(dialog.isBitSet(16), 0);
        QCOMPARE(dialog.isBitSet(-1), 0);
        QCOMPARE(dialog.isBitSet(15), 1);
        QTreeWidget *tree = child<QTreeWidget>(&dialog, "treeWidget");
        // Row 12 is bit 3 and row 1 is bit 14.
        QCOMPARE(tree->topLevelItem(12)->text(1), QString("WB_CONV(Gyro Bias Convergence)"));
        QCOMPARE(tree->topLevelItem(1)->text(1), QString("Reserved"));
        dialog.setStatusWord(0x0008);  // the rows are replaced, not appended
        QCOMPARE(tree->topLevelItemCount(), 16);
        // With 0x0008 only bit 3 is set, so its row carries the convergence hint. Row 11, bit 4,
        // is clear and reads "Normal".
        QCOMPARE(tree->topLevelItem(12)->text(3),
                 QString("Gyro bias not converged; keep device stationary 3-5s to improve "
                         "attitude accuracy"));
        QCOMPARE(tree->topLevelItem(11)->text(3), QString("Normal"));
    }
};

// Checks form_imu_gauge, fed through PanelFixture or the real DataBus: field formats, the status
// word and its dialog, the gauges, and how hiding, empty maps, non-finite values and clearValues
// change what is shown.
class TestImuPanel : public QObject {
    Q_OBJECT
private slots:
    void fields_data()
    {
        QTest::addColumn<Values>("values");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("expected");
        // Acceleration has three decimals in eight characters, so 0.01234 becomes "0.012" after
        // three spaces.
        QTest::newRow("acc") << Values{{"acc_x", 0.01234}} << "le_acc_x"
                             << "   0.012";
        // mag_norm is shown as received, not computed from the components.
        QTest::newRow("norm as received") << Values{{"mag_norm", 48.5}} << "le_mag_norm"
                                          << "  48.500";
        // Roll has two decimals in six characters.
        QTest::newRow("roll") << Values{{"roll", -1.234}} << "le_att_roll"
                              << " -1.23";
        // 0.99999 rounds up to "1.0000" at four decimals.
        QTest::newRow("quat") << Values{{"quat_w", 0.99999}} << "le_quat_w"
                              << "  1.0000";
        // The pressure is wider than its field and is shown whole.
        QTest::newRow("pressure") << Values{{"pressure", 101325}} << "le_prs"
                                  << "101325.00";
        QTest::newRow("temperature") << Values{{"temperature", 25.06}} << "le_temperature"
                                     << "    25.1";
        QTest::newRow("heave") << Values{{"heave", 0.5}} << "le_heave"
                               << "   0.500";
        QTest::newRow("heave frequency") << Values{{"heave_frq", 0.126}} << "le_heave_frq"
                                         << "    0.13";
        // The field prefers imu_yaw and falls back to ins_yaw. The caption shows the yaw itself,
        // not the compass value the gauge uses.
        QTest::newRow("yaw field shows the yaw") << Values{{"imu_yaw", 45}} << "le_att_yaw"
                                                 << " 45.00";
        QTest::newRow("yaw label shows the yaw") << Values{{"imu_yaw", 45}} << "label_gague_yaw"
                                                 << "Yaw:   45.00";
        QTest::newRow("INS yaw when no IMU yaw") << Values{{"ins_yaw", 300}} << "le_att_yaw"
                                                 << "300.00";
        QTest::newRow("IMU yaw first") << Values{{"ins_yaw", 300}, {"imu_yaw", 10}} << "le_att_yaw"
                                       << " 10.00";
        // le_timestamp prefers the device time when both values are present; the UTC time of day
        // shows only without it.
        QTest::newRow("device time") << Values{{"sys_time", 3723004}} << "le_timestamp"
                                     << "3723004 [01:02:03]";
        QTest::newRow("device time before UTC")
            << Values{{"sys_time", 1000}, {"utc", 1700000000}} << "le_timestamp"
            << "1000 [00:00:01]";
        QTest::newRow("UTC") << Values{{"utc", 1700000000.1239}} << "le_timestamp"
                             << "22:13:20.123";
        // The caption needs roll and pitch in the same merged values; roll alone leaves it empty.
        QTest::newRow("attitude label")
            << Values{{"roll", 1.5}, {"pitch", -2.25}} << "label_gague_pitch_roll"
            << "Roll:    1.50° Pitch:   -2.25°";
        QTest::newRow("roll alone leaves the label")
            << Values{{"roll", 1.5}} << "label_gague_pitch_roll"
            << "";
        // NaN and infinity are dropped, so the field keeps "Unknown".
        QTest::newRow("non-finite ignored")
            << Values{{"acc_x", kNaN}, {"acc_y", kInf}} << "le_acc_x"
            << "Unknown";
    }
    void fields()
    {
        QFETCH(Values, values);
        QFETCH(QString, widget);
        PanelFixture<form_imu_gauge> f;
        f.send(values);
        QTEST(text(&f.panel, qPrintable(widget)), "expected");
    }

    void statusWord_data()
    {
        QTest::addColumn<double>("word");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("tip");  // the bits named in the tool tip, below the word
        // A zero word shows only its hex, with no style and no tool tip.
        QTest::newRow("0") << 0.0 << "0x0000"
                           << ""
                           << "";
        // Bit 4 is named and turns the field red.
        QTest::newRow("bit 4") << 16.0 << "0x0010  Mag Disturbance" << kRed << "MAG_DIST";
        // Bit 5 alone is named but leaves the field unstyled.
        QTest::newRow("bit 5 alone, not red") << 32.0 << "0x0020  Acc Over-range"
                                              << ""
                                              << "ACC_SAT";
        QTest::newRow("bits 4 and 5")
            << 48.0 << "0x0030  Mag Disturbance | Acc Over-range" << kRed << "MAG_DIST ACC_SAT";
        // 240 is 0xf0, bits 4 to 7, and all four are named in the field.
        QTest::newRow("all four")
            << 240.0 << "0x00f0  Mag Disturbance | Acc Over-range | Gyr Over-range | Att Conv Poor"
            << kRed << "MAG_DIST ACC_SAT GYR_SAT ATT_CONV";
        // 65552 keeps only its low 16 bits, 0x0010.
        QTest::newRow("low 16 bits only")
            << 65552.0 << "0x0010  Mag Disturbance" << kRed << "MAG_DIST";
        // Too many flags for the field: the tool tip names all, the high byte's too.
        QTest::newRow("flags of both bytes")
            << 0x0c70 * 1.0 << "0x0c70  Mag Disturbance | Acc Over-range | Gyr Over-range" << kRed
            << "MAG_DIST ACC_SAT GYR_SAT MAG_AIDING UTC_TIME";
        // 0xff0f sets twelve bits, none of which the field names; the tool tip lists five.
        QTest::newRow("other bits: no flag in the field, all in the tip")
            << 0xff0f * 1.0 << "0xff0f"
            << ""
            << "WB_CONV MAG_AIDING UTC_TIME SOUT_PULSE OD";
    }
    void statusWord()
    {
        QFETCH(double, word);
        PanelFixture<form_imu_gauge> f;
        f.send({{"main_status", 240}});  // a red field first: a plain word must clear it
        // The second word must replace both the text and the style left by the red one.
        f.send({{"main_status", word}});
        QTEST(text(&f.panel, "le_main_status"), "expected");
        QTEST(child(&f.panel, "le_main_status")->styleSheet(), "style");
        QFETCH(QString, tip);
        const QString toolTip = child(&f.panel, "le_main_status")->toolTip();
        if (tip.isEmpty()) {
            QCOMPARE(toolTip, QString());
        } else {
            // The tool tip's first line is the word's hex, the first six characters of the field
            // such as "0x0c70". Each further line starts with a flag name, read up to its first
            // "(".
            QStringList lines = toolTip.split('\n');
            QCOMPARE(lines.takeFirst(), text(&f.panel, "le_main_status").left(6));
            QStringList named;
            for (const QString &line : lines) named << line.section('(', 0, 0);
            QCOMPARE(named.join(' '), tip);
        }
        auto *dialog = f.panel.findChild<dialog_bit_status *>();
        // The dialog holds the same 16-bit word as the field, e.g. 16 for 65552.
        QCOMPARE(dialog->statusWord(), PanelText::statusWord(word));
        QVERIFY(!dialog->isVisible());  // updated while closed
    }

    void gauges_data()
    {
        QTest::addColumn<Values>("values");
        // compass is the compass gauge's value, bank the plane's degValue, and pitchOffset its
        // rollValue.
        QTest::addColumn<double>("compass");
        QTest::addColumn<int>("bank");
        QTest::addColumn<int>("pitchOffset");
        // A yaw moves only the compass (45 to 315, −90 to 90), while the plane keeps its 7 and 3.
        QTest::newRow("yaw 45") << Values{{"imu_yaw", 45}} << 315.0 << 7 << 3;
        QTest::newRow("yaw -90") << Values{{"imu_yaw", -90}} << 90.0 << 7 << 3;
        // An INS heading goes to the compass unchanged.
        QTest::newRow("INS heading as is") << Values{{"ins_yaw", 200}} << 200.0 << 7 << 3;
        // Roll 270 wraps to −90 and pitch −4 moves the offset. The compass stays at 0 because no
        // heading was ever sent.
        QTest::newRow("roll 270 wraps") << Values{{"roll", 270}, {"pitch", -4}} << 0.0 << -90 << -4;
        // Both angles arrive: the roll is taken, the pitch is refused and the offset stays 3.
        QTest::newRow("pitch 120 rejected by the gauge")
            << Values{{"roll", 20}, {"pitch", 120}} << 0.0 << 20 << 3;
        // A roll with no pitch in the merged values leaves the plane untouched.
        QTest::newRow("roll without pitch") << Values{{"roll", 30}} << 0.0 << 7 << 3;
    }
    void gauges()
    {
        QFETCH(Values, values);
        // The fixture starts from a known attitude on a panel that never saw a heading.
        DataBus bus;
        form_imu_gauge panel(&bus);
        panel.show();
        emit bus.nodeValuesUpdated("uart_0", "", {{"roll", 7}, {"pitch", 3}});
        // The empty map from another session still makes this panel forget its merged values. That
        // is why the rows cannot pair a lone roll with the earlier pitch 3.
        emit bus.nodeValuesUpdated("can_0", "5", {});  // forget, keep what is shown
        emit bus.nodeValuesUpdated("uart_0", "", values);
        QTEST(child<GaugeCompass>(&panel, "gague_compass")->value(), "compass");
        QTEST(child<GaugePlane>(&panel, "gauge_plane")->degValue(), "bank");
        QTEST(child<GaugePlane>(&panel, "gauge_plane")->rollValue(), "pitchOffset");
    }

    // A hidden panel drops updates whole; an empty map forgets the values without touching the
    // screen; fields never received keep "Unknown".
    void hiddenAndCleared()
    {
        PanelFixture<form_imu_gauge> f;
        f.panel.hide();
        // Dropped whole while hidden: acc_x is not even merged, so it is still "Unknown" after
        // showing.
        f.send({{"acc_x", 1}});
        f.panel.show();
        f.send({{"acc_y", 2}});
        QCOMPARE(text(&f.panel, "le_acc_x"), QString("Unknown"));
        QCOMPARE(text(&f.panel, "le_acc_y"), QString("   2.000"));

        // Forgets acc_y but leaves its text on screen.
        f.send({});
        QCOMPARE(text(&f.panel, "le_acc_y"), QString("   2.000"));
        // The "stale" text shows whether a later update redraws acc_y; it does not, because acc_y
        // was forgotten.
        child(&f.panel, "le_acc_y")->setText("stale");
        f.send({{"acc_z", 3}});
        QCOMPARE(text(&f.panel, "le_acc_y"), QString("stale"));  // forgotten: not redrawn
        QCOMPARE(text(&f.panel, "le_acc_z"), QString("   3.000"));
        // acc_z is still merged, so the gyr_y update redraws it over the "stale" text.
        f.send({{"gyr_x", 4}});  // what the map holds is redrawn with every update
        child(&f.panel, "le_acc_z")->setText("stale");
        f.send({{"gyr_y", 5}});
        QCOMPARE(text(&f.panel, "le_acc_z"), QString("   3.000"));
    }

    // A value that is not finite is skipped like an absent field: the last finite one stays in
    // the merged values and is what the next update draws.
    void nonFiniteKeepsTheLastValue()
    {
        PanelFixture<form_imu_gauge> f;
        f.send({{"acc_x", 1}, {"acc_y", 2}});
        // Both fields are overwritten first, so the checks prove a redraw from the merged values
        // rather than old text.
        child(&f.panel, "le_acc_x")->setText("stale");
        child(&f.panel, "le_acc_y")->setText("stale");
        f.send({{"acc_x", kNaN}, {"acc_y", -kInf}, {"acc_z", 3}});
        QCOMPARE(text(&f.panel, "le_acc_x"), QString("   1.000"));
        QCOMPARE(text(&f.panel, "le_acc_y"), QString("   2.000"));
        QCOMPARE(text(&f.panel, "le_acc_z"), QString("   3.000"));
    }

    // A new device or a disconnect: every field back to "Unknown" without its colour or tool
    // tip, the captions empty, the gauges at rest, no status word; nothing comes back with the
    // next update.
    void clearValues()
    {
        PanelFixture<form_imu_gauge> f;
        f.send({{"acc_x", 1},
                {"main_status", 0x0c70},
                {"imu_yaw", 45},
                {"roll", 20},
                {"pitch", 5},
                {"sys_time", 1000}});
        // The 0x0c70 word gave the field a tool tip before clearing.
        QVERIFY(child(&f.panel, "le_main_status")->toolTip().size() > 0);
        f.panel.clearValues();
        verifyAttitudePageAtRest(&f.panel);
        // A failed QCOMPARE inside the helper returns only from the helper, so the test has to
        // stop itself here.
        if (QTest::currentTestFailed()) return;
        for (QLineEdit *field : f.panel.findChildren<QLineEdit *>())
            QCOMPARE(field->toolTip(), QString());
        auto *dialog = f.panel.findChild<dialog_bit_status *>();
        // The dialog is reset too: word 0, no rows, and a label without a hex value.
        QCOMPARE(dialog->statusWord(), quint16(0));
        QCOMPARE(child<QTreeWidget>(dialog, "treeWidget")->topLevelItemCount(), 0);
        QCOMPARE(child<QLabel>(dialog, "label")->text(), QString("STATUS:"));
        // acc_x is not redrawn, so clearValues empties the merged values as well.
        f.send({{"acc_y", 2}});
        QCOMPARE(text(&f.panel, "le_acc_x"), QString("Unknown"));
        QCOMPARE(text(&f.panel, "le_acc_y"), QString("   2.000"));
    }

    // A left click on "Main Status ▼" opens the dialog; a right click does nothing.
    void statusLabelOpensTheDialog()
    {
        PanelFixture<form_imu_gauge> f;
        auto *label = child<QLabel>(&f.panel, "lb_main_status");
        QCOMPARE(label->text(), QString("Main Status ▼"));
        auto *dialog = f.panel.findChild<dialog_bit_status *>();
        // A right click leaves the dialog closed; only the left click shows it.
        QTest::mouseClick(label, Qt::RightButton);
        QVERIFY(!dialog->isVisible());
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(dialog->isVisible());
        // The dialog is a child of the panel, which is how findChild reaches it.
        QCOMPARE(dialog->parent(), &f.panel);
    }

    // The real bus: values published in a frame arrive with its 33 ms flush; clear() empties
    // the panel's values.
    void throughTheBus()
    {
        DataBus bus;
        form_imu_gauge panel(&bus);
        panel.show();
        // The header names the columns of data in the same order, so acc_x is 0.5 and main_status
        // is 16.
        DataFrame frame;
        frame.sessionId = "uart_0";
        frame.type = "KR91";
        frame.timestampUs = 1;
        frame.header = QStringList{"acc_x", "main_status"};
        frame.data = QJsonArray{0.5, 16};
        bus.publish(frame);
        // Polls for up to 1000 ms, long enough for the flush.
        QTRY_COMPARE_WITH_TIMEOUT(text(&panel, "le_acc_x"), QString("   0.500"), 1000);
        QCOMPARE(text(&panel, "le_main_status"), QString("0x0010  Mag Disturbance"));
        // The screen keeps the last text after clear().
        bus.clear();
        QCOMPARE(text(&panel, "le_acc_x"), QString("   0.500"));
    }
};

// Checks form_inclination: texts and dials for one and two axes, the dial layout each mode sets
// up, clearValues, and how empty maps and hiding leave old texts.
class TestInclinationPanel : public QObject {
    Q_OBJECT
private slots:
    void fields_data()
    {
        QTest::addColumn<bool>("dual");
        QTest::addColumn<Values>("values");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("expected");
        // The X dial's value after the update.
        QTest::addColumn<double>("dialX");
        // With two axes the X dial spans −180..180 and shows 12.347 as is.
        QTest::newRow("incli_x") << true << Values{{"incli_x", 12.347}} << "le_incli_x"
                                 << "   12.35" << 12.347;
        // With one axis the X dial spans 0..360, so −5 leaves it at 0 while the text shows −5.00.
        // 200 on the two-axis dial stops at 180.
        QTest::newRow("single axis below range") << false << Values{{"incli_x", -5}} << "le_incli_x"
                                                 << "   -5.00" << 0.0;
        QTest::newRow("dual axis above range") << true << Values{{"incli_x", 200}} << "le_incli_x"
                                               << "  200.00" << 180.0;
        // A yaw update leaves the X dial at 0.
        QTest::newRow("yaw wider than width")
            << true << Values{{"imu_yaw", -123.456}} << "le_att_yaw"
            << "-123.46" << 0.0;
        QTest::newRow("gyro") << true << Values{{"gyr_z", 0.25}} << "le_gyr_z"
                              << "   0.250" << 0.0;
        // The inclination fields start empty rather than "Unknown", and a NaN keeps them empty.
        QTest::newRow("non-finite ignored") << true << Values{{"incli_x", kNaN}} << "le_incli_x"
                                            << "" << 0.0;
    }
    void fields()
    {
        QFETCH(bool, dual);
        QFETCH(Values, values);
        QFETCH(QString, widget);
        PanelFixture<form_inclination> f;
        // Set before the update, so the dial uses the range this row expects.
        f.panel.setDualAxis(dual);
        f.send(values);
        QTEST(text(&f.panel, qPrintable(widget)), "expected");
        QTEST(child<GaugeSimple>(&f.panel, "gague_simple_X")->value(), "dialX");
    }

    void dualAxis()
    {
        PanelFixture<form_inclination> f;
        auto *x = child<GaugeSimple>(&f.panel, "gague_simple_X");
        auto *y = child<GaugeSimple>(&f.panel, "gague_simple_Y");
        QCOMPARE(f.panel.windowTitle(), QString("Inclinometer"));
        QVERIFY(f.panel.isDualAxis() && y->isVisible());
        // Two axes: X runs −180..180 from 180 to −180 counter-clockwise; Y runs −90..90 from 180
        // to 0 clockwise with 6 major scale steps.
        QCOMPARE((QList<double>{x->minValue(), x->maxValue(), double(x->startAngle()),
                                double(x->endAngle())}),
                 (QList<double>{-180, 180, 180, -180}));
        QCOMPARE((QList<double>{y->minValue(), y->maxValue(), double(y->startAngle()),
                                double(y->endAngle()), double(y->scaleMajor())}),
                 (QList<double>{-90, 90, 180, 0, 6}));
        QVERIFY(!x->clockwise() && y->clockwise());

        // With two axes, incli_y reaches the Y dial.
        f.send({{"incli_x", -100}, {"incli_y", 45}});
        QCOMPARE(y->value(), 45.0);
        // One axis hides the Y dial, its field and its label. It also turns the X dial into 0..360
        // with start and end at 0 and resets its value from −100 to 0.
        f.panel.setDualAxis(false);
        QVERIFY(!y->isVisible() && !child(&f.panel, "le_incli_y")->isVisible() &&
                !child<QLabel>(&f.panel, "lb_incli_y")->isVisible());
        QCOMPARE((QList<double>{x->minValue(), x->maxValue(), double(x->startAngle()),
                                double(x->endAngle()), x->value()}),
                 (QList<double>{0, 360, 0, 0, 0}));
        QVERIFY(!x->clockwise());
        // Switching back shows Y again and restores the X range.
        f.panel.setDualAxis(true);
        QVERIFY(y->isVisible());
        QCOMPARE(x->minValue(), -180.0);
    }

    // Back to the first texts (the inclinations empty, the rest "Unknown") and the dials at
    // rest; the layout stays.
    void clearValues()
    {
        PanelFixture<form_inclination> f;
        f.panel.setDualAxis(false);
        f.send({{"incli_x", 12}, {"incli_y", 3}, {"acc_x", 1}, {"imu_yaw", 10}});
        // clearValues keeps the single-axis mode.
        f.panel.clearValues();
        QCOMPARE(text(&f.panel, "le_incli_x"), QString());
        QCOMPARE(text(&f.panel, "le_incli_y"), QString());
        QCOMPARE(text(&f.panel, "le_acc_x"), QString("Unknown"));
        QCOMPARE(text(&f.panel, "le_att_yaw"), QString("Unknown"));
        QCOMPARE(child<GaugeSimple>(&f.panel, "gague_simple_X")->value(), 0.0);
        QCOMPARE(child<GaugeSimple>(&f.panel, "gague_simple_Y")->value(), 0.0);
        QVERIFY(!f.panel.isDualAxis());
        // incli_x does not come back, so the merged values were emptied as well.
        f.send({{"gyr_x", 1}});
        QCOMPARE(text(&f.panel, "le_incli_x"), QString());
    }

    // An empty map followed by an update with only roll leaves the old inclination on screen.
    void clearedValuesStayOnScreen()
    {
        PanelFixture<form_inclination> f;
        f.send({{"incli_x", 10}});
        // The empty map forgets incli_x, while the text and the dial stay on screen.
        f.send({});
        child(&f.panel, "le_incli_x")->setText("stale");
        // Roll alone redraws nothing of the inclination and leaves the dial at 10.
        f.send({{"roll", 1}});
        QCOMPARE(text(&f.panel, "le_incli_x"), QString("stale"));
        QCOMPARE(child<GaugeSimple>(&f.panel, "gague_simple_X")->value(), 10.0);
        f.panel.hide();
        // Dropped while hidden, so 20 is never merged or drawn.
        f.send({{"incli_x", 20}});
        f.panel.show();
        f.send({{"roll", 2}});
        QCOMPARE(text(&f.panel, "le_incli_x"), QString("stale"));
    }
};

// Checks form_ins: formats and status texts with their colours, how the theme changes those
// colours, the attitude and deviations kept across updates, and clearValues.
class TestInsPanel : public QObject {
    Q_OBJECT
private slots:
    void fields_data()
    {
        QTest::addColumn<Values>("values");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("style");
        // hdop and the satellite count are padded to eight characters; the GPS week and the
        // odometer speed are not padded.
        QTest::newRow("hdop") << Values{{"hdop", 0.8}} << "le_att_hdop"
                              << "     0.8"
                              << "";
        QTest::newRow("satellites") << Values{{"nv", 12}} << "le_nv"
                                    << "      12"
                                    << "";
        QTest::newRow("gps week") << Values{{"gps_wn", 2300}} << "le_gps_wn"
                                  << "2300"
                                  << "";
        // Time of week has two decimals in six characters.
        QTest::newRow("time of week") << Values{{"gps_tow", 1.5}} << "le_gps_tow"
                                      << "  1.50"
                                      << "";
        QTest::newRow("odometer") << Values{{"od_vel", 1.5}} << "le_od_vel"
                                  << "1.5"
                                  << "";
        // The undulation keeps six significant digits in twelve characters; the correction age
        // switches to an exponent.
        QTest::newRow("undulation") << Values{{"undulation", 12.3456789}} << "le_undulation"
                                    << "     12.3457"
                                    << "";
        QTest::newRow("correction age") << Values{{"diff_age", 1234567}} << "le_diff_age"
                                        << "1.23457e+06"
                                        << "";
        // Gyro rates have two decimals here, and roll has three where the IMU panel shows two.
        QTest::newRow("gyro 2 decimals") << Values{{"gyr_x", 0.256}} << "le_gyr_x"
                                         << "    0.26"
                                         << "";
        QTest::newRow("roll 3 decimals") << Values{{"roll", 1.5}} << "le_att_roll"
                                         << " 1.500"
                                         << "";
        QTest::newRow("utc") << Values{{"utc", 1700000000.1239}} << "le_utc"
                             << "22:13:20.123"
                             << "";
        // The INS status shows its number and its text. 3 is green, 6 is unstyled, and 7 or 200
        // give a text without a number.
        QTest::newRow("ins combined") << Values{{"ins_status", 3}} << "le_ins_stat"
                                      << "3:组合导航" << kGreen;
        QTest::newRow("ins dead reckoning") << Values{{"ins_status", 6}} << "le_ins_stat"
                                            << "6:纯惯性递推"
                                            << "";
        QTest::newRow("ins 7") << Values{{"ins_status", 7}} << "le_ins_stat"
                               << "未知"
                               << "";
        QTest::newRow("ins 200") << Values{{"ins_status", 200}} << "le_ins_stat"
                                 << "未知"
                                 << "";
        // Position quality 4 is green and 5 yellow; 8 gives a text without a number.
        QTest::newRow("fix") << Values{{"solq_pos", 4}} << "le_solq_pos"
                             << "4:FIX(RTK固定)" << kGreen;
        QTest::newRow("float") << Values{{"solq_pos", 5}} << "le_solq_pos"
                               << "5:FLOAT/PPP" << kYellow;
        QTest::newRow("position 8") << Values{{"solq_pos", 8}} << "le_solq_pos"
                                    << "未知"
                                    << "";
        // The code is cut to its low byte first, so 260 is 4 and 3.9 is shown as 3 with its
        // number.
        QTest::newRow("260 is 4") << Values{{"solq_pos", 260}} << "le_solq_pos"
                                  << "4:FIX(RTK固定)" << kGreen;
        QTest::newRow("3.9 is 3") << Values{{"solq_pos", 3.9}} << "le_solq_pos"
                                  << "3:未知"
                                  << "";
        // Heading quality 4 is green; 6 gives a text without a number.
        QTest::newRow("heading fixed") << Values{{"solq_heading", 4}} << "le_solq_heading"
                                       << "4:已定向" << kGreen;
        QTest::newRow("heading 6") << Values{{"solq_heading", 6}} << "le_solq_heading"
                                   << "未知"
                                   << "";
        // Here ins_yaw wins over imu_yaw, the reverse of the IMU panel.
        QTest::newRow("INS yaw first") << Values{{"ins_yaw", 100}, {"imu_yaw", 30}} << "le_att_yaw"
                                       << "100.00"
                                       << "";
        QTest::newRow("IMU yaw field") << Values{{"imu_yaw", 30}} << "le_att_yaw"
                                       << " 30.00"
                                       << "";
        // The caption shows the compass value, 360 − 30 = 330, while the field shows 30.
        QTest::newRow("IMU yaw label shows the compass")
            << Values{{"imu_yaw", 30}} << "label_gague_yaw"
            << "Yaw:  330.00°"
            << "";
        // With east and north present, the absent up speed shows 0.00; north without east leaves
        // le_vn "Unknown".
        QTest::newRow("east without north and up")
            << Values{{"ins_vel_e", 3}, {"ins_vel_n", 4}} << "le_vu"
            << "0.00"
            << "";
        // The horizontal speed is √(3² + 4²) = 5 m/s, and 5 × 3.6 gives 18.00 km/h.
        QTest::newRow("horizontal km/h")
            << Values{{"ins_vel_e", 3}, {"ins_vel_n", 4}} << "le_v_horizontal"
            << "18.00"
            << "";
        QTest::newRow("north without east") << Values{{"ins_vel_n", 4}} << "le_vn"
                                            << "Unknown"
                                            << "";
        // Latitude has eight decimals and its deviation two, 0.00 when none arrived, so
        // 31.123456789 becomes 31.12345679.
        QTest::newRow("latitude without deviation") << Values{{"ins_lat", 31.123456789}} << "le_lat"
                                                    << "  31.12345679±0.00"
                                                    << "";
        // Latitude takes the north deviation (0.126 shown as 0.13) and ignores the east one;
        // longitude takes the east one.
        QTest::newRow("latitude with north deviation")
            << Values{{"ins_lat", 31.5}, {"ins_pos_n_std", 0.126}, {"ins_pos_e_std", 9}} << "le_lat"
            << "  31.50000000±0.13"
            << "";
        QTest::newRow("longitude with east deviation")
            << Values{{"ins_lon", 121.5}, {"ins_pos_n_std", 0.125}, {"ins_pos_e_std", 9}}
            << "le_lon"
            << " 121.50000000±9.00"
            << "";
        // Height has four decimals and takes the up deviation.
        QTest::newRow("height with up deviation")
            << Values{{"ins_msl", 12.5}, {"ins_pos_u_std", 0.5}} << "le_msl"
            << "   12.5000±0.50"
            << "";
        // The first update draws the attitude caption with zero angles even without roll or pitch
        // in it.
        QTest::newRow("first update zeroes the attitude label")
            << Values{{"hdop", 0.8}} << "label_gague_pitch_roll"
            << "横滚:    0.00° 俯仰:    0.00°"
            << "";
        QTest::newRow("non-finite ignored")
            << Values{{"solq_pos", kNaN}, {"hdop", kInf}} << "le_solq_pos"
            << "Unknown"
            << "";
    }
    void fields()
    {
        QFETCH(Values, values);
        QFETCH(QString, widget);
        PanelFixture<form_ins> f;
        f.send(values);
        QTEST(text(&f.panel, qPrintable(widget)), "expected");
        // Each row also checks the style of the named widget, which is empty for all but the
        // coloured codes.
        QTEST(f.panel.findChild<QWidget *>(widget)->styleSheet(), "style");
    }

    // On a dark page (the dark theme) the good codes turn a light green, which stays legible
    // there; the float solution keeps its yellow.
    void statusColoursOnADarkPage()
    {
        PanelFixture<form_ins> f;
        QPalette dark = f.panel.palette();
        // A dark window colour switches the good codes to a lighter green.
        dark.setColor(QPalette::Window, QColor(30, 33, 40));
        f.panel.setPalette(dark);
        f.send({{"ins_status", 3}, {"solq_pos", 5}, {"solq_heading", 4}});
        const QString lightGreen = "QLineEdit {color: #6ad46a; }";
        QCOMPARE(child(&f.panel, "le_ins_stat")->styleSheet(), lightGreen);
        QCOMPARE(child(&f.panel, "le_solq_heading")->styleSheet(), lightGreen);
        QCOMPARE(child(&f.panel, "le_solq_pos")->styleSheet(), QString(kYellow));
        f.send({});  // the source is gone; a light theme still recolours what is shown
        // Only the palette changes here, and the codes on screen are recoloured from it.
        f.panel.setPalette(QPalette(QColor(240, 240, 240)));
        QCOMPARE(child(&f.panel, "le_ins_stat")->styleSheet(), QString(kGreen));
        QCOMPARE(child(&f.panel, "le_solq_heading")->styleSheet(), QString(kGreen));
        QCOMPARE(child(&f.panel, "le_solq_pos")->styleSheet(), QString(kYellow));
    }

    // The attitude is redrawn from the last angles with every update, also without angles in
    // it; the angles and deviations outlive an empty map.
    void attitudeAndDeviationsPersist()
    {
        PanelFixture<form_ins> f;
        auto *plane = child<GaugePlane>(&f.panel, "gauge_plane");
        // Roll 200 wraps to −160 on the plane, and pitch 50 moves the offset.
        f.send({{"roll", 200}, {"pitch", 50}, {"ins_pos_u_std", 0.25}});
        QCOMPARE(plane->degValue(), -160);
        QCOMPARE(plane->rollValue(), 50);
        f.send({{"pitch", 150}});  // rejected by the gauge: the pitch offset stays
        QCOMPARE(plane->rollValue(), 50);
        // After the empty map the caption still shows roll 200 and the refused pitch 150 as raw
        // values.
        f.send({});
        QCOMPARE(text(&f.panel, "label_gague_pitch_roll"),
                 QString("横滚:  200.00° 俯仰:  150.00°"));
        f.send({{"ins_msl", 100}});
        // The up deviation 0.25 survived the empty map.
        QCOMPARE(text(&f.panel, "le_msl"), QString("  100.0000±0.25"));
        QCOMPARE(text(&f.panel, "label_gague_pitch_roll"),
                 QString("横滚:  200.00° 俯仰:  150.00°"));
        // With no heading yet the compass stays at 0; imu_yaw 30 then gives 330.
        QCOMPARE(child<GaugeCompass>(&f.panel, "gague_compass")->value(), 0.0);
        f.send({{"imu_yaw", 30}});
        QCOMPARE(child<GaugeCompass>(&f.panel, "gague_compass")->value(), 330.0);

        // The hdop sent while hidden is dropped.
        f.panel.hide();
        f.send({{"hdop", 2}});
        f.panel.show();
        QCOMPARE(text(&f.panel, "le_att_hdop"), QString("Unknown"));
    }

    // Back to "Unknown" without colours, empty captions, the gauges at rest; the attitude and
    // the deviations of the previous device are forgotten too.
    void clearValues()
    {
        PanelFixture<form_ins> f;
        f.send({{"roll", 20},
                {"pitch", 5},
                {"ins_pos_u_std", 0.25},
                {"ins_status", 3},
                {"solq_pos", 4},
                {"ins_yaw", 90},
                {"gps_wn", 2300}});
        // The INS status was green before clearing.
        QCOMPARE(child(&f.panel, "le_ins_stat")->styleSheet(), kGreen);
        f.panel.clearValues();
        verifyAttitudePageAtRest(&f.panel);
        if (QTest::currentTestFailed()) return;
        f.send({{"ins_msl", 100}});
        // The up deviation is back to 0.00, the GPS week is not redrawn and the caption restarts
        // at zero angles.
        QCOMPARE(text(&f.panel, "le_msl"), QString("  100.0000±0.00"));
        QCOMPARE(text(&f.panel, "le_gps_wn"), QString("Unknown"));
        QCOMPARE(text(&f.panel, "label_gague_pitch_roll"),
                 QString("横滚:    0.00° 俯仰:    0.00°"));
    }
};

QUORSEL_REGISTER_TEST(TestPanelText)
QUORSEL_REGISTER_TEST(TestBitStatusDialog)
QUORSEL_REGISTER_TEST(TestImuPanel)
QUORSEL_REGISTER_TEST(TestInclinationPanel)
QUORSEL_REGISTER_TEST(TestInsPanel)
#include "tst_device_panels.moc"
