#include "dialog_connection_center.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

dialog_connection_center::dialog_connection_center(QSettings *settings, QWidget *parent)
    : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("dialog_connection_center"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("Connect to Device"));
    resize(400, 389);
    setMinimumWidth(400);

    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(tr("Choosing a serial port, CAN interface or network device and "
                               "scanning for devices are not available yet."),
                            this);
    note->setObjectName(QStringLiteral("lb_not_available"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note, 1);
    // Only Cancel: without a way to choose a link the dialog never accepts.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
