#include "window_scale_step.h"

#include <QEvent>
#include <QWidget>

#include "screen_fit.h"

namespace {

// Lives as a child of its window and so dies with it; watches its shows while a step waits.
class ScaleStepFollower : public QObject {
    Q_OBJECT
public:
    ScaleStepFollower(QWidget *window, double scale) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
        m_size.take(window->size(), scale);
        m_size.given(window->size());
    }

    void step(double from, double to)
    {
        // The minimum is still the one of the scale `from`: the layouts are measured again
        // only below.
        m_size.take(m_window->size(), from, m_window->minimumSize());
        if (m_window->isVisible()) {
            m_pendingScale = 0;
            resizeTo(to);
        } else {
            // Kept as it is until the show: a size given meanwhile by anything else wins.
            m_size.given(m_window->size());
            m_pendingScale = to;
        }
    }

protected:
    // Before the window's own show handling and before its geometry store's (a filter installed
    // later runs first): the store then places, or restores, the window of its new size.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Show && m_pendingScale > 0) {
            const double to = m_pendingScale;
            m_pendingScale = 0;
            // Qt has grown it to what its contents need now: that is not a size of its own.
            if (m_size.isGiven(m_window->size(), m_window->minimumSize())) resizeTo(to);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void resizeTo(double scale)
    {
        resizeWithinScreen(m_window, m_size.meantFor(scale));
        m_size.given(m_window->size());
    }

    QWidget *m_window;
    ScaleStepSize m_size;
    // The scale a hidden window takes its size for at its next show; 0 when none waits.
    double m_pendingScale = 0;
};

ScaleStepFollower *followerOf(QWidget *window, double scale)
{
    auto *follower = window->findChild<ScaleStepFollower *>(QString(), Qt::FindDirectChildrenOnly);
    return follower ? follower : new ScaleStepFollower(window, scale);
}

}  // namespace

void followScaleSteps(QWidget *window, double scale)
{
    if (window && window->isWindow()) followerOf(window, scale);
}

void resizeForScaleStep(QWidget *window, double from, double to)
{
    if (window && window->isWindow()) followerOf(window, from)->step(from, to);
}

#include "window_scale_step.moc"
