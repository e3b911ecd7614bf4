// Settings that more than one part of the program reads or writes, each with its default, so
// that the readers agree on both. A key that one file alone uses stays a literal beside it.
// Where two readers fall back on different values on purpose, each default is named after its
// reader.
#ifndef QUORSEL_SETTINGS_KEYS_H
#define QUORSEL_SETTINGS_KEYS_H

// The link the program used last. The main window writes the baud rate after a serial
// connection and the node id once a CAN link with a node id is up; the configuration tools read
// them.
constexpr char kBaudRateKey[] = "global/baudrate";
constexpr int kConnectDialogBaudRateDefault = 921600;  // the first rate of the dialog's list
constexpr char kCanNodeIdKey[] = "global/can_node_id";
constexpr int kCanNodeIdDefault = 1;

// The connection dialog's CAN choices. The reconnect after a device reboot rewrites the node id
// and bit rate; the CAN scan takes the data phase from them.
constexpr char kConnectCanBaudKey[] = "dialog_connect/can_baud";
constexpr int kConnectCanBaudDefault = 500000;
constexpr char kConnectCanNodeIdKey[] = "dialog_connect/can_node_id";
constexpr int kConnectCanNodeIdDefault = 8;
constexpr char kConnectCanBrsKey[] = "dialog_connect/can_brs";
constexpr bool kConnectDialogCanBrsDefault = true;
// The scan switches the bit rate only when a connection stored that it should.
constexpr bool kScanCanBrsDefault = false;
constexpr char kConnectCanDataBitrateKey[] = "dialog_connect/can_data_bitrate";
constexpr int kConnectCanDataBitrateDefault = 4000000;

// Whether the program shows what it reads from a device (the information window, the scan and
// read buttons).
constexpr char kShowInfoKey[] = "mainwindow/show_info";
constexpr bool kShowInfoDefault = true;

// The look of the program. Theme and language take effect at the next start.
constexpr char kThemeKey[] = "mainwindow/theme";
constexpr char kThemeDefault[] = "light";
// A style sheet path in older releases, which the theme replaces; the About box takes its palette
// from it.
constexpr char kStyleKey[] = "mainwindow/style";
constexpr char kFontSizeKey[] = "mainwindow/font";  // unscaled pixel size
constexpr int kFontSizeDefault = 14;
constexpr char kFontFamilyKey[] = "mainwindow/fontFamily";
constexpr char kScaleKey[] = "mainwindow/scale";
constexpr double kScaleDefault = 1.0;
// Exactly "zh" loads the Chinese translation; without the key the program is in English, while
// the signal catalogue, which names its signals in both languages, falls back on Chinese.
constexpr char kLanguageKey[] = "mainwindow/language";
constexpr char kCatalogueLanguageDefault[] = "zh";

// The program's servers listen on the loopback address unless this is true.
constexpr char kListenAllInterfacesKey[] = "network/listen_all_interfaces";
constexpr bool kListenAllInterfacesDefault = false;

#endif
