#include "dialog_config.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include "app_settings.h"
#include "connection_manager.h"
#include "device_command_service.h"
#include "device_request_queue.h"
#include "page_mounting.h"
#include "page_profile.h"
#include "serial_config_rules.h"
#include "settings_keys.h"
#include "tcp_device_channel.h"
#include "ui_dialog_config.h"

namespace {

enum Tab { TabProfile = 0, TabBaud = 1, TabInstall = 2, TabAdvanced = 3 };

// The console keeps at most this many blocks; beyond them the oldest ones go in one cut.
constexpr int kConsoleMaxBlocks = 1000;
constexpr int kConsoleTrimLines = 200;
// The save and baud-rate commands: "OK" within 300 ms, one attempt.
constexpr int kCommandTimeoutMs = 300;
const char kOk[] = "OK";

// Below this window lightness the theme is a dark one.
constexpr int kDarkLightness = 128;
// The window's designed size, at the program's default text size.
constexpr QSize kDesignedSize(599, 790);
constexpr double kTextPixelSize = 14.0;
// The tab icons' side at the default text size; they grow with the text, but never shrink below
// it to make room.
constexpr int kTabIconSide = 28;

// The tab icons are drawn in a mid grey for light windows; on a dark theme they are lifted to
// a light grey, which reads there.
QIcon tabIcon(const char *path, bool dark)
{
    QIcon icon(QString::fromLatin1(path));
    if (!dark) return icon;
    QPixmap pixmap = icon.pixmap(QSize(56, 56));
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), QColor(QStringLiteral("#C4C9D0")));
    painter.end();
    return QIcon(pixmap);
}

QTextCharFormat consoleFormat(const char *colour, int weight)
{
    QTextCharFormat format;
    format.setForeground(QColor(QLatin1String(colour)));
    format.setFontWeight(weight);
    return format;
}

}  // namespace

dialog_config::dialog_config(QWidget *parent, int rawPort)
    : QDialog(parent),
      form(new Ui::dialog_config),
      settings(globalSettings()),
      channel(new TcpDeviceChannel(QStringLiteral("localhost"), quint16(rawPort), this)),
      commandService(new DeviceCommandService(channel)),
      m_exchanges(new DeviceRequestQueue(this))
{
    form->setupUi(this);
    m_formReady = true;
    setWindowTitle(tr("Configure Module"));

    QFont consoleFont = QApplication::font();
    consoleFont.setFamily(QStringLiteral("Consolas"));
    consoleFont.setStyleHint(QFont::Monospace);
    form->le_raw->setFont(consoleFont);
    form->le_raw->document()->setDefaultFont(consoleFont);
    form->le_raw->setStyleSheet(QStringLiteral(
        "QTextEdit { background-color: #F4F4F1; color: #262626; border: 1px solid #B7B7B2; "
        "selection-background-color: #C9DDF0; }"));
    connect(channel, &TcpDeviceChannel::dataSent, this,
            [this](const QString &text) { appendConsole(text, Direction::Tx); });
    connect(channel, &TcpDeviceChannel::dataReceived, this,
            [this](const QString &text) { appendConsole(text, Direction::Rx); });
    connect(m_exchanges, &DeviceRequestQueue::busyChanged, this,
            [this](bool busy) { setActionsEnabled(!busy); });

    auto *send = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_Return), form->btn_write_cmd);
    send->setContext(Qt::WindowShortcut);
    connect(send, &QShortcut::activated, form->btn_write_cmd, &QPushButton::click);

    // Return in a field must never press a button of this dialog (Factory Reset among them).
    for (QPushButton *button : findChildren<QPushButton *>()) button->setAutoDefault(false);

    ensurePolished();
    const bool dark = palette().color(QPalette::Window).lightness() < kDarkLightness;
    form->tb_main->setTabIcon(TabProfile, tabIcon(":/icons/settings_24dp_5F6368.svg", dark));
    form->tb_main->setTabIcon(TabBaud, tabIcon(":/icons/cable_24dp_5F6368.svg", dark));
    form->tb_main->setTabIcon(TabInstall, tabIcon(":/icons/time_to_leave_24dp_5F6368.svg", dark));
    form->tb_main->setTabIcon(TabAdvanced,
                              tabIcon(":/icons/settings_suggest_24dp_5F6368.svg", dark));
    form->tb_main->setCurrentIndex(TabProfile);
    m_tabIconSide = kTabIconSide;
    form->tb_main->installEventFilter(this);

    if (settings && !settings->value(QLatin1String(kShowInfoKey), kShowInfoDefault).toBool())
        form->btn_read->hide();
    // Shown while the device's rate is not known (no rate selected).
    form->cb_baud->setPlaceholderText(tr("Unknown: choose a rate"));
    sizeToForm();
}

void dialog_config::sizeToForm()
{
    // Sized here, Qt would cap the first show at two thirds of the screen, which cuts the pages
    // at a larger UI scale; a stored geometry still wins when the window is restored. The whole
    // form, not cut to the screen here: this is the size the shell scales at each UI-scale step
    // and fits into the screen, with the frame a window manager will put around it, when the
    // window is shown. Cut here without that frame, it reached 25 px below a laptop's screen,
    // and the cut size was what every later scale scaled.
    resize(sizeHint());
}

// The tabs run down the left side: all of them, icons included, must fit in the tab widget's
// height above the Factory Reset row. At 2.0 on a 1920 x 1080 screen icons of twice the form's
// side made the tabs 60 px longer than that, and the last tab's icon was cut by the row. So the
// icons grow with the text only as far as the tabs fit; where even the form's side does not
// fit, the tab bar scrolls. Only a shown tab widget has its height.
void dialog_config::fitTabIcons()
{
    QTabWidget *tabs = form->tb_main;
    const int side = tabs->iconSize().height();
    const int fitting =
        tabs->isVisible() ? SerialConfigRules::tabIconSideToFit(m_tabIconSide, kTabIconSide, side,
                                                                tabs->tabBar()->sizeHint().height(),
                                                                tabs->height(), tabs->count())
                          : m_tabIconSide;
    if (fitting != side) tabs->setIconSize(QSize(fitting, fitting));
}

bool dialog_config::eventFilter(QObject *watched, QEvent *event)
{
    if (m_formReady && watched == form->tb_main &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fitTabIcons();
    return QDialog::eventFilter(watched, event);
}

dialog_config::~dialog_config()
{
    delete commandService;
    delete form;
}

QSize dialog_config::sizeHint() const
{
    const double grow = qMax(1.0, fontInfo().pixelSize() / kTextPixelSize);
    return QDialog::sizeHint().expandedTo(
        QSize(qRound(kDesignedSize.width() * grow), qRound(kDesignedSize.height() * grow)));
}

void dialog_config::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (!m_formReady) return;
    if (event->type() != QEvent::FontChange && event->type() != QEvent::StyleChange) return;
    const double grow = qMax(1.0, fontInfo().pixelSize() / kTextPixelSize);
    m_tabIconSide = qRound(kTabIconSide * grow);
    fitTabIcons();
    // After the shell's own adjustment to the new text size, which follows this event (the
    // tabs take their new text size from the style sheet only then). The window's size is the
    // shell's to scale: resized to the text here, a window first shown at 2.0 was cut to the
    // screen by its own measure and came back at half of that at 1.0, its pages scrolling.
    QTimer::singleShot(0, this, [this] { fitTabIcons(); });
}

// ---- Console ----------------------------------------------------------------------------

void dialog_config::appendConsole(const QString &text, Direction direction)
{
    if (text.isEmpty()) return;
    QString body = text;
    while (body.endsWith(QLatin1Char('\n')) || body.endsWith(QLatin1Char('\r'))) body.chop(1);

    const bool tx = direction == Direction::Tx;
    QTextCursor cursor(form->le_raw->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(
        QStringLiteral("[%1] ").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"))),
        consoleFormat("#7A7A75", QFont::Normal));
    cursor.insertText(QStringLiteral("[%1] ").arg(tx ? QLatin1String("TX") : QLatin1String("RX")),
                      consoleFormat(tx ? "#0B5C8C" : "#2F6B3D", QFont::DemiBold));
    cursor.insertText(body + QLatin1Char('\n'), consoleFormat("#303030", QFont::Normal));
    form->le_raw->setTextCursor(cursor);

    QTextDocument *document = form->le_raw->document();
    if (document->blockCount() > kConsoleMaxBlocks) {
        QTextCursor head(document);
        head.movePosition(QTextCursor::Start);
        head.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, kConsoleTrimLines);
        head.removeSelectedText();
        form->le_raw->moveCursor(QTextCursor::End);
    }
}

// ---- Sequences ----------------------------------------------------------------------------

void dialog_config::setActionsEnabled(bool enabled)
{
    for (QPushButton *button :
         {form->btn_read, form->btn_rst, form->btn_saveconfig, form->btn_write_cmd,
          form->btn_freset, form->btn_enable_output, form->btn_disable_output})
        button->setEnabled(enabled);
}

void dialog_config::setDeviceLink(ConnectionManager *link)
{
    m_link = link;
}

bool dialog_config::deviceBaudRateKnown() const
{
    if (!m_link) return true;
    return m_link->state() == ConnectionManager::Connected &&
           m_link->config().type == TransportSerial;
}

void dialog_config::selectBaudRate(int rate)
{
    // A rate no item holds leaves the selection as it was.
    const QString text = QString::number(rate);
    for (int i = 0; i < form->cb_baud->count(); ++i) {
        if (form->cb_baud->itemText(i).contains(text)) {
            form->cb_baud->setCurrentIndex(i);
            return;
        }
    }
}

bool dialog_config::pauseOutput()
{
    if (!commandService->disableLogOutput()) return false;
    // Bytes that arrive while no command waits are dropped by the channel.
    TcpDeviceChannel::sleepMs(SerialConfigRules::kSettleMs);
    return true;
}

void dialog_config::sendUnanswered(const QString &command)
{
    commandService->sendCommand(command, QString(), kCommandTimeoutMs, 1);
}

void dialog_config::on_btn_read_clicked()
{
    m_exchanges->run(QStringLiteral("read"), [this] {
        // A read that waited behind a running sequence is done only if the window is still
        // shown then (not hidden, not minimised).
        if (!m_onScreen) return;
        if (!pauseOutput()) {
            QMessageBox::critical(this, tr("Error"), tr("Failed to disable log output"));
            return;
        }
        if (!deviceBaudRateKnown()) {
            form->cb_baud->setCurrentIndex(-1);
        } else if (settings) {
            currentBaudRate = settings->value(QLatin1String(kBaudRateKey), currentBaudRate).toInt();
            selectBaudRate(currentBaudRate);
        }

        // The first read that fails ends the sequence; the pages keep what the reads before it
        // loaded.
        QString error;
        const bool ok = readVersion(&error) && readComConfig(&error) &&
                        (modelInfo.isKR58() || readUserConfig(&error)) && readInsConfig(&error);
        if (!ok) QMessageBox::critical(this, tr("Error"), error);
    });
}

bool dialog_config::readVersion(QString *error)
{
    DeviceIdentity identity;
    if (!commandService->queryIdentity(&identity, error, nullptr, false)) return false;
    productName = identity.productName;
    modelInfo = DeviceModelInfo::parse(productName);
    form->m_pageProfile->setProductDescriptor(modelInfo);
    form->m_pageMounting->setProductDescriptor(modelInfo);
    return true;
}

bool dialog_config::readComConfig(QString *error)
{
    ComConfig config;
    if (!commandService->readComConfig(&config, error)) return false;
    form->m_pageProfile->loadComConfig(config);
    return true;
}

bool dialog_config::readUserConfig(QString *error)
{
    QString reply;
    if (!commandService->readUserConfig(&reply, error)) return false;
    // What the pages find or miss in the reply does not fail the read.
    form->m_pageProfile->loadUserConfig(reply);
    QString notice;
    if (!form->m_pageMounting->loadUserConfig(reply, &notice))
        form->m_pageMounting->showNotice(notice);
    form->m_pageMounting->loadCoordConfig(reply);
    return true;
}

bool dialog_config::readInsConfig(QString *error)
{
    if (!modelInfo.isIns()) return true;  // nothing to read, nothing sent
    InsConfig config;
    if (!commandService->readInsConfig(&config, error)) return false;
    // A KR58 product reads its profile from the motion model alone.
    if (modelInfo.isKR58()) {
        if (!config.hasMotionModel) {
            if (error) *error = tr("Missing MOTION_MODEL in INSCONFIG");
            return false;
        }
        form->m_pageProfile->setProfileMode(config.motionModel);
    }
    form->m_pageMounting->loadLeverArms(config);
    return true;
}

void dialog_config::on_btn_saveconfig_clicked()
{
    m_exchanges->runIfIdle([this] {
        const int tab = form->tb_main->currentIndex();
        if (tab == TabBaud && form->cb_baud->currentIndex() < 0) {
            QMessageBox::information(
                this, tr("Baud Rate"),
                tr("Choose a baud rate first. The device's current rate is not "
                   "known here, so none is selected.\n\nNothing was sent to "
                   "the device."),
                QMessageBox::Ok);
            return;
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QStringList failures;
        int newBaudRate = 0;
        if (!pauseOutput()) {
            QApplication::restoreOverrideCursor();
            QMessageBox::critical(this, tr("Error"),
                                  tr("Failed to disable log output.\n\nNothing was sent to the "
                                     "device: the configuration was not applied, saved or "
                                     "rebooted."),
                                  QMessageBox::Ok);
            return;
        }
        bool ok = true;
        switch (tab) {
            case TabProfile: ok = form->m_pageProfile->apply(commandService, &failures); break;
            case TabBaud: ok = applyBaudRate(&failures, &newBaudRate); break;
            case TabInstall: ok = form->m_pageMounting->apply(commandService, &failures); break;
            default: break;
        }
        // Sent whatever the tab gave. A device that does not acknowledge it comes back from the
        // reboot with what it had saved before: no window may say "saved" then, and a new baud
        // rate is not announced (the device boots at its old one).
        const CommandResult save = commandService->sendCommand(
            QStringLiteral("SAVECONFIG\r\n"), QLatin1String(kOk), kCommandTimeoutMs, 1);
        if (!save.ok) newBaudRate = 0;
        // REBOOT before anyone hears of a new baud rate: the link that carries it is dropped as
        // soon as the window learns of the rate.
        sendUnanswered(QStringLiteral("REBOOT\r\n"));
        if (newBaudRate > 0) emit baudRateChanged(newBaudRate);
        QApplication::restoreOverrideCursor();

        if (!save.ok)
            QMessageBox::critical(
                this, tr("Configuration Not Saved"),
                notSavedText(SerialConfigRules::saveReplyText(save.response), failures),
                QMessageBox::Ok);
        else if (ok)
            QMessageBox::information(this, tr("Success"),
                                     tr("Configuration saved, device rebooted"), QMessageBox::Ok);
        else
            QMessageBox::warning(
                this, tr("Partial Success"),
                tr("SAVECONFIG and REBOOT were executed, but some items failed:\n\n") +
                    failures.join(QLatin1Char('\n')),
                QMessageBox::Ok);
    });
}

QString dialog_config::notSavedText(const QString &saveReply, const QStringList &failures) const
{
    QString text =
        saveReply.isEmpty()
            ? tr("The device did not answer SAVECONFIG: the configuration was not saved.")
            : tr("The device refused to save the configuration. Its answer to SAVECONFIG:\n%1")
                  .arg(saveReply);
    text += QStringLiteral("\n\n") +
            tr("REBOOT was sent: the device starts again with the configuration it had saved "
               "before.");
    if (!failures.isEmpty())
        text += QStringLiteral("\n\n") + tr("These items failed as well:") + QLatin1Char('\n') +
                failures.join(QLatin1Char('\n'));
    return text;
}

bool dialog_config::applyBaudRate(QStringList *failures, int *newBaudRate)
{
    const int rate = form->cb_baud->currentText().toInt();
    if (modelInfo.isRs232() && rate > SerialConfigRules::kRs232SafeBaud &&
        !confirmHighBaudRate(rate)) {
        if (failures) *failures << tr("User cancelled baud rate configuration");
        return false;
    }
    // Sent on every Apply of the tab, also when the rate is the one in use.
    if (!commandService
             ->sendCommand(QStringLiteral("SERIALCONFIG %1\r\n").arg(rate), QLatin1String(kOk),
                           kCommandTimeoutMs, 1)
             .ok) {
        if (failures) *failures << tr("Serial config failed");
        return false;
    }
    currentBaudRate = rate;
    if (newBaudRate) *newBaudRate = rate;
    return true;
}

bool dialog_config::confirmHighBaudRate(int rate)
{
    // The question is the user's turn: no wait cursor over it.
    QApplication::restoreOverrideCursor();
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        this, tr("Baud Rate Confirmation"),
        tr("Warning: RS232 High Baud Rate Risk\n\nCurrent configuration risks:\n1. RS232 device "
           "detected, baud rate: %1 bps\n2. Most USB-RS232 converters support only <256000 "
           "bps\n3. High baud rate may cause:\n   - Unstable communication\n   - Data loss\n   "
           "- Connection failure\n\nContinue?")
            .arg(rate),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return answer == QMessageBox::Yes;
}

void dialog_config::on_btn_write_cmd_clicked()
{
    m_exchanges->runIfIdle([this] {
        pauseOutput();  // whatever it gives, the command goes out
        sendUnanswered(SerialConfigRules::freeCommandText(form->le_cmd->text()));
    });
}

void dialog_config::on_btn_rst_clicked()
{
    m_exchanges->runIfIdle([this] { sendUnanswered(QStringLiteral("REBOOT\r\n")); });
}

void dialog_config::on_btn_freset_clicked()
{
    m_exchanges->runIfIdle([this] {
        const QMessageBox::StandardButton answer =
            QMessageBox::warning(this, tr("Warning"),
                                 tr("Factory reset?\n1. All settings will be reset\n"
                                    "2. Device will reboot\n3. This cannot be undone"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            sendUnanswered(QStringLiteral("FRESET\r\n"));
            QMessageBox::information(this, tr("Success"),
                                     tr("Factory reset complete. Device is rebooting."),
                                     QMessageBox::Ok);
            hide();
        }
    });
}

void dialog_config::on_btn_clear_clicked()
{
    form->le_raw->clear();
}

void dialog_config::on_btn_enable_output_clicked()
{
    m_exchanges->runIfIdle([this] { sendUnanswered(QStringLiteral("LOG ENABLE\r\n")); });
}

void dialog_config::on_btn_disable_output_clicked()
{
    m_exchanges->runIfIdle([this] { pauseOutput(); });
}

void dialog_config::on_btn_close_clicked()
{
    hide();
}

// ---- Window events ------------------------------------------------------------------------

// Every show and every hide, a minimised window's among them (spontaneous events): shown, the
// device's output is paused and its configuration read; hidden, the output runs again.
void dialog_config::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_onScreen = true;
    // The read starts once the window is on screen: Qt maps a window only after its show event,
    // and a read that waited for the device in here would keep the window away meanwhile (its
    // error box would come alone).
    QTimer::singleShot(0, this, [this] {
        if (m_onScreen) on_btn_read_clicked();
    });
}

void dialog_config::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    m_onScreen = false;
    // Behind a running sequence, the output runs again only if the window is still hidden then.
    const auto resume = [this] {
        m_exchanges->run(QStringLiteral("resume"), [this] {
            if (!m_onScreen) commandService->enableLogOutput();
        });
    };
    // A minimised window's hide event comes from inside Qt's handling of the new window state,
    // which hides the window's contents only once the event returns: a restore let in by an
    // exchange waiting in here would be undone by that, and the restored window's 3D preview
    // would stay hidden. So the output resumes one turn later; a plain hide (closing, also when
    // the program ends) resumes it at once.
    if (event->spontaneous())
        QTimer::singleShot(0, this, resume);
    else
        resume();
}

void dialog_config::closeEvent(QCloseEvent *event)
{
    hide();
    event->ignore();
}

void dialog_config::reject()
{
    hide();
}
