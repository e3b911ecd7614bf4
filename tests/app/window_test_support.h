// What the in-process window tests share: a private settings file published as the program
// does, and ways to answer the modal boxes and dialogs the window opens while a test drives it.
#ifndef QUORSEL_TEST_WINDOW_TEST_SUPPORT_H
#define QUORSEL_TEST_WINDOW_TEST_SUPPORT_H

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "device_identity.h"
#include "transport_config.h"

// Runs `action` once the next modal window is up (message box or dialog run with exec) and
// returns what it saw, so a test can close the box the program opened.
inline void onNextModal(std::function<void(QWidget *)> action)
{
    QTimer::singleShot(0, [action] {
        QElapsedTimer waited;
        waited.start();
        while (!QApplication::activeModalWidget() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (QWidget *modal = QApplication::activeModalWidget()) action(modal);
    });
}

inline void closeNextModal(QString *title = nullptr, QString *text = nullptr)
{
    onNextModal([title, text](QWidget *modal) {
        if (title) *title = modal->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (text) *text = box->text();
            box->accept();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        }
    });
}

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

    static std::shared_ptr<ModalLog> run(std::vector<Step> steps)
    {
        auto *script = new ModalScript(std::move(steps));
        return script->m_log;
    }

    // A message box step: clicks the given button.
    static Step answer(QMessageBox::StandardButton button)
    {
        return [button](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                if (QAbstractButton *b = box->button(button)) {
                    b->click();
                    return;
                }
            }
            if (auto *dialog = qobject_cast<QDialog *>(modal)) dialog->reject();
        };
    }

    // A file dialog step: picks `path`, or cancels when it is empty. `seen` receives what the
    // dialog offered: its start selection and its name filters.
    static Step chooseFile(const QString &path, QStringList *seen = nullptr)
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
            if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit")) name->setText(path);
            static_cast<QDialog *>(dialog)->accept();  // QFileDialog's own accept is protected
        };
    }

    // Ends the scripts still waiting, so that a failed test leaves none to the next one.
    static void stopAll()
    {
        const QList<QPointer<QObject>> scripts = live();
        for (const QPointer<QObject> &script : scripts) delete script.data();
        live().clear();
    }

private:
    explicit ModalScript(std::vector<Step> steps)
        : m_steps(std::move(steps)), m_log(std::make_shared<ModalLog>())
    {
        live() << QPointer<QObject>(this);
        m_elapsed.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(20);
    }

    static QList<QPointer<QObject>> &live()
    {
        static QList<QPointer<QObject>> scripts;
        return scripts;
    }

    void tick()
    {
        if (m_next >= m_steps.size() || m_elapsed.elapsed() > 10000) {
            m_timer.stop();
            deleteLater();
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || (m_last && modal == m_last)) return;
        m_last = modal;
        m_log->titles << modal->windowTitle();
        auto *box = qobject_cast<QMessageBox *>(modal);
        m_log->texts << (box ? box->text() : QString());
        m_steps[m_next++](modal);
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    QPointer<QWidget> m_last;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    std::shared_ptr<ModalLog> m_log;
};

// One settings file per test in a temporary folder, published as the program does.
class SettingsFixture {
public:
    SettingsFixture()
    {
        settings = std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
        settings->setValue("mainwindow/auto_update", false);
        qApp->setProperty("globalSettings", QVariant::fromValue(settings.get()));
    }
    ~SettingsFixture() { qApp->setProperty("globalSettings", QVariant()); }

    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
};

inline DeviceIdentity namedIdentity(const QString &product, const QString &firmware = "1.7.0",
                                    const QString &build = QString())
{
    DeviceIdentity identity;
    identity.productName = product;
    identity.serialNumber = "SN0001";
    identity.firmwareVersion = firmware;
    identity.buildTime = build;
    return identity;
}

inline TransportConfig tcpConfig(quint16 port)
{
    TransportConfig config;
    config.type = TransportTcp;
    config.name = "127.0.0.1";
    config.value = port;
    return config;
}

#endif
