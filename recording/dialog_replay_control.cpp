/*
 * Builds the replay window in code and connects it both ways to a ReplayController. Buttons, the
 * rate box and the slider call the controller, and its signals update the labels, the slider and
 * the button states. The slider runs from 0 to 1000, in thousandths of the duration, and seeks
 * only on release; meanwhile m_dragging stops position updates from moving it. The rate box is
 * filled before its signal is connected. Every control, Close included, is enabled only while the
 * controller reports an open replay. The controller may be null, and then nothing is connected.
 */
#include "dialog_replay_control.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "recording_damage.h"
#include "replay_controller.h"
#include "replay_text.h"

namespace {

// Time label text when no replay is open.
const QString kZeroTime = QStringLiteral("00:00.000 / 00:00.000");

// Position and duration in one label, each in the formatReplayTime format.
QString timeText(qulonglong positionNs, qulonglong durationNs)
{
    return QStringLiteral("%1 / %2").arg(dialog_replay_control::formatReplayTime(positionNs),
                                         dialog_replay_control::formatReplayTime(durationNs));
}

}  // namespace

dialog_replay_control::dialog_replay_control(ReplayController *controller, QWidget *parent)
    : QDialog(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("dialog_replay_control"));
    setWindowTitle(tr("Replay Control"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(520, 165);

    auto *layout = new QVBoxLayout(this);
    m_fileLabel = new QLabel(tr("No replay loaded"), this);
    m_fileLabel->setObjectName(QStringLiteral("lb_file"));
    m_deviceLabel = new QLabel(this);
    m_deviceLabel->setObjectName(QStringLiteral("lb_device"));
    m_deviceLabel->setStyleSheet(QStringLiteral("color: #888888;"));
    m_damageLabel = new QLabel(this);
    m_damageLabel->setObjectName(QStringLiteral("lb_damage"));
    m_damageLabel->setWordWrap(true);
    m_damageLabel->hide();
    m_positionSlider = new QSlider(Qt::Horizontal, this);
    m_positionSlider->setObjectName(QStringLiteral("slider_position"));
    // Thousandths of the duration: 250 stands for a quarter of the way.
    m_positionSlider->setRange(0, 1000);
    m_timeLabel = new QLabel(kZeroTime, this);
    m_timeLabel->setObjectName(QStringLiteral("lb_time"));
    layout->addWidget(m_fileLabel);
    layout->addWidget(m_deviceLabel);
    layout->addWidget(m_damageLabel);
    layout->addWidget(m_positionSlider);
    layout->addWidget(m_timeLabel);

    auto *row = new QHBoxLayout();
    m_startButton = new QPushButton(tr("|<"), this);
    m_startButton->setObjectName(QStringLiteral("btn_start"));
    m_playButton = new QPushButton(tr("Play"), this);
    m_playButton->setObjectName(QStringLiteral("btn_play"));
    m_stepButton = new QPushButton(tr("Step"), this);
    m_stepButton->setObjectName(QStringLiteral("btn_step"));
    m_endButton = new QPushButton(tr(">|"), this);
    m_endButton->setObjectName(QStringLiteral("btn_end"));
    m_rateBox = new QComboBox(this);
    m_rateBox->setObjectName(QStringLiteral("cb_rate"));
    m_closeButton = new QPushButton(tr("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("btn_close"));
    // Without autoDefault none of these buttons becomes the dialog's default, so Enter presses
    // none of them.
    for (QPushButton *b : {m_startButton, m_playButton, m_stepButton, m_endButton, m_closeButton})
        b->setAutoDefault(false);
    row->addWidget(m_startButton);
    row->addWidget(m_playButton);
    row->addWidget(m_stepButton);
    row->addWidget(m_endButton);
    row->addStretch(1);
    row->addWidget(new QLabel(tr("Rate"), this));
    row->addWidget(m_rateBox);
    row->addWidget(m_closeButton);
    layout->addLayout(row);

    // Filled and set to 1x before its signal is connected, so building sets no rate.
    m_rateBox->addItem(tr("0.5x"), 0.5);
    m_rateBox->addItem(tr("1x"), 1.0);
    m_rateBox->addItem(tr("2x"), 2.0);
    m_rateBox->addItem(tr("4x"), 4.0);
    m_rateBox->setCurrentIndex(1);

    // Each action checks m_controller, which the constructor accepts as null.
    connect(m_startButton, &QPushButton::clicked, this, [this] {
        if (m_controller) m_controller->seekToStart();
    });
    connect(m_endButton, &QPushButton::clicked, this, [this] {
        if (m_controller) m_controller->seekToEnd();
    });
    connect(m_stepButton, &QPushButton::clicked, this, [this] {
        if (m_controller) m_controller->step();
    });
    connect(m_playButton, &QPushButton::clicked, this, [this] {
        if (!m_controller) return;
        if (m_controller->isPlaying())
            m_controller->pause();
        else
            m_controller->play();
    });
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
    // Skips index -1, which the box reports when it has no current entry.
    connect(m_rateBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (m_controller && i >= 0) m_controller->setRate(m_rateBox->itemData(i).toDouble());
    });
    // Only a drag of the handle seeks, once it is let go; keys and the wheel move the handle
    // until the next position update puts it back.
    connect(m_positionSlider, &QSlider::sliderPressed, this, [this] { m_dragging = true; });
    connect(m_positionSlider, &QSlider::sliderMoved, this,
            &dialog_replay_control::previewSliderPosition);
    connect(m_positionSlider, &QSlider::sliderReleased, this, [this] {
        m_dragging = false;
        // Seeks to value/1000: a handle let go at 500 seeks to half the duration.
        if (m_controller) m_controller->seekToFraction(m_positionSlider->value() / 1000.0);
    });

    if (m_controller) {
        connect(m_controller, &ReplayController::opened, this, &dialog_replay_control::onOpened);
        connect(m_controller, &ReplayController::closed, this, &dialog_replay_control::onClosed);
        connect(m_controller, &ReplayController::playStateChanged, this,
                &dialog_replay_control::onPlayStateChanged);
        connect(m_controller, &ReplayController::rateChanged, this,
                &dialog_replay_control::onRateChanged);
        connect(m_controller, &ReplayController::positionChanged, this,
                &dialog_replay_control::onPositionChanged);
        connect(m_controller, &ReplayController::damageChanged, this,
                &dialog_replay_control::onDamageChanged);
        // Controller errors appear as a modal warning over this window.
        connect(m_controller, &ReplayController::errorOccurred, this, [this](const QString &m) {
            QMessageBox::warning(this, tr("Replay"), m, QMessageBox::Ok);
        });
    }
    updateControls();
}

// Truncates to whole milliseconds. 65500000000 ns gives 01:05.500. 3723004000000 ns gives 1 h, 62
// % 60 = 2 min, 3 s and 4 ms, so 01:02:03.004.
QString dialog_replay_control::formatReplayTime(qulonglong ns)
{
    const qulonglong hours = ns / 3600000000000ull;
    const qulonglong minutes = (ns / 60000000000ull) % 60;
    const qulonglong seconds = (ns / 1000000000ull) % 60;
    const qulonglong ms = (ns / 1000000ull) % 1000;
    const QChar zero(QLatin1Char('0'));
    if (hours != 0) {
        return QStringLiteral("%1:%2:%3.%4")
            .arg(hours, 2, 10, zero)
            .arg(minutes, 2, 10, zero)
            .arg(seconds, 2, 10, zero)
            .arg(ms, 3, 10, zero);
    }
    return QStringLiteral("%1:%2.%3")
        .arg(minutes, 2, 10, zero)
        .arg(seconds, 2, 10, zero)
        .arg(ms, 3, 10, zero);
}

void dialog_replay_control::reject()
{
    close();
}

void dialog_replay_control::closeEvent(QCloseEvent *event)
{
    // Closing the window closes an open replay too, whether the close came from the button, from
    // Escape or from the title bar.
    if (m_controller && m_controller->isOpen()) m_controller->close();
    QDialog::closeEvent(event);
}

void dialog_replay_control::onOpened(const QString &filePath)
{
    m_fileLabel->setText(tr("Replay: %1").arg(QFileInfo(filePath).fileName()));
    m_deviceLabel->setText(replayDeviceLine(m_controller->deviceInfo()));
    // The damage note is set before the window shows. fitHeight runs after show() because it does
    // nothing while the window is hidden.
    onDamageChanged(m_controller->damage());
    show();
    raise();
    activateWindow();
    fitHeight();
    updateControls();
}

void dialog_replay_control::onClosed()
{
    // Resets every label and the slider, so the next replay starts from a clean window, then
    // hides.
    m_fileLabel->setText(tr("No replay loaded"));
    m_deviceLabel->clear();
    m_damageLabel->clear();
    m_damageLabel->hide();
    m_timeLabel->setText(kZeroTime);
    m_positionSlider->setValue(0);
    updateControls();
    hide();
}

void dialog_replay_control::onPlayStateChanged(bool playing)
{
    m_playButton->setText(playing ? tr("Pause") : tr("Play"));
    updateControls();
}

void dialog_replay_control::onRateChanged(double rate)
{
    // Selects the entry whose rate matches; a rate not in the list leaves the box as it is.
    for (int i = 0; i < m_rateBox->count(); ++i) {
        if (qFuzzyCompare(m_rateBox->itemData(i).toDouble(), rate)) {
            m_rateBox->setCurrentIndex(i);
            return;
        }
    }
}

void dialog_replay_control::onPositionChanged(qulonglong positionNs, qulonglong durationNs)
{
    // While the handle is dragged it stays where the user holds it; only the time label follows
    // the replay.
    if (!m_dragging) {
        int value = 0;
        // Slider value = position * 1000 / duration, so 30 s of 120 s gives 30e9 * 1000 / 120e9 =
        // 250. The exact integer product fits while the position is at most max/1000 ns; beyond
        // that it is computed in long double. A zero duration leaves the slider at 0.
        if (durationNs != 0 && positionNs <= std::numeric_limits<qulonglong>::max() / 1000)
            value = int(positionNs * 1000 / durationNs);
        else if (durationNs != 0)  // beyond 213 days: no exact product, and no need for one
            value = int(static_cast<long double>(positionNs) * 1000 / durationNs);
        m_positionSlider->setValue(value);
    }
    m_timeLabel->setText(timeText(positionNs, durationNs));
}

void dialog_replay_control::onDamageChanged(const RecordingDamage &damage)
{
    // An empty line means an undamaged recording, and the label then hides.
    const QString line = replayDamageLine(damage);
    m_damageLabel->setText(line);
    m_damageLabel->setVisible(!line.isEmpty());
    fitHeight();
}

// Only grows the window, never shrinks it, and does nothing while it is hidden.
void dialog_replay_control::fitHeight()
{
    if (!isVisible()) return;
    const int needed = heightForWidth(width());
    if (needed > height()) resize(width(), needed);
}

// Shows the time under a dragged handle without seeking. Value 750 of 200 s gives 150e9 ns, shown
// as 02:30.000 / 03:20.000. With no controller, or a zero duration, the label is left alone.
void dialog_replay_control::previewSliderPosition(int value)
{
    if (!m_controller || m_controller->durationNs() == 0) return;
    const double duration = double(m_controller->durationNs());
    const auto preview = qulonglong(std::trunc(value / 1000.0 * duration));
    m_timeLabel->setText(timeText(preview, m_controller->durationNs()));
}

void dialog_replay_control::updateControls()
{
    // A null controller counts as closed, so all controls stay disabled.
    const bool open = m_controller && m_controller->isOpen();
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_positionSlider, m_playButton, m_stepButton,
                                          m_startButton, m_endButton, m_rateBox, m_closeButton})
        w->setEnabled(open);
}
