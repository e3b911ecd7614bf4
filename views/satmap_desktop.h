// The map feed's desktop side: the page opens in the user's browser, and a map that cannot open
// says why in a message box.
#ifndef QUORSEL_SATMAP_DESKTOP_H
#define QUORSEL_SATMAP_DESKTOP_H

class SatmapService;

// Connects the service's outcomes to the desktop for as long as the service lives.
void attachSatmapToDesktop(SatmapService *service);

#endif
