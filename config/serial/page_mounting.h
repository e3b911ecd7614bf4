// The "Installation" tab of the serial configuration dialog: how the IMU sits in the body
// (body X and Y as IMU directions, stored on the device as a URFR code), the navigation frame
// of the outputs (COORD 0 East-North-Up, 4 North-West-Up) and, on INS products, the lever arms
// of antennas A and B; a 3D preview shows the pose, the frame and the antennas. It sends only
// from apply(), through the dialog's command service.
#ifndef QUORSEL_PAGE_MOUNTING_H
#define QUORSEL_PAGE_MOUNTING_H

#include <QQuaternion>
#include <QString>
#include <QVector3D>
#include <QWidget>

// Lever arms in metres in the body frame (x right, y front, z up) and the baseline A -> B.
struct BaselineInfo {
    QVector3D antennaA;
    QVector3D antennaB;
    double length = 0;   // |B - A|, m
    double heading = 0;  // atan2(dx, dy) in degrees: 0 straight ahead, 90 to the right
    // A horizontal baseline under 5 cm gives no trustworthy heading.
    bool horizontalOk = false;
    double previewScale = 1.0;  // scene units per metre of the preview
};

class DeviceCommandService;
class DeviceModelInfo;
class install_preview_widget;
struct InsConfig;

namespace Ui {
class PageMounting;
}

class PageMounting : public QWidget {
    Q_OBJECT
public:
    explicit PageMounting(QWidget *parent = nullptr);
    ~PageMounting() override;

    void setProductDescriptor(const DeviceModelInfo &model);
    // Selects the axes of the reply's URFR field; false (with the reason in `error`) when it
    // holds no valid code, and the selection stays.
    bool loadUserConfig(const QString &reply, QString *error);
    void showNotice(const QString &text);
    // Selects the navigation frame of the reply's COORD field (INS products: always ENU).
    bool loadCoordConfig(const QString &reply);
    void loadLeverArms(const InsConfig &config);
    // Sends URFR, COORD and, on INS products, both baselines; one text per failure.
    bool apply(DeviceCommandService *service, QStringList *errors);

    // The URFR code text of a choice ("24", "304"), or an empty string for an invalid pair.
    static QString urfrCode(int x, int y);
    // Reads a code of two or three digits 0..5 (white space around it ignored). On success
    // writes the axes and the code in its short form ("024" gives "24").
    static bool parseUrfrCode(const QString &text, int *x, int *y, int *z, QString *normalised);
    // The preview's body pose for a choice: turns the reference axes (Right, Front, Up) onto the
    // chosen body axes; the identity for an invalid pair.
    static QQuaternion bodyRotation(int x, int y);

    QString currentUrfrCode() const;
    QString coordValue() const;
    QVector3D antennaA() const;
    QVector3D antennaB() const;
    BaselineInfo baselineInfo() const;
    install_preview_widget *preview() const { return m_preview; }

private slots:
    void onAxisDirectionChanged();
    void onCoordChanged();
    void onLeverArmChanged();

private:
    void setInsProduct(bool ins);
    void hideNotice();
    void rebuildCoordCombo();
    void updateCoordDescription();
    int findCoordIndex(const QString &reply) const;
    // The first valid URFR field of a "LOG USRCONFIG" reply: body axes and normalised code.
    static bool findUrfrInConfig(const QString &reply, int *x, int *y, int *z, QString *code);
    void createPreview();
    void updatePreviewRotation();
    void updateAntennaOverlay();
    void updatePreviewLegend();
    void setLeverArms(const QVector3D &a, const QVector3D &b);

    Ui::PageMounting *m_ui;
    install_preview_widget *m_preview = nullptr;
    bool m_insProduct = false;
};

#endif
