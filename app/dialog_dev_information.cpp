/*
 * Fills the device information window from identity strings and a product picture. showDeviceInfo
 * writes every label, finds a model key in the product name, maps it to a resource picture and
 * frames it. Framing crops to the pixels that are neither faint nor near-white paper, clears the
 * faint ones, scales the result into a kPictureSize square and centres it. setDeviceLink ties the
 * window to a ConnectionManager: a disconnect resets every field to "Unknown" and hides the
 * picture. An identity update while connected overwrites only the fields it has text for.
 */
#include "dialog_dev_information.h"

#include <QHash>
#include <QPainter>
#include <QRegularExpression>

#include "connection_manager.h"
#include "ui_dialog_dev_information.h"

namespace {

// Pixels this transparent count as nothing.
constexpr int kClearAlpha = 8;
// Above this, a pixel is opaque; near-white opaque pixels are the picture's paper.
constexpr int kOpaqueAlpha = 240;
// An opaque pixel counts as paper when all three channels are at least this: (250,250,250) is
// paper, (250,240,250) is not.
constexpr int kNearWhite = 245;
// A drop shadow: faint grey up to this alpha.
constexpr int kShadowAlpha = 48;
// Largest gap between the highest and lowest channel that still counts as grey.
constexpr int kGreySpread = 16;
// Brightest channel a dim grey may have: (120,128,130) qualifies (spread 10, max 130), while
// (200,200,200) is too bright.
constexpr int kGreyMax = 160;

// Nearly clear pixels, or translucent dim-grey shadow pixels up to alpha 48. A grey (100,100,100)
// at alpha 40 is faint; the same pixel at alpha 60 is not.
bool isFaint(QRgb p)
{
    const int a = qAlpha(p);
    return a <= kClearAlpha || (a <= kShadowAlpha && dialog_dev_information::isDimGreyPixel(p));
}

// Faint pixels plus opaque near-white paper. Anything else is content and bounds the crop.
bool isBackground(QRgb p)
{
    if (isFaint(p)) return true;
    return qAlpha(p) >= kOpaqueAlpha && qRed(p) >= kNearWhite && qGreen(p) >= kNearWhite &&
           qBlue(p) >= kNearWhite;
}

// The smallest box holding every content pixel; the whole image when there is none.
QRect contentBox(const QImage &image)
{
    // Starts inverted so the first content pixel sets all four edges; right still below 0
    // afterwards means no content was found.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Pixels are read as 32-bit values, so the image must already be 32-bit; framedPicture
        // converts it first.
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (isBackground(line[x])) continue;
            left = qMin(left, x);
            right = qMax(right, x);
            top = qMin(top, y);
            bottom = qMax(bottom, y);
        }
    }
    if (right < 0) return image.rect();
    // The two-point QRect is inclusive: content spanning x 10 to 49 gives a width of 40.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

dialog_dev_information::dialog_dev_information(QWidget *parent)
    : QDialog(parent), ui(new Ui::dialog_dev_information)
{
    ui->setupUi(this);
    // The values come from the device's reply: shown as text, never interpreted as markup.
}

dialog_dev_information::~dialog_dev_information()
{
    delete ui;
}

void dialog_dev_information::showDeviceInfo(const QString &productName, const QString &serialNumber,
                                            const QString &firmwareVersion,
                                            const QString &bootloaderVersion,
                                            const QString &buildTime, const QString &linkKind,
                                            const QString &linkName, const QString &speed)
{
    setWindowTitle(tr("Device Information"));
    // Replaces all window flags, leaving a plain dialog with only a close button.
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    ui->lb_product->setText(productName);
    ui->lb_serial->setText(serialNumber);
    // Link kind and name are joined as "kind(name)".
    ui->lb_location->setText(QStringLiteral("%1(%2)").arg(linkKind, linkName));
    ui->lb_speed->setText(QStringLiteral("%1").arg(speed));
    ui->lb_app_ver->setText(firmwareVersion);
    ui->lb_bl_ver->setText(bootloaderVersion);
    ui->lb_build->setText(buildTime);

    // A name without a known family, or a family without a picture, hides the image.
    const QString path = modelPicturePath(modelKey(productName));
    if (path.isEmpty()) {
        clearImageLabel(ui->lb_image);
        return;
    }
    const QPixmap picture = framedPicture(QImage(path));
    // A picture that cannot be loaded also hides the image instead of showing an empty frame.
    if (picture.isNull()) {
        clearImageLabel(ui->lb_image);
        return;
    }
    ui->lb_image->setPixmap(picture);
    ui->lb_image->show();
}

void dialog_dev_information::setDeviceLink(ConnectionManager *link)
{
    // Any disconnect clears the window, whether it is shown or not.
    connect(link, &ConnectionManager::stateChanged, this, [this](ConnectionManager::State state) {
        if (state == ConnectionManager::Disconnected) clearDeviceInfo();
    });
    // A device without a product name is never shown by the main window, but this window may be
    // open from an earlier device: what was read replaces "Unknown".
    connect(link, &ConnectionManager::identityUpdated, this,
            [this, link](const DeviceIdentity &identity) {
                // Identity updates that arrive while the link is not connected are ignored.
                if (link->state() == ConnectionManager::Connected) showIdentityTexts(identity);
            });
}

void dialog_dev_information::showIdentityTexts(const DeviceIdentity &identity)
{
    const std::pair<QLabel *, QString> texts[] = {{ui->lb_product, identity.productName},
                                                  {ui->lb_serial, identity.serialNumber},
                                                  {ui->lb_app_ver, identity.firmwareVersion},
                                                  {ui->lb_bl_ver, identity.bootloaderVersion},
                                                  {ui->lb_build, identity.buildTime}};
    // Empty values keep what is shown, so a partial reply does not blank known fields.
    for (const auto &[label, text] : texts)
        if (!text.isEmpty()) label->setText(text);
}

void dialog_dev_information::clearDeviceInfo(const QString &linkKind, const QString &linkName,
                                             const QString &speed)
{
    const QString unknown = tr("Unknown");
    for (QLabel *value : {ui->lb_product, ui->lb_serial, ui->lb_location, ui->lb_speed,
                          ui->lb_app_ver, ui->lb_bl_ver, ui->lb_build})
        value->setText(unknown);
    // When a link kind is given, location and speed show the link instead of "Unknown".
    if (!linkKind.isEmpty()) {
        ui->lb_location->setText(QStringLiteral("%1(%2)").arg(linkKind, linkName));
        ui->lb_speed->setText(speed);
    }
    clearImageLabel(ui->lb_image);
}

void dialog_dev_information::clearImageLabel(QLabel *label)
{
    // A null label is ignored.
    if (!label) return;
    label->clear();
    label->hide();
}

bool dialog_dev_information::isDimGreyPixel(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    const int hi = qMax(r, qMax(g, b));
    const int lo = qMin(r, qMin(g, b));
    return hi - lo <= kGreySpread && hi <= kGreyMax;
}

QString dialog_dev_information::modelKey(const QString &productName)
{
    // The first family that matches wins, KR before VZ, taking the first match in the name.
    // "kr385-b" gives "KR38", because exactly two digits are captured.
    static const QRegularExpression kFamilies[] = {
        QRegularExpression(QStringLiteral("(KR\\d{2})"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("(VZ\\d)"), QRegularExpression::CaseInsensitiveOption)};
    for (const QRegularExpression &family : kFamilies) {
        const QRegularExpressionMatch m = family.match(productName);
        if (m.hasMatch()) return m.captured(1).toUpper();
    }
    return QString();
}

QString dialog_dev_information::modelPicturePath(const QString &key)
{
    static const QHash<QString, QString> kPictures = {
        {QStringLiteral("VZ6"), QStringLiteral(":/images/vz6x6.png")},
        {QStringLiteral("KR68"), QStringLiteral(":/images/kr68.png")},
        {QStringLiteral("KR65"), QStringLiteral(":/images/kr65.png")},
        {QStringLiteral("KR61"), QStringLiteral(":/images/kr61.png")},
        {QStringLiteral("KR69"), QStringLiteral(":/images/kr69.png")},
        {QStringLiteral("KR62"), QStringLiteral(":/images/kr62.png")},
        {QStringLiteral("KR38"), QStringLiteral(":/images/kr38.png")},
        {QStringLiteral("KR31"), QStringLiteral(":/images/kr31.png")},
        {QStringLiteral("KR58"), QStringLiteral(":/images/kr58.png")},
        // No picture of its own: the KR58 one.
        {QStringLiteral("KR55"), QStringLiteral(":/images/kr58.png")},
        {QStringLiteral("KR96"), QStringLiteral(":/images/kr96.png")},
        {QStringLiteral("KR46"), QStringLiteral(":/images/kr46.png")},
        {QStringLiteral("KR43"), QStringLiteral(":/images/kr43.png")},
    };
    // An unknown or empty key gives an empty path.
    return kPictures.value(key);
}

QPixmap dialog_dev_information::framedPicture(const QImage &source)
{
    if (source.isNull()) return QPixmap();
    // Converted so the scan lines can be read and written as QRgb.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    image = image.copy(contentBox(image)).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (isFaint(line[x])) line[x] = 0;
    }
    const QImage scaled =
        image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
            .scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap framed(kPictureSize, kPictureSize);
    framed.fill(Qt::transparent);
    QPainter painter(&framed);
    // Centred in the square: a picture 40 pixels narrower than the square is drawn 20 pixels in.
    painter.drawImage((kPictureSize - scaled.width()) / 2, (kPictureSize - scaled.height()) / 2,
                      scaled);
    painter.end();
    return framed;
}
