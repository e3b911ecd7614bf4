#include "dialog_magcal.h"

#include <QCloseEvent>
#include <QEvent>
#include <QLabel>

#include "app_settings.h"
#include "magcal_session.h"
#include "magcal_status.h"
#include "ui_dialog_magcal.h"

namespace {

// The colour the session asked for, kept so that a change of theme can show it again.
const char kStyleProperty[] = "magcalStyle";

}  // namespace

dialog_magcal::dialog_magcal(QWidget *parent, int rawPort, int /*canPort*/)
    : QDialog(parent), m_ui(new Ui::dialog_magcal)
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(tr("Magnetometer Calibration (Firmware >=170 Required)"));
    m_session = new MagCalSession(quint16(rawPort), globalSettings(), this);
    m_ui->lb_desc->setText(magCalPreparationText());
    // The status line may carry the device's own reply: shown as text, never as markup.
    m_ui->lb_status->setTextFormat(Qt::PlainText);

    connect(m_session, &MagCalSession::statusShown, this,
            [this](const QString &text, const QString &style) {
                m_ui->lb_status->setText(text);
                setLabelStyle(m_ui->lb_status, style);
            });
    connect(m_session, &MagCalSession::descriptionShown, this,
            [this](const QString &text, const QString &style) {
                m_ui->lb_desc->setText(text);
                setLabelStyle(m_ui->lb_desc, style);
            });
    connect(m_session, &MagCalSession::progressChanged, m_ui->progressBar, &QProgressBar::setValue);
    connect(m_session, &MagCalSession::qualityShown, this,
            [this](const QString &text, const QString &style) {
                m_ui->lb_quality->setText(text);
                setLabelStyle(m_ui->lb_quality, style);
            });
    connect(m_session, &MagCalSession::stateChanged, this,
            [this] { m_ui->btn_magcal_start->setEnabled(m_session->canStart()); });
    connect(m_session, &MagCalSession::pollDue, this, &dialog_magcal::updateStatus);
}

dialog_magcal::~dialog_magcal()
{
    delete m_ui;
}

void dialog_magcal::setTransport(bool isCan, int port)
{
    m_session->setTransport(isCan, quint16(port));
}

bool dialog_magcal::usesCan() const
{
    return m_session->usesCan();
}

int dialog_magcal::transportPort() const
{
    return m_session->port();
}

void dialog_magcal::on_btn_magcal_start_clicked()
{
    m_session->start();
}

void dialog_magcal::updateStatus()
{
    m_session->poll();
}

void dialog_magcal::stopCalibration()
{
    m_session->stop();
}

CommandResult dialog_magcal::sendCommand(const QString &command, const QString &expected,
                                         int timeoutMs, int attempts)
{
    return m_session->sendCommand(command, expected, timeoutMs, attempts);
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
