/*
 * Runs CANopen firmware updates from a dialog: a hex file is loaded into m_image, then for one
 * stored node or each node of a range, handshake puts the node into its bootloader and
 * downloadToNode sends the image and the jump. Each button action wraps its work in an Operation,
 * which sets m_busy and disables the controls for its whole lifetime. The CanParser waits in local
 * event loops, so clicks and close requests still arrive meanwhile; reject and closeEvent check
 * m_busy to keep the window open. m_currentNode tells every step and log line which node is meant.
 */
#include "dialog_can_update.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

#include "app_settings.h"
#include "can_parser.h"
#include "settings_keys.h"
#include "ui_dialog_can_update.h"
#include "update_log.h"

namespace {

const char kPathKey[] = "dialog_can_update/fw_update_path";
constexpr uint16_t kProgramObject = 0x1F51;
constexpr uint8_t kSubImage = 1;
constexpr uint8_t kSubPrepare = 5;
constexpr uint8_t kSubEnterBootloader = 6;
constexpr uint8_t kSubJump = 9;

// Two uppercase hex digits: 5 gives "05", 127 gives "7F".
QString hex2(int value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

// One operation from start to end on every way out: keeps the window open and the controls off.
class dialog_can_update::Operation {
public:
    // Sets m_busy before turning the controls off; the destructor undoes both, so every return
    // from an operation leaves the window closable and the buttons enabled.
    explicit Operation(dialog_can_update *dialog) : m_dialog(dialog)
    {
        m_dialog->m_busy = true;
        m_dialog->setControlsEnabled(false);
    }
    ~Operation()
    {
        m_dialog->setControlsEnabled(true);
        m_dialog->m_busy = false;
    }
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

private:
    dialog_can_update *m_dialog;
};

dialog_can_update::dialog_can_update(QWidget *parent, quint16 canPort)
    : QDialog(parent), ui(new Ui::dialog_can_update), m_settings(globalSettings())
{
    ui->setupUi(this);
    // Progress lines use m_currentNode, so they carry the prefix of the node being updated.
    m_parser = new CanParser(canPort, this);
    connect(m_parser, &CanParser::sdo_progress_changed, this,
            [this](int percent) { appendNodeLine(tr("Progress: %1%").arg(percent)); });

    setWindowTitle(tr("CAN Firmware Update"));
    if (m_settings) m_firmwarePath = m_settings->value(QLatin1String(kPathKey)).toString();
    ui->gb_adv->hide();
    ui->btn_adv->setText(tr("Advanced Options"));
    m_currentNode = quint8(storedNodeId());
    // setRange comes first, so setValue clamps a stored id outside 1-127 into range.
    for (QSpinBox *box : {ui->sb_batch_start, ui->sb_end}) {
        box->setRange(1, 127);
        box->setValue(storedNodeId());
    }

    // Return and Enter press no button: a key meant for another window would otherwise put a
    // node into its bootloader or start a download.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

dialog_can_update::~dialog_can_update()
{
    delete ui;
    // Deleting the parser also removes it from the dialog's children, so the QObject cleanup does
    // not delete it a second time.
    delete m_parser;
}

QString dialog_can_update::nodePrefix(int node)
{
    // toUpper covers the whole text: node 10 gives "[NODE 10 (0X0A)] ".
    return QStringLiteral("[Node %1 (0x%2)] ").arg(node).arg(hex2(node)).toUpper();
}

// The node of a single-node update and the start of the range: "global/can_node_id".
int dialog_can_update::storedNodeId() const
{
    // Without settings the default node id is used.
    return m_settings ? m_settings->value(QLatin1String(kCanNodeIdKey), kCanNodeIdDefault).toInt()
                      : kCanNodeIdDefault;
}

void dialog_can_update::reject()
{
    // Escape reaches reject; while busy it is ignored, like the window's close button below.
    if (!m_busy) QDialog::reject();
}

void dialog_can_update::closeEvent(QCloseEvent *event)
{
    if (m_busy)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void dialog_can_update::appendLine(const QString &text)
{
    ui->text_log->append(text);
}

void dialog_can_update::appendNodeLine(const QString &text)
{
    appendLine(nodePrefix(m_currentNode) + text);
}

void dialog_can_update::setControlsEnabled(bool enabled)
{
    for (QPushButton *button : {ui->btn_open_file, ui->btn_download, ui->btn_connect, ui->btn_adv})
        button->setEnabled(enabled);
}

bool dialog_can_update::loadFirmware(const QString &path)
{
    // On failure the loader's own message is shown, or a generic one when it gave none.
    if (FirmwareImage::loadHexFile(path, &m_image, &m_baseAddress, &m_imageInfo, &m_loadError))
        return true;
    appendLine(
        tr("Error: %1")
            .arg(m_loadError.isEmpty() ? tr("Failed to read the firmware file.") : m_loadError));
    return false;
}

void dialog_can_update::on_btn_open_file_clicked()
{
    // The dialog starts in the saved path when settings exist, else in this session's last path.
    const QString start =
        m_settings ? m_settings->value(QLatin1String(kPathKey)).toString() : m_firmwarePath;
    // A cancelled choice is an empty path, which the load refuses.
    m_firmwarePath =
        QFileDialog::getOpenFileName(this, tr("Open File"), start, tr("Hex Files (*.hex)"));
    if (!loadFirmware(m_firmwarePath)) return;
    // Only a file that loaded is remembered for later dialogs.
    if (m_settings) m_settings->setValue(QLatin1String(kPathKey), m_firmwarePath);
    const QString name = QFileInfo(m_firmwarePath).fileName();
    appendLine(tr("Firmware loaded: %1").arg(name));
    for (const QString &text : FirmwareImage::describe(name, m_imageInfo, "dialog_can_update"))
        appendLine(text);
}

void dialog_can_update::on_btn_adv_clicked()
{
    const bool show = ui->gb_adv->isHidden();
    ui->gb_adv->setVisible(show);
    ui->btn_adv->setText(show ? tr("Hide Advanced") : tr("Advanced Options"));
}

bool dialog_can_update::handshake()
{
    appendNodeLine(tr("Connecting..."));
    // Each attempt starts over at sub-index 5, even when 5 was accepted and 6 was not; a failed
    // attempt costs a 50 ms pause, and after the fifth one the handshake gives up.
    for (int attempt = 1; attempt <= kHandshakeAttempts; ++attempt) {
        appendNodeLine(
            tr("Bootloader handshake attempt %1/%2").arg(attempt).arg(kHandshakeAttempts));
        if (m_parser->sdoDownload(m_currentNode, kProgramObject, kSubPrepare, 0, kStepTimeoutMs)) {
            CanParser::sleepMs(kStepGapMs);
            if (m_parser->sdoDownload(m_currentNode, kProgramObject, kSubEnterBootloader, 0,
                                      kStepTimeoutMs)) {
                appendNodeLine(tr("Connected. Device entered bootloader."));
                return true;
            }
        }
        CanParser::sleepMs(kRetryPauseMs);
    }
    appendNodeLine(tr("Connection failed."));
    // What the last attempt ran into: silence, or the node's refusal.
    qCWarning(lcUpdate).noquote() << "CAN update, node" << m_currentNode
                                  << "connection failed:" << m_parser->lastError();
    return false;
}

bool dialog_can_update::downloadToNode()
{
    appendNodeLine(tr("Downloading firmware..."));
    // Each segment may wait 4 s, far longer than a handshake step's 100 ms; progress arrives
    // meanwhile through sdo_progress_changed and is logged.
    if (!m_parser->sdoDownloadSegmented(m_currentNode, kProgramObject, kSubImage,
                                        m_image.constData(), uint32_t(m_image.size()),
                                        kSegmentTimeoutMs)) {
        appendNodeLine(tr("Firmware download failed."));
        qCWarning(lcUpdate).noquote()
            << "CAN update, node" << m_currentNode << "download failed:" << m_parser->lastError();
        // Once the node took the download, what it holds is neither the old image nor the
        // new one; no jump is sent, so it stays in its bootloader.
        if (m_parser->lastSegmentedStarted())
            appendNodeLine(tr("The node stays in its bootloader with an incomplete firmware "
                              "image (%1 of %2 bytes written). Press Download to send it again; "
                              "until then the node has no complete firmware to start.")
                               .arg(m_parser->lastSegmentedBytes())
                               .arg(m_image.size()));
        return false;
    }
    appendNodeLine(tr("Firmware download completed."));
    appendNodeLine(tr("Jumping to the application..."));
    // The node may restart before it answers: the outcome tells nothing.
    m_parser->sdoDownload(m_currentNode, kProgramObject, kSubJump, 0, kStepTimeoutMs);
    appendNodeLine(tr("Update completed. Please power-cycle the device."));
    return true;
}

void dialog_can_update::on_btn_connect_clicked()
{
    Operation operation(this);
    m_currentNode = quint8(storedNodeId());
    // Only the handshake: the node is left in its bootloader, and the outcome is just logged.
    handshake();
}

void dialog_can_update::on_btn_download_clicked()
{
    // The file on disk now is what gets sent.
    if (!loadFirmware(m_firmwarePath)) return;
    // The load runs before the Operation, so a failed load returns without ever disabling the
    // controls.
    Operation operation(this);
    // The range boxes count only while the batch options are shown.
    if (!ui->gb_adv->isHidden()) {
        downloadBatch(ui->sb_batch_start->value(), ui->sb_end->value());
        return;
    }
    m_currentNode = quint8(storedNodeId());
    // The download starts only after a successful handshake.
    if (handshake()) downloadToNode();
}

void dialog_can_update::downloadBatch(int from, int to)
{
    // Example: from 10 and to 3 update nodes 3 through 10.
    const int first = qMin(from, to);
    const int last = qMax(from, to);
    appendLine(tr("Batch update range: 0x%1 to 0x%2").arg(hex2(first), hex2(last)).toUpper());
    for (int node = first; node <= last; ++node) {
        // m_currentNode sets both the log prefix and the node that handshake and downloadToNode
        // address.
        m_currentNode = quint8(node);
        appendNodeLine(tr("Starting update."));
        QString reason;
        if (!handshake())
            reason = tr("connection failed");
        else if (!downloadToNode())
            reason = tr("download failed");
        if (reason.isEmpty()) {
            // A 100 ms pause before the next node, also after the last one.
            CanParser::sleepMs(kNextNodePauseMs);
            continue;
        }
        appendNodeLine(tr("Error: %1").arg(reason));
        const QString question = tr("Node %1 (0x%2) %3.\nContinue with the next node?")
                                     .arg(node)
                                     .arg(hex2(node))
                                     .arg(reason);
        // The question runs its own event loop inside the Operation, so the window still cannot
        // close; No, or closing the box, stops the batch.
        if (QMessageBox::question(this, tr("Batch Update Error"), question,
                                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            appendNodeLine(tr("Batch update aborted by the user."));
            appendLine(tr("Batch update stopped early."));
            return;
        }
        appendNodeLine(tr("Skipping this node and continuing."));
    }
    appendLine(tr("Batch update finished."));
}

void dialog_can_update::on_btn_clear_clicked()
{
    // This button is not among those Operation disables, so the log can be cleared while an
    // exchange waits.
    ui->text_log->clear();
}
