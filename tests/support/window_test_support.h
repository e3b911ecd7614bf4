// What the in-process window tests share: a private settings file published as the program
// does, and ways to answer the modal boxes and dialogs the program opens while a test drives it.
#ifndef QUORSEL_TEST_WINDOW_TEST_SUPPORT_H
#define QUORSEL_TEST_WINDOW_TEST_SUPPORT_H

#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "temp_settings.h"

class QDialog;
class QWidget;

// The child of `parent` with that object name; a missing one ends the test program, since every
// step after it would fail anyway.
template <typename T>
T *namedChild(QObject *parent, const char *name)
{
    T *child = parent->findChild<T *>(QLatin1String(name));
    if (!child) qFatal("no child named %s", name);
    return child;
}

// The status badge of a field-bus configuration dialog ("lbl_status"): its text, and whether it
// shows a failure (red).
QString statusBadge(QWidget *dialog);
bool statusBadgeIsFailure(QWidget *dialog);
// The lines of a dialog's log (a text edit named `name`), without their time stamps when
// `stamped` ("HH:mm:ss.zzz " in front).
QStringList dialogLogLines(QWidget *dialog, const char *name, bool stamped);

// The object names of the buttons that Return presses, pressed in each field (spin box, line
// edit, combo box) of the dialog in turn, each shown on its tab. Whatever a press opens is
// closed at once.
QStringList buttonsPressedByReturn(QDialog *dialog);

// With QUORSEL_SCREENSHOT_DIR set, saves a picture of the window as NAME.png there (after a
// short wait for the window system to paint it); otherwise does nothing.
void saveScreenshot(QWidget *window, const QString &name);
// A picture of the window as the screen shows it, with the 3D views inside it (a widget's own
// grab leaves them blank).
QImage windowPicture(QWidget *window);
// The points of a picture (every other pixel each way) in the 3D device body's blue: some tens
// once a 3D preview of the device has rendered, none before.
int deviceBodyPoints(const QImage &image);
// The theme and UI scale that QUORSEL_SCREENSHOT_THEME and QUORSEL_SCREENSHOT_SCALE ask for, put
// into the program's settings before its window is built.
void applyScreenshotLook(QSettings *settings);

// Runs `action` once the next modal window is up (message box or dialog run with exec), so a
// test can answer what the program opened. It waits at most 5 s.
void onNextModal(std::function<void(QWidget *)> action);

// Closes the next modal window: accepts a message box, rejects a dialog; keeps its title and,
// for a message box, its text.
void closeNextModal(QString *title = nullptr, QString *text = nullptr);

// Accepts every message box the program shows while this object lives (also from inside the
// program's nested loops, and boxes without a parent) and keeps the title and text of each.
class MessageBoxCloser : public QObject {
public:
    MessageBoxCloser();
    QStringList titles;
    QStringList texts;
    // "title|text" of each box, in order.
    QStringList seen;

private:
    QTimer m_timer;
};

// What a ModalScript met: per modal window its title and, for a message box, its text.
struct ModalLog {
    QStringList titles;
    QStringList texts;
};

// Answers the next modal windows one step each, in the order they open, also while one runs
// inside another's event loop. It gives up after 10 s and deletes itself when done.
class ModalScript : public QObject {
public:
    using Step = std::function<void(QWidget *)>;

    static std::shared_ptr<ModalLog> run(std::vector<Step> steps);
    // A message box step: clicks the given button.
    static Step answer(QMessageBox::StandardButton button);
    // A file dialog step: picks `path`, or cancels when it is empty. `seen` receives what the
    // dialog offered: its start selection and its name filters.
    static Step chooseFile(const QString &path, QStringList *seen = nullptr);
    // Ends the scripts still waiting, so that a failed test leaves none to the next one.
    static void stopAll();

private:
    explicit ModalScript(std::vector<Step> steps);
    static QList<QPointer<QObject>> &live();
    void tick();

    std::vector<Step> m_steps;
    size_t m_next = 0;
    QPointer<QWidget> m_last;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    std::shared_ptr<ModalLog> m_log;
};

// The main window's settings for one test: a file of its own, published, with the automatic
// update check off (no network from a test).
class SettingsFixture : public TempSettings {
public:
    SettingsFixture();
};

#endif
