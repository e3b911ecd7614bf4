/*
 * Builds the About box's texts and look without a window: a link anchor that shows only the URL's
 * host, the runtime and build stamps, a nine-colour palette chosen by the saved style name, and a
 * watcher that recognises a code typed as letters. The palette functions form a chain:
 * aboutPaletteFromSettings reads the style name, aboutPaletteFor turns it into colours, and
 * aboutStyleSheet fills those colours into the markers %1 to %9 of one template, in the order of
 * AboutPalette's fields.
 */
#include "about_info.h"

#include <QSettings>
#include <QSysInfo>
#include <QUrl>

#include "settings_keys.h"

const char kMakerWebsiteUrl[] = "https://www.tavrel.com";
const char kDeveloperModeKey[] = "mainwindow/load_internal";
const char kDefaultAboutPalette[] = ":/qss/lightblue.css";

namespace {

// Only sets a setting that nothing reads: it grants no access of any kind.
const char kAccessCode[] = "vultem";

}  // namespace

QString websiteLinkHtml(const QString &url, const QString &color)
{
    // Parsed tolerantly, so a hand-typed address is still accepted; a text without a host, such as
    // a bare path, is shown whole instead of an empty link.
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString visible = parsed.host().isEmpty() ? url : parsed.host();
    // The style attribute is added only when a colour is given, and the colour is HTML-escaped so
    // a quote in it cannot end the attribute early.
    const QString style = color.isEmpty()
                              ? QString()
                              : QStringLiteral(" style=\"color:%1; text-decoration:none\"")
                                    .arg(color.toHtmlEscaped());
    // The href is the fully encoded URL, HTML-escaped again, so an ampersand or quote in it stays
    // inside the attribute; the visible text is escaped the same way.
    return QStringLiteral("<a href=\"%1\"%2>%3</a>")
        .arg(parsed.toString(QUrl::FullyEncoded).toHtmlEscaped(), style, visible.toHtmlEscaped());
}

QString portsText(int rawPort, int jsonPort, int canPort)
{
    // One arg call per number, each filling the lowest marker left: ports 5000, 5001 and 5002 give
    // "RAW 5000   JSON 5001   CAN 5002".
    return QStringLiteral("RAW %1   JSON %2   CAN %3").arg(rawPort).arg(jsonPort).arg(canPort);
}

QString runtimeText()
{
    // QT_VERSION_STR is fixed when the program is compiled, so this names the Qt headers it was
    // built with, not the library loaded at run time.
    return QStringLiteral("Qt %1 | %2")
        .arg(QLatin1String(QT_VERSION_STR), QSysInfo::prettyProductName());
}

QString buildStampText()
{
    // As the compiler stamps it: a one-digit day keeps its padding blank ("May  6 2026").
    return QStringLiteral("%1 %2").arg(QLatin1String(__DATE__), QLatin1String(__TIME__));
}

AboutPalette aboutPaletteFor(const QString &styleName)
{
    // Substring tests in this order: a style path such as ":/qss/blacksoft.css" picks the dark
    // colours, and a name holding two of the words takes the first one tested.
    if (styleName.contains(QLatin1String("blacksoft"))) {
        return {"#2b2b2b", "#363636", "#4a4a4a", "#252525", "#d6d8db",
                "#f5f5f5", "#f3f4f6", "#9ea4ab", "#7ab8ff"};
    }
    if (styleName.contains(QLatin1String("flatgray"))) {
        return {"#f5f5f5", "#ffffff", "#d8d8d8", "#f0f0f0", "#57595b",
                "#ededed", "#2f3133", "#7c7f82", "#1d6fae"};
    }
    if (styleName.contains(QLatin1String("lightblue"))) {
        return {"#f3faff", "#ffffff", "#c8def0", "#edf6ff", "#386487",
                "#dcefff", "#21486c", "#6d89a2", "#2f7de1"};
    }
    // Used for an empty style name and for any style not matched above.
    return {"#f7f9fb", "#ffffff", "#d9e1e8", "#f1f5f9", "#486070",
            "#ecf3f8", "#243447", "#71808f", "#1f78d1"};
}

AboutPalette aboutPaletteFromSettings(QSettings *settings)
{
    const QString fallback = QLatin1String(kDefaultAboutPalette);
    // A null settings pointer, or no stored style, falls back to the default palette path, which
    // contains "lightblue" and so takes that branch.
    return aboutPaletteFor(settings ? settings->value(QLatin1String(kStyleKey), fallback).toString()
                                    : fallback);
}

QString aboutStyleSheet(const AboutPalette &p)
{
    // The border, text, heading, muted and link markers occur several times; the multi-argument
    // arg below replaces every occurrence in one pass, so a colour text is never substituted a
    // second time.
    static const char kTemplate[] =
        "QDialog#dialog_about {  background:%1;}"
        "QFrame#frame_branding_card {  background:%2;  border:1px solid %3;  border-radius:14px;}"
        "QFrame#frame_info_card {  background:%4;  border:1px solid %3;  border-radius:14px;}"
        "QFrame#frame_separator {  color:%3;  background:transparent;}"
        "QLabel {  color:%5;  background:transparent;  border:none;}"
        "QLabel#lbl_logo {  background:%6;  border:1px solid %3;  border-radius:18px;"
        "  padding:8px;}"
        "QLabel#lbl_product_name {  color:%7;  font-size:24px;  font-weight:700;}"
        "QLabel#lbl_version {  color:%5;  font-size:15px;  font-weight:600;}"
        "QLabel#lbl_tagline, QLabel#lbl_footer {  color:%8;  font-size:13px;"
        "  line-height:1.45em;}"
        "QLabel#lbl_info_header {  color:%7;  font-size:15px;  font-weight:600;}"
        "QLabel#lbl_website_title, QLabel#lbl_build_title, QLabel#lbl_runtime_title, "
        "QLabel#lbl_ports_title {  color:%8;  font-size:12px;  font-weight:600;"
        "  min-width:76px;}"
        "QLabel#lbl_website_value, QLabel#lbl_build_value, QLabel#lbl_runtime_value, "
        "QLabel#lbl_ports_value {  color:%5;  font-size:13px;}"
        "QLabel#lbl_website_value {  color:%9;}"
        "QLabel#lbl_footer {  padding-left:2px;}"
        "a {  color:%9;  text-decoration:none;}"
        "a:hover {  text-decoration:underline;}";
    return QString::fromLatin1(kTemplate).arg(p.dialogBackground, p.brandingBackground, p.border,
                                              p.infoBackground, p.text, p.logoBackground, p.heading,
                                              p.mutedText, p.link);
}

bool AccessCodeWatcher::feed(int key, const QString &text)
{
    // Any key outside A to Z, a digit, space or Backspace alike, empties the buffer, so the code
    // only counts as one unbroken run of letters.
    if (key < Qt::Key_A || key > Qt::Key_Z) {
        m_typed.clear();
        return false;
    }
    // Nothing trims the buffer: it grows with each letter until a non-letter key or a completed
    // code clears it.
    m_typed += text;
    // Lowercasing before the comparison makes any mix of cases match, and endsWith lets other
    // letters come before the code.
    if (!m_typed.toLower().endsWith(QLatin1String(kAccessCode))) return false;
    m_typed.clear();
    return true;
}
