#include "dialog_can_update.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "app_settings.h"
#include "can_firmware_update.h"
#include "can_parser.h"
#include "ui_dialog_can_update.h"

dialog_can_update::dialog_can_update(QWidget *parent, quint16 canPort)
    : QDialog(parent), ui(new Ui::dialog_can_update)
{
    ui->setupUi(this);
    m_update = std::make_unique<CanFirmwareUpdate>(canPort, globalSettings());
    m_update->setLineSink([this](const QString &line) { ui->text_log->append(line); });
    m_update->setProgressSink([this](int percent) { ui->progress_bar->setValue(percent); });

    setWindowTitle(tr("CAN Firmware Update"));
    // Room for ten lines of the log at any font size and UI scale.
    const QFontMetrics metrics = ui->text_log->fontMetrics();
    ui->text_log->setMinimumSize(metrics.averageCharWidth() * 52, metrics.lineSpacing() * 10);
    ui->gb_adv->hide();
    ui->btn_adv->setText(tr("Advanced Options"));
    for (QSpinBox *box : {ui->sb_batch_start, ui->sb_end}) {
        box->setRange(1, 127);
        box->setValue(m_update->storedNodeId());
    }
    // Return and Enter press no button: a key meant for another window would otherwise put a
    // node into its bootloader or start a download.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    showFileName();
}

dialog_can_update::~dialog_can_update()
{
    m_update.reset();
    delete ui;
}

bool dialog_can_update::isBusy() const
{
    return m_batchRunning || m_update->isBusy();
}

void dialog_can_update::reject()
{
    if (!isBusy()) QDialog::reject();
}

void dialog_can_update::closeEvent(QCloseEvent *event)
{
    if (isBusy())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void dialog_can_update::setControlsEnabled(bool enabled)
{
    for (QPushButton *button : {ui->btn_open_file, ui->btn_download, ui->btn_connect, ui->btn_adv})
        button->setEnabled(enabled);
}

// The file that Download sends: it is read again from its path every time.
void dialog_can_update::showFileName()
{
    const QString path = m_update->firmwarePath();
    ui->lb_file->setText(path.isEmpty() ? tr("No file loaded") : QFileInfo(path).fileName());
    ui->lb_file->setToolTip(path);
}

void dialog_can_update::nodeLine(int node, const QString &text)
{
    ui->text_log->append(CanFirmwareUpdate::nodePrefix(node) + text);
}

void dialog_can_update::downloadRange(int from, int to)
{
    if (!m_update->reload()) return;
    m_batchRunning = true;
    const int first = qMin(from, to);
    const int last = qMax(from, to);
    const auto hex2 = [](int node) {
        return QStringLiteral("%1").arg(node, 2, 16, QLatin1Char('0')).toUpper();
    };
    ui->text_log->append(
        tr("Batch update range: 0x%1 to 0x%2").arg(hex2(first), hex2(last)).toUpper());
    for (int node = first; node <= last; ++node) {
        nodeLine(node, tr("Starting update."));
        QString reason;
        switch (m_update->updateNode(node)) {
            case CanFirmwareUpdate::NodeOutcome::Updated: break;
            case CanFirmwareUpdate::NodeOutcome::ConnectionFailed:
                reason = tr("connection failed");
                break;
            case CanFirmwareUpdate::NodeOutcome::DownloadFailed:
                reason = tr("download failed");
                break;
        }
        if (reason.isEmpty()) {
            CanParser::sleepMs(CanFirmwareUpdate::kNextNodePauseMs);
            continue;
        }
        nodeLine(node, tr("Error: %1").arg(reason));
        if (!askToContinue(node, reason)) {
            nodeLine(node, tr("Batch update aborted by the user."));
            ui->text_log->append(tr("Batch update stopped early."));
            m_batchRunning = false;
            return;
        }
        nodeLine(node, tr("Skipping this node and continuing."));
    }
    ui->text_log->append(tr("Batch update finished."));
    m_batchRunning = false;
}

bool dialog_can_update::askToContinue(int node, const QString &reason)
{
    const QString text = tr("Node %1 (0x%2) %3.\nContinue with the next node?")
                             .arg(node)
                             .arg(QStringLiteral("%1").arg(node, 2, 16, QLatin1Char('0')).toUpper())
                             .arg(reason);
    return QMessageBox::question(this, tr("Batch Update Error"), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void dialog_can_update::on_btn_open_file_clicked()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open File"), m_update->firmwarePath(), tr("Hex Files (*.hex)"));
    m_update->openFile(path);
    showFileName();
}

void dialog_can_update::on_btn_adv_clicked()
{
    const bool show = ui->gb_adv->isHidden();
    ui->gb_adv->setVisible(show);
    ui->btn_adv->setText(show ? tr("Hide Advanced") : tr("Advanced Options"));
}

void dialog_can_update::on_btn_connect_clicked()
{
    setControlsEnabled(false);
    m_update->connectNode();
    setControlsEnabled(true);
}

void dialog_can_update::on_btn_download_clicked()
{
    setControlsEnabled(false);
    ui->progress_bar->setValue(0);
    // The range boxes count only while the batch options are shown.
    if (ui->gb_adv->isHidden())
        m_update->download();
    else
        downloadRange(ui->sb_batch_start->value(), ui->sb_end->value());
    showFileName();
    setControlsEnabled(true);
}

void dialog_can_update::on_btn_clear_clicked()
{
    ui->text_log->clear();
}
