#include "dialog_update.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "app_settings.h"
#include "serial_firmware_update.h"
#include "ui_dialog_update.h"

dialog_update::dialog_update(QWidget *parent, quint16 rawPort)
    : QDialog(parent), ui(new Ui::dialog_update)
{
    ui->setupUi(this);
    m_update = std::make_unique<SerialFirmwareUpdate>(rawPort, globalSettings());
    m_update->setLineSink([this](const QString &line) { ui->text_log->append(line); });
    m_update->setProgressSink([this](int percent) { ui->progress_bar->setValue(percent); });
    setWindowTitle(tr("Firmware Update"));
    // Room for ten lines of the log at any font size and UI scale.
    const QFontMetrics metrics = ui->text_log->fontMetrics();
    ui->text_log->setMinimumSize(metrics.averageCharWidth() * 52, metrics.lineSpacing() * 10);
    // Return and Enter press no button: a key meant for another window would otherwise reboot
    // the device into its bootloader or start a download.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

dialog_update::~dialog_update()
{
    m_update.reset();
    delete ui;
}

void dialog_update::setConnectionManager(ConnectionManager *manager)
{
    m_update->setConnectionManager(manager);
}

void dialog_update::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_update->showStoredFile();
    showFileName();
}

void dialog_update::reject()
{
    if (!m_update->isBusy()) QDialog::reject();
}

void dialog_update::closeEvent(QCloseEvent *event)
{
    if (m_update->isBusy())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void dialog_update::setControlsEnabled(bool enabled)
{
    ui->gb_file->setEnabled(enabled);
    ui->gb_connec_download->setEnabled(enabled);
}

void dialog_update::showFileName()
{
    const bool loaded = !m_update->image().isEmpty();
    ui->lb_file->setText(loaded ? QFileInfo(m_update->firmwarePath()).fileName()
                                : tr("No file loaded"));
    ui->lb_file->setToolTip(loaded ? m_update->firmwarePath() : QString());
}

void dialog_update::on_btn_open_file_clicked()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open File"), m_update->firmwarePath(), tr("Hex Files (*.hex)"));
    m_update->openFile(path);
    showFileName();
}

void dialog_update::on_btn_download_clicked()
{
    if (m_update->image().isEmpty()) {
        m_update->download();  // says that no firmware is loaded
        return;
    }
    setControlsEnabled(false);
    ui->progress_bar->setValue(0);
    m_update->download();
    showFileName();
    setControlsEnabled(true);
}

void dialog_update::on_btn_connect_clicked()
{
    setControlsEnabled(false);
    m_update->connectBootloader();
    setControlsEnabled(true);
}

void dialog_update::on_btn_clear_clicked()
{
    ui->text_log->clear();
}

void dialog_update::on_btn_reset_clicked()
{
    // Starting an image that was not completely written could leave a device that no longer
    // answers: asked first.
    bool startIncomplete = false;
    if (m_update->isImageIncomplete())
        startIncomplete =
            QMessageBox::warning(
                this, tr("Incomplete Firmware"),
                tr("The firmware image in the device was not completely written (%1 of %2 "
                   "bytes).\n\nReset starts it all the same, and the device may then not "
                   "work or answer until it is programmed again. Download programs it "
                   "again from the bootloader.\n\nReset anyway?")
                    .arg(m_update->bytesWritten())
                    .arg(m_update->bytesToWrite()),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    m_update->resetDevice(startIncomplete);
}
