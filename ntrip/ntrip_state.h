// The NTRIP client's connection state; travels with its message in signals to the status bar.
#ifndef QUORSEL_NTRIP_STATE_H
#define QUORSEL_NTRIP_STATE_H

#include <QMetaType>

enum NtripState {
    NtripIdle = 0,
    NtripConnecting = 1,
    NtripAuthenticating = 2,
    NtripStreaming = 3,
    NtripError = 4,
};

Q_DECLARE_METATYPE(NtripState)

#endif
