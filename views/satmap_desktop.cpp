#include "satmap_desktop.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "satmap_service.h"

void attachSatmapToDesktop(SatmapService *service)
{
    if (!service) return;
    SatmapService::Desktop desktop;
    desktop.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    desktop.warning = [](const QString &title, const QString &text) {
        QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
    };
    service->setDesktop(std::move(desktop));
}
