#include "window_placement.h"

#include <QEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QWidget>

#include "screen_area.h"
#include "screen_fit.h"

namespace {

const char kPlacementName[] = "__quorsel_window_placement";

// Lives as a child of the placed window and so dies with it; one per window.
class WindowPlacement : public QObject {
public:
    explicit WindowPlacement(QWidget *window) : QObject(window), m_window(window)
    {
        setObjectName(QLatin1String(kPlacementName));
        window->installEventFilter(this);
    }

    static WindowPlacement *of(QWidget *window)
    {
        QObject *own =
            window->findChild<QObject *>(QLatin1String(kPlacementName), Qt::FindDirectChildrenOnly);
        return own ? static_cast<WindowPlacement *>(own) : new WindowPlacement(window);
    }

    void centre()
    {
        m_size = m_window->size();
        m_active = true;
        m_framed = false;
        place();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || m_moving) return false;
        switch (event->type()) {
            case QEvent::Resize:
                // Only the program's own changes: while the manager frames the window, the
                // window system's reports of its size and place may still be earlier ones.
                if (!event->spontaneous()) {
                    m_size = static_cast<QResizeEvent *>(event)->size();
                    if (m_active) place();
                }
                break;
            case QEvent::Move: {
                // Moved elsewhere by the program (the information window beside the main
                // window), or, once framed, by the user: that is its place now. Before, the
                // window system's reports are not the user's.
                const bool elsewhere = static_cast<QMoveEvent *>(event)->pos() != m_placedAt;
                if (m_active && elsewhere && (!event->spontaneous() || m_framed)) m_active = false;
                break;
            }
            case QEvent::Paint:
            case QEvent::WindowActivate:
                // Framed and drawn: placed once more with the frame it has, after the event (a
                // window is not moved in the middle of its paint).
                if (m_active && !m_framed && !m_settling && !frameMarginsOf(m_window).isNull()) {
                    m_settling = true;
                    QMetaObject::invokeMethod(
                        this, [this] { settle(); }, Qt::QueuedConnection);
                }
                break;
            case QEvent::Hide: m_active = false; break;
            default: break;
        }
        return false;
    }

private:
    void settle()
    {
        m_settling = false;
        if (!m_active || !m_window->isVisible()) return;
        place();
        m_framed = true;
    }

    void place()
    {
        const QMargins margins = expectedFrameMargins(m_window);
        const QSize frameSize = m_size.grownBy(margins);
        const QWidget *parent = m_window->parentWidget();
        const QWidget *over = parent && parent->window()->isVisible() ? parent->window() : nullptr;
        const QRect available = availableAreaOf(over ? over : m_window);
        const QRect frame =
            centredFrame(over ? windowFrame(over) : available, frameSize, available);
        const QRect inside = frame.marginsRemoved(margins);
        // Set also where the widget has that geometry already: placed by the program, a dialog
        // is not centred again by Qt as it is shown. Its size stays Qt's to fit to its contents
        // at each show where no one has sized it (the resize that brings is placed again).
        const bool sized = m_window->testAttribute(Qt::WA_Resized);
        m_moving = true;
        m_window->setGeometry(inside);
        m_moving = false;
        if (!sized) m_window->setAttribute(Qt::WA_Resized, false);
        m_placedAt = inside.topLeft();
    }

    QWidget *m_window;
    // The size the program gave the window, which placing keeps.
    QSize m_size;
    // Where the last placing put the window's contents.
    QPoint m_placedAt;
    // Placed again at every size change the program makes, until the window is moved.
    bool m_active = false;
    // Placed once more after the window manager framed it in this showing.
    bool m_framed = false;
    bool m_moving = false;
    bool m_settling = false;
};

}  // namespace

void placeCentred(QWidget *window)
{
    if (!window || !window->isWindow()) return;
    WindowPlacement::of(window)->centre();
}
