// What the About box shows and how it looks, kept apart from the dialog so that it can be tested
// without a window: the runtime texts, the four colour palettes with their style sheet, the link
// to the maker's web site, and the watcher for the hidden developer-mode code.
#ifndef QUORSEL_ABOUT_INFO_H
#define QUORSEL_ABOUT_INFO_H

#include <QString>

class QSettings;

extern const char kMakerWebsiteUrl[];      // the About box's link and the Help menu's page
extern const char kDeveloperModeKey[];     // "mainwindow/load_internal"
extern const char kDefaultAboutPalette[];  // ":/qss/lightblue.css"

// A rich-text link to `url` whose visible text is the host (the whole text when it has none),
// drawn in `color` when one is given (a label's style sheet does not reach its links).
QString websiteLinkHtml(const QString &url, const QString &color = QString());

// "RAW <raw>   JSON <json>   CAN <can>", three spaces between the groups.
QString portsText(int rawPort, int jsonPort, int canPort);
// "Qt <version the program was built against> | <operating system>".
QString runtimeText();
// "<build date> <build time>" in the compiler's stamp form, its padding blank kept
// ("May 16 2026 08:46:58", "May  6 2026 08:46:58").
QString buildStampText();

struct AboutPalette {
    QString dialogBackground;    // %1
    QString brandingBackground;  // %2
    QString border;              // %3
    QString infoBackground;      // %4
    QString text;                // %5
    QString logoBackground;      // %6
    QString heading;             // %7
    QString mutedText;           // %8
    QString link;                // %9
};

// The palette named by a "mainwindow/style" value: "blacksoft" dark, "flatgray" grey,
// "lightblue" light blue, anything else plain light (first match wins, case-sensitive).
AboutPalette aboutPaletteFor(const QString &styleName);
AboutPalette aboutPaletteFromSettings(QSettings *settings);
// The box's style sheet, its sizes fixed in pixels. Qt's style sheets do not reach the links of a
// label's rich text: websiteLinkHtml carries the link colour itself.
QString aboutStyleSheet(const AboutPalette &palette);

// Watches typed letters for the developer-mode code, in any case and after any other letters;
// any key that is not a letter starts over.
class AccessCodeWatcher {
public:
    // `key` is a Qt::Key; `text` the text the key produced. True when the code was completed
    // (the letters typed so far are then forgotten).
    bool feed(int key, const QString &text);
    const QString &typed() const { return m_typed; }

private:
    QString m_typed;
};

#endif
