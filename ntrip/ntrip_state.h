// The NTRIP client's connection state; travels with its message in signals to the status bar.
#ifndef QUORSEL_NTRIP_STATE_H
#define QUORSEL_NTRIP_STATE_H

#include <QMetaType>
#include <QString>

enum NtripState {
    NtripIdle = 0,
    NtripConnecting = 1,
    NtripAuthenticating = 2,
    NtripStreaming = 3,
    NtripError = 4,
};

Q_DECLARE_METATYPE(NtripState)

// The colour of a lamp that shows the state (the client's window and the status bar): amber
// while connecting or waiting, green while corrections stream, red for an error, grey when
// idle. Corrections that arrive but reach no device (`forwarded` false) are no success: such a
// stream shows the amber of one that waits.
QString ntripLampColor(NtripState state, bool forwarded);

#endif
