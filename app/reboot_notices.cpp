#include "reboot_notices.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

#include "device_reconnector.h"

namespace {

// A modal busy box without a cancel button that deletes itself when closed.
QProgressDialog *createWaitDialog(QWidget *parent, const QString &text)
{
    auto *dialog = new QProgressDialog(text, QString(), 0, 0, parent, Qt::WindowFlags());
    dialog->setWindowTitle(QObject::tr("Please wait"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setCancelButton(nullptr);
    dialog->setMinimumDuration(0);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

}  // namespace

// The boxes belong to the main window: their texts keep its translation context.
RebootNotices::RebootNotices(DeviceReconnector *reconnector, QWidget *window)
    : QObject(window), m_window(window)
{
    // The wait box closes with the reconnection's outcome; being the context, a box closed
    // before then takes its connection with it.
    connect(reconnector, &DeviceReconnector::serialReconnectStarted, this,
            [this, reconnector](int baudRate) {
                QProgressDialog *waitBox = createWaitDialog(
                    m_window, QCoreApplication::translate("mainwindow",
                                                          "Device rebooting, reconnecting at %1...")
                                  .arg(baudRate));
                connect(reconnector, &DeviceReconnector::serialReconnectFinished, waitBox,
                        &QWidget::close);
            });
    connect(reconnector, &DeviceReconnector::serialReconnectFailed, this, [this](int baudRate) {
        QMessageBox::warning(
            m_window, QCoreApplication::translate("mainwindow", "Reconnect failed"),
            QCoreApplication::translate("mainwindow",
                                        "Failed to reconnect at %1. Check the device baud rate and "
                                        "reconnect manually.")
                .arg(baudRate),
            QMessageBox::Ok);
    });
}

void RebootNotices::notifyDeviceReboot(const QString &reason)
{
    QProgressDialog *waitBox = createWaitDialog(m_window, reason);
    QTimer::singleShot(DeviceReconnector::kRebootDelayMs, Qt::PreciseTimer, waitBox,
                       [waitBox] { waitBox->close(); });
}
