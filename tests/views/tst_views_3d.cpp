// The 3D mounting preview and the 3D attitude window on a real X display (Qt 3D renders only
// there): which parts show for which antenna placement, the navigation axes rebuilt only when
// the frame changes, the body turned by the live attitude, the scene drawn again whenever a
// window comes back on the screen, and pictures of both windows taken from the screen (kept in
// QUORSEL_SCREENSHOT_DIR when it is set).
#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <Qt3DCore/QEntity>
#include <Qt3DCore/QTransform>
#include <Qt3DExtras/QExtrudedTextMesh>
#include <QtTest>
#include <cmath>
#include <memory>

#include "data_bus.h"
#include "form_3d.h"
#include "install_preview_widget.h"
#include "test_main.h"

namespace {

Qt3DCore::QEntity *part(const install_preview_widget &preview, const char *name)
{
    return preview.sceneRoot()->findChild<Qt3DCore::QEntity *>(QLatin1String(name));
}

Qt3DCore::QTransform *transformOf(Qt3DCore::QEntity *entity)
{
    const auto transforms = entity->componentsOfType<Qt3DCore::QTransform>();
    return transforms.isEmpty() ? nullptr : transforms.first();
}

bool within(const QObject *ancestor, const QObject *node)
{
    for (; node; node = node->parent())
        if (node == ancestor) return true;
    return false;
}

QString shownParts(const install_preview_widget &preview)
{
    QString flags;
    for (const char *name : {"marker_a", "marker_b", "arrow_a", "arrow_b", "arrow_baseline"})
        flags += part(preview, name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return flags;
}

QString axisLabels(const install_preview_widget &preview)
{
    QString labels;
    const auto meshes =
        part(preview, "navigation_frame")->findChildren<Qt3DExtras::QExtrudedTextMesh *>();
    for (const auto *mesh : meshes) labels += mesh->text();
    return labels;
}

// The window as the screen shows it (a widget grab leaves the embedded 3D view blank).
QImage screenshot(QWidget *window)
{
    return window->screen()
        ->grabWindow(window->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool near(const QVector3D &a, const QVector3D &b, float eps = 1e-3f)
{
    return (a - b).length() < eps;
}

QString text(const QVector3D &v)
{
    return QStringLiteral("(%1, %2, %3)").arg(double(v.x())).arg(double(v.y())).arg(double(v.z()));
}

QMap<QString, double> valueMap(const QVariantMap &values)
{
    QMap<QString, double> map;
    for (auto it = values.cbegin(); it != values.cend(); ++it) map[it.key()] = it->toDouble();
    return map;
}

int pixelsNear(const QImage &image, const QColor &colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance &&
                std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

// The scene is on screen: the background and the body's blue.
bool sceneShown(const QImage &image)
{
    return pixelsNear(image, QColor("#F4F6F9"), 3) > 500 &&
           pixelsNear(image, QColor("#3B7EA6"), 40) > 50;
}

// What the screen shows in an area, whatever window is there (or none).
QImage screenArea(const QRect &area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The window unmapped or mapped again by another program: what a window manager does when it
// minimises and restores a window (the tests run without one).
bool mapByAnotherProgram(QWidget *window, bool mapped)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {mapped ? QStringLiteral("windowmap") : QStringLiteral("windowunmap"),
                              QStringLiteral("--sync"), QString::number(window->winId())}) == 0;
}

// Waits until the scene has been drawn.
QImage renderedScene(QWidget *window, const QString &name)
{
    QImage image;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 8000) {
        QTest::qWait(200);
        image = screenshot(window);
        if (sceneShown(image)) break;
    }
    const QString dir = qEnvironmentVariable("QUORSEL_SCREENSHOT_DIR");
    if (!dir.isEmpty() && !name.isEmpty()) image.save(dir + QLatin1Char('/') + name);
    return image;
}

}  // namespace

class TestInstallPreview : public QObject {
    Q_OBJECT
private slots:
    void startsWithMarkersAtTheCentreAndNoArrows()
    {
        install_preview_widget preview;
        QCOMPARE(preview.previewScale(), 600.0f);
        QCOMPARE(shownParts(preview), QString("11000"));
        QCOMPARE(axisLabels(preview), QString("ENU"));
        QCOMPARE(transformOf(part(preview, "marker_a"))->translation(), QVector3D());
    }

    // Markers are shown or hidden only by setAntennaVisible; arrows follow every placement and
    // stay hidden while the antennas are.
    void partsShownForPlacements_data()
    {
        QTest::addColumn<bool>("hideFirst");
        QTest::addColumn<QVector3D>("a");
        QTest::addColumn<QVector3D>("b");
        QTest::addColumn<bool>("showAfter");
        QTest::addColumn<QString>("shown");  // markers A, B; arrows A, B, baseline
        QTest::addColumn<float>("scale");
        QTest::addColumn<QVector3D>("markerA");
        QTest::newRow("both at the centre")
            << false << QVector3D() << QVector3D() << false << "11000" << 600.0f << QVector3D();
        QTest::newRow("1 m east and west") << false << QVector3D(1, 0, 0) << QVector3D(-1, 0, 0)
                                           << false << "11111" << 11.0f << QVector3D(11, 0, 0);
        QTest::newRow("A 1 cm forward, B at the centre")
            << false << QVector3D(0, 0.01f, 0) << QVector3D() << false << "11101" << 600.0f
            << QVector3D(0, 0, -6);
        QTest::newRow("placed while hidden") << true << QVector3D(1, 0, 0) << QVector3D(-1, 0, 0)
                                             << false << "00000" << 11.0f << QVector3D(11, 0, 0);
        QTest::newRow("shown again at the stored arms")
            << true << QVector3D(10, 0, 0) << QVector3D() << true << "11101" << 4.0f
            << QVector3D(40, 0, 0);
    }

    void partsShownForPlacements()
    {
        QFETCH(bool, hideFirst);
        QFETCH(QVector3D, a);
        QFETCH(QVector3D, b);
        QFETCH(bool, showAfter);
        QFETCH(QString, shown);
        QFETCH(float, scale);
        QFETCH(QVector3D, markerA);
        install_preview_widget preview;
        preview.setAntennaPositions(QVector3D(0, 1, 0), QVector3D(0, -1, 0));  // all shown
        if (hideFirst) preview.setAntennaVisible(false);
        preview.setAntennaPositions(a, b);
        if (showAfter) {
            preview.setAntennaVisible(true);
            preview.setAntennaVisible(true);  // the same value again: nothing happens
        }
        QCOMPARE(shownParts(preview), shown);
        QCOMPARE(preview.previewScale(), scale);
        QCOMPARE(transformOf(part(preview, "marker_a"))->translation(), markerA);
    }

    void navigationAxesRebuiltOnlyOnChange()
    {
        install_preview_widget preview;
        QPointer<Qt3DCore::QEntity> group = part(preview, "navigation_frame");
        preview.setNavigationFrame(0);
        QCOMPARE(part(preview, "navigation_frame"), group.data());
        preview.setNavigationFrame(1);
        QVERIFY(group.isNull());  // deleted at once, with its axes
        QCOMPARE(axisLabels(preview), QString("NWU"));
        group = part(preview, "navigation_frame");
        preview.setNavigationFrame(1);
        QCOMPARE(part(preview, "navigation_frame"), group.data());
        preview.setNavigationFrame(4);
        QCOMPARE(axisLabels(preview), QString("ENU"));
        QCOMPARE(preview.sceneRoot()->findChildren<Qt3DCore::QEntity *>("navigation_frame").size(),
                 1);
    }

    // The body carries the plates, markers and arrows; ground and axes are not part of it.
    void bodyRotationTurnsTheBodyOnly()
    {
        install_preview_widget preview;
        const QQuaternion quarter = QQuaternion::fromAxisAndAngle(0, 1, 0, 90);
        preview.setBodyRotation(quarter);
        Qt3DCore::QEntity *body = part(preview, "body");
        QCOMPARE(transformOf(body)->rotation(), quarter);
        for (const char *name : {"marker_a", "marker_b", "arrow_a", "arrow_b", "arrow_baseline"})
            QVERIFY2(within(body, part(preview, name)), name);
        QVERIFY(!within(body, part(preview, "navigation_frame")));
    }

    void pictureOfThePreview()
    {
        QWidget window;
        window.resize(720, 460);
        auto *preview = new install_preview_widget(&window);
        preview->setGeometry(window.rect());
        preview->setNavigationFrame(0);
        preview->setAntennaPositions(QVector3D(-0.6f, 0.4f, 0.3f), QVector3D(0.6f, 0.4f, 0.3f));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = renderedScene(&window, "install-preview.png");
        QVERIFY2(pixelsNear(image, QColor("#F4F6F9"), 3) > 500, "no background drawn");
        QVERIFY2(pixelsNear(image, QColor("#3B7EA6"), 40) > 50, "no device body drawn");
    }

    // Frames are drawn only when the scene changes, and nothing keeps an OpenGL window's pixels
    // while it is off the screen: each time the window comes back it must draw its still scene
    // anew, or its area keeps what the screen showed there meanwhile. Twice, for every return.
    void drawnWheneverShownOrExposed_data()
    {
        QTest::addColumn<QString>("away");  // how the window leaves the screen and comes back
        QTest::addColumn<bool>("attitudeWindow");  // the 3D View rather than a bare preview
        QTest::newRow("hidden and shown again") << "hide" << false;
        QTest::newRow("minimised and restored") << "minimise" << false;
        QTest::newRow("covered by another window") << "cover" << false;
        QTest::newRow("3D View minimised and restored") << "minimise" << true;
    }

    void drawnWheneverShownOrExposed()
    {
        QFETCH(QString, away);
        QFETCH(bool, attitudeWindow);
        std::unique_ptr<QWidget> window;
        if (attitudeWindow) {
            window.reset(new form_3d(nullptr));
        } else {
            window.reset(new QWidget);
            (new QVBoxLayout(window.get()))->addWidget(new install_preview_widget);
            window->layout()->setContentsMargins(0, 0, 0, 0);
        }
        window->setGeometry(60, 60, 560, 380);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY2(sceneShown(renderedScene(window.get(), QString())), "never drawn");
        const QRect area = window->geometry();

        QWidget cover(nullptr, Qt::FramelessWindowHint);
        cover.setAutoFillBackground(true);
        QPalette magenta = cover.palette();
        magenta.setColor(QPalette::Window, Qt::magenta);
        cover.setPalette(magenta);
        cover.setGeometry(area);
        for (int round = 1; round <= 2; ++round) {
            if (away == "hide") window->hide();
            if (away == "minimise") QVERIFY(mapByAnotherProgram(window.get(), false));
            if (away == "cover") cover.show();
            QTRY_VERIFY2_WITH_TIMEOUT(!sceneShown(screenArea(area)), "still on screen", 3000);
            if (away == "hide") window->show();
            if (away == "minimise") QVERIFY(mapByAnotherProgram(window.get(), true));
            if (away == "cover") cover.hide();
            QTRY_VERIFY2_WITH_TIMEOUT(
                sceneShown(screenArea(area)),
                qPrintable(QStringLiteral("not drawn on return %1").arg(round)), 3000);
        }
    }
};

class TestForm3d : public QObject {
    Q_OBJECT
private slots:
    // The body follows the latest angles of any node on the 50 ms tick while the window is
    // shown, and catches up once it is shown again.
    void followsTheAttitude()
    {
        DataBus bus;
        form_3d view(&bus);
        QCOMPARE(view.windowTitle(), QString("3D View"));
        QCOMPARE(view.objectName(), QString("form_3d"));
        QCOMPARE(shownParts(*view.preview()), QString("00000"));
        Qt3DCore::QTransform *body = transformOf(part(*view.preview(), "body"));
        view.resize(720, 460);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        emit bus.nodeValuesUpdated("uart_0", "", {{"roll", 20}, {"pitch", 10}, {"imu_yaw", 30}});
        emit bus.nodeValuesUpdated("can_0", "5", {{"ins_yaw", 45}});
        const QQuaternion expected = form_3d::eulerToQuaternion(-20, 10, -45);
        QTRY_VERIFY_WITH_TIMEOUT(qFuzzyCompare(body->rotation(), expected), 2000);
        const QImage image = renderedScene(&view, "form-3d.png");
        QVERIFY2(pixelsNear(image, QColor("#3B7EA6"), 40) > 50, "no device body drawn");

        view.hide();
        emit bus.nodeValuesUpdated("uart_0", "", {{"roll", -5}});
        QTest::qWait(150);
        QVERIFY(qFuzzyCompare(body->rotation(), expected));
        emit bus.nodeValuesUpdated("uart_0", "", {});  // a cleared node keeps the angles
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(
            qFuzzyCompare(body->rotation(), form_3d::eulerToQuaternion(5, 10, -45)), 2000);
    }

    // Where the body's points go for the device's angles, as the bus brings them and the tick
    // applies them: positive roll lowers the right side (X+), positive pitch raises the nose,
    // "imu_yaw" turns left (counter-clockwise) and "ins_yaw" right (clockwise heading), so a
    // right turn looks the same from both.
    void attitudeSenses_data()
    {
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QVector3D>("point");  // a body point in the scene
        QTest::addColumn<QVector3D>("turned");
        const QVector3D right(6.06f, 0, 0), nose(0, 0, -6.06f);
        const float c = 6.06f * std::cos(qDegreesToRadians(30.0f));
        const float s = 6.06f * std::sin(qDegreesToRadians(30.0f));
        QTest::newRow("roll 30: X+ face down")
            << QVariantMap{{"roll", 30.0}} << right << QVector3D(c, -s, 0);
        QTest::newRow("pitch 30: nose up")
            << QVariantMap{{"pitch", 30.0}} << nose << QVector3D(0, s, -c);
        QTest::newRow("imu_yaw 90: nose to the west")
            << QVariantMap{{"imu_yaw", 90.0}} << nose << QVector3D(-6.06f, 0, 0);
        QTest::newRow("ins_yaw 90: nose to the east")
            << QVariantMap{{"ins_yaw", 90.0}} << nose << QVector3D(6.06f, 0, 0);
        QTest::newRow("ins_yaw wins over imu_yaw")
            << QVariantMap{{"imu_yaw", 90.0}, {"ins_yaw", 90.0}} << nose << QVector3D(6.06f, 0, 0);
        QTest::newRow("heading east, pitch 30: nose east and up")
            << QVariantMap{{"ins_yaw", 90.0}, {"pitch", 30.0}} << nose << QVector3D(c, s, 0);
        QTest::newRow("heading east, roll 30: right side south and down")
            << QVariantMap{{"ins_yaw", 90.0}, {"roll", 30.0}} << right << QVector3D(0, -s, c);
        QTest::newRow("non-finite values are ignored")
            << QVariantMap{{"roll", qQNaN()}, {"ins_yaw", qInf()}} << right << right;
    }

    void attitudeSenses()
    {
        QFETCH(QVariantMap, values);
        QFETCH(QVector3D, point);
        QFETCH(QVector3D, turned);
        DataBus bus;
        form_3d view(&bus);
        Qt3DCore::QTransform *body = transformOf(part(*view.preview(), "body"));
        emit bus.nodeValuesUpdated("uart_0", "", valueMap(values));
        view.applyAttitude();
        const QVector3D result = body->rotation().rotatedVector(point);
        QVERIFY2(near(result, turned), qPrintable(text(result)));
    }

    // Fields that are missing leave their angle; an empty map (a cleared node) changes nothing.
    void attitudeKeepsWhatIsMissing()
    {
        DataBus bus;
        form_3d view(&bus);
        Qt3DCore::QTransform *body = transformOf(part(*view.preview(), "body"));
        view.applyAttitude();
        QCOMPARE(body->rotation(), QQuaternion());
        emit bus.nodeValuesUpdated("uart_0", "", {{"roll", 10}, {"pitch", 5}, {"imu_yaw", -20}});
        emit bus.nodeValuesUpdated("uart_0", "", {{"pitch", 7}});
        emit bus.nodeValuesUpdated("uart_0", "", {});
        emit bus.nodeValuesUpdated("uart_0", "", {{"roll", qQNaN()}});
        QCOMPARE(view.roll(), -10.0);
        QCOMPARE(view.pitch(), 7.0);
        QCOMPARE(view.yaw(), -20.0);
        emit bus.nodeValuesUpdated("can_0", "5", {{"roll", -4}});  // another node's roll overwrites
        QCOMPARE(view.roll(), 4.0);
        view.applyAttitude();
        QVERIFY(qFuzzyCompare(body->rotation(), form_3d::eulerToQuaternion(4, 7, -20)));
    }

    // Frames are drawn only when something changed, so each change must still reach the
    // screen: a new attitude gives a new picture, a larger window is drawn in full.
    void drawnAgainOnEveryChange()
    {
        form_3d view(nullptr);
        view.resize(640, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage level = renderedScene(&view, "form-3d-level.png");
        view.onNodeValuesUpdated({{"roll", 60}, {"pitch", 20}});
        QTRY_VERIFY_WITH_TIMEOUT(screenshot(&view) != level, 3000);

        view.resize(900, 560);
        const auto newStripDrawn = [&view] {
            const QImage image = screenshot(&view);
            return image.width() == 900 &&
                   pixelsNear(image.copy(660, 0, 240, 560), QColor("#F4F6F9"), 3) > 2000;
        };
        QTRY_VERIFY_WITH_TIMEOUT(newStripDrawn(), 3000);
    }
};

QUORSEL_REGISTER_TEST(TestInstallPreview)
QUORSEL_REGISTER_TEST(TestForm3d)
QUORSEL_TEST_MAIN(QApplication)
#include "tst_views_3d.moc"
