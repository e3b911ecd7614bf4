// The 3D preview's geometry without a window: the antenna scale, where markers and arrows go,
// and the navigation axes.
#include <QtTest>
#include <cmath>

#include "preview_geometry.h"
#include "test_main.h"

namespace {

// Vectors count as equal when they lie less than eps apart, 0.001 by default, so results that pass
// through rotations and normalisation can be compared without needing exact floats.
bool near(const QVector3D &a, const QVector3D &b, float eps = 1e-3f)
{
    return (a - b).length() < eps;
}

// Formats a vector as "(x, y, z)" for the failure messages of QVERIFY2.
QString text(const QVector3D &v)
{
    return QStringLiteral("(%1, %2, %3)").arg(double(v.x())).arg(double(v.y())).arg(double(v.z()));
}

}  // namespace

class TestPreviewGeometry : public QObject {
    Q_OBJECT
private slots:
    // The expected scales fit 22 divided by the baseline |a − b|, kept between 4 and 600. For
    // example, 2 m gives 11, 1 m gives 22, 10 cm gives 220 and 30 mm gives 733, which is cut to
    // 600. At 10 m the value is 2.2, which is raised to 4. Two zero vectors give 600. The last
    // column also fixes the axis mapping: receiver x stays scene +X, receiver y becomes scene −Z,
    // and receiver z becomes scene +Y.
    void antennaScale_data()
    {
        QTest::addColumn<QVector3D>("a");
        QTest::addColumn<QVector3D>("b");
        QTest::addColumn<float>("scale");
        QTest::addColumn<QVector3D>("sceneA");  // marker A in the scene
        QTest::newRow("both zero") << QVector3D() << QVector3D() << 600.0f << QVector3D();
        QTest::newRow("1 m either side: baseline 2 m")
            << QVector3D(1, 0, 0) << QVector3D(-1, 0, 0) << 11.0f << QVector3D(11, 0, 0);
        QTest::newRow("1 cm forward: below 2 cm, largest scale")
            << QVector3D(0, 0.01f, 0) << QVector3D() << 600.0f << QVector3D(0, 0, -6);
        QTest::newRow("10 m: clamped to 4")
            << QVector3D(10, 0, 0) << QVector3D() << 4.0f << QVector3D(40, 0, 0);
        QTest::newRow("up is scene +Y, baseline longest")
            << QVector3D(0, 0, 0.5f) << QVector3D(0, 0, -0.5f) << 22.0f << QVector3D(0, 11, 0);
        QTest::newRow("exactly 2 cm: not clamped")
            << QVector3D(0.02f, 0, 0) << QVector3D() << 600.0f << QVector3D(12, 0, 0);
        QTest::newRow("30 mm baseline: 733 clamped to 600")
            << QVector3D(0.01f, 0, 0) << QVector3D(-0.02f, 0, 0) << 600.0f << QVector3D(6, 0, 0);
        QTest::newRow("10 cm baseline, antennas 5 cm either side")
            << QVector3D(0.05f, 0, 0) << QVector3D(-0.05f, 0, 0) << 220.0f << QVector3D(11, 0, 0);
    }

    void antennaScale()
    {
        QFETCH(QVector3D, a);
        QFETCH(QVector3D, b);
        QFETCH(float, scale);
        QFETCH(QVector3D, sceneA);
        const float s = preview::antennaScale(a, b);
        // The tolerance is relative (one part in a thousand of the expected scale), because scales
        // run from 4 to 600.
        QVERIFY2(std::fabs(s - scale) < 1e-3f * scale, qPrintable(QString::number(double(s))));
        // The scale multiplies the scene position, so this checks the marker where it is actually
        // drawn, not just the factor.
        QVERIFY2(near(s * preview::toScene(a), sceneA), qPrintable(text(s * preview::toScene(a))));
    }

    // Arrows point along their vector, keep a shaft of at least 0.3 and vanish below 0.001.
    void leverArrow_data()
    {
        // In every shown row the shaft is the vector's length less the head, and the label sits
        // 0.55 beyond that length along the direction. For example, 11 − 0.85 = 10.15 with the
        // label at 11.55. For a length of 0.9 the shaft would be 0.05, so it is raised to 0.3,
        // while the label still sits at 0.9 + 0.55 = 1.45.
        QTest::addColumn<QVector3D>("origin");
        QTest::addColumn<QVector3D>("vector");
        QTest::addColumn<float>("head");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<float>("shaft");
        QTest::addColumn<QVector3D>("labelAt");  // relative to the origin
        QTest::newRow("antenna A 11 units east") << QVector3D() << QVector3D(11, 0, 0) << 0.85f
                                                 << true << 10.15f << QVector3D(11.55f, 0, 0);
        QTest::newRow("baseline 22 units back west")
            << QVector3D(11, 0, 0) << QVector3D(-22, 0, 0) << 0.62f << true << 21.38f
            << QVector3D(-22.55f, 0, 0);
        QTest::newRow("0.9 long: the shortest shaft, head past the target")
            << QVector3D() << QVector3D(0, 0, -0.9f) << 0.85f << true << 0.3f
            << QVector3D(0, 0, -1.45f);
        QTest::newRow("straight down") << QVector3D() << QVector3D(0, -5, 0) << 0.85f << true
                                       << 4.15f << QVector3D(0, -5.55f, 0);
        QTest::newRow("shorter than 0.001: hidden")
            << QVector3D(1, 2, 3) << QVector3D(0.0005f, 0, 0) << 0.85f << false << 0.0f
            << QVector3D();
    }

    void leverArrow()
    {
        QFETCH(QVector3D, origin);
        QFETCH(QVector3D, vector);
        QFETCH(float, head);
        QFETCH(bool, shown);
        QFETCH(float, shaft);
        QFETCH(QVector3D, labelAt);
        // The head length is passed in: lever arrows use 0.85 or 0.62 here, so it is not fixed by
        // the pose code.
        const preview::ArrowPose pose = preview::leverArrowPose(origin, vector, head);
        QCOMPARE(pose.shown, shown);
        // The origin is passed back unchanged even when the arrow is hidden; it is the only field
        // checked in that case.
        QCOMPARE(pose.origin, origin);
        if (!shown) return;
        QVERIFY(std::fabs(pose.shaftLength - shaft) < 1e-4f);
        const QVector3D dir = vector.normalized();
        // Shaft and head are meshes along +Y, turned onto the direction.
        QVERIFY(near(pose.rotation.rotatedVector(QVector3D(0, 1, 0)), dir));
        // The shaft centre is relative to pose.origin: half the shaft along the direction.
        QVERIFY(near(pose.shaftCentre, dir * shaft / 2));
        // The head is centred half a head-length before the tip, and the tip lies at shaft + head.
        // For the 0.9 row that is 1.15, past the 0.9 target.
        QVERIFY(near(pose.headCentre + dir * head / 2, dir * (shaft + head)));  // the tip
        QVERIFY2(near(pose.labelPosition, labelAt), qPrintable(text(pose.labelPosition)));
    }

    void navigationAxes_data()
    {
        // Frame 0 maps east to scene +X and north to −Z. Frame 1 puts north first and maps west to
        // −X. Every axis is 18 units long.
        QTest::addColumn<int>("frame");
        QTest::addColumn<QString>("labels");
        QTest::addColumn<QVector3D>("first");
        QTest::addColumn<QVector3D>("second");
        QTest::newRow("east-north-up") << 0 << "ENU" << QVector3D(18, 0, 0) << QVector3D(0, 0, -18);
        QTest::newRow("north-west-up")
            << 1 << "NWU" << QVector3D(0, 0, -18) << QVector3D(-18, 0, 0);
        // Any frame number other than 0 and 1 falls back to east-north-up.
        QTest::newRow("any other value")
            << 4 << "ENU" << QVector3D(18, 0, 0) << QVector3D(0, 0, -18);
    }

    void navigationAxes()
    {
        QFETCH(int, frame);
        QFETCH(QString, labels);
        QFETCH(QVector3D, first);
        QFETCH(QVector3D, second);
        const auto axes = preview::navigationAxes(frame);
        QCOMPARE(axes.size(), 3);
        QCOMPARE(axes[0].label + axes[1].label + axes[2].label, labels);
        QCOMPARE(axes[0].vector, first);
        QCOMPARE(axes[1].vector, second);
        // Up is scene +Y in every frame.
        QCOMPARE(axes[2].vector, QVector3D(0, 18, 0));
        const preview::ArrowPose pose = preview::axisArrowPose(first);
        // A shaft of 16.3 on an 18-unit axis is 18 less 1.7, and the label sits at 18.95, just
        // past the tip. A zero vector is not drawn.
        QVERIFY(std::fabs(pose.shaftLength - 16.3f) < 1e-4f);
        QVERIFY(near(pose.labelPosition, first.normalized() * 18.95f));
        QVERIFY(!preview::axisArrowPose(QVector3D()).shown);
    }

    void facePlateNormal()
    {
        // In each case the first vector is thinnest along one axis (0.08) and the second points
        // along that same axis. The expected normal is that axis's unit vector, carrying the
        // second vector's sign. For example, a vector thin in y with −2.46 along y gives (0, −1,
        // 0).
        QCOMPARE(preview::facePlateNormal({0.08f, 4.4f, 11}, {6.06f, 0, 0}), QVector3D(1, 0, 0));
        QCOMPARE(preview::facePlateNormal({11, 4.4f, 0.08f}, {0, 0, 6.06f}), QVector3D(0, 0, 1));
        QCOMPARE(preview::facePlateNormal({11, 0.08f, 11}, {0, -2.46f, 0}), QVector3D(0, -1, 0));
    }

    // Boxes drawn as one mesh: every face of every box at its place, four corners each, its
    // triangles turned counter-clockwise as seen from outside, lit by the face's own normal.
    void boxMesh()
    {
        // The second box is the same as the first ground-grid bar checked further down.
        const QVector<preview::Box> boxes{{{2, 4, 6}, {0, 0, 0}},
                                          {{0.1f, 0.14f, 60}, {-30, -6, 0}}};
        const preview::BoxMesh mesh = preview::boxMesh(boxes);
        QCOMPARE(mesh.vertexCount(), 2 * 6 * 4);
        QCOMPARE(mesh.indices.size(), 2 * 6 * 6);
        auto vertex = [&mesh](quint32 i) {
            // The vertices are interleaved as six floats each: the position first, then the
            // normal.
            const float *v = mesh.vertices.constData() + 6 * i;
            return std::make_pair(QVector3D(v[0], v[1], v[2]), QVector3D(v[3], v[4], v[5]));
        };
        for (int t = 0; t < mesh.indices.size(); t += 3) {
            const preview::Box &box = boxes[t / 36];
            const auto [a, n] = vertex(mesh.indices[t]);
            const QVector3D b = vertex(mesh.indices[t + 1]).first;
            const QVector3D c = vertex(mesh.indices[t + 2]).first;
            // Exact equality holds here because box faces are axis-aligned, so the winding's cross
            // product normalises to a unit axis.
            QVERIFY(QVector3D::crossProduct(b - a, c - a).normalized() == n);
            for (const QVector3D &p : {a, b, c}) {
                const QVector3D offset = p - box.centre;
                // Every coordinate lies half the box size away from the centre, so every vertex is
                // a corner of its own box.
                for (int k = 0; k < 3; ++k)
                    QVERIFY2(std::fabs(std::fabs(offset[k]) - box.size[k] / 2) < 1e-5f,
                             qPrintable(text(p)));
                // The face lies on the side its normal points to.
                QVERIFY(QVector3D::dotProduct(offset, n) > 0);
            }
        }
        // The ground grid: a bar along each axis every 5 units from -30 to 30.
        const QVector<preview::Box> grid = preview::groundGridBars();
        // There are 13 positions (−30 to 30 in steps of 5) for each of the two directions. The
        // first bar runs along Z at x = −30, the last runs along X at z = 30, and all of them sit
        // at y = −6.
        QCOMPARE(grid.size(), 26);
        QCOMPARE(grid.first().centre, QVector3D(-30, -6, 0));
        QCOMPARE(grid.first().size, QVector3D(0.1f, 0.14f, 60));
        QCOMPARE(grid.last().centre, QVector3D(0, -6, 30));
        QCOMPARE(grid.last().size, QVector3D(60, 0.14f, 0.1f));
    }
};

QUORSEL_REGISTER_TEST(TestPreviewGeometry)
#include "tst_preview_geometry.moc"
