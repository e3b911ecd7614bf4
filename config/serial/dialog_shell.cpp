/*
 * Implements the terminal dialog. Showing it opens a TCP socket to the raw bridge and a CanParser
 * on the CAN bridge, and hiding it closes both and clears the history. Received bytes collect per
 * channel in m_pending until a single-shot timer turns each chunk into a ShellEntry. Each entry is
 * classed as text or binary when it is added, and is drawn either at once at the end of the log or
 * during a full rebuild when the display mode changes or the window is shown. A send turns the
 * input into bytes, checks the route to the device, writes to the socket and then goes through the
 * tunnel; m_sending blocks a second send and postpones deleting the CAN client while the first is
 * under way.
 */
#include "dialog_shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include "app_settings.h"
#include "can_parser.h"
#include "connection_manager.h"
#include "shell_text.h"
#include "ui_dialog_shell.h"

namespace {

// Settings key of the text command line. The constructor reads it, and every send that gets past
// the checks writes it, hex sends included.
const char kCommandKey[] = "dialog_shell/cmd_text";
// Index of cmb_send_mode that sends hexadecimal input; any other index sends the text line.
constexpr int kSendModeHex = 1;
// Index of cmb_line_ending passed to textInputBytes as a bool; it is also the initial selection.
constexpr int kLineEndingCrLf = 1;
// The view keeps as many lines as the history keeps entries; older ones drop off the top.
constexpr int kMaxViewBlocks = 1500;
// ensureLink blocks the GUI thread for up to this long while the raw bridge connects.
constexpr int kConnectWaitMs = 1000;
// Received bytes wait this long before they become an entry, the longer once more than
// kShortFlushBytes wait.
constexpr int kShortFlushMs = 10;
// Example: a first read of 100 bytes after a flush arms the timer for 10 ms, and a first read of
// 300 bytes arms it for 40 ms.
constexpr int kLongFlushMs = 40;
constexpr int kShortFlushBytes = 255;
// Bytes of a chunk the text/binary decision looks at, and the share of them that must be
// printable or white space for text.
constexpr int kSampleBytes = 256;
constexpr double kMinTextShare = 0.85;
// Bytes shown of an entry in the Hex display, and of a binary entry's summary.
constexpr int kHexLimit = 256;
// A binary entry in a text display shows only this many bytes, followed by " ...".
constexpr int kSummaryLimit = 16;
// Passed to setFontWeight: tags get kWeightTag and everything else kWeightNormal.
constexpr int kWeightNormal = 50;
constexpr int kWeightTag = 63;

// Colours of the time stamp, the TX and RX tags, text bodies, the Hex display and binary
// summaries, in that order.
const char kTimeColour[] = "#7A7A75";
const char kSentColour[] = "#0B5C8C";
const char kReceivedColour[] = "#2F6B3D";
const char kTextColour[] = "#303030";
const char kHexColour[] = "#9A5A00";
const char kBinaryColour[] = "#8B3F1F";

// Returned by textBody and hexDump when there are no bytes to show.
const QString kNewLine = QStringLiteral("\n");
const QString kEmpty = QStringLiteral("<empty>");

QString textColour()
{
    return QLatin1String(kTextColour);
}

// Only the foreground is set, so text inserted with this format keeps the document's default
// weight.
QTextCharFormat colourFormat(const QString &colour)
{
    QTextCharFormat format;
    format.setForeground(QColor(colour));
    return format;
}

// Every received entry gets the same colour, whether it came over the raw bridge or the tunnel.
QString directionColour(const ShellEntry &entry)
{
    return QLatin1String(entry.direction == ShellEntry::Sent ? kSentColour : kReceivedColour);
}

// Local time to the millisecond; for example, 5 ms after noon gives "[12:00:00.005] ".
QString timeStamp(const ShellEntry &entry)
{
    return QStringLiteral("[%1] ").arg(entry.time.toString(QStringLiteral("HH:mm:ss.zzz")));
}

}  // namespace

// A port of 0 leaves that bridge unused, because ensureLink skips it.
dialog_shell::dialog_shell(QWidget *parent, int rawPort, int canPort)
    : QDialog(parent),
      m_ui(new Ui::dialog_shell),
      m_socket(new QTcpSocket(this)),
      m_flushTimer(new QTimer(this)),
      m_settings(globalSettings()),
      m_rawPort(quint16(rawPort)),
      m_canPort(quint16(canPort))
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
    // Each line of text is a block, so the view drops its oldest lines on its own terms, apart
    // from how many entries the history keeps.
    log->document()->setMaximumBlockCount(kMaxViewBlocks);
    log->setStyleSheet(QStringLiteral(
        "QTextEdit { background-color: #F4F4F1; color: #262626; border: 1px solid #B7B7B2; "
        "selection-background-color: #C9DDF0; }"));

    // Restores the last saved command line; without settings the default is used.
    m_ui->le_ascii->setText(
        m_settings ? m_settings->value(QLatin1String(kCommandKey), QStringLiteral("LOG VERSION"))
                         .toString()
                   : QStringLiteral("LOG VERSION"));
    m_ui->cmb_line_ending->setCurrentIndex(kLineEndingCrLf);

    // One shot per batch: onBytesReceived starts the timer only while it is idle.
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setTimerType(Qt::PreciseTimer);
    connect(m_flushTimer, &QTimer::timeout, this, &dialog_shell::flushPending);
    // Everything the socket holds becomes one raw-bridge arrival.
    connect(m_socket, &QTcpSocket::readyRead, this,
            [this] { onBytesReceived(m_socket->readAll(), ShellEntry::RawBridge); });

    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), m_ui->btn_send);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, m_ui->btn_send, &QPushButton::click);

    // Shows the input page that matches the combo's initial mode.
    updateSendModeUi();
    rebuildView();
}

// The CAN clients, retired ones included, are children and go with the dialog.
dialog_shell::~dialog_shell()
{
    // Cut off readyRead first, so the abort inside closeLink delivers nothing. closeLink still
    // uses m_ui, so m_ui is deleted last.
    m_socket->disconnect(this);
    closeLink();
    delete m_ui;
}

void dialog_shell::setDeviceLink(ConnectionManager *link)
{
    // Kept in a QPointer: once the manager is deleted, deviceRoute falls back to Route::Both.
    m_link = link;
}

void dialog_shell::setCanNodeId(int nodeId)
{
    m_canNodeId = nodeId;
}

void dialog_shell::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The links come up before the view is redrawn from whatever history holds.
    ensureLink();
    rebuildView();
}

void dialog_shell::hideEvent(QHideEvent *event)
{
    // Links exist only while the window is visible; closing them also clears the history.
    closeLink();
    QDialog::hideEvent(event);
}

void dialog_shell::closeEvent(QCloseEvent *event)
{
    // Closing only hides the window, so the same dialog can be shown again.
    hide();
    event->ignore();
}

void dialog_shell::reject()
{
    // Escape only hides; QDialog::reject is not called, so no rejected or finished signal is
    // emitted.
    hide();
}

void dialog_shell::ensureLink()
{
    if (m_linkOpen) return;
    // Set before the connection attempts, so a raw bridge that failed to connect is not tried
    // again until the window is hidden and shown.
    m_linkOpen = true;
    if (m_canPort != 0 && !m_canClient) {
        // One client per opening; every tunnel payload it delivers is handled as a CanTunnel
        // arrival.
        m_canClient = new CanParser(m_canPort, this);
        connect(m_canClient, &CanParser::onCANopen2UARTReceived, this,
                [this](uint32_t, QByteArray &payload) {
                    onBytesReceived(payload, ShellEntry::CanTunnel);
                });
    }
    if (m_rawPort == 0 || rawConnected()) return;
    // Clears any half-open state before connecting again.
    m_socket->abort();
    m_socket->connectToHost(QStringLiteral("localhost"), m_rawPort, QIODevice::ReadWrite,
                            QAbstractSocket::AnyIPProtocol);
    // The result is ignored; at send time rawConnected decides whether the socket is written.
    m_socket->waitForConnected(kConnectWaitMs);  // unreachable: sends go to the tunnel only
}

void dialog_shell::closeLink()
{
    // If nothing was opened, only the history is cleared.
    if (m_linkOpen || m_canClient || m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_linkOpen = false;
        // Stopped so that no waiting bytes are flushed after closing; clearHistory discards them.
        m_flushTimer->stop();
        dropCanClient();
        // Aborting also drops what the socket still held.
        if (m_socket->state() != QAbstractSocket::UnconnectedState) m_socket->abort();
    }
    clearHistory();
}

void dialog_shell::dropCanClient()
{
    if (!m_canClient) return;
    CanParser *client = m_canClient;
    m_canClient = nullptr;
    // No more payloads from this client reach onBytesReceived.
    client->disconnect(this);
    // A send may be waiting between two frames of this client, in a local event loop that
    // would run a deferred delete posted from inside it: the send deletes it once it returned.
    if (m_sending > 0)
        m_retiredClients << client;
    else
        client->deleteLater();
}

bool dialog_shell::rawConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void dialog_shell::clearHistory()
{
    // A flush timer that is still running later finds m_pending empty and adds nothing.
    m_history.clear();
    m_pending.clear();
    m_ui->text_log->clear();
}

void dialog_shell::on_btn_clear_clicked()
{
    clearHistory();
}

// ---- History -------------------------------------------------------------------------------

void dialog_shell::onBytesReceived(const QByteArray &bytes, int channel)
{
    // Bytes are dropped while the links are closed, when there are none, or while paused.
    if (!m_linkOpen || bytes.isEmpty() || m_ui->cb_pause->isChecked()) return;
    // Arrivals in a row on one channel merge: raw "AB", raw "CD", then CAN "X" give two chunks,
    // raw "ABCD" and CAN "X".
    if (!m_pending.isEmpty() && m_pending.last().first == channel)
        m_pending.last().second += bytes;
    else
        m_pending.append({channel, bytes});
    // The running timer is not restarted, so later bytes never delay the flush that is already
    // due.
    if (m_flushTimer->isActive()) return;
    int waiting = 0;
    for (const auto &chunk : qAsConst(m_pending)) waiting += chunk.second.size();
    m_flushTimer->start(waiting <= kShortFlushBytes ? kShortFlushMs : kLongFlushMs);
}

void dialog_shell::flushPending()
{
    // Takes the waiting chunks and empties m_pending in one step, so bytes that arrive later start
    // a new batch.
    const QVector<std::pair<int, QByteArray>> chunks = std::exchange(m_pending, {});
    for (const auto &chunk : chunks) appendEntry(ShellEntry::Received, chunk.first, chunk.second);
}

void dialog_shell::appendEntry(int direction, int channel, const QByteArray &bytes)
{
    ShellEntry entry;
    entry.direction = direction;
    entry.channel = channel;
    entry.time = QDateTime::currentDateTime();
    entry.data = bytes;
    entry.binary = isBinary(bytes);
    m_history.append(entry);
    // The text already shown stays; a later rebuild shows only what remains.
    if (m_history.size() > kMaxEntries) m_history.remove(0, m_history.size() - kTrimmedEntries);
    if (!isVisible()) return;
    // The entry before it is passed so that a text entry can run on under that entry's header.
    renderAppended(m_history.last(),
                   m_history.size() > 1 ? &m_history[m_history.size() - 2] : nullptr);
}

bool dialog_shell::isBinary(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return false;
    const QByteArray sample = bytes.left(kSampleBytes);
    // A NUL byte anywhere in the sample makes the entry binary straight away.
    if (sample.contains('\0')) return true;
    // A character cut by the end of the sample decodes as a replacement character too.
    const QString text = QString::fromUtf8(sample);
    // Bytes that really encode U+FFFD also make the entry binary.
    if (text.contains(QChar::ReplacementCharacter)) return true;
    const QVector<uint> characters = text.toUcs4();
    if (characters.isEmpty()) return false;  // a byte order mark alone
    int readable = 0;
    for (uint c : characters)
        if (QChar::isPrint(c) || QChar::isSpace(c)) ++readable;
    // The share is counted over decoded characters, not bytes, so multi-byte UTF-8 counts once per
    // character.
    return double(readable) / characters.size() < kMinTextShare;
}

dialog_shell::Route dialog_shell::deviceRoute() const
{
    // Both while no link is followed; None while a followed link is not connected.
    if (!m_link) return Route::Both;
    if (m_link->state() != ConnectionManager::Connected) return Route::None;
    return m_link->config().type == TransportCan ? Route::Tunnel : Route::Raw;
}

void dialog_shell::on_btn_send_clicked()
{
    // One send at a time: a second one would interleave its frames with the first's.
    if (m_sending > 0) return;
    // Does nothing if the links are already open, which includes a raw connection that failed
    // earlier.
    ensureLink();
    QByteArray bytes;
    if (m_ui->cmb_send_mode->currentIndex() == kSendModeHex) {
        QChar offending;
        // Empty hex input returns silently; NotHex also reports the first character that is not
        // allowed.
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
    // Checked only after the input is valid, so malformed hex is reported even when no device is
    // connected.
    const Route route = deviceRoute();
    if (route == Route::None) {
        QMessageBox::warning(
            this, tr("Not Sent"),
            tr("No device is connected, so nothing was sent. Connect a device first."),
            QMessageBox::Ok);
        return;
    }
    QString error;
    bool rawTaken = false;
    // The socket is written whatever the route; a partial write counts as not taken.
    if (rawConnected()) {
        rawTaken = m_socket->write(bytes) == bytes.size();
        if (!rawTaken)
            error = tr("The raw bridge did not take it: %1").arg(m_socket->errorString());
    }
    // A local copy keeps the send on this client even if dropCanClient clears m_canClient
    // meanwhile.
    const QPointer<CanParser> client = m_canClient;
    const bool tunnelUp = client && client->isConnected();
    // Only the bridge of the connected device's kind reaches it.
    const bool rawReaches = rawTaken && route != Route::Tunnel;
    const bool tunnelReaches = tunnelUp && route != Route::Raw;
    if (!rawReaches && !tunnelReaches) {
        // With route Tunnel a raw write error says nothing about the device, so the general
        // message is shown.
        if (error.isEmpty() || route == Route::Tunnel)
            error = tr("The terminal has no connection to the device.");
        QMessageBox::warning(this, tr("Not Sent"), error, QMessageBox::Ok);
        return;
    }
    // Before the tunnel's frames go out, so that the sent entry comes before what comes back.
    appendEntry(ShellEntry::Sent, ShellEntry::Outgoing, bytes);

    // Frames go out whenever the tunnel is up, even when the route says only the raw bridge
    // reaches the device.
    if (tunnelUp) {
        // Send stays disabled and dropCanClient defers deletion until the counter is back to zero.
        ++m_sending;
        m_ui->btn_send->setEnabled(false);
        // The node id is narrowed to 8 bits.
        const bool tunnelTook = client->sendUartText(uint8_t(m_canNodeId), bytes);
        if (!tunnelTook) error = tr("The CAN tunnel lost it: %1").arg(client->lastError());
        --m_sending;
        // Clients retired during the send are deleted only now that it has returned.
        for (const QPointer<CanParser> &retired : qAsConst(m_retiredClients))
            if (retired) retired->deleteLater();
        m_retiredClients.clear();
        m_ui->btn_send->setEnabled(true);
        // Only the tunnel reached the device, and it lost the bytes on the way.
        if (!tunnelTook && !rawReaches)
            QMessageBox::warning(this, tr("Sent in Part"), error, QMessageBox::Ok);
    }
    // Saved once the bytes reached some link, even if the tunnel later lost them.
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
    // While paused, received bytes are dropped (onBytesReceived), those waiting included.
    if (state != Qt::Checked) return;
    // Unchecking does nothing; bytes that arrived while paused stay dropped.
    m_pending.clear();
    m_flushTimer->stop();
}

void dialog_shell::updateSendModeUi()
{
    const bool hex = m_ui->cmb_send_mode->currentIndex() == kSendModeHex;
    m_ui->stackedWidget->setCurrentWidget(hex ? m_ui->page_hex : m_ui->page_text);
    m_ui->lbl_line_ending->setVisible(!hex);
    m_ui->cmb_line_ending->setVisible(!hex);
}

// ---- View ----------------------------------------------------------------------------------

dialog_shell::Display dialog_shell::display() const
{
    // Combo index 1 means Text and 2 means Hex; any other index means Auto.
    switch (m_ui->cmb_display_mode->currentIndex()) {
        case 1: return Display::Text;
        case 2: return Display::Hex;
        default: return Display::Auto;
    }
}

bool dialog_shell::isTextDisplay() const
{
    return display() != Display::Hex;
}

bool dialog_shell::startsNewBlock(const ShellEntry &entry, const ShellEntry *previous) const
{
    // A new header starts on the first entry, after a binary entry, in the Hex display, and when
    // direction or channel changes; two raw RX text entries in a row share one header.
    return !previous || previous->binary || !isTextDisplay() ||
           previous->direction != entry.direction || previous->channel != entry.channel;
}

QString dialog_shell::directionTag(const ShellEntry &entry) const
{
    if (entry.direction == ShellEntry::Sent) return QStringLiteral("TX");
    // Bytes received over the raw bridge carry the plain RX tag.
    return entry.channel == ShellEntry::CanTunnel ? QStringLiteral("RX-CAN") : QStringLiteral("RX");
}

QString dialog_shell::modeTag(const ShellEntry &entry) const
{
    if (!isTextDisplay()) return QStringLiteral("HEX");
    // In the Text display a binary entry is still tagged TEXT, though its body is the hex summary.
    if (entry.binary && display() == Display::Auto)
        return QStringLiteral("BIN %1B").arg(entry.data.size());
    return QStringLiteral("TEXT");
}

QString dialog_shell::entryBody(const ShellEntry &entry) const
{
    if (!isTextDisplay()) {
        // Example: a 300-byte entry shows 256 pairs, " ...", and then "(300 bytes total)".
        const QString dump = hexDump(entry.data, kHexLimit);
        if (entry.data.size() <= kHexLimit) return dump;
        return QStringLiteral("%1 (%2 bytes total)").arg(dump).arg(entry.data.size());
    }
    if (!entry.binary) return textBody(entry.data);
    // A binary entry in a text display gets a header line and then at most 16 bytes in
    // hexadecimal.
    return QStringLiteral(" | %1").arg(hexDump(entry.data, kSummaryLimit));
}

QString dialog_shell::textBody(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return kEmpty;
    const int nul = bytes.indexOf('\0');
    // Everything from the first NUL on is dropped: "AB\0CD" shows "AB".
    QString text = QString::fromUtf8(nul >= 0 ? bytes.left(nul) : bytes);
    // CR LF is replaced first, so it becomes one line feed rather than two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\t'), QStringLiteral("    "));
    return text;
}

QString dialog_shell::hexDump(const QByteArray &bytes, int limit)
{
    // A negative limit shows every byte.
    const bool cut = limit >= 0 && limit < bytes.size();
    const QByteArray shown = cut ? bytes.left(limit) : bytes;
    if (shown.isEmpty()) return kEmpty;
    // toHex with a space separator gives pairs such as "0A 1B".
    QString dump = QString::fromLatin1(shown.toHex(' ').toUpper());
    if (cut) dump += QStringLiteral(" ...");
    return dump;
}

void dialog_shell::insertColoredText(QTextCursor &cursor, const QString &text,
                                     const QString &colour, bool bold)
{
    QTextCharFormat format = colourFormat(colour);
    format.setFontWeight(bold ? kWeightTag : kWeightNormal);
    cursor.insertText(text, format);
}

void dialog_shell::renderEntry(QTextCursor &cursor, const ShellEntry &entry,
                               const ShellEntry *previous)
{
    if (!entry.binary && isTextDisplay()) {
        renderTextEntry(cursor, entry, previous);
        return;
    }
    const QString colour = QLatin1String(isTextDisplay() ? kBinaryColour : kHexColour);
    // Starts on a fresh line if text from an earlier entry ended mid-line.
    if (!cursor.atBlockStart()) cursor.insertText(kNewLine, colourFormat(textColour()));
    insertColoredText(cursor, timeStamp(entry), QLatin1String(kTimeColour), false);
    insertColoredText(cursor, QStringLiteral("[%1] ").arg(directionTag(entry)),
                      directionColour(entry), true);
    insertColoredText(cursor, QStringLiteral("[%1] ").arg(modeTag(entry)), colour, true);
    insertColoredText(cursor, entryBody(entry), colour, false);
    // The closing line feed leaves the cursor at a block start, so the next entry begins on its
    // own line.
    cursor.insertText(kNewLine, colourFormat(colour));
}

void dialog_shell::renderTextEntry(QTextCursor &cursor, const ShellEntry &entry,
                                   const ShellEntry *previous)
{
    // A text body ends without a line feed, so raw "AB" followed by raw "CD" shows "ABCD" on one
    // line under one header.
    if (startsNewBlock(entry, previous)) {
        if (!cursor.atBlockStart()) cursor.insertText(kNewLine, colourFormat(textColour()));
        insertColoredText(cursor, timeStamp(entry), QLatin1String(kTimeColour), false);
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
    // New entries always go at the end, wherever the user has placed the cursor.
    cursor.movePosition(QTextCursor::End);
    renderEntry(cursor, entry, previous);
    // Moving the view's cursor to the end keeps the log following new output.
    m_ui->text_log->setTextCursor(cursor);
    scrollToBottom();
}

void dialog_shell::rebuildView()
{
    QTextEdit *log = m_ui->text_log;
    // Redraws the whole history as one edit block with updates off; this runs on show and when the
    // display mode changes, so the new mode applies to every entry.
    log->setUpdatesEnabled(false);
    log->clear();
    QTextCursor cursor(log->document());
    cursor.beginEditBlock();
    for (int i = 0; i < m_history.size(); ++i)
        renderEntry(cursor, m_history[i], i > 0 ? &m_history[i - 1] : nullptr);
    cursor.endEditBlock();
    log->setTextCursor(cursor);
    scrollToBottom();
    log->setUpdatesEnabled(true);
    log->viewport()->update();
}

void dialog_shell::scrollToBottom()
{
    QScrollBar *bar = m_ui->text_log->verticalScrollBar();
    // Pinned to the bottom after every append, even if the user had scrolled up.
    bar->setValue(bar->maximum());
}
