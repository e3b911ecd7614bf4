#include "satmap_desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "satmap_service.h"

void attachSatmapToDesktop(SatmapService *service)
{
    if (!service) return;
    QObject::connect(service, &SatmapService::mapPageReady, service,
                     [](const QUrl &url) { QDesktopServices::openUrl(url); });
    QObject::connect(service, &SatmapService::mapUnavailable, service, [](const QString &reason) {
        QMessageBox::warning(nullptr, QCoreApplication::translate("SatmapService", "GNSS Map"),
                             reason, QMessageBox::Ok);
    });
}
