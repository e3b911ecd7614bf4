// Builds the map page that the program carries: the page template with the map library's
// script, style sheet (its images as data addresses) and licence written into it, so the
// page needs nothing from the internet but its map tiles. A host tool of the build.
//   quorsel-inline-map-page TEMPLATE LEAFLET_DIST_DIR LICENSE OUTPUT
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <cstdio>

namespace {

bool readFile(const QString &path, QByteArray *out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "quorsel-inline-map-page: cannot read %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    *out = file.readAll();
    return true;
}

// Puts `content` in place of the one marker; false when the marker is not there exactly once.
bool replaceMarker(QByteArray *page, const QByteArray &marker, const QByteArray &content)
{
    const int at = page->indexOf(marker);
    if (at < 0 || page->indexOf(marker, at + 1) >= 0) {
        std::fprintf(stderr, "quorsel-inline-map-page: the template needs %s exactly once\n",
                     marker.constData());
        return false;
    }
    page->replace(at, marker.size(), content);
    return true;
}

// The style sheet's url(images/NAME) references as data: addresses of the files.
bool inlineImages(QByteArray *css, const QDir &dist)
{
    static const QRegularExpression image(
        QStringLiteral("url\\((images/[A-Za-z0-9_.-]+\\.png)\\)"));
    QString text = QString::fromUtf8(*css);
    QRegularExpressionMatchIterator it = image.globalMatch(text);
    QStringList names;
    while (it.hasNext()) names << it.next().captured(1);
    for (const QString &name : names) {
        QByteArray png;
        if (!readFile(dist.filePath(name), &png)) return false;
        text.replace(QStringLiteral("url(%1)").arg(name),
                     QStringLiteral("url(data:image/png;base64,%1)")
                         .arg(QString::fromLatin1(png.toBase64())));
    }
    *css = text.toUtf8();
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr,
                     "usage: quorsel-inline-map-page TEMPLATE LEAFLET_DIST_DIR LICENSE "
                     "OUTPUT\n");
        return 2;
    }
    const QDir dist(args.at(2));
    QByteArray page, css, js, license;
    if (!readFile(args.at(1), &page) ||
        !readFile(dist.filePath(QStringLiteral("leaflet.css")), &css) ||
        !readFile(dist.filePath(QStringLiteral("leaflet.js")), &js) ||
        !readFile(args.at(3), &license))
        return 1;
    // Inside <script> and <style> the first closing tag ends the element, whatever the text.
    if (js.toLower().contains("</script") || css.toLower().contains("</style") ||
        license.contains("-->")) {
        std::fprintf(stderr, "quorsel-inline-map-page: the library cannot be inlined as it is\n");
        return 1;
    }
    if (!inlineImages(&css, dist)) return 1;
    if (!replaceMarker(&page, "/*@LEAFLET_CSS@*/", css) ||
        !replaceMarker(&page, "/*@LEAFLET_JS@*/", js) ||
        !replaceMarker(&page, "@LEAFLET_LICENSE@", license.trimmed()))
        return 1;
    QSaveFile out(args.at(4));
    if (!out.open(QIODevice::WriteOnly) || out.write(page) != page.size() || !out.commit()) {
        std::fprintf(stderr, "quorsel-inline-map-page: cannot write %s: %s\n",
                     qPrintable(args.at(4)), qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
