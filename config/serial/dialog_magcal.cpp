#include "dialog_magcal.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QSettings>
#include <QTimer>

#include "app_settings.h"
#include "can_parser.h"
#include "magcal_status.h"
#include "settings_keys.h"
#include "ui_dialog_magcal.h"

namespace {

constexpr int kCanWaitStepMs = 5;

const QString kLogDisable = QStringLiteral("LOG DISABLE\r\n");
const QString kLogEnable = QStringLiteral("LOG ENABLE\r\n");
const QString kStatusQuery = QStringLiteral("LOG MCAL STAT\r\n");
const QString kStart = QStringLiteral("CONFIG MCAL START\r\n");
const QString kOk = QStringLiteral("OK");

// The colour the dialog asked for, kept so that a change of theme can show it again.
const char kStyleProperty[] = "magcalStyle";

QString hostName()
{
    return QStringLiteral("localhost");
}

}  // namespace

dialog_magcal::dialog_magcal(QWidget *parent, int rawPort, int /*canPort*/)
    : QDialog(parent), m_ui(new Ui::dialog_magcal), m_port(rawPort)
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(tr("Magnetometer Calibration (Firmware >=170 Required)"));
    m_channel = new TcpDeviceChannel(hostName(), quint16(rawPort), this);
    m_settings = globalSettings();
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kPollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &dialog_magcal::updateStatus);
    m_ui->lb_desc->setText(magCalPreparationText());
    // The status line may carry the device's own reply: shown as text, never as markup.
    m_ui->lb_status->setTextFormat(Qt::PlainText);
}

dialog_magcal::~dialog_magcal()
{
    delete m_ui;
}

void dialog_magcal::setTransport(bool isCan, int port)
{
    stopCalibration();
    if (isCan) {
        m_useCan = true;
        m_canRxBuffer.clear();
        retire(m_canParser);
        m_canParser = new CanParser(quint16(port), this);
        connect(m_canParser, &CanParser::onCANopen2UARTReceived, this,
                [this](uint32_t, QByteArray &payload) { m_canRxBuffer += payload; });
    } else {
        m_useCan = false;
        retire(m_channel);
        m_channel = new TcpDeviceChannel(hostName(), quint16(port), this);
    }
    m_port = port;
}

void dialog_magcal::retire(QObject *link)
{
    if (!link) return;
    link->disconnect(this);
    // A command may be waiting on this link inside a nested event loop: deleting it now would
    // pull the object from under that call.
    if (m_commandDepth > 0)
        m_retired << link;
    else
        link->deleteLater();
}

CommandResult dialog_magcal::sendCommand(const QString &command, const QString &expected,
                                         int timeoutMs, int attempts)
{
    CommandResult result;
    const QPointer<CanParser> parser = m_canParser;
    if (!parser) {
        result.error = QStringLiteral("CAN parser not initialized");
        return result;
    }
    int node = 1;
    if (m_settings) {
        bool ok = false;
        node = m_settings->value(QLatin1String(kCanNodeIdKey), kCanNodeIdDefault).toInt(&ok);
        // CANopen node ids run from 1 to 127; anything else would address another device.
        if (!ok || node < 1 || node > 127) node = 1;
    }
    const QByteArray wanted = expected.toUtf8();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        m_canRxBuffer.clear();
        // Bytes that did not reach the bridge get no answer: the wait ends at its time-out, as
        // for a silent device.
        (void)parser->sendUartText(uint8_t(node), command.toUtf8());
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (m_canRxBuffer.contains(wanted)) {
                result.ok = true;
                result.response = m_canRxBuffer;
                result.attempts = attempt;
                return result;
            }
            CanParser::sleepMs(kCanWaitStepMs);
        }
    }
    result.error = QStringLiteral("CAN command timeout");
    result.response = m_canRxBuffer;
    result.attempts = attempts;
    return result;
}

CommandResult dialog_magcal::exchange(const QString &command)
{
    ++m_commandDepth;
    CommandResult result;
    if (m_useCan) {
        result = sendCommand(command, kOk, kCommandTimeoutMs, 1);
    } else if (const QPointer<TcpDeviceChannel> channel = m_channel) {
        result = channel->sendAndWait(command, kOk, kCommandTimeoutMs, 1);
    } else {
        result.error = QStringLiteral("Socket is not initialized");
    }
    --m_commandDepth;
    if (m_commandDepth == 0) {
        for (const QPointer<QObject> &link : qAsConst(m_retired))
            if (link) link->deleteLater();
        m_retired.clear();
        if (m_enablePending) {
            m_enablePending = false;
            exchange(kLogEnable);
        }
    }
    return result;
}

void dialog_magcal::on_btn_magcal_start_clicked()
{
    if (m_running || m_starting || m_commandDepth > 0) return;
    // Start stays off until the three commands are answered, so that a second click cannot
    // start a second sequence inside the waits of the first.
    m_starting = true;
    m_ui->btn_magcal_start->setEnabled(false);
    auto finish = [this] {
        m_starting = false;
        m_ui->btn_magcal_start->setEnabled(!m_running);
    };
    if (!exchange(kLogDisable).ok) {
        setStatus(tr("Failed to disable log - Check device connection"),
                  QString::fromLatin1(kMagCalStyleError));
        finish();
        return;
    }
    // Only the acknowledgement counts: the device answers, so it knows the command.
    if (!exchange(kStatusQuery).ok) {
        setStatus(tr("Device status query failed - Device may not be responding"),
                  QString::fromLatin1(kMagCalStyleError));
        exchange(kLogEnable);
        finish();
        return;
    }
    const CommandResult started = exchange(kStart);
    if (!started.ok) {
        // Refused or unanswered: without this the device would stay silent with nothing
        // telling why. Its own reply says why it refused.
        exchange(kLogEnable);
        setStatus(magCalFailureText(tr("Failed to start calibration"), started.response),
                  QString::fromLatin1(kMagCalStyleError));
        finish();
        return;
    }
    m_running = true;
    m_ui->progressBar->setValue(0);
    m_pollTimer->start(kPollIntervalMs);
    finish();
}

void dialog_magcal::updateStatus()
{
    if (!m_running || m_commandDepth > 0) return;
    const CommandResult result = exchange(kStatusQuery);
    if (!m_running) return;  // stopped while the query waited
    if (!result.ok) {
        // The device's own wording; polling goes on.
        setStatus(QStringLiteral("Device connection lost"), QString::fromLatin1(kMagCalStyleError));
        return;
    }
    const MagCalStatus status = parseMagCalStatus(result.response);
    if (!status.hasLines) {
        m_ui->progressBar->setValue(0);
        return;
    }
    m_ui->progressBar->setValue(status.progress);
    if (status.quality >= 0) {
        m_ui->lb_quality->setText(magCalQualityText(status.quality));
        setLabelStyle(m_ui->lb_quality, magCalQualityStyle(status.quality));
    }
    MagCalStateView view;
    if (!magCalStateView(status.stat, &view)) return;  // unknown state: keep polling
    setStatus(view.status, view.style);
    m_ui->lb_desc->setText(view.description);
    setLabelStyle(m_ui->lb_desc, view.style);
    if (view.ends) stopCalibration();  // STAT 0, 3, 4 and 5
}

void dialog_magcal::stopCalibration()
{
    if (!m_running || m_stopping) return;
    // The output first, then the window: while "LOG ENABLE" waits for its answer the
    // calibration still shows as running (Start off, the bar where it was), and a second stop
    // meanwhile (a close, a new link) sends nothing more.
    m_stopping = true;
    if (m_commandDepth > 0)
        m_enablePending = true;  // the link is busy: right after the waiting command
    else
        exchange(kLogEnable);
    m_stopping = false;
    m_running = false;
    m_pollTimer->stop();
    m_ui->btn_magcal_start->setEnabled(!m_starting);
    m_ui->progressBar->setValue(0);
}

void dialog_magcal::setStatus(const QString &text, const QString &style)
{
    m_ui->lb_status->setText(text);
    setLabelStyle(m_ui->lb_status, style);
}

void dialog_magcal::setLabelStyle(QLabel *label, const QString &style)
{
    label->setProperty(kStyleProperty, style);
    ensurePolished();  // the theme's style sheet reaches the palette once polished
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    label->setStyleSheet(magCalStyleOn(style, dark));
}

void dialog_magcal::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::StyleChange && event->type() != QEvent::PaletteChange) return;
    for (QLabel *label : {m_ui->lb_status, m_ui->lb_desc, m_ui->lb_quality}) {
        const QVariant style = label->property(kStyleProperty);
        if (style.isValid()) setLabelStyle(label, style.toString());
    }
}

void dialog_magcal::closeEvent(QCloseEvent *event)
{
    stopCalibration();
    event->accept();
}
