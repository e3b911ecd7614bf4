#include "dialog_replay_control.h"

#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

#include "replay_controller.h"

dialog_replay_control::dialog_replay_control(ReplayController *controller, QWidget *parent)
    : QDialog(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("dialog_replay_control"));
    setWindowTitle(tr("Replay Control"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(520, 165);

    auto *layout = new QVBoxLayout(this);
    m_fileLabel = new QLabel(this);
    m_fileLabel->setObjectName(QStringLiteral("lb_file"));
    layout->addWidget(m_fileLabel);
    auto *note =
        new QLabel(tr("Replay controls (pause, step, seek and rate) are not available yet: "
                      "the recording plays from the start at its own rate."),
                   this);
    note->setObjectName(QStringLiteral("lb_not_available"));
    note->setWordWrap(true);
    layout->addWidget(note);

    // Which file plays is known already; say so, so the window is of use while it is this small.
    if (m_controller) {
        connect(m_controller, &ReplayController::opened, this, [this](const QString &path) {
            m_fileLabel->setText(tr("File: %1").arg(QFileInfo(path).fileName()));
        });
        connect(m_controller, &ReplayController::closed, m_fileLabel, &QLabel::clear);
    }
}
