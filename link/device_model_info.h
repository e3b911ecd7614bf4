// What a device's product name tells: model family, serial interface, variant, kind of device
// and, for the R74 CAN family, its node id. The panel choice of the main window and the serial
// configuration pages depend on these rules exactly.
#ifndef QUORSEL_DEVICE_MODEL_INFO_H
#define QUORSEL_DEVICE_MODEL_INFO_H

#include <QList>
#include <QString>

class DeviceModelInfo {
public:
    enum Family {
        FamilyUnknown = 0,
        FamilyKR69 = 1,
        FamilyKR62 = 2,
        FamilyKR5 = 3,
        FamilyKR96 = 4,
        FamilyKR4 = 5,
        FamilyKR7 = 6,
        FamilyR74 = 7,
    };
    enum Interface { InterfaceUnknown = 0, InterfaceRs485 = 1, InterfaceRs232 = 2 };
    enum Kind { KindImuAhrs = 0, KindIns = 1, KindInclinometer = 2 };

    // Never fails: an empty or unknown name gives the defaults (family and interface unknown,
    // kind IMU/AHRS, no flags, node id 0).
    static DeviceModelInfo parse(const QString &productName);

    int family() const { return m_family; }
    int interfaceType() const { return m_interfaceType; }
    int variant() const { return m_variant; }
    int kind() const { return m_kind; }
    bool hasInsSuffix() const { return m_insSuffix; }
    bool isKR58() const { return m_headKR58; }
    bool hasV() const { return m_v; }
    bool hasNodeId() const { return m_hasNodeId; }
    int nodeId() const { return m_nodeId; }

    bool isIns() const { return m_insSuffix || m_family == FamilyKR5; }
    bool isRs485() const { return m_interfaceType == InterfaceRs485; }
    bool isRs232() const { return m_interfaceType == InterfaceRs232; }
    // The device profiles (motion modes) the profile page may offer, in this order.
    QList<int> allowedProfiles() const;

private:
    int m_family = FamilyUnknown;
    int m_interfaceType = InterfaceUnknown;
    int m_variant = 0;
    int m_kind = KindImuAhrs;
    bool m_insSuffix = false;
    bool m_headKR58 = false;
    bool m_v = false;
    bool m_hasNodeId = false;
    int m_nodeId = 0;
};

#endif
