#include "window_geometry.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QSettings>
#include <QWidget>

namespace {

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
}

void restoreWindowGeometry(QWidget *window, QSettings *settings, const QString &key)
{
    if (!window || !settings) return;
    const QByteArray geometry = settings->value(key).toByteArray();
    if (!geometry.isEmpty()) window->restoreGeometry(geometry);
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
