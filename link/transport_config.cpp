/*
 * Describes a link's parameters in one line and maps a link type to its session id. For CAN, the
 * data bit rate is added only when it is above zero, and FD and BRS only when their flags are set:
 * for example, can0 at 500000 with no data rate and both flags clear reads "CAN: can0,500000".
 */
#include "transport_config.h"

QString TransportConfig::toString() const
{
    switch (type) {
        case TransportSerial: return QStringLiteral("Serial: %1,%2").arg(name).arg(value);
        case TransportTcp: return QStringLiteral("TCP: %1,%2").arg(name).arg(value);
        case TransportCan: {
            QString text = QStringLiteral("CAN: %1,%2").arg(name).arg(value);
            if (dataBitrate > 0) text += QStringLiteral(",D:%1").arg(dataBitrate);
            if (canFd) text += QStringLiteral(",FD");
            if (brs) text += QStringLiteral(",BRS");
            return text;
        }
        // TransportNone and any number outside the enum read "No Connection".
        default: return QStringLiteral("No Connection");
    }
}

QString transportSessionId(int type)
{
    switch (type) {
        case TransportSerial: return QStringLiteral("uart_0");
        case TransportTcp: return QStringLiteral("tcp_0");
        case TransportCan: return QStringLiteral("can_0");
        default: return QString();
    }
}
