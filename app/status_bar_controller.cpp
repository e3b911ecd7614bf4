#include "status_bar_controller.h"

#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <numeric>

#include "connection_manager.h"
#include "data_bus.h"
#include "dialog_ntrip_client.h"
#include "frame_activity.h"
#include "log_recorder.h"
#include "replay_controller.h"
#include "service_registry.h"
#include "status_field_label.h"

namespace {

const char kIdleGrey[] = "#6c757d";
const char kLinkDarkGreen[] = "#2e8b57";
const char kLinkBrightGreen[] = "#00e676";
const char kRecordingRed[] = "#e53935";
const char kReplayBlue[] = "#1565c0";
const char kReplayPausedGrey[] = "#9e9e9e";

constexpr int kBlinkIntervalMs = 300;
constexpr int kUiIntervalMs = 500;
constexpr int kMessageTimeoutMs = 5000;
constexpr int kActivityWindowSeconds = 5;
constexpr int kLedSize = 14;
// Characters of each field's value that stay when the window is narrow. The byte rates may go
// down to their caption (the tool tip has them); the NTRIP field may give way wholly, since its
// lamp still shows the state and the lamp's tool tip the message.
constexpr int kDeviceMinChars = 4;
constexpr int kLinkMinChars = 6;
constexpr int kFramesMinChars = 3;
constexpr int kRateMinChars = 0;
constexpr int kNtripMinChars = StatusFieldLabel::kMayGiveWayWholly;

QLabel *makeLed(QWidget *parent)
{
    auto *led = new QLabel(parent);
    led->setFixedSize(kLedSize, kLedSize);
    setLedColor(led, QLatin1String(kIdleGrey));
    return led;
}

// "Jan  5 2024" style build times (the compiler's __DATE__) become "240105"; anything else is
// left out.
QString buildDateText(const QString &buildTime)
{
    const QString simplified = buildTime.simplified();
    if (simplified.isEmpty()) return QString();
    const QDate date = QLocale::c().toDate(simplified, QStringLiteral("MMM d yyyy"));
    return date.isValid() ? date.toString(QStringLiteral("yyMMdd")) : QString();
}

}  // namespace

QString ledStyle(const QString &color)
{
    return QStringLiteral("background:%1;border-radius:7px;border:1px solid #999;").arg(color);
}

void setLedColor(QLabel *led, const QString &color)
{
    if (led) led->setStyleSheet(ledStyle(color));
}

QLabel *makeSeparator(QWidget *parent)
{
    auto *separator = new QLabel(QStringLiteral("|"), parent);
    separator->setEnabled(false);
    separator->setContentsMargins(4, 0, 4, 0);
    // Its margins are its spacing: the themes' padding of the bar's labels would double it.
    separator->setStyleSheet(QStringLiteral("padding: 0px;"));
    return separator;
}

StatusBarController::StatusBarController(ServiceRegistry *registry, QStatusBar *statusBar,
                                         QObject *parent)
    : QObject(parent), m_registry(registry), m_statusBar(statusBar)
{
    buildWidgets();

    LogRecorder *recorder = m_registry->logRecorder();
    connect(recorder, &LogRecorder::recordingStateChanged, this,
            &StatusBarController::onRecordingStateChanged);
    connect(recorder, &LogRecorder::recordingError, this, [this](const QString &reason) {
        QMessageBox::warning(qobject_cast<QWidget *>(this->parent()), tr("Recording Error"), reason,
                             QMessageBox::Ok);
    });
    ReplayController *replay = m_registry->replayController();
    connect(replay, &ReplayController::playStateChanged, this,
            &StatusBarController::onReplayPlayStateChanged);
    connect(replay, &ReplayController::closed, this, &StatusBarController::onReplayClosed);
    DataBus *bus = m_registry->dataBus();
    connect(bus, &DataBus::frameReceived, this, [this] { m_frameSeen = true; });
    connect(bus, &DataBus::statsUpdated, this, &StatusBarController::onFrameStatsUpdated);

    m_blinkTimer = new QTimer(this);
    m_blinkTimer->setInterval(kBlinkIntervalMs);
    connect(m_blinkTimer, &QTimer::timeout, this, &StatusBarController::onBlinkTick);

    m_uiTimer = new QTimer(this);
    connect(m_uiTimer, &QTimer::timeout, this, &StatusBarController::onUiTick);
    m_uiTimer->start(kUiIntervalMs);
}

StatusBarController::~StatusBarController() = default;

void StatusBarController::buildWidgets()
{
    // Without a status bar the fields live in a hidden holder, so showing them never pops up
    // stray top-level windows.
    if (!m_statusBar) m_holder = std::make_unique<QWidget>();
    QWidget *bar = m_statusBar ? static_cast<QWidget *>(m_statusBar) : m_holder.get();
    m_linkLed = makeLed(bar);
    m_deviceLabel = new StatusFieldLabel(Qt::ElideRight, kDeviceMinChars, bar);
    m_deviceLabel->setField(QString(), tr("No Connection"));
    m_deviceLabel->setContentsMargins(4, 0, 0, 0);
    m_linkSeparator = makeSeparator(bar);
    // A serial port's path is long; its end names the port.
    m_linkLabel = new StatusFieldLabel(Qt::ElideMiddle, kLinkMinChars, bar);
    m_framesSeparator = makeSeparator(bar);
    m_framesLabel = new StatusFieldLabel(Qt::ElideRight, kFramesMinChars, bar);
    m_rateSeparator = makeSeparator(bar);
    m_rateLabel = new StatusFieldLabel(Qt::ElideRight, kRateMinChars, bar);
    QLabel *ntripSeparator = makeSeparator(bar);
    m_ntripLed = makeLed(bar);
    m_ntripLabel = new StatusFieldLabel(Qt::ElideRight, kNtripMinChars, bar);
    m_ntripLabel->setField(tr("NTRIP"), QStringLiteral("--"));
    m_ntripLabel->setContentsMargins(0, 0, 4, 0);
    m_ntripLed->setToolTip(m_ntripLabel->wholeText());
    m_indicatorLabel = new QLabel(bar);
    m_indicatorLabel->setContentsMargins(4, 0, 8, 0);
    m_indicatorLabel->hide();

    // Named, so the fields can be found (tests, style sheets) without knowing their order.
    m_linkLed->setObjectName(QStringLiteral("linkLed"));
    m_ntripLed->setObjectName(QStringLiteral("ntripLed"));
    m_deviceLabel->setObjectName(QStringLiteral("deviceLabel"));
    m_linkLabel->setObjectName(QStringLiteral("linkLabel"));
    m_framesLabel->setObjectName(QStringLiteral("framesLabel"));
    m_rateLabel->setObjectName(QStringLiteral("rateLabel"));
    m_ntripLabel->setObjectName(QStringLiteral("ntripLabel"));
    m_indicatorLabel->setObjectName(QStringLiteral("indicatorLabel"));
    m_linkSeparator->setObjectName(QStringLiteral("linkSeparator"));
    m_framesSeparator->setObjectName(QStringLiteral("framesSeparator"));
    m_rateSeparator->setObjectName(QStringLiteral("rateSeparator"));

    if (m_statusBar) {
        const QList<QWidget *> widgets = {m_linkLed,       m_deviceLabel,     m_linkSeparator,
                                          m_linkLabel,     m_framesSeparator, m_framesLabel,
                                          m_rateSeparator, m_rateLabel,       ntripSeparator,
                                          m_ntripLed,      m_ntripLabel};
        for (QWidget *widget : widgets) m_statusBar->addWidget(widget);
        m_statusBar->addPermanentWidget(m_indicatorLabel);
        // When the window is narrow, the NTRIP message gives way wholly (its lamp still tells
        // the state, the lamp's tool tip the message), then the frame types shorten to the
        // busiest, the link to its port and the device to its product name, and only then are
        // the byte rates, which cannot shorten, cut to their caption; what is still too wide
        // after that is elided, in the same order.
        new StatusFieldFitter(
            m_statusBar, {m_ntripLabel, m_rateLabel, m_framesLabel, m_linkLabel, m_deviceLabel});
        // A message (a connection warning) is painted over the bar's fields, which the bar
        // hides for as long as it shows; the fields that the refreshes show again wait for it
        // to go.
        connect(m_statusBar, &QStatusBar::messageChanged, this, [this](const QString &message) {
            if (message.isEmpty()) showFieldsAfterMessage();
        });
    }
    setSessionWidgetsVisible(false);
}

void StatusBarController::setSessionWidgetsVisible(bool visible)
{
    const QList<QLabel *> session = {m_linkSeparator, m_linkLabel,     m_framesSeparator,
                                     m_framesLabel,   m_rateSeparator, m_rateLabel};
    for (QLabel *label : session) setFieldVisible(label, visible);
}

void StatusBarController::setFieldVisible(QWidget *field, bool visible)
{
    m_fieldShown.insert(field, visible);
    const bool messageShown = m_statusBar && !m_statusBar->currentMessage().isEmpty();
    field->setVisible(visible && !messageShown);
}

void StatusBarController::showFieldsAfterMessage()
{
    for (auto field = m_fieldShown.cbegin(); field != m_fieldShown.cend(); ++field)
        field.key()->setVisible(field.value());
}

void StatusBarController::onConnectionStateChanged(int state)
{
    switch (state) {
        case ConnectionManager::Disconnected:
            setSessionWidgetsVisible(false);
            m_blinkTimer->stop();
            setLedColor(m_linkLed, QLatin1String(kIdleGrey));
            m_frameSeen = false;
            m_blinkPhase = false;
            m_frameTypesText.clear();
            m_busiestFrameTypesTexts.clear();
            m_lastActive.clear();
            m_deviceLabel->setField(QString(), tr("No Connection"));
            break;
        case ConnectionManager::Connecting:
            setSessionWidgetsVisible(false);
            m_deviceLabel->setField(QString(), tr("Connecting..."));
            break;
        case ConnectionManager::Connected:
            setSessionWidgetsVisible(true);
            refreshSessionInfo();
            m_blinkTimer->start();
            break;
        case ConnectionManager::Replay:
            setSessionWidgetsVisible(false);
            m_deviceLabel->setField(
                tr("Replay"),
                QFileInfo(m_registry->connectionManager()->replayFilePath()).fileName());
            m_blinkTimer->start();
            break;
        default: break;
    }
}

void StatusBarController::onIdentityUpdated()
{
    if (m_registry->connectionManager()->state() == ConnectionManager::Connected)
        refreshSessionInfo();
}

void StatusBarController::showMessage(const QString &text)
{
    if (m_statusBar) m_statusBar->showMessage(text, kMessageTimeoutMs);
}

void StatusBarController::attachNtripClient(dialog_ntrip_client *dialog)
{
    connect(dialog, &dialog_ntrip_client::ntripStateChanged, this,
            &StatusBarController::onNtripStateChanged);
    // Corrections that reach no device are not shown green, as in the client's window.
    connect(dialog, &dialog_ntrip_client::correctionsForwardedChanged, this,
            [this](bool forwarded) {
                m_ntripForwarded = forwarded;
                showNtripLamp();
            });
}

void StatusBarController::refreshSessionInfo()
{
    ConnectionManager *manager = m_registry->connectionManager();
    const TransportConfig config = manager->config();
    const DeviceIdentity identity = manager->identity();

    QStringList device;
    if (!identity.productName.isEmpty()) device << identity.productName;
    if (!identity.firmwareVersion.isEmpty()) device << identity.firmwareVersion;
    const QString buildDate = buildDateText(identity.buildTime);
    if (!buildDate.isEmpty()) device << buildDate;
    // In a narrow window the product name stays whole: without the build date first, then
    // without the firmware version.
    QStringList shorterDevice;
    for (int words = device.size() - 1; words >= 1 && !identity.productName.isEmpty(); --words)
        shorterDevice << device.mid(0, words).join(QLatin1Char(' '));
    m_deviceLabel->setField(tr("Device"),
                            device.isEmpty() ? QStringLiteral("--") : device.join(QLatin1Char(' ')),
                            shorterDevice);

    m_linkLabel->setField(tr("Link"), config.toString(), shorterLinkTexts(config));

    const bool haveFrames = !m_frameTypesText.isEmpty();
    m_framesLabel->setField(haveFrames ? tr("Frames") : QString(),
                            haveFrames ? m_frameTypesText : QString(),
                            haveFrames ? m_busiestFrameTypesTexts : QStringList());
    setFieldVisible(m_framesSeparator, haveFrames);
    setFieldVisible(m_framesLabel, haveFrames);

    const bool connected = manager->state() == ConnectionManager::Connected;
    if (connected) {
        const QString rates = QStringLiteral("↓%1 ↑%2 KB/s")
                                  .arg(manager->rxBytesPerSecond() / 1000.0, 0, 'f', 1)
                                  .arg(manager->txBytesPerSecond() / 1000.0, 0, 'f', 1);
        m_rateLabel->setField(tr("Rate"), rates);
    }
    setFieldVisible(m_rateSeparator, connected);
    setFieldVisible(m_rateLabel, connected);
}

QStringList StatusBarController::shorterLinkTexts(const TransportConfig &config)
{
    // The port without its folder (a serial device path is long; its end names the port), and
    // a CAN link without its FD details.
    QStringList shorter;
    TransportConfig plain = config;
    if (config.type == TransportCan) {
        plain.dataBitrate = 0;
        plain.canFd = plain.brs = false;
    } else if (config.type == TransportSerial) {
        plain.name = QFileInfo(config.name).fileName();
    }
    const QString text = plain.toString();
    if (!plain.name.isEmpty() && text != config.toString()) shorter << text;
    return shorter;
}

void StatusBarController::onBlinkTick()
{
    if (m_frameSeen) {
        setLedColor(m_linkLed, QLatin1String(m_blinkPhase ? kLinkDarkGreen : kLinkBrightGreen));
        m_blinkPhase = !m_blinkPhase;
        m_frameSeen = false;
    } else {
        setLedColor(m_linkLed, QLatin1String(kLinkDarkGreen));
        m_blinkPhase = false;
    }
}

void StatusBarController::onUiTick()
{
    if (m_registry->connectionManager()->state() == ConnectionManager::Connected)
        refreshSessionInfo();
    if (m_registry->logRecorder()->isRecording())
        setIndicator(recordingClockText(m_recordingClock.elapsed()),
                     m_indicatorLabel->styleSheet());
}

QString StatusBarController::recordingClockText(qint64 elapsedMs)
{
    return tr("● REC  %1:%2")
        .arg(elapsedMs / 60000, 2, 10, QLatin1Char('0'))
        .arg((elapsedMs / 1000) % 60, 2, 10, QLatin1Char('0'));
}

void StatusBarController::onRecordingStateChanged(bool recording)
{
    if (recording) {
        m_recordingClock.start();
        setIndicator(
            tr("● REC  00:00"),
            QStringLiteral("color:%1; font-weight:bold;").arg(QLatin1String(kRecordingRed)));
    } else {
        setIndicator(QString(), QString());
    }
}

void StatusBarController::onReplayPlayStateChanged(bool playing)
{
    if (!m_registry->replayController()->isOpen()) return;
    if (playing)
        setIndicator(tr("▶ REPLAY"),
                     QStringLiteral("color:%1; font-weight:bold;").arg(QLatin1String(kReplayBlue)));
    else
        setIndicator(tr("⏸ REPLAY"),
                     QStringLiteral("color:%1;").arg(QLatin1String(kReplayPausedGrey)));
}

void StatusBarController::onReplayClosed()
{
    if (m_registry->logRecorder()->isRecording()) return;
    setIndicator(QString(), QString());
}

void StatusBarController::setIndicator(const QString &text, const QString &style)
{
    if (m_indicatorLabel->styleSheet() != style) m_indicatorLabel->setStyleSheet(style);
    m_indicatorLabel->setText(text);
    // Empty, it takes no room from the fields of a narrow window.
    m_indicatorLabel->setVisible(!text.isEmpty());
}

void StatusBarController::onNtripStateChanged(NtripState state, QString message)
{
    m_ntripLabel->setField(tr("NTRIP"), state == NtripIdle ? QStringLiteral("--") : message);
    m_ntripLed->setToolTip(m_ntripLabel->wholeText());
    m_ntripState = state;
    showNtripLamp();
}

void StatusBarController::showNtripLamp()
{
    setLedColor(m_ntripLed, ntripLampColor(m_ntripState, m_ntripForwarded));
}

void StatusBarController::onFrameStatsUpdated(QJsonArray fps_array)
{
    const QVector<FrameTypeActivity> rows =
        collectFrameTypeActivity(fps_array, &m_lastActive, kActivityWindowSeconds);
    m_busiestFrameTypesTexts.clear();
    if (rows.isEmpty()) {
        m_frameTypesText.clear();
        return;
    }
    m_frameTypesText = frameTypesText(rows);
    // For a narrow window: the busiest types, still in name order, and how many are left out
    // ("KR81 100 | KR91 100 Hz (+2)"), from all but one down to the busiest alone.
    QVector<int> byRate(rows.size());
    std::iota(byRate.begin(), byRate.end(), 0);
    std::stable_sort(byRate.begin(), byRate.end(),
                     [&rows](int a, int b) { return rows[a].fps > rows[b].fps; });
    for (int kept = rows.size() - 1; kept >= 1; --kept) {
        QVector<int> chosen = byRate.mid(0, kept);
        std::sort(chosen.begin(), chosen.end());
        QVector<FrameTypeActivity> shown;
        for (int index : chosen) shown << rows[index];
        m_busiestFrameTypesTexts
            << QStringLiteral("%1 (+%2)").arg(frameTypesText(shown)).arg(rows.size() - kept);
    }
}

QString StatusBarController::frameTypesText(const QVector<FrameTypeActivity> &rows)
{
    QStringList parts;
    for (const FrameTypeActivity &row : rows)
        parts << QStringLiteral("%1 %2").arg(row.name).arg(row.fps);
    return parts.join(QStringLiteral(" | ")) + QStringLiteral(" Hz");
}
