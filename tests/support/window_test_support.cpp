/*
 * Lets a test drive windows in-process: it looks up named children, reads badges and logs, takes
 * screen pictures and answers the modal windows the program opens. A modal window runs its own
 * nested event loop, so the answering helpers act from timers that fire inside that loop.
 * onNextModal and closeNextModal wait once, MessageBoxCloser polls the visible boxes while it
 * lives, and ModalScript walks its steps, one for each new modal. A ModalScript owns itself and is
 * listed statically so that stopAll can end leftovers, while the log it fills is shared and
 * outlives it.
 */
#include "window_test_support.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

QString statusBadge(QWidget *dialog)
{
    return namedChild<QLabel>(dialog, "lbl_status")->text();
}

bool statusBadgeIsFailure(QWidget *dialog)
{
    // The failure badge's red background.
    return namedChild<QLabel>(dialog, "lbl_status")
        ->styleSheet()
        .contains(QLatin1String("#c62828"));
}

QStringList dialogLogLines(QWidget *dialog, const char *name, bool stamped)
{
    QStringList lines;
    for (const QString &line : namedChild<QTextEdit>(dialog, name)->toPlainText().split('\n'))
        lines << (stamped ? line.mid(13) : line);
    return lines;
}

void onNextModal(std::function<void(QWidget *)> action)
{
    // The zero-delay timer lets the caller go on and open the modal; the callback then runs inside
    // that modal's event loop and polls every 20 ms for up to 5 s. If nothing appears in that
    // time, action never runs.
    QTimer::singleShot(0, [action] {
        QElapsedTimer waited;
        waited.start();
        while (!QApplication::activeModalWidget() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (QWidget *modal = QApplication::activeModalWidget()) action(modal);
    });
}

void closeNextModal(QString *title, QString *text)
{
    onNextModal([title, text](QWidget *modal) {
        if (title) *title = modal->windowTitle();
        // A message box is accepted, any other QDialog rejected, and any other modal widget left
        // open.
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (text) *text = box->text();
            box->accept();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        }
    });
}

MessageBoxCloser::MessageBoxCloser()
{
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Every 10 ms it scans all top-level widgets; an accepted box is hidden, so a later tick
        // does not record it twice.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible()) continue;
            titles << box->windowTitle();
            texts << box->text();
            seen << box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
        }
    });
    m_timer.start(10);
}

std::shared_ptr<ModalLog> ModalScript::run(std::vector<Step> steps)
{
    // The script deletes itself in tick or through stopAll; the caller keeps only the shared log.
    auto *script = new ModalScript(std::move(steps));
    return script->m_log;
}

ModalScript::Step ModalScript::answer(QMessageBox::StandardButton button)
{
    return [button](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (QAbstractButton *b = box->button(button)) {
                b->click();
                return;
            }
        }
        // Falls back to rejecting when the box lacks that button or the modal is not a message
        // box.
        if (auto *dialog = qobject_cast<QDialog *>(modal)) dialog->reject();
    };
}

ModalScript::Step ModalScript::chooseFile(const QString &path, QStringList *seen)
{
    return [path, seen](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            if (auto *other = qobject_cast<QDialog *>(modal)) other->reject();
            return;
        }
        if (seen) *seen = dialog->selectedFiles() + dialog->nameFilters();
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // The name field keeps its text while it has the focus: type the path into it.
        dialog->selectFile(path);
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        static_cast<QDialog *>(dialog)->accept();  // QFileDialog's own accept is protected
    };
}

void ModalScript::stopAll()
{
    // Works on a copy, and QPointer turns null for a script already gone, so deleting it is a
    // no-op.
    const QList<QPointer<QObject>> scripts = live();
    for (const QPointer<QObject> &script : scripts) delete script.data();
    live().clear();
}

ModalScript::ModalScript(std::vector<Step> steps)
    : m_steps(std::move(steps)), m_log(std::make_shared<ModalLog>())
{
    live() << QPointer<QObject>(this);
    m_elapsed.start();
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer.start(20);
}

QList<QPointer<QObject>> &ModalScript::live()
{
    static QList<QPointer<QObject>> scripts;
    return scripts;
}

void ModalScript::tick()
{
    // The 10 s run from construction, not from the last step.
    if (m_next >= m_steps.size() || m_elapsed.elapsed() > 10000) {
        m_timer.stop();
        deleteLater();
        return;
    }
    QWidget *modal = QApplication::activeModalWidget();
    // m_last stops a modal from being answered twice while it is still closing; being a QPointer,
    // it turns null once that window is deleted.
    if (!modal || (m_last && modal == m_last)) return;
    m_last = modal;
    m_log->titles << modal->windowTitle();
    auto *box = qobject_cast<QMessageBox *>(modal);
    m_log->texts << (box ? box->text() : QString());
    // m_next is incremented before the step runs, so a modal opened from inside the step receives
    // the next step.
    m_steps[m_next++](modal);
}

SettingsFixture::SettingsFixture()
{
    // Set before publish, so the program never sees the default.
    settings->setValue(QStringLiteral("mainwindow/auto_update"), false);
    publish();
}

void saveScreenshot(QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("QUORSEL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QTest::qWait(200);
    window->screen()
        ->grabWindow(window->winId())
        .save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QImage windowPicture(QWidget *window)
{
    // Converted to RGB32 so that pixelColor reads every picture the same way.
    return window->screen()
        ->grabWindow(window->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

int deviceBodyPoints(const QImage &image)
{
    int body = 0;
    // Samples every other row and column: a 100×100 picture gives 2500 samples, and a pixel such
    // as (30, 120, 200) counts.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            body += c.blue() > 120 && c.red() < 90 && c.green() > 90 && c.green() < 160;
        }
    return body;
}

void applyScreenshotLook(QSettings *settings)
{
    const QString theme = qEnvironmentVariable("QUORSEL_SCREENSHOT_THEME");
    if (!theme.isEmpty()) settings->setValue(QStringLiteral("mainwindow/theme"), theme);
    const QString scale = qEnvironmentVariable("QUORSEL_SCREENSHOT_SCALE");
    if (!scale.isEmpty()) settings->setValue(QStringLiteral("mainwindow/scale"), scale.toDouble());
}

QStringList buttonsPressedByReturn(QDialog *dialog)
{
    QStringList pressed;
    // Cut when this returns: a later click must not reach the list.
    QList<QMetaObject::Connection> watches;
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        watches << QObject::connect(button, &QPushButton::clicked, dialog,
                                    [&pressed, button] { pressed << button->objectName(); });
    QTimer closer;
    // Every 20 ms, any other modal that a press opened is rejected inside its own loop.
    QObject::connect(&closer, &QTimer::timeout, dialog, [dialog] {
        auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (modal && modal != dialog) modal->reject();
    });
    closer.start(20);
    dialog->show();
    QList<QWidget *> fields;
    // Order: spin boxes, then combo boxes, then line edits; edits inside a spin box or combo box
    // are skipped, since their owner is already in the list.
    for (QAbstractSpinBox *box : dialog->findChildren<QAbstractSpinBox *>()) fields << box;
    for (QComboBox *combo : dialog->findChildren<QComboBox *>()) fields << combo;
    for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
        if (!qobject_cast<QAbstractSpinBox *>(edit->parentWidget()) &&
            !qobject_cast<QComboBox *>(edit->parentWidget()))
            fields << edit;
    for (QWidget *field : fields) {
        // Walks up to the dialog, switching each stacked widget on the way to the page that holds
        // the field, so it can become visible.
        for (QWidget *w = field; w && w != dialog; w = w->parentWidget())
            if (auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget()))
                stack->setCurrentWidget(w);
        if (!field->isVisible() || !field->isEnabled()) continue;
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
    }
    for (const QMetaObject::Connection &watch : watches) QObject::disconnect(watch);
    return pressed;
}
