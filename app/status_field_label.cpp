/*
 * Keeps each status-bar field readable as the window narrows. setField stores the caption, value
 * and shorter values, then measures the whole text once. It signals fieldChanged, so the fitter
 * schedules a fit, and queues a render for after the layout has run. The fitter lifts every width
 * cap, reads how far the layout squeezed the fields, then caps them in give-way order. Each cap
 * resizes a field, and its resizeEvent then renders the first shorter value that fits, or an
 * elided one.
 */
#include "status_field_label.h"

#include <QEvent>
#include <QLayout>
#include <QTimer>
#include <algorithm>

QString formatStatusField(const QString &caption, const QString &value)
{
    return QStringLiteral("<span style='color:%1'>%2:</span> %3")
        .arg(QStringLiteral("#888"), caption.toHtmlEscaped(), value.toHtmlEscaped());
}

StatusFieldLabel::StatusFieldLabel(Qt::TextElideMode elideMode, int minimumValueChars,
                                   QWidget *parent)
    : QLabel(parent), m_elideMode(elideMode), m_minimumValueChars(minimumValueChars)
{
    setTextFormat(Qt::RichText);
}

QString StatusFieldLabel::fieldText(const QString &value) const
{
    // Without a caption only the escaped value is shown, with no grey "caption:" span.
    return m_caption.isEmpty() ? value.toHtmlEscaped() : formatStatusField(m_caption, value);
}

QString StatusFieldLabel::wholeText() const
{
    return m_caption.isEmpty() ? m_value : m_caption + QStringLiteral(": ") + m_value;
}

void StatusFieldLabel::setField(const QString &caption, const QString &value,
                                const QStringList &shorterValues)
{
    // The status bar refreshes its fields twice a second: measure only what changed.
    if (caption == m_caption && value == m_value && shorterValues == m_shorterValues &&
        m_fullHint.isValid())
        return;
    m_caption = caption;
    m_value = value;
    m_shorterValues = shorterValues;
    measure();
    emit fieldChanged();
    // The width this field gets for its new text is known only once the status bar's layout
    // has run (after this event): until then the whole text, then elided if it must be.
    if (!m_renderQueued) {
        m_renderQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_renderQueued = false;
            render();
        });
    }
}

void StatusFieldLabel::measure()
{
    setText(fieldText(m_value));
    setToolTip(QString());
    // Taken while the whole text is set, so the cached hint stays the whole text's width even
    // after render has put a shorter text in.
    m_fullHint = QLabel::sizeHint();
    updateGeometry();
}

QSize StatusFieldLabel::sizeHint() const
{
    // The cached whole-text hint makes the layout squeeze the field rather than believe its elided
    // text is all it needs.
    return m_fullHint.isValid() ? m_fullHint : QLabel::sizeHint();
}

QSize StatusFieldLabel::minimumSizeHint() const
{
    const QSize full = sizeHint();
    if (m_minimumValueChars == kMayGiveWayWholly) return QSize(0, full.height());
    const QString caption = m_caption.isEmpty() ? QString() : m_caption + QStringLiteral(": ");
    const QFontMetrics metrics = fontMetrics();
    const QMargins m = contentsMargins();
    // For example, the rate field keeps 0 value characters, so its least is just "Rate: …" plus
    // margins.
    const int width = metrics.horizontalAdvance(caption + QStringLiteral("…")) +
                      metrics.averageCharWidth() * m_minimumValueChars + m.left() + m.right() +
                      2 * margin();
    // Never more than the readable least, so a field is not made to keep more than its last
    // shorter value.
    int least = full.width();
    if (!m_shorterValues.isEmpty()) least = leastReadableWidth();
    return QSize(qMin(width, least), full.height());
}

int StatusFieldLabel::leastReadableWidth() const
{
    const int full = sizeHint().width();
    if (m_minimumValueChars == kMayGiveWayWholly) return 0;
    if (m_shorterValues.isEmpty()) return full;
    const QString caption = m_caption.isEmpty() ? QString() : m_caption + QStringLiteral(": ");
    // What the label adds around its text (margins, the theme's padding) as measured for the
    // whole text.
    const QFontMetrics metrics = fontMetrics();
    // Whatever the whole-text hint holds beyond the whole text's own advance (margins, padding) is
    // added back around the shorter text.
    const int around = full - metrics.horizontalAdvance(wholeText());
    return qMin(full, around + metrics.horizontalAdvance(caption + m_shorterValues.last()));
}

void StatusFieldLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    render();
}

void StatusFieldLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // Measured again with the new font (a new scale or theme).
        measure();
        render();
    }
}

void StatusFieldLabel::render()
{
    // Before the first layout the width means nothing: the whole text.
    const bool fits = !isVisible() || width() >= m_fullHint.width();
    QString shown = m_value;
    if (!fits) {
        const QString caption = m_caption.isEmpty() ? QString() : m_caption + QStringLiteral(": ");
        // The room left for the value once the caption is drawn, never below zero.
        const int room = qMax(
            0, contentsRect().width() - 2 * margin() - fontMetrics().horizontalAdvance(caption));
        // Shorter values run longest first, so the first that fits keeps the most.
        const auto shorter = std::find_if(
            m_shorterValues.cbegin(), m_shorterValues.cend(),
            [&](const QString &v) { return fontMetrics().horizontalAdvance(v) <= room; });
        if (shorter != m_shorterValues.cend())
            shown = *shorter;
        else
            shown = fontMetrics().elidedText(
                m_shorterValues.isEmpty() ? m_value : m_shorterValues.last(), m_elideMode, room);
    }
    QString text = fieldText(shown);
    // Too narrow for its caption and an ellipsis, a field that may give way wholly shows
    // nothing rather than half a caption.
    if (!fits && m_minimumValueChars == kMayGiveWayWholly &&
        contentsRect().width() - 2 * margin() <
            fontMetrics().horizontalAdvance(
                (m_caption.isEmpty() ? QString() : m_caption + QStringLiteral(": ")) +
                QStringLiteral("…")))
        text.clear();
    // Set only when it changed, so a render of an unchanged width costs no relayout.
    if (text != this->text()) setText(text);
    // The tooltip carries the whole text only while something shorter is shown.
    setToolTip(shown == m_value ? QString() : wholeText());
}

StatusFieldFitter::StatusFieldFitter(QWidget *bar, const QList<StatusFieldLabel *> &giveWayFirst)
    : QObject(bar), m_bar(bar), m_fields(giveWayFirst)
{
    // Bar resizes, and the fields showing or hiding, change how much room there is to share.
    m_bar->installEventFilter(this);
    for (StatusFieldLabel *field : m_fields) {
        field->installEventFilter(this);
        // A new whole text changes its hint and so the overflow.
        connect(field, &StatusFieldLabel::fieldChanged, this, &StatusFieldFitter::scheduleFit);
    }
}

bool StatusFieldFitter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((watched == m_bar && type == QEvent::Resize) || type == QEvent::Show ||
        type == QEvent::Hide)
        scheduleFit();
    return QObject::eventFilter(watched, event);
}

void StatusFieldFitter::scheduleFit()
{
    // Many events in one pass of the event loop lead to a single fit.
    if (m_fitQueued) return;
    m_fitQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_fitQueued = false;
        fit();
    });
}

void StatusFieldFitter::fit()
{
    QLayout *layout = m_bar->layout();
    // Without a layout, or while hidden, widths mean nothing.
    if (!layout || !m_bar->isVisible()) return;
    // Laid out without caps, the layout shows how much it had to squeeze the fields.
    for (StatusFieldLabel *field : m_fields) field->setMaximumWidth(QWIDGETSIZE_MAX);
    layout->invalidate();
    layout->activate();
    int overflow = 0;
    for (StatusFieldLabel *field : m_fields)
        if (field->isVisibleTo(m_bar)) overflow += field->sizeHint().width() - field->width();
    for (bool readable : {true, false}) {
        for (StatusFieldLabel *field : m_fields) {
            if (overflow <= 0) break;
            if (!field->isVisibleTo(m_bar)) continue;
            // The second pass starts from the cap the first pass set, not from the hint.
            const int now = qMin(field->maximumWidth(), field->sizeHint().width());
            const int least =
                readable ? field->leastReadableWidth() : field->minimumSizeHint().width();
            // For example, if the NTRIP field has hint 150, least 0 and overflow 120, it is capped
            // at 30 and the fields after it keep their width.
            const int cut = qMin(overflow, now - least);
            if (cut <= 0) continue;
            field->setMaximumWidth(now - cut);
            overflow -= cut;
        }
    }
    // Lays the bar out again under the new caps. Each capped field's resize then renders its
    // shorter text.
    layout->invalidate();
    layout->activate();
}
