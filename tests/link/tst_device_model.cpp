// What a device's identity tells: its model from the product name, and whether its firmware is
// too old to work with.
#include <QtTest>

#include "device_model_info.h"
#include "firmware_version.h"

class TestDeviceModel : public QObject {
    Q_OBJECT
private slots:
    // Each row lists a product name and every property DeviceModelInfo::parse is expected to
    // report for it; flags and nodeId default in the row helper, so most rows leave them out.
    void deviceModel_data()
    {
        using M = DeviceModelInfo;
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("interfaceType");
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("kind");
        // The deviceModel test checks each letter separately, so "s8v" expects all three at once
        // and an empty string expects none.
        QTest::addColumn<QString>("flags");  // s = INS suffix, 8 = KR58 head, v = V option
        QTest::addColumn<int>("nodeId");     // 0: none

        auto row = [](const char *label, const QString &name, int family, int iface, int variant,
                      int kind, const QString &flags = QString(), int node = 0) {
            QTest::newRow(label) << name << family << iface << variant << kind << flags << node;
        };
        // Short alias for rows whose name carries no 485 or 232 piece.
        const int none = M::InterfaceUnknown;
        row("plain 485", "KR69-485", M::FamilyKR69, M::InterfaceRs485, 0, M::KindImuAhrs);
        row("lower case, blanks", "  kr69-485\t", M::FamilyKR69, M::InterfaceRs485, 0,
            M::KindImuAhrs);
        row("empty pieces dropped", "KR69--485-", M::FamilyKR69, M::InterfaceRs485, 0,
            M::KindImuAhrs);
        // Dash-separated pieces must match whole, so "RS485" is not read as 485, just as "VV"
        // below is not the V option.
        row("whole pieces only", "KR69-RS485", M::FamilyKR69, none, 0, M::KindImuAhrs);
        // When both pieces appear, 485 is expected regardless of order.
        row("485 wins over 232", "KR69-232-485", M::FamilyKR69, M::InterfaceRs485, 0,
            M::KindImuAhrs);
        row("232", "KR4-232", M::FamilyKR4, M::InterfaceRs232, 0, M::KindImuAhrs);
        row("INS suffix", "KR62N", M::FamilyKR62, none, 0, M::KindIns, "s");
        row("digits to the end", "KR62", M::FamilyKR62, none, 0, M::KindImuAhrs);
        row("too short", "KRN", M::FamilyUnknown, none, 0, M::KindImuAhrs);
        row("no digit after KR", "KRAN", M::FamilyUnknown, none, 0, M::KindImuAhrs);
        // A letter other than N right after the digits still leaves the family, but no INS suffix
        // is seen.
        row("X after digits", "KR62XN", M::FamilyKR62, none, 0, M::KindImuAhrs);
        row("INS suffix, unknown family", "KR1N-232", M::FamilyUnknown, M::InterfaceRs232, 0,
            M::KindIns, "s");
        row("KR5 family is INS", "KR55", M::FamilyKR5, none, 0, M::KindIns);
        // KR58 is expected to report family KR5, and therefore INS, with the extra KR58 flag.
        row("KR58 head", "KR58", M::FamilyKR5, none, 0, M::KindIns, "8");
        row("KR58 with suffix", "kr58n-485-v", M::FamilyKR5, M::InterfaceRs485, 0, M::KindIns,
            "s8v");
        row("inclinometer D2", "KR96-D2", M::FamilyKR96, none, 2, M::KindInclinometer);
        // D1 is expected even when D2 comes first in the name.
        row("D1 wins over D2", "KR96-D2-D1", M::FamilyKR96, none, 1, M::KindInclinometer);
        row("KR96 INS suffix", "KR96N-D1", M::FamilyKR96, none, 1, M::KindIns, "s");
        row("variant only for KR96", "KR69-D1", M::FamilyKR69, none, 0, M::KindImuAhrs);
        row("V option", "KR7-V", M::FamilyKR7, none, 0, M::KindImuAhrs, "v");
        row("V whole piece", "KR7-VV", M::FamilyKR7, none, 0, M::KindImuAhrs);
        // R74 node rows expect only D followed by plain digits in 1..126 to count: D0, D127, a
        // sign, no digits or an overlong number all give nodeId 0, while leading zeros are read as
        // a number (D007 gives 7).
        row("R74 node", "R74-D5", M::FamilyR74, none, 0, M::KindImuAhrs, "", 5);
        row("R74 leading zeros", "R74-D007", M::FamilyR74, none, 0, M::KindImuAhrs, "", 7);
        row("R74 node 0", "R74-D0", M::FamilyR74, none, 0, M::KindImuAhrs);
        row("R74 node 127", "R74-D127", M::FamilyR74, none, 0, M::KindImuAhrs);
        row("R74 node 126", "R74-485-D126", M::FamilyR74, M::InterfaceRs485, 0, M::KindImuAhrs, "",
            126);
        row("R74 not digits", "R74-DX5", M::FamilyR74, none, 0, M::KindImuAhrs);
        row("R74 D alone", "R74-D", M::FamilyR74, none, 0, M::KindImuAhrs);
        row("R74 sign", "R74-D+5", M::FamilyR74, none, 0, M::KindImuAhrs);
        row("R74 huge", "R74-D99999999999", M::FamilyR74, none, 0, M::KindImuAhrs);
        // D200 is out of range and skipped, so the next valid piece, D9, is taken and D8 is
        // ignored.
        row("R74 first valid wins", "R74-D200-D9-D8", M::FamilyR74, none, 0, M::KindImuAhrs, "", 9);
        row("node only for R74", "KR69-D5", M::FamilyKR69, none, 0, M::KindImuAhrs);
        // The family comes from the start of the first piece even when other letters follow it.
        row("prefix of head counts", "KR69ABC", M::FamilyKR69, none, 0, M::KindImuAhrs);
        row("empty", "", M::FamilyUnknown, none, 0, M::KindImuAhrs);
        row("blanks and dashes", " - -- ", M::FamilyUnknown, none, 0, M::KindImuAhrs);
        row("unknown name", "XYZ-485", M::FamilyUnknown, M::InterfaceRs485, 0, M::KindImuAhrs);
    }

    void deviceModel()
    {
        QFETCH(QString, name);
        QFETCH(int, family);
        QFETCH(int, interfaceType);
        QFETCH(int, variant);
        QFETCH(int, kind);
        QFETCH(QString, flags);
        QFETCH(int, nodeId);

        const DeviceModelInfo info = DeviceModelInfo::parse(name);
        QCOMPARE(info.family(), family);
        QCOMPARE(info.interfaceType(), interfaceType);
        // Both interface flags must follow interfaceType, so a name with neither piece reports
        // both false.
        QCOMPARE(info.isRs485(), interfaceType == DeviceModelInfo::InterfaceRs485);
        QCOMPARE(info.isRs232(), interfaceType == DeviceModelInfo::InterfaceRs232);
        QCOMPARE(info.variant(), variant);
        QCOMPARE(info.kind(), kind);
        QCOMPARE(info.hasInsSuffix(), flags.contains('s'));
        QCOMPARE(info.isKR58(), flags.contains('8'));
        QCOMPARE(info.hasV(), flags.contains('v'));
        QCOMPARE(info.hasNodeId(), nodeId != 0);
        QCOMPARE(info.nodeId(), nodeId);
        // INS is expected from the N suffix or the KR5 family alone; inclinometer kind does not
        // affect it.
        const bool ins = flags.contains('s') || family == DeviceModelInfo::FamilyKR5;
        QCOMPARE(info.isIns(), ins);
        // Allowed profiles depend only on INS, so every row checks one of just these two lists.
        const QList<int> profiles = ins ? QList<int>{8, 10, 11, 14} : QList<int>{0, 1, 4, 5, 7};
        QCOMPARE(info.allowedProfiles(), profiles);
    }

    // Each version is expected old or not; the old ones show that a leading V in either case and
    // blanks are ignored and that parts compare as numbers, so "1.6.07" equals 1.6.7.
    void legacyFirmwareRule_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("old");
        for (const char *v : {"V1.6.7", "1.5.9", "0.9", "v1.6", "1.6.07", " V1.0.0 "})
            QTest::newRow(v) << QString(v) << true;
        for (const char *v : {"V1.6.8", "1.7.0", "2.0", "1.6.7.1", "1", "1.x.3", "", "V"})
            QTest::newRow(*v ? v : "empty") << QString(v) << false;
    }
    void legacyFirmwareRule()
    {
        QFETCH(QString, version);
        // QTEST fetches the "old" column itself and compares it with the result.
        QTEST(isLegacyFirmware(version), "old");
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestDeviceModel)
#include "tst_device_model.moc"
