/*
 * Picks a lamp colour for a connection state; streaming shows success only when forwarded,
 * otherwise it shares the connecting colour.
 */
#include "ntrip_state.h"

QString ntripLampColor(NtripState state, bool forwarded)
{
    switch (state) {
        case NtripConnecting:
        case NtripAuthenticating: return QStringLiteral("#d48806");
        case NtripStreaming:
            return forwarded ? QStringLiteral("#2e8b57") : QStringLiteral("#d48806");
        case NtripError: return QStringLiteral("#c0392b");
        default: return QStringLiteral("#6c757d");
    }
}
