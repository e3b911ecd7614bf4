// The "Device Information" window: a picture of the model, product and serial number, the link
// and the firmware, bootloader and build texts of the connected device. Built once by the main
// window, which shows the link in it at each connection and fills it when the device named a
// product; it goes back to "Unknown" by itself on disconnect, and takes in what the device tells
// of itself later.
#ifndef QUORSEL_DIALOG_DEV_INFORMATION_H
#define QUORSEL_DIALOG_DEV_INFORMATION_H

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QRgb>

class ConnectionManager;
class QLabel;
struct DeviceIdentity;
namespace Ui {
class dialog_dev_information;
}

class dialog_dev_information : public QDialog {
    Q_OBJECT
public:
    // Side of the square the picture is fitted into.
    static constexpr int kPictureSize = 120;

    explicit dialog_dev_information(QWidget *parent = nullptr);
    ~dialog_dev_information() override;

    // From now on a disconnect clears everything, and an identity the link reads later shows
    // what the device named.
    void setDeviceLink(ConnectionManager *link);

    // The five identity texts, then the link kind ("Serial", "Network", "CAN"), the port, host
    // or interface, and the speed (baud rate, TCP port or bit rate).
    void showDeviceInfo(const QString &productName, const QString &serialNumber,
                        const QString &firmwareVersion, const QString &bootloaderVersion,
                        const QString &buildTime, const QString &linkKind, const QString &linkName,
                        const QString &speed);

    // Back to what the window knew before any device: every value "Unknown" and no picture;
    // with a link given (a new connection whose device has not named itself yet) the link
    // kind, name and speed are shown.
    void clearDeviceInfo(const QString &linkKind = QString(), const QString &linkName = QString(),
                         const QString &speed = QString());

    // The identity texts the device gave, each in place of what its label shows; the others
    // (and the link and picture) stay.
    void showIdentityTexts(const DeviceIdentity &identity);

    static void clearImageLabel(QLabel *label);
    // A faint grey: its colour components differ by at most 16 and none is above 160.
    static bool isDimGreyPixel(QRgb pixel);

    // The model in a product name: the first "KR" with two digits, else "VZ" with one digit,
    // in upper case ("kr68-485" -> "KR68"); empty when neither is there.
    static QString modelKey(const QString &productName);
    // The embedded picture of a model key; empty for a model without one.
    static QString modelPicturePath(const QString &key);
    // The picture as shown: cut to the device (no white or transparent margin, no faint
    // shadow), faint pixels cleared, fitted and centred in a transparent square of
    // kPictureSize. Null for a null image.
    static QPixmap framedPicture(const QImage &image);

private:
    Ui::dialog_dev_information *ui;
};

#endif
