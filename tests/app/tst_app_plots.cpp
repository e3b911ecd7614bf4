// Live plots in the real window: a simulated device streams KR91 at 200 Hz with a 50 Hz sine
// of amplitude 0.5 G on acc_x; the signal picker lists the link as a source, opens a plot of
// every catalogue subgroup (those the device sends fill) and a spectrum of acc_x whose
// strongest peak reads 50 Hz and 0.5 G.
#include <qcustomplot.h>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeView>
#include <QtTest>

#include "connection_manager.h"
#include "data_selector_widget.h"
#include "devsim_process.h"
#include "fft_window.h"
#include "form_data_selector.h"
#include "link_fixtures.h"
#include "mainwindow.h"
#include "plot_window.h"
#include "service_registry.h"
#include "test_main.h"
#include "window_test_support.h"

namespace {

// Subgroups of the catalogue whose signals a KR91 frame carries.
const QStringList kKr91Subgroups{"Acceleration (G)",   "Angular Rate (deg/s)", "Temperature (°C)",
                                 "Euler Angles (deg)", "Quaternions",          "Magnetic (uT)",
                                 "Pressure (Pa)",      "Angle (deg)",          "System Time (s)"};

}  // namespace

class TestLivePlots : public QObject {
    Q_OBJECT
private slots:
    void plotsAndSpectrumOfASimulatedDevice()
    {
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/show_info", false);
        fixture.settings->setValue("mainwindow/language", "en");
        DevsimProcess devsim({"--stream", "KR91", "--rate", "200", "--sine", "acc_x=50,0.5"});
        QVERIFY2(devsim.start(), qPrintable(devsim.error()));
        mainwindow window;
        window.show();
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        manager->connectDevice(tcpConfig(devsim.port()));
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 10000);

        window.findChild<QAction *>("action_data_selector")->trigger();
        auto *picker = window.findChild<form_data_selector *>();
        QVERIFY(picker->isVisible());
        auto *combo = picker->findChild<QComboBox *>("sourceCombo");
        QTRY_COMPARE_WITH_TIMEOUT(combo->currentText(), QString("tcp_0"), 5000);

        // The spectrum of acc_x first: the window opening two dozen plots keeps the link's bytes
        // waiting meanwhile, and a backlog that arrives at once gets one time stamp.
        auto *tree = picker->findChild<QTreeView *>("catalogTree");
        QAbstractItemModel *model = tree->model();
        const QModelIndex accX = model->index(0, 0, model->index(0, 0, model->index(0, 0)));
        QCOMPARE(accX.data().toString(), QString("acc_x"));
        tree->setCurrentIndex(accX);
        picker->findChild<QPushButton *>("btn_fft")->click();
        auto *fft = picker->findChild<FftWindow *>();
        QVERIFY(fft);
        QCustomPlot *qcp = fft->findChild<QCustomPlot *>();
        const QRegularExpression label("^(\\d+\\.\\d\\d) Hz\\n(\\S+)$");
        // At least two seconds of samples (N = 128 or more: 50 Hz falls on a bin).
        QTRY_VERIFY_WITH_TIMEOUT(qcp->graph(0)->data()->size() >= 64, 8000);
        QTRY_VERIFY_WITH_TIMEOUT(!qcp->findChildren<QCPItemText *>().isEmpty(), 3000);
        const QRegularExpressionMatch m =
            label.match(qcp->findChildren<QCPItemText *>().first()->text());
        QVERIFY(m.hasMatch());
        const double frequency = m.captured(1).toDouble();
        const double amplitude = m.captured(2).toDouble();
        QVERIFY2(std::abs(frequency - 50) < 1.0 && std::abs(amplitude - 0.5) < 0.01,
                 qPrintable(m.captured(0)));
        QVERIFY(std::abs(qcp->xAxis->range().upper - 100) < 2);
        QCOMPARE(devsim.events().first().value("event").toString(), QString("sine"));
        fft->close();

        // A plot of every subgroup, one click each.
        auto *openPlot = picker->findChild<QPushButton *>("btn_plot");
        for (int g = 0; g < model->rowCount(); ++g) {
            const QModelIndex group = model->index(g, 0);
            for (int s = 0; s < model->rowCount(group); ++s) {
                tree->setCurrentIndex(model->index(s, 0, group));
                QVERIFY(openPlot->isEnabled());
                openPlot->click();
            }
        }
        QList<PlotWindow *> plots = picker->findChildren<PlotWindow *>();
        QCOMPARE(plots.size(), 24);
        for (PlotWindow *plot : plots) {
            if (!kKr91Subgroups.contains(plot->windowTitle().section(" [", 0, 0))) continue;
            QCustomPlot *curves = plot->findChild<QCustomPlot *>();
            QTRY_VERIFY2_WITH_TIMEOUT(!curves->graph(0)->data()->isEmpty(),
                                      qPrintable(plot->windowTitle()), 3000);
        }
        for (PlotWindow *plot : plots) plot->close();
    }
};

QUORSEL_REGISTER_TEST(TestLivePlots)
#include "tst_app_plots.moc"
