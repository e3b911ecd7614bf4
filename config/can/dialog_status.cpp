#include "dialog_status.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

namespace DialogStatus {

namespace {

const char kConfirmedIdx[] = "confirmedIdx";
const char kConfirmedValue[] = "confirmedValue";

// The badge's style sheets size its text for the program's 14 px font; with a larger or smaller
// font (the UI scale, the user's font) the badge keeps its proportion to the text around it.
constexpr int kDesignFontPx = 14;
constexpr int kBadgeFontPx = 11;

// Label styles of the forms, and what they become on a dark theme (the grey of a light page
// would hardly show there).
const struct {
    const char *light;
    const char *dark;
} kLabelStyles[] = {
    {"color: #555;", "color: #9aa5b1;"},
    {"font-weight: bold; color: #333;", "font-weight: bold; color: #c9d1d9;"},
};

QString badgeStyle(const char *style)
{
    const QString sheet = QLatin1String(style);
    const int appFontPx = QApplication::font().pixelSize();
    if (appFontPx <= 0 || appFontPx == kDesignFontPx) return sheet;
    QString scaled = sheet;
    return scaled.replace(
        QStringLiteral("font-size: %1px").arg(kBadgeFontPx),
        QStringLiteral("font-size: %1px")
            .arg(qMax(1, qRound(kBadgeFontPx * appFontPx / double(kDesignFontPx)))));
}

// Keeps a log's view on its newest line while the user has not scrolled up to read: the log
// follows its tail until the user moves away from the bottom, and again once they come back.
// QTextEdit's own check (at the bottom when a line is appended) fails once the log was filled
// while hidden (a tab not shown): its view grows when shown, and the bottom moves away from it.
class LogTailFollower : public QObject {
public:
    // Found by this name among the log's children (the class has no meta-object of its own).
    static constexpr const char *kName = "quorsel_log_tail_follower";

    explicit LogTailFollower(QTextEdit *log) : QObject(log), m_bar(log->verticalScrollBar())
    {
        setObjectName(QLatin1String(kName));
        connect(m_bar, &QScrollBar::valueChanged, this, [this](int value) {
            if (!m_moving) m_follow = value >= m_bar->maximum();
        });
        connect(m_bar, &QScrollBar::rangeChanged, this, [this] { showTail(); });
    }
    void showTail()
    {
        if (!m_follow) return;
        m_moving = true;
        m_bar->setValue(m_bar->maximum());
        m_moving = false;
    }

private:
    QScrollBar *m_bar;
    bool m_follow = true;
    bool m_moving = false;
};

}  // namespace

WheelBlocker::~WheelBlocker() = default;

bool WheelBlocker::eventFilter(QObject *, QEvent *event)
{
    return event->type() == QEvent::Wheel;
}

WheelBlocker *protectFromWheel(QObject *owner, const QList<QWidget *> &controls)
{
    auto *blocker = new WheelBlocker(owner);
    for (QWidget *control : controls) {
        if (!control) continue;
        control->setFocusPolicy(Qt::StrongFocus);
        control->installEventFilter(blocker);
    }
    return blocker;
}

void showConfirmed(QComboBox *combo, int index)
{
    {
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(index);
    }
    confirm(combo, combo->currentIndex());
}

void confirm(QComboBox *combo, int index)
{
    combo->setProperty(kConfirmedIdx, index);
}

void showConfirmed(QSpinBox *spin, int value)
{
    {
        const QSignalBlocker block(spin);
        spin->setValue(value);
    }
    spin->setProperty(kConfirmedValue, value);
}

void settle(QComboBox *combo, bool written, int index)
{
    showConfirmed(combo, written ? index : combo->property(kConfirmedIdx).toInt());
}

void settle(QSpinBox *spin, bool written, int value)
{
    showConfirmed(spin, written ? value : confirmedValue(spin));
}

int confirmedValue(const QSpinBox *spin)
{
    return spin->property(kConfirmedValue).toInt();
}

void setStatus(QLabel *label, const QString &text, bool ok)
{
    if (!label) return;
    label->setText(text);
    if (!ok) {
        label->setStyleSheet(badgeStyle(kFailureStyle));
        return;
    }
    label->setStyleSheet(badgeStyle(kSuccessStyle));
    if (text.isEmpty()) return;
    // The label is the timer's context: a label destroyed first takes the timer with it.
    QPointer<QLabel> guard(label);
    // Precise: a coarse timer of 8 s may fire up to 5 % early.
    QTimer::singleShot(kSuccessClearMs, Qt::PreciseTimer, label, [guard, text] {
        if (!guard || guard->text() != text) return;
        guard->clear();
        guard->setStyleSheet(badgeStyle(kNeutralStyle));
    });
}

void appendLog(QTextEdit *log, const QString &text, const QString &colour, int blockLimit,
               int trimCount)
{
    if (!log) return;
    QObject *found = log->findChild<QObject *>(QLatin1String(LogTailFollower::kName),
                                               Qt::FindDirectChildrenOnly);
    auto *follower = found ? static_cast<LogTailFollower *>(found) : new LogTailFollower(log);
    log->append(logLineHtml(text, readableColour(colour, isDark(log))));
    follower->showTail();
    QTextDocument *doc = log->document();
    if (blockLimit <= 0 || doc->blockCount() <= blockLimit) return;
    // Select from the top down by `trimCount` displayed lines and remove them. The selection
    // ends at the start of the first line that stays, so that line keeps every character; a
    // selection that stopped inside a wrapped paragraph leaves its rest, which goes too.
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, trimCount);
    if (!cursor.atBlockStart())
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (cursor.block().length() <= 1 && doc->blockCount() > 1) cursor.deleteChar();
}

void rebootCountdown(QWidget *widget, QLabel *label, int ms)
{
    if (!widget) return;
    const bool wasEnabled = widget->isEnabled();
    widget->setEnabled(false);
    QPointer<QWidget> widgetGuard(widget);
    QPointer<QLabel> labelGuard(label);
    if (label) {
        label->setText(countdownText(ms));
        label->setStyleSheet(badgeStyle(kCountdownStyle));
    }

    QEventLoop loop;
    QTimer tick;
    tick.setInterval(kCountdownTickMs);
    tick.setTimerType(Qt::PreciseTimer);
    int left = ms;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        left -= kCountdownTickMs;
        if (left <= 0) {
            loop.quit();
            return;
        }
        if (labelGuard) {
            labelGuard->setText(countdownText(left));
            labelGuard->setStyleSheet(badgeStyle(kCountdownStyle));
        }
    });
    tick.start();
    loop.exec();

    if (widgetGuard) widgetGuard->setEnabled(wasEnabled);
}

void ReadAfterShow::shown(QWidget *window, std::function<void()> read)
{
    m_onScreen = true;
    const unsigned show = ++m_shows;
    QTimer::singleShot(0, window, [this, show, read = std::move(read)] {
        if (m_onScreen && show == m_shows) read();
    });
}

bool isDark(const QWidget *widget)
{
    if (!widget) return false;
    // A theme's style sheet reaches the palette once the widget is polished.
    const_cast<QWidget *>(widget)->ensurePolished();
    return widget->palette().color(QPalette::Base).lightness() < 128;
}

void adaptLabelsToTheme(QWidget *root)
{
    if (!isDark(root)) return;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        for (const auto &style : kLabelStyles) {
            if (label->styleSheet() == QLatin1String(style.light)) {
                label->setStyleSheet(QLatin1String(style.dark));
                break;
            }
        }
    }
}

}  // namespace DialogStatus
