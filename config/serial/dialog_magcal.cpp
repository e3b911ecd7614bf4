#include "dialog_magcal.h"

#include <QCloseEvent>

#include "app_settings.h"
#include "magcal_session.h"
#include "magcal_status.h"
#include "ui_dialog_magcal.h"

dialog_magcal::dialog_magcal(QWidget *parent, int rawPort, int /*canPort*/)
    : QDialog(parent), m_ui(new Ui::dialog_magcal)
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(tr("Magnetometer Calibration (Firmware >=170 Required)"));
    m_session = new MagCalSession(quint16(rawPort), globalSettings(), this);
    m_ui->lb_desc->setText(magCalPreparationText());

    connect(m_session, &MagCalSession::statusShown, this,
            [this](const QString &text, const QString &style) {
                m_ui->lb_status->setText(text);
                m_ui->lb_status->setStyleSheet(style);
            });
    connect(m_session, &MagCalSession::descriptionShown, this,
            [this](const QString &text, const QString &style) {
                m_ui->lb_desc->setText(text);
                m_ui->lb_desc->setStyleSheet(style);
            });
    connect(m_session, &MagCalSession::progressChanged, m_ui->progressBar, &QProgressBar::setValue);
    connect(m_session, &MagCalSession::qualityShown, this,
            [this](const QString &text, const QString &style) {
                m_ui->lb_quality->setText(text);
                m_ui->lb_quality->setStyleSheet(style);
            });
    connect(m_session, &MagCalSession::stateChanged, this,
            [this] { m_ui->btn_magcal_start->setEnabled(m_session->canStart()); });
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

void dialog_magcal::closeEvent(QCloseEvent *event)
{
    m_session->stop();
    event->accept();
}
