#include "window_scale_step.h"

#include <QEvent>
#include <QWidget>

#include "screen_area.h"
#include "screen_fit.h"

namespace {

// Lives as a child of its window and so dies with it; watches its shows and state changes while
// a step waits.
class ScaleStepFollower : public QObject {
    Q_OBJECT
public:
    ScaleStepFollower(QWidget *window, double scale)
        : QObject(window), m_window(window), m_scale(scale)
    {
        window->installEventFilter(this);
        m_size.take(window->size(), scale);
        m_size.given(window->size());
    }

    void step(double from, double to)
    {
        // The minimum is still the one of the scale `from`: the layouts are measured again
        // only below.
        takeSize(from);
        m_scale = to;
        if (m_window->isVisible() && !sizedByWindowManager(m_window)) {
            m_pendingScale = 0;
            resizeTo(to);
        } else {
            wait(to);
        }
    }

    void meaning(QSize *size, double *sizeScale)
    {
        // A size the user gave it since the last step is what it means now.
        takeSize(m_scale);
        *size = m_size.meant();
        *sizeScale = m_size.meantScale();
    }

    void restore(const QSize &size, double sizeScale, double scale)
    {
        m_size.mean(size, sizeScale);
        m_scale = scale;
        if (sizedByWindowManager(m_window)) {
            wait(scale);
        } else {
            m_pendingScale = 0;
            resizeTo(scale);
        }
    }

protected:
    // Before the window's own show handling and before its geometry store's (a filter installed
    // later runs first): the store then places, or restores, the window of its new size.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && m_pendingScale > 0) {
            if (event->type() == QEvent::Show) {
                takePending(false);
            } else if (event->type() == QEvent::WindowStateChange &&
                       !sizedByWindowManager(m_window)) {
                // Restored to its normal state by the user: the window manager gives it back the
                // normal size it had, which this replaces, with a resize that may come later.
                m_restoring = true;
                QMetaObject::invokeMethod(
                    this, [this] { takePending(false); }, Qt::QueuedConnection);
            } else if (event->type() == QEvent::Resize && m_restoring) {
                QMetaObject::invokeMethod(
                    this, [this] { takePending(true); }, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Its size as neither maximised nor full screen.
    QSize normalSize() const
    {
        return sizedByWindowManager(m_window) ? m_window->normalGeometry().size()
                                              : m_window->size();
    }

    // The most its screen has for it with its frame: a size given to it that the screen fit cut
    // once the window manager had framed it (given before its frame was known) is still one
    // given, not one of its own.
    QSize room() const
    {
        const QRect available = availableAreaOf(m_window);
        return available.isEmpty() ? QSize() : available.size() - frameExtent(m_window);
    }

    // Whether `now` is the size last given (or that size grown to the contents or cut to the
    // screen). Its screen and frame are looked up only when the size is not plainly the one
    // given: a step asks this of every window of the program, most of them hidden and as given,
    // and each lookup asks the window system for the frames of the windows on the screen.
    bool isGiven(const QSize &now) const
    {
        const QSize minimum = m_window->minimumSize();
        return m_size.isGiven(now, minimum) || m_size.isGiven(now, minimum, room());
    }

    // What the window means now that it is `now` under `scale`: unchanged when that is the size
    // given, else that size.
    void takeSize(double scale)
    {
        const QSize now = normalSize();
        if (!isGiven(now)) m_size.mean(now, scale);
    }

    // Kept as it is until it is shown in its normal state: a size given meanwhile by anything
    // else wins.
    void wait(double scale)
    {
        m_size.given(normalSize());
        m_pendingScale = scale;
    }

    // `resized`: after a resize that came while it was being restored to its normal state.
    void takePending(bool resized)
    {
        if (!(m_pendingScale > 0) || !m_window->isVisible() || sizedByWindowManager(m_window))
            return;
        // Qt has grown it to what its contents need now: that is not a size of its own.
        const bool given = isGiven(m_window->size());
        // Still the size the window manager gave it: its normal size is yet to come back.
        if (!given && m_restoring && !resized) return;
        const double to = m_pendingScale;
        m_pendingScale = 0;
        m_restoring = false;
        if (given) resizeTo(to);
    }

    void resizeTo(double scale)
    {
        resizeWithinScreen(m_window, m_size.meantFor(scale));
        m_size.given(m_window->size());
    }

    QWidget *m_window;
    ScaleStepSize m_size;
    // The scale in force for the window: a size given to it otherwise is one under this scale.
    double m_scale;
    // The scale a hidden or maximised window takes its size for when it is next shown in its
    // normal state; 0 when none waits.
    double m_pendingScale = 0;
    // Restored to its normal state while a size waits, the window manager may give back its
    // normal size only after the state change.
    bool m_restoring = false;
};

ScaleStepFollower *existingFollower(const QWidget *window)
{
    return window ? window->findChild<ScaleStepFollower *>(QString(), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

ScaleStepFollower *followerOf(QWidget *window, double scale)
{
    ScaleStepFollower *follower = existingFollower(window);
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

bool meantWindowSize(const QWidget *window, QSize *size, double *sizeScale)
{
    ScaleStepFollower *follower = existingFollower(window);
    if (!follower) return false;
    follower->meaning(size, sizeScale);
    return true;
}

bool restoreMeantSize(QWidget *window, const QSize &size, double sizeScale, double scale)
{
    ScaleStepFollower *follower = existingFollower(window);
    if (!follower || size.isEmpty() || !(sizeScale > 0)) return false;
    follower->restore(size, sizeScale, scale);
    return true;
}

#include "window_scale_step.moc"
