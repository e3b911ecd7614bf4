// The "Profile" tab of the serial configuration dialog: the device's profile (motion) mode with
// its description card, the output rate of every packet the device reports, and the KR83 field
// bitmap. The dialog fills it from the device's replies and calls apply() on Apply, which sends
// through the dialog's command service; the tables and the pure rules are profile_settings'.
#ifndef QUORSEL_PAGE_PROFILE_H
#define QUORSEL_PAGE_PROFILE_H

#include <QMap>
#include <QSet>
#include <QWidget>

#include "profile_settings.h"

class DeviceCommandService;
class DeviceModelInfo;
class QComboBox;
class QWidget;
class dialog_kr83_bitmap_select;
struct ComConfig;

namespace Ui {
class PageProfile;
}

class PageProfile : public QWidget {
    Q_OBJECT
public:
    explicit PageProfile(QWidget *parent = nullptr);
    ~PageProfile() override;

    // Greys the modes the product does not accept and hides the INS-only packet rows.
    void setProductDescriptor(const DeviceModelInfo &model);
    // Takes the reported rates and, when reported, the KR83 bitmap; a packet the device does
    // not report cannot be set.
    void loadComConfig(const ComConfig &config);
    // Selects the mode of the reply's "PROFILE=" line; false when there is none.
    bool loadUserConfig(const QString &reply);
    // Selects a mode without raising the combo's change signal.
    void setProfileMode(int mode);
    // Sends the mode, the changed rates and the KR83 bitmap; one failure text per failed item.
    bool apply(DeviceCommandService *service, QStringList *failures);

    // The rate command of one packet: "LOG <packet> ONMARK 1", "LOG <packet> ONTIME 0", or the
    // period in seconds with three decimals ("LOG KR91 ONTIME 0.100" for "100" ms), with CR LF.
    static QString outputRateCommand(const QString &packet, const QString &value);
    quint32 kr83Bitmap() const { return m_kr83Bitmap; }

protected:
    // A new text size (the UI scale) or theme redraws the description card.
    void changeEvent(QEvent *event) override;

private slots:
    void onProfileIndexChanged(int index);
    void onKr83MapClicked();

private:
    struct PacketRow {
        QComboBox *combo = nullptr;
        // What hides the row for other than INS products: its label and combo, or its group.
        QList<QWidget *> insOnlyWidgets;
    };

    Ui::PageProfile *m_form;
    dialog_kr83_bitmap_select *m_bitmapDialog;
    // Packet to the value the device last reported or acknowledged.
    QMap<QString, QString> m_lastComMessages;
    quint32 m_kr83Bitmap = 0;
    // The modes the product accepts; empty restricts nothing.
    QSet<int> m_allowedProfiles;
    bool m_isKr58 = false;
    // By packet name, so every walk over packets goes in name order.
    QMap<QString, PacketRow> m_rows;
};

#endif
