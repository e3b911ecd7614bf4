#include "modbus_master.h"

ModbusMaster::ModbusMaster(quint16 port, QObject *parent)
    : QObject(parent),
      m_port(port),
      m_fieldNames{
          QStringLiteral("sys_time"), QStringLiteral("acc_x"),    QStringLiteral("acc_y"),
          QStringLiteral("acc_z"),    QStringLiteral("gyr_x"),    QStringLiteral("gyr_y"),
          QStringLiteral("gyr_z"),    QStringLiteral("mag_x"),    QStringLiteral("mag_y"),
          QStringLiteral("mag_z"),    QStringLiteral("roll"),     QStringLiteral("pitch"),
          QStringLiteral("imu_yaw"),  QStringLiteral("quat_w"),   QStringLiteral("quat_x"),
          QStringLiteral("quat_y"),   QStringLiteral("quat_z"),   QStringLiteral("temperature"),
          QStringLiteral("pressure"), QStringLiteral("incli_x"),  QStringLiteral("incli_y"),
          QStringLiteral("heave"),    QStringLiteral("heave_frq")}
{
    // Frames leave through queued connections as well as direct ones.
    qRegisterMetaType<DataFrame>("DataFrame");
}
