// DataCatalogModel: the embedded catalogue's tree in English and Chinese, the selections its
// items give, and how it treats damaged documents and language switches.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "data_catalog_model.h"
#include "test_main.h"

namespace {

// The source key every selection test passes and expects back.
const QString kSource = QStringLiteral("uart_0:");

// The embedded catalogue, loaded the way the selector loads it (which registers the resource).
void loadEmbedded(DataCatalogModel &model, const QString &language)
{
    // The resource is registered before the load, since the path is in the resource system.
    registerCatalogResource();
    model.setLanguage(language);
    model.load(QStringLiteral(":/data_sources.json"));
}

// The item at a path of row numbers from the top.
QModelIndex at(const QAbstractItemModel &model, const QVector<int> &rows)
{
    QModelIndex index;
    // An empty path leaves the invalid index, which is the root.
    for (int row : rows) index = model.index(row, 0, index);
    return index;
}

QStringList childTexts(const QAbstractItemModel &model, const QModelIndex &parent)
{
    QStringList out;
    // Texts of the direct children only, in row order.
    for (int row = 0; row < model.rowCount(parent); ++row)
        out << model.index(row, 0, parent).data().toString();
    return out;
}

QString writeCatalog(const QTemporaryDir &dir, const QByteArray &json)
{
    const QString path = dir.filePath(QStringLiteral("catalog.json"));
    QFile f(path);
    // Truncate lets a later call overwrite the file under the same name.
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(json);
    return path;
}

}  // namespace

class TestDataCatalog : public QObject {
    Q_OBJECT
private slots:
    void groupsInBothLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("groups");
        // Group order as the catalogue lists it, one row per language.
        QTest::newRow("en") << "en" << QStringList{"IMU Sensors", "Attitude",   "Aiding Sensors",
                                                   "Ship Motion", "Navigation", "Time",
                                                   "Inclination", "IMU Bias"};
        // "IMU Bias" stays in English in the Chinese tree as well.
        QTest::newRow("zh") << "zh" << QStringList{"惯性数据", "姿态", "其他传感器", "船舶运动",
                                                   "导航",     "时间", "倾角",       "IMU Bias"};
        // A code with no texts falls back to the English group names.
        QTest::newRow("unknown code: English")
            << "fr" << QStringList{"IMU Sensors", "Attitude", "Aiding Sensors", "Ship Motion",
                                   "Navigation",  "Time",     "Inclination",    "IMU Bias"};
    }

    void groupsInBothLanguages()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, groups);
        DataCatalogModel model;
        loadEmbedded(model, language);
        QCOMPARE(childTexts(model, QModelIndex()), groups);
        // Counts the two lower levels: rows under each group and rows under each subgroup.
        int subgroups = 0, signalCount = 0;
        for (int g = 0; g < model.rowCount(); ++g) {
            const QModelIndex group = model.index(g, 0);
            subgroups += model.rowCount(group);
            for (int s = 0; s < model.rowCount(group); ++s)
                signalCount += model.rowCount(model.index(s, 0, group));
        }
        // 24 subgroups and 56 signal rows, the same in every language row.
        QCOMPARE(subgroups, 24);
        QCOMPARE(signalCount, 56);
        // The header text stays English whatever the language.
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("Data"));
    }

    // Subgroups in key order (by character code), "name (unit)" unless the unit is empty.
    void subgroupTexts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("group");
        QTest::addColumn<QStringList>("subgroups");
        QTest::newRow("en imu") << "en" << 0
                                << QStringList{"Acceleration (G)", "Angular Rate (deg/s)",
                                               "Temperature (°C)"};
        QTest::newRow("zh imu") << "zh" << 0
                                << QStringList{"加速度 (G)", "角速度 (deg/s)", "温度 (°C)"};
        // Quaternions carry no unit, so no parentheses.
        QTest::newRow("zh attitude") << "zh" << 1 << QStringList{"欧拉角 (deg)", "四元数"};
        QTest::newRow("en ship motion")
            << "en" << 3 << QStringList{"Surge/Sway/Heave (m)", "Surge/Sway/Heave frequency (Hz)"};
        QTest::newRow("zh ship motion: frequency, not period")
            << "zh" << 3 << QStringList{"纵荡/横荡/升沉 (m)", "纵荡/横荡/升沉频率 (Hz)"};
        QTest::newRow("en navigation") << "en" << 4
                                       << QStringList{"Acceleration(ENU) (m/s²)",
                                                      "Altitude (m)",
                                                      "GNSS Dual-Antenna Baseline (m)",
                                                      "GNSS Dual-Antenna Heading (deg)",
                                                      "GNSS Position (deg)",
                                                      "GNSS Position STD (m)",
                                                      "GNSS Velocity STD (m/s)",
                                                      "GNSS Velocity(ENU) (m/s)",
                                                      "Position (deg)",
                                                      "Velocity(ENU) (m/s)"};
        // Group 7 is IMU Bias; its subgroups have no translated names, so the keys show.
        QTest::newRow("zh bias: no names, keys in every language")
            << "zh" << 7 << QStringList{"Acc Bias (G)", "Gyr Bias (deg/s)"};
    }

    void subgroupTexts()
    {
        QFETCH(QString, language);
        QFETCH(int, group);
        QFETCH(QStringList, subgroups);
        DataCatalogModel model;
        loadEmbedded(model, language);
        QCOMPARE(childTexts(model, model.index(group, 0)), subgroups);
    }

    // What the plot and spectrum windows are built from: unit, scale, range, relative flag and
    // signals, for subgroup and signal items.
    void selections_data()
    {
        // One column per field checked; path is the row path from the root through group, subgroup
        // and signal.
        QTest::addColumn<QVector<int>>("path");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("subgroup");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("displayText");
        QTest::addColumn<QStringList>("signalList");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QVariantList>("range");
        QTest::addColumn<QStringList>("subgroupSignals");
        const QStringList acc{"acc_x", "acc_y", "acc_z", "acc_norm"};
        // Path {0, 0, 1}: IMU Sensors, Acceleration, its second signal. A signal item is kind 3
        // with only its own signal in signalList, while the properties' signal_list keeps the
        // whole subgroup.
        QTest::newRow("signal acc_y") << QVector<int>{0, 0, 1} << 3 << "Acceleration"
                                      << "acc_y"
                                      << "Acceleration (G)" << QStringList{"acc_y"} << "G" << 1.0
                                      << false << QVariantList{-2.0, 2.0} << acc;
        // A subgroup item is kind 2, has an empty signal, and its signalList is the whole
        // subgroup.
        QTest::newRow("subgroup acceleration")
            << QVector<int>{0, 0} << 2 << "Acceleration"
            << ""
            << "Acceleration (G)" << acc << "G" << 1.0 << false << QVariantList{-2.0, 2.0} << acc;
        // Milliseconds on the wire, seconds on the axis.
        QTest::newRow("system time: ms shown as s")
            << QVector<int>{5, 0} << 2 << "System Time"
            << ""
            << "System Time (s)" << QStringList{"sys_time"} << "s" << 0.001 << true
            << QVariantList{0.0, 0.0} << QStringList{"sys_time"};
        // With an empty unit the display text is the bare name.
        QTest::newRow("quaternion w: no unit")
            << QVector<int>{1, 1, 0} << 3 << "Quaternions"
            << "quat_w"
            << "Quaternions" << QStringList{"quat_w"} << "" << 1.0 << false
            << QVariantList{-1.0, 1.0} << QStringList{"quat_w", "quat_x", "quat_y", "quat_z"};
        // Path {7, 1, 2}: IMU Bias, Gyr Bias, third signal kf_wb_z, with scale 57.296.
        QTest::newRow("gyro bias: radians scaled to degrees")
            << QVector<int>{7, 1, 2} << 3 << "Gyr Bias"
            << "kf_wb_z"
            << "Gyr Bias (deg/s)" << QStringList{"kf_wb_z"} << "deg/s" << 57.296 << false
            << QVariantList{-5.0, 5.0} << QStringList{"kf_wb_x", "kf_wb_y", "kf_wb_z"};
        // Path {3, 1, 0}: Ship Motion, the frequency subgroup, first signal heave_frq.
        QTest::newRow("heave frequency")
            << QVector<int>{3, 1, 0} << 3 << "Surge/Sway/Heave frequency"
            << "heave_frq"
            << "Surge/Sway/Heave frequency (Hz)" << QStringList{"heave_frq"} << "Hz" << 1.0 << false
            << QVariantList{0.01, 10.0} << QStringList{"heave_frq", "surge_frq", "sway_frq"};
    }

    void selections()
    {
        QFETCH(QVector<int>, path);
        DataCatalogModel model;
        loadEmbedded(model, "en");
        // Every row reads the English catalogue.
        const DataSelection s = model.selectionFromIndex(at(model, path), kSource);
        QCOMPARE(s.sourceKey, kSource);
        QTEST(s.kind, "kind");
        QTEST(s.subgroup, "subgroup");
        QTEST(s.signal, "signal");
        QTEST(s.displayText, "displayText");
        QTEST(s.signalList, "signalList");
        QTEST(s.properties.value("unit").toString(), "unit");
        QTEST(s.properties.value("scale").toDouble(), "scale");
        QTEST(s.properties.value("relative").toBool(), "relative");
        QTEST(s.properties.value("default_range").toList(), "range");
        QTEST(s.properties.value("signal_list").toStringList(), "subgroupSignals");
        // The group name is filled for every subgroup and signal item.
        QVERIFY(!s.group.isEmpty());
    }

    void groupAndEmptySelections()
    {
        DataCatalogModel model;
        loadEmbedded(model, "en");
        // Row 4 at the top is Navigation, as the group order above shows.
        const DataSelection group = model.selectionFromIndex(model.index(4, 0), kSource);
        // A group item is kind 1 and carries only its group name and text: no subgroup, signal,
        // signals or properties.
        QCOMPARE(group.kind, 1);
        QCOMPARE(group.group, QString("Navigation"));
        QCOMPARE(group.displayText, QString("Navigation"));
        QVERIFY(group.subgroup.isEmpty() && group.signal.isEmpty());
        QVERIFY(group.signalList.isEmpty() && group.properties.isEmpty());

        // With an empty source key a valid item still gives kind 0 and nothing filled, as does an
        // invalid index.
        const DataSelection noSource = model.selectionFromIndex(at(model, {0, 0, 1}), "");
        QCOMPARE(noSource.kind, 0);
        QVERIFY(noSource.group.isEmpty() && noSource.properties.isEmpty());
        QCOMPARE(model.selectionFromIndex(QModelIndex(), kSource).kind, 0);
    }

    // Descriptions travel in the properties, in the model's language; the frequency texts name
    // their own motion.
    void descriptions_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("heave");
        QTest::addColumn<QString>("surge");
        QTest::addColumn<QString>("sway");
        QTest::newRow("en") << "en"
                            << "frequency of the heave"
                            << "frequency of the surge"
                            << "frequency of the sway";
        QTest::newRow("zh") << "zh"
                            << "升沉频率"
                            << "纵荡频率"
                            << "横荡频率";
    }

    void descriptions()
    {
        QFETCH(QString, language);
        DataCatalogModel model;
        loadEmbedded(model, language);
        // {3, 1} is Ship Motion's frequency subgroup; descriptions is a map from signal key to
        // text.
        const QVariantMap d = model.selectionFromIndex(at(model, {3, 1}), kSource)
                                  .properties.value("descriptions")
                                  .toMap();
        QTEST(d.value("heave_frq").toString(), "heave");
        QTEST(d.value("surge_frq").toString(), "surge");
        QTEST(d.value("sway_frq").toString(), "sway");
    }

    // Damaged or odd documents: defaults, skipped entries, and failures that keep the old tree.
    void documentRules()
    {
        QTemporaryDir dir;
        DataCatalogModel model;
        // group_order names B, a group that does not exist, a number and A, so only B and A show.
        // Unlisted is left out of the tree although it has subgroups.
        const QString path = writeCatalog(dir, R"({
            "group_order": ["B", "Nowhere", 7, "A"],
            "translations": {"groups": {"A": {"zh": "甲", "en": "Alpha"}, "B": {"de": "Be"}},
                             "subgroups": {"A": {"s%1": {"en": "S %2"}}}},
            "groups": {
                "A": {"s%1": {"unit": "%1", "signal_list": ["x", 3]},
                      "empty": {"unit": 5, "scale": "2", "relative": 1}},
                "B": {},
                "Unlisted": {"u": {"signal_list": ["u"]}}}})");
        model.setLanguage("zh");  // before any load: stored, used by the next load
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.load(path);
        // B has only a "de" text, so it shows empty; A shows its Chinese text.
        QCOMPARE(childTexts(model, QModelIndex()), (QStringList{"", "甲"}));
        const QModelIndex a = model.index(1, 0);
        // "empty" comes before "s%1" by character code. The English text of s%1 stands in for the
        // missing Chinese one, and "%1"/"%2" stay literal, since nothing fills them in. The
        // numeric unit 5 counts as no unit, so "empty" has no parentheses.
        QCOMPARE(childTexts(model, a), (QStringList{"empty", "S %2 (%1)"}));
        // The non-string signal 3 still gets a row, with empty text.
        QCOMPARE(childTexts(model, a.model()->index(1, 0, a)), (QStringList{"x", ""}));
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);  // a group without subgroups stays

        // Row 0 under A is "empty": a numeric unit, a string scale and a numeric relative all fall
        // back to their defaults.
        const DataSelection empty = model.selectionFromIndex(model.index(0, 0, a), kSource);
        QVERIFY(empty.signalList.isEmpty());
        QCOMPARE(empty.properties.value("unit").toString(), QString());
        QCOMPARE(empty.properties.value("scale").toDouble(), 1.0);
        QCOMPARE(empty.properties.value("relative").toBool(), false);
        QVERIFY(empty.properties.value("default_range").toList().isEmpty());
        QVERIFY(empty.properties.value("signal_list").toStringList().isEmpty());

        // Same language: nothing rebuilt.
        const int before = resets.count();
        model.setLanguage("zh");
        QCOMPARE(resets.count(), before);
        model.setLanguage("en");
        // A real language change rebuilds the tree with one reset.
        QCOMPARE(resets.count(), before + 1);
        QCOMPARE(childTexts(model, QModelIndex()), (QStringList{"", "Alpha"}));

        // A file that is missing or not a JSON object leaves the tree as it was.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("^Failed to open data catalog config: \".*missing"));
        model.load(dir.filePath("missing.json"));
        QTest::ignoreMessage(QtWarningMsg, "Invalid data catalog JSON format");
        // A JSON array is not an object, and a truncated document does not parse; both give the
        // same warning.
        model.load(writeCatalog(dir, "[1, 2]"));
        QTest::ignoreMessage(QtWarningMsg, "Invalid data catalog JSON format");
        model.load(writeCatalog(dir, "{\"group_order\": "));
        // After the three failures the English tree built before is still there.
        QCOMPARE(childTexts(model, QModelIndex()), (QStringList{"", "Alpha"}));
    }
};

// Adds the class to the registry that the shared main runs.
QUORSEL_REGISTER_TEST(TestDataCatalog)
#include "tst_data_catalog.moc"
