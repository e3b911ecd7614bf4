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

const QString kNewLine = QStringLiteral("\n");

QString textColour()
{
    return QLatin1String(ShellView::kTextColour);
}

QTextCharFormat colourFormat(const QString &colour)
{
    QTextCharFormat format;
    format.setForeground(QColor(colour));
    return format;
}

QString directionColour(const ShellEntry &entry)
{
    return QLatin1String(entry.direction == ShellEntry::Sent ? ShellView::kSentColour
                                                             : ShellView::kReceivedColour);
}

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

    connect(m_session, &ShellSession::bytesReceived, this, &dialog_shell::onBytesReceived);
    connect(m_session, &ShellSession::pendingDue, this, &dialog_shell::flushPending);
    connect(m_session, &ShellSession::sent, this, [this](const QByteArray &bytes) {
        appendEntry(ShellEntry::Sent, ShellEntry::Outgoing, bytes);
    });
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
    closeLink();
    delete m_ui;
}

void dialog_shell::setDeviceLink(ConnectionManager *link)
{
    m_session->followLink(link);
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
    ensureLink();
    rebuildView();
}

void dialog_shell::hideEvent(QHideEvent *event)
{
    closeLink();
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

void dialog_shell::ensureLink()
{
    m_session->open();
}

void dialog_shell::closeLink()
{
    m_session->close();
    clearHistory();
}

void dialog_shell::clearHistory()
{
    m_session->clearHistory();
    m_ui->text_log->clear();
}

void dialog_shell::on_btn_clear_clicked()
{
    clearHistory();
}

// ---- History -------------------------------------------------------------------------------

void dialog_shell::onBytesReceived(const QByteArray &bytes, int channel)
{
    m_session->queueReceived(bytes, channel);
}

void dialog_shell::flushPending()
{
    for (const auto &chunk : m_session->takePending())
        appendEntry(ShellEntry::Received, chunk.first, chunk.second);
}

void dialog_shell::appendEntry(int direction, int channel, const QByteArray &bytes)
{
    ShellEntry entry;
    entry.direction = direction;
    entry.channel = channel;
    entry.time = QDateTime::currentDateTime();
    entry.data = bytes;
    entry.binary = isBinary(bytes);
    m_session->addEntry(entry);
    if (!isVisible()) return;
    const QVector<ShellEntry> &history = m_session->history();
    renderAppended(history.last(), history.size() > 1 ? &history[history.size() - 2] : nullptr);
}

bool dialog_shell::isBinary(const QByteArray &bytes)
{
    return ShellText::isBinary(bytes);
}

void dialog_shell::on_btn_send_clicked()
{
    ensureLink();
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

// ---- View ----------------------------------------------------------------------------------

ShellDisplay dialog_shell::display() const
{
    return displayOf(m_ui->cmb_display_mode->currentIndex());
}

bool dialog_shell::isTextDisplay() const
{
    return display() != ShellDisplay::Hex;
}

bool dialog_shell::startsNewBlock(const ShellEntry &entry, const ShellEntry *previous) const
{
    return ShellView::startsNewBlock(entry, previous, display());
}

QString dialog_shell::directionTag(const ShellEntry &entry) const
{
    return ShellView::directionTag(entry);
}

QString dialog_shell::modeTag(const ShellEntry &entry) const
{
    return ShellView::modeTag(entry, display());
}

QString dialog_shell::entryBody(const ShellEntry &entry) const
{
    if (!isTextDisplay()) {
        const QString dump = hexDump(entry.data, ShellView::kHexLimit);
        if (entry.data.size() <= ShellView::kHexLimit) return dump;
        return QStringLiteral("%1 (%2 bytes total)").arg(dump).arg(entry.data.size());
    }
    if (!entry.binary) return textBody(entry.data);
    return QStringLiteral(" | %1").arg(hexDump(entry.data, ShellView::kSummaryLimit));
}

QString dialog_shell::textBody(const QByteArray &bytes)
{
    return ShellText::textBody(bytes);
}

QString dialog_shell::hexDump(const QByteArray &bytes, int limit)
{
    return ShellText::hexDump(bytes, limit);
}

void dialog_shell::insertColoredText(QTextCursor &cursor, const QString &text,
                                     const QString &colour, bool bold)
{
    QTextCharFormat format = colourFormat(colour);
    format.setFontWeight(bold ? ShellView::kWeightTag : ShellView::kWeightNormal);
    cursor.insertText(text, format);
}

void dialog_shell::renderEntry(QTextCursor &cursor, const ShellEntry &entry,
                               const ShellEntry *previous)
{
    if (!entry.binary && isTextDisplay()) {
        renderTextEntry(cursor, entry, previous);
        return;
    }
    const QString colour =
        QLatin1String(isTextDisplay() ? ShellView::kBinaryColour : ShellView::kHexColour);
    if (!cursor.atBlockStart()) cursor.insertText(kNewLine, colourFormat(textColour()));
    insertColoredText(cursor, ShellView::timeStamp(entry), QLatin1String(ShellView::kTimeColour),
                      false);
    insertColoredText(cursor, QStringLiteral("[%1] ").arg(directionTag(entry)),
                      directionColour(entry), true);
    insertColoredText(cursor, QStringLiteral("[%1] ").arg(modeTag(entry)), colour, true);
    insertColoredText(cursor, entryBody(entry), colour, false);
    cursor.insertText(kNewLine, colourFormat(colour));
}

void dialog_shell::renderTextEntry(QTextCursor &cursor, const ShellEntry &entry,
                                   const ShellEntry *previous)
{
    if (startsNewBlock(entry, previous)) {
        if (!cursor.atBlockStart()) cursor.insertText(kNewLine, colourFormat(textColour()));
        insertColoredText(cursor, ShellView::timeStamp(entry),
                          QLatin1String(ShellView::kTimeColour), false);
        insertColoredText(cursor, QStringLiteral("[%1] ").arg(directionTag(entry)),
                          directionColour(entry), true);
        insertColoredText(cursor, QStringLiteral("[TEXT]"), textColour(), true);
        cursor.insertText(kNewLine, colourFormat(textColour()));
    }
    // Only the colour: the body keeps the view's weight.
    cursor.insertText(textBody(entry.data), colourFormat(textColour()));
}

void dialog_shell::renderAppended(const ShellEntry &entry, const ShellEntry *previous)
{
    QTextCursor cursor(m_ui->text_log->document());
    cursor.movePosition(QTextCursor::End);
    renderEntry(cursor, entry, previous);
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
