#include "window_geometry.h"

#include <QDataStream>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QSettings>
#include <QWidget>

#include "appearance_controller.h"
#include "screen_fit.h"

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

// The window's size as saved (its normal geometry, the second rectangle of what
// QWidget::saveGeometry writes), before restoring bounded it by the window's minimum size at
// the scale in force; invalid for bytes of another kind.
QSize savedSize(const QByteArray &geometry)
{
    QDataStream stream(geometry);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    QRect frame, normal;
    stream >> magic >> major >> minor >> frame >> normal;
    constexpr quint32 kGeometryMagic = 0x1D9D0CB;
    if (stream.status() != QDataStream::Ok || magic != kGeometryMagic) return QSize();
    return normal.size();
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
            // Only the first show reads the settings: a window hidden and shown again in this
            // run stays where it was.
            if (!m_restored) {
                restoreWindowGeometry(window, m_settings, m_key);
                m_restored = true;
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
    settings->setValue(key, window->saveGeometry());
    settings->setValue(scaleKey(key), scaleInForce(settings));
}

void restoreWindowGeometry(QWidget *window, QSettings *settings, const QString &key)
{
    if (!window || !settings) return;
    const QByteArray geometry = settings->value(key).toByteArray();
    if (geometry.isEmpty()) return;
    window->restoreGeometry(geometry);
    // A size from another scale would cut the contents of a window now drawn larger (or leave
    // a smaller one needlessly large): it grows or shrinks with the scale. A geometry saved
    // before the scale was kept beside it comes from the default scale.
    const double savedScale = settings->value(scaleKey(key), 1.0).toDouble();
    const double scale = scaleInForce(settings);
    const QSize saved = savedSize(geometry);
    if (saved.isValid() && !qFuzzyCompare(savedScale, scale))
        window->resize(sizeForScale(saved, savedScale, scale));
    fitWindowToScreen(window);
}

int execWithGeometry(QDialog *dialog, QSettings *settings, const QString &key)
{
    if (!dialog) return QDialog::Rejected;
    restoreWindowGeometry(dialog, settings, key);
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
