// The map service's step that needs the desktop: the page opens in the user's browser, and a
// map that cannot open says why in a message box. Built with the views' widgets; the service
// itself is built without them (see satmap_service.h).
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "satmap_service.h"

void SatmapService::openMap()
{
    if (!startServer()) {
        const QString details = m_lastError.isEmpty() ? tr("unknown") : m_lastError;
        QMessageBox::warning(nullptr, tr("GNSS Map"),
                             tr("Cannot open GNSS map: local ports %1-%2 are unavailable.\n"
                                "Please close conflicting applications and try again.\n\n"
                                "Details: %3")
                                 .arg(kFirstPort)
                                 .arg(kLastPort)
                                 .arg(details),
                             QMessageBox::Ok);
        return;
    }
    if (!writeMapPage()) {
        QMessageBox::warning(nullptr, tr("GNSS Map"),
                             tr("Failed to write map file to temp directory."), QMessageBox::Ok);
        return;
    }
    // Whether a browser took the page is not known here. The address holds the map token: it
    // is not logged.
    QDesktopServices::openUrl(mapUrl());
}
