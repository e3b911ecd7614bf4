#include "dialog_about.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSysInfo>
#include <QVBoxLayout>

dialog_about::dialog_about(QSettings *settings, int rawPort, int jsonPort, int canPort,
                           QWidget *parent)
    : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("dialog_about"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("About Quorsel"));

    auto *layout = new QVBoxLayout(this);
    auto *product = new QLabel(
        QStringLiteral("<b>Quorsel</b> %1").arg(QCoreApplication::applicationVersion()), this);
    product->setObjectName(QStringLiteral("lbl_product"));
    layout->addWidget(product);

    auto *rows = new QFormLayout;
    rows->addRow(tr("Build"), new QLabel(QStringLiteral("%1 %2").arg(QStringLiteral(__DATE__),
                                                                     QStringLiteral(__TIME__)),
                                         this));
    rows->addRow(tr("Runtime"), new QLabel(QStringLiteral("Qt %1, %2")
                                               .arg(QString::fromLatin1(qVersion()),
                                                    QSysInfo::prettyProductName()),
                                           this));
    auto *ports = new QLabel(
        QStringLiteral("RAW %1   JSON %2   CAN %3").arg(rawPort).arg(jsonPort).arg(canPort), this);
    ports->setObjectName(QStringLiteral("lbl_ports_value"));
    rows->addRow(tr("Ports"), ports);
    layout->addLayout(rows);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
