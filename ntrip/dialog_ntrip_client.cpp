/*
 * Ties the NTRIP window's widgets to the NtripClientController it creates and owns. The buttons
 * save what was typed and then start, stop or list mount points through the controller. The
 * controller's signals come back as the status text, the lamp, the statistics line and the log.
 * Settings are read once, when the window is built, and written on each connect or mount-point
 * request. Closing or rejecting only hides the window, so the stream goes on; the forwarding flag
 * is emitted before the state is relayed.
 */
#include "dialog_ntrip_client.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QSettings>
#include <QTextCursor>

#include "app_settings.h"
#include "ntrip_client_controller.h"
#include "ui_dialog_ntrip_client.h"

namespace {

const char kHostKey[] = "ntrip_client/caster_ip";
const char kPortKey[] = "ntrip_client/caster_port";
const char kUserKey[] = "ntrip_client/user_name";
const char kPasswordKey[] = "ntrip_client/passwd";
const char kMountPointKey[] = "ntrip_client/mount_point";
// The usual NTRIP caster port, used when nothing is stored.
constexpr int kDefaultPort = 2101;

}  // namespace

dialog_ntrip_client::dialog_ntrip_client(DataBus *bus, QWidget *parent, int decoderPort)
    : QDialog(parent), ui(new Ui::dialog_ntrip_client)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    // May be null; loadSettings() and saveSettings() then do nothing.
    m_settings = globalSettings();
    m_client = new NtripClientController(bus, decoderPort, this);
    ui->cb_mount_point->setEditable(true);
    // A default for the field that loadSettings() below overwrites with the stored value or the
    // same default.
    ui->sb_caster_port->setValue(kDefaultPort);

    connect(m_client, &NtripClientController::mountPointsReady, this,
            &dialog_ntrip_client::showMountPoints);
    // In this order: the view (which tells whether the corrections are forwarded) before the
    // relay, so the status bar has the flag when the state arrives.
    connect(m_client, &NtripClientController::stateChanged, this,
            &dialog_ntrip_client::updateStateView);
    connect(m_client, &NtripClientController::stateChanged, this,
            &dialog_ntrip_client::ntripStateChanged);
    connect(m_client, &NtripClientController::logMessage, this, &dialog_ntrip_client::appendLog);
    connect(m_client, &NtripClientController::errorOccurred, this, &dialog_ntrip_client::appendLog);
    connect(m_client, &NtripClientController::statsUpdated, this, &dialog_ntrip_client::showStats);

    // Runs after the connections, so the stored caster settings fill the fields before any state
    // arrives.
    loadSettings();
    // The initial view does not wait for the controller. It also computes the forwarding flag, but
    // any change found here is emitted before anyone outside can have connected to the signal.
    updateStateView(NtripIdle, tr("Idle"));
}

dialog_ntrip_client::~dialog_ntrip_client()
{
    delete ui;
}

void dialog_ntrip_client::setDeviceLink(ConnectionManager *link)
{
    m_client->setDeviceLink(link);
}

void dialog_ntrip_client::closeEvent(QCloseEvent *event)
{
    // The close is ignored so that the window is only hidden and the controller keeps running.
    hide();
    event->ignore();
}

void dialog_ntrip_client::reject()
{
    // Replaces QDialog::reject(), so Escape hides the window without setting a result or emitting
    // rejected().
    hide();
}

void dialog_ntrip_client::loadSettings()
{
    if (!m_settings) return;
    ui->le_caster_ip->setText(m_settings->value(kHostKey).toString());
    ui->sb_caster_port->setValue(m_settings->value(kPortKey, kDefaultPort).toInt());
    ui->le_user_name->setText(m_settings->value(kUserKey).toString());
    ui->le_passwd->setText(m_settings->value(kPasswordKey).toString());
    ui->cb_mount_point->setEditText(m_settings->value(kMountPointKey).toString());
}

void dialog_ntrip_client::saveSettings()
{
    if (!m_settings) return;
    m_settings->setValue(kHostKey, ui->le_caster_ip->text().trimmed());
    m_settings->setValue(kPortKey, ui->sb_caster_port->value());
    m_settings->setValue(kUserKey, ui->le_user_name->text().trimmed());
    // The password is stored untrimmed because leading or trailing spaces may belong to it.
    m_settings->setValue(kPasswordKey, ui->le_passwd->text());
    m_settings->setValue(kMountPointKey, ui->cb_mount_point->currentText().trimmed());
}

NtripConnectionConfig dialog_ntrip_client::buildConfig() const
{
    NtripConnectionConfig config;
    config.host = ui->le_caster_ip->text().trimmed();
    config.port = quint16(ui->sb_caster_port->value());
    config.user = ui->le_user_name->text().trimmed();
    config.password = ui->le_passwd->text();
    config.mountPoint = ui->cb_mount_point->currentText().trimmed();
    return config;
}

void dialog_ntrip_client::on_btn_clear_clicked()
{
    ui->tb_log->clear();
}

void dialog_ntrip_client::on_btn_connect_toggle_clicked()
{
    const NtripState state = m_client->state();
    // A pending retry is shown as NtripConnecting, so during it the button also stops the client.
    if (state == NtripConnecting || state == NtripAuthenticating || state == NtripStreaming) {
        m_client->stop();
        return;
    }
    // Saved before start(), so what was typed is kept even when the controller rejects it as
    // invalid.
    saveSettings();
    m_client->start(buildConfig());
}

void dialog_ntrip_client::on_btn_mount_point_clicked()
{
    saveSettings();
    // Built from the same fields, but the controller checks only the host and port for a listing.
    m_client->fetchMountPoints(buildConfig());
}

void dialog_ntrip_client::updateStateView(NtripState state, const QString &message)
{
    ui->lbl_status->setText(message);
    const bool active =
        state == NtripConnecting || state == NtripAuthenticating || state == NtripStreaming;
    ui->btn_connect_toggle->setText(active ? tr("Disconnect") : tr("Connect"));
    // Old numbers are cleared so that they do not show when the next stream starts.
    if (state != NtripStreaming) ui->lbl_stats->clear();
    ui->lbl_stats->setVisible(state == NtripStreaming);
    // Corrections that arrive but reach no device are no success: not green, here nor in the
    // status bar.
    const bool forwarded = m_client->forwardingProblem().isEmpty();
    ui->frm_status_indicator->setStyleSheet(
        QStringLiteral("background:%1;border-radius:7px;border:1px solid #999;")
            .arg(ntripLampColor(state, forwarded)));
    // Emitted only when the flag changes. Because this slot is connected before the relay of
    // stateChanged, the status bar receives the flag before the state.
    if (forwarded != m_forwarded) {
        m_forwarded = forwarded;
        emit correctionsForwardedChanged(forwarded);
    }
}

void dialog_ntrip_client::appendLog(const QString &message)
{
    // Blank messages would only add empty time-stamped lines.
    if (message.trimmed().isEmpty()) return;
    // What the caster sent (mount point names, its replies) is shown as text, never as markup.
    QTextCursor cursor(ui->tb_log->document());
    cursor.movePosition(QTextCursor::End);
    // A new block is added only after existing text, so the log never starts with an empty line.
    if (!ui->tb_log->document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(QStringLiteral("[%1] %2").arg(
        QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")), message));
    // Keeps the newest line in view.
    ui->tb_log->moveCursor(QTextCursor::End);
    ui->tb_log->ensureCursorVisible();
}

void dialog_ntrip_client::showMountPoints(const QStringList &mountPoints)
{
    // Read before clear(), which would lose what the user typed.
    const QString typed = ui->cb_mount_point->currentText().trimmed();
    ui->cb_mount_point->clear();
    ui->cb_mount_point->addItems(mountPoints);
    const int found =
        ui->cb_mount_point->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0) {
        ui->cb_mount_point->setCurrentIndex(found);
    } else {
        // A mount point the caster does not list (some hide theirs) stays as typed, and an
        // empty one stays empty.
        ui->cb_mount_point->setCurrentIndex(-1);
        ui->cb_mount_point->setEditText(typed);
    }
    appendLog(tr("Mount points refreshed."));
}

void dialog_ntrip_client::showStats(int bytesPerSec, qlonglong totalBytes)
{
    // Both values are shown in KiB with one decimal: for example, 2560 bytes reads "2.5".
    ui->lbl_stats->setText(tr("↓ %1 KB/s | %2 KB")
                               .arg(bytesPerSec / 1024.0, 0, 'f', 1)
                               .arg(totalBytes / 1024.0, 0, 'f', 1));
}
