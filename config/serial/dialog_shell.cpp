#include "dialog_shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>

#include "app_settings.h"
#include "connection_manager.h"
#include "shell_session.h"
#include "shell_text.h"
#include "shell_view.h"
#include "ui_dialog_shell.h"

namespace {

const char kCommandKey[] = "dialog_shell/cmd_text";
constexpr int kSendModeHex = 1;
constexpr int kLineEndingCrLf = 1;
// The view keeps as many lines as the history keeps entries; older ones drop off the top.
constexpr int kMaxViewBlocks = 1500;

ShellDisplay displayOf(int index)
{
    switch (index) {
        case 1: return ShellDisplay::Text;
        case 2: return ShellDisplay::Hex;
        default: return ShellDisplay::Auto;
    }
}

}  // namespace

dialog_shell::dialog_shell(QWidget *parent, int rawPort, int canPort)
    : QDialog(parent),
      m_ui(new Ui::dialog_shell),
      m_session(new ShellSession(quint16(rawPort), quint16(canPort), this)),
      m_settings(globalSettings())
{
    m_ui->setupUi(this);
    setWindowTitle(tr("Serial Terminal"));

    QFont mono = QApplication::font();
    mono.setFamily(QStringLiteral("Consolas"));
    mono.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    for (QWidget *w :
         {static_cast<QWidget *>(m_ui->text_log), static_cast<QWidget *>(m_ui->le_ascii),
          static_cast<QWidget *>(m_ui->le_hex)})
        w->setFont(mono);
    QTextEdit *log = m_ui->text_log;
    log->setReadOnly(true);
    log->setUndoRedoEnabled(false);
    log->setLineWrapMode(QTextEdit::NoWrap);
    log->document()->setDefaultFont(mono);
    log->document()->setMaximumBlockCount(kMaxViewBlocks);
    log->setStyleSheet(QStringLiteral(
        "QTextEdit { background-color: #F4F4F1; color: #262626; border: 1px solid #B7B7B2; "
        "selection-background-color: #C9DDF0; }"));

    m_ui->le_ascii->setText(
        m_settings ? m_settings->value(QLatin1String(kCommandKey), QStringLiteral("LOG VERSION"))
                         .toString()
                   : QStringLiteral("LOG VERSION"));
    m_ui->cmb_line_ending->setCurrentIndex(kLineEndingCrLf);

    connect(m_session, &ShellSession::entryAppended, this, [this] {
        if (isVisible()) renderAppended();
    });
    connect(m_session, &ShellSession::historyCleared, m_ui->text_log, &QTextEdit::clear);
    // One send at a time: a second one would interleave its frames with the first's.
    connect(m_session, &ShellSession::sendingChanged, m_ui->btn_send,
            [this](bool sending) { m_ui->btn_send->setEnabled(!sending); });

    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), m_ui->btn_send);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, m_ui->btn_send, &QPushButton::click);

    updateSendModeUi();
    rebuildView();
}

dialog_shell::~dialog_shell()
{
    m_session->disconnect(this);
    m_session->close();
    delete m_ui;
}

void dialog_shell::setDeviceLink(ConnectionManager *link)
{
    link->whenLinkUp(this, [this](const TransportConfig &config) {
        if (config.type == TransportCan && config.nodeId > 0) setCanNodeId(config.nodeId);
    });
}

void dialog_shell::setCanNodeId(int nodeId)
{
    m_session->setCanNodeId(nodeId);
}

int dialog_shell::canNodeId() const
{
    return m_session->canNodeId();
}

void dialog_shell::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_session->open();
    rebuildView();
}

void dialog_shell::hideEvent(QHideEvent *event)
{
    m_session->close();
    QDialog::hideEvent(event);
}

void dialog_shell::closeEvent(QCloseEvent *event)
{
    hide();
    event->ignore();
}

void dialog_shell::reject()
{
    hide();
}

void dialog_shell::on_btn_clear_clicked()
{
    m_session->clearHistory();
}

void dialog_shell::on_btn_send_clicked()
{
    QByteArray bytes;
    if (m_ui->cmb_send_mode->currentIndex() == kSendModeHex) {
        QChar offending;
        switch (ShellText::hexInputBytes(m_ui->le_hex->text(), &bytes, &offending)) {
            case ShellText::HexInput::Empty: return;
            case ShellText::HexInput::OddDigits:
                QMessageBox::warning(this, tr("Invalid Hex Input"),
                                     tr("HEX input must contain complete byte pairs."),
                                     QMessageBox::Ok);
                return;
            case ShellText::HexInput::NotHex:
                QMessageBox::warning(
                    this, tr("Invalid Hex Input"),
                    tr("HEX input may hold only hexadecimal digits (0-9, A-F) and spaces, '-', "
                       "':' or ',' between them; \"%1\" is none of these. Nothing was sent.")
                        .arg(offending),
                    QMessageBox::Ok);
                return;
            case ShellText::HexInput::Ok: break;
        }
    } else {
        bytes = ShellText::textInputBytes(m_ui->le_ascii->text(),
                                          m_ui->cmb_line_ending->currentIndex() == kLineEndingCrLf);
    }
    switch (m_session->send(bytes)) {
        case ShellSession::SendResult::Busy: return;
        case ShellSession::SendResult::NotSent:
            QMessageBox::warning(this, tr("Not Sent"), m_session->lastError(), QMessageBox::Ok);
            return;
        case ShellSession::SendResult::CutShort:
            QMessageBox::warning(this, tr("Sent in Part"), m_session->lastError(), QMessageBox::Ok);
            break;
        case ShellSession::SendResult::Sent: break;
    }
    if (m_settings) m_settings->setValue(QLatin1String(kCommandKey), m_ui->le_ascii->text());
}

void dialog_shell::on_cmb_send_mode_currentIndexChanged(int)
{
    updateSendModeUi();
}

void dialog_shell::on_cmb_display_mode_currentIndexChanged(int)
{
    rebuildView();
}

void dialog_shell::on_cb_pause_stateChanged(int state)
{
    m_session->setPaused(state == Qt::Checked);
}

void dialog_shell::updateSendModeUi()
{
    const bool hex = m_ui->cmb_send_mode->currentIndex() == kSendModeHex;
    m_ui->stackedWidget->setCurrentWidget(hex ? m_ui->page_hex : m_ui->page_text);
    m_ui->lbl_line_ending->setVisible(!hex);
    m_ui->cmb_line_ending->setVisible(!hex);
}

void dialog_shell::renderEntry(QTextCursor &cursor, const ShellEntry &entry,
                               const ShellEntry *previous)
{
    const ShellDisplay display = displayOf(m_ui->cmb_display_mode->currentIndex());
    for (const ShellSpan &span :
         ShellView::entrySpans(entry, previous, display, cursor.atBlockStart())) {
        QTextCharFormat format;
        format.setForeground(QColor(span.colour));
        if (span.weight >= 0) format.setFontWeight(span.weight);
        cursor.insertText(span.text, format);
    }
}

void dialog_shell::renderAppended()
{
    const QVector<ShellEntry> &history = m_session->history();
    if (history.isEmpty()) return;
    QTextCursor cursor(m_ui->text_log->document());
    cursor.movePosition(QTextCursor::End);
    renderEntry(cursor, history.last(),
                history.size() > 1 ? &history[history.size() - 2] : nullptr);
    m_ui->text_log->setTextCursor(cursor);
    scrollToBottom();
}

void dialog_shell::rebuildView()
{
    QTextEdit *log = m_ui->text_log;
    log->setUpdatesEnabled(false);
    log->clear();
    QTextCursor cursor(log->document());
    cursor.beginEditBlock();
    const QVector<ShellEntry> &history = m_session->history();
    for (int i = 0; i < history.size(); ++i)
        renderEntry(cursor, history[i], i > 0 ? &history[i - 1] : nullptr);
    cursor.endEditBlock();
    log->setTextCursor(cursor);
    scrollToBottom();
    log->setUpdatesEnabled(true);
    log->viewport()->update();
}

void dialog_shell::scrollToBottom()
{
    QScrollBar *bar = m_ui->text_log->verticalScrollBar();
    bar->setValue(bar->maximum());
}
