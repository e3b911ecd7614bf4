#include "window_geometry.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QSettings>
#include <QWidget>

#include "appearance.h"
#include "screen_fit.h"
#include "window_placement.h"
#include "window_scale_step.h"

namespace {

// The UI scale in force: the one the main window applied at start and the zoom actions store.
double scaleInForce(QSettings *settings)
{
    return clampUiScale(settings->value(QLatin1String(kScaleKey), 1.0).toDouble());
}

QString scaleKey(const QString &key)
{
    return key + QStringLiteral("_scale");
}

// The size the window means (with the scale it means it under, the scale key): the one a
// window that follows the scale steps means, else its normal size (not maximised or full screen)
// under the scale in force. Restoring under another scale scales it. Kept beside the geometry,
// whose own bytes are Qt's.
QString sizeKey(const QString &key)
{
    return key + QStringLiteral("_size");
}

// Lives as a child of the watched window and so dies with it.
class WindowGeometryStore : public QObject {
public:
    WindowGeometryStore(QSettings *settings, const QString &key, QWidget *window)
        : QObject(window), m_settings(settings), m_key(key)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched || !watched->isWidgetType()) return false;
        auto *window = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show) {
            // Only the first show reads the settings. A window with nothing restored is fitted
            // into its screen with the frame it will get (its form may be taller than a laptop's
            // screen), as a restored one is. A dialog with nothing restored, which Qt would
            // centre allowing for a frame it does not have yet, is centred by its frame. Placed
            // by the program either way, it is not centred again by Qt at later shows: it comes
            // back where it was hidden, also where the user dragged it.
            if (!m_restored) {
                m_restored = true;
                if (!restoreWindowGeometry(window, m_settings, m_key)) {
                    fitWindowToScreen(window);
                    if (qobject_cast<QDialog *>(window) && !window->testAttribute(Qt::WA_Moved))
                        placeCentred(window);
                }
            }
        } else if (event->type() == QEvent::Hide) {
            saveWindowGeometry(window, m_settings, m_key);
        }
        return false;
    }

private:
    QSettings *m_settings;  // not owned
    QString m_key;
    bool m_restored = false;
};

}  // namespace

void saveWindowGeometry(QWidget *window, QSettings *settings, const QString &key)
{
    if (!window || !settings) return;
    // Not the size it has, which its screen may have cut or Qt grown to its contents: scaled
    // under another scale, that would not be the size a step to that scale gives.
    QSize size = window->normalGeometry().size();
    double sizeScale = scaleInForce(settings);
    meantWindowSize(window, &size, &sizeScale);
    settings->setValue(key, window->saveGeometry());
    settings->setValue(scaleKey(key), sizeScale);
    settings->setValue(sizeKey(key), size);
}

bool restoreWindowGeometry(QWidget *window, QSettings *settings, const QString &key)
{
    if (!window || !settings) return false;
    const QByteArray geometry = settings->value(key).toByteArray();
    if (geometry.isEmpty()) return false;
    // A size from another scale would cut the contents of a window now drawn larger (or leave
    // a smaller one needlessly large): it grows or shrinks with the scale. A geometry saved
    // before the scale was kept beside it comes from the default scale. One saved without its
    // size (by an earlier version) cannot be scaled: under another scale the window keeps the
    // size and place its own code gave it, as without a saved geometry. A window that follows
    // the scale steps takes the size it means as a step gives it (and means it from now on);
    // an earlier version kept the size the window had, which it takes so.
    const double savedScale = settings->value(scaleKey(key), 1.0).toDouble();
    const double scale = scaleInForce(settings);
    const bool sameScale = qFuzzyCompare(savedScale, scale);
    const QSize saved = settings->value(sizeKey(key)).toSize();
    if (!sameScale && saved.isEmpty()) return false;
    if (!window->restoreGeometry(geometry)) return false;
    if (!restoreMeantSize(window, saved, savedScale, scale)) {
        if (!sameScale) window->resize(sizeForScale(saved, savedScale, scale));
        fitWindowToScreen(window);
    }
    return true;
}

int execWithGeometry(QDialog *dialog, QSettings *settings, const QString &key, FormSize formSize)
{
    if (!dialog) return QDialog::Rejected;
    const bool restored = restoreWindowGeometry(dialog, settings, key);
    if (!restored && settings && formSize == FormSize::GrowsWithScale) {
        // Its form's size is one for the default scale (its fonts are already the scale's).
        const double scale = scaleInForce(settings);
        if (!qFuzzyCompare(scale, 1.0)) {
            dialog->resize(sizeForScale(dialog->size(), 1.0, scale));
            fitWindowToScreen(dialog);
        }
    }
    // Nothing of the user's: centred by its frame (Qt's centring allows for a frame the dialog
    // does not have yet).
    if (!restored && !dialog->testAttribute(Qt::WA_Moved)) placeCentred(dialog);
    // A dialog with Qt::WA_DeleteOnClose is gone once exec() returns: nothing left to save.
    QPointer<QDialog> guard(dialog);
    const int result = dialog->exec();
    saveWindowGeometry(guard.data(), settings, key);
    return result;
}

void installGeometryStore(QWidget *window, QSettings *settings, const QString &key)
{
    if (!window || !settings) return;
    window->installEventFilter(new WindowGeometryStore(settings, key, window));
}
