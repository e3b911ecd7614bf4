// The map feed's desktop side: the page opens in the user's browser, and a map that cannot open
// says why in a message box; the widget-free map service can do neither by itself.
#ifndef QUORSEL_SATMAP_DESKTOP_H
#define QUORSEL_SATMAP_DESKTOP_H

class SatmapService;

// Gives the service the browser and the message box for as long as it lives.
void attachSatmapToDesktop(SatmapService *service);

#endif
