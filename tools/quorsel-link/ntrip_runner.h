// The NTRIP client on quorsel-link's link, run as the window runs it: corrections through the
// link's write path, the position for GGA from the link's frames. Prints its state changes
// ({"event":"ntrip_state",...}), byte counts once a second ("ntrip_stats"), messages
// ("ntrip_log") and errors ("ntrip_error"). Never prints the password.
#ifndef QUORSEL_LINK_NTRIP_RUNNER_H
#define QUORSEL_LINK_NTRIP_RUNNER_H

#include <QObject>

#include "ntrip_connection_config.h"

class NtripClientController;
class ServiceRegistry;

// Longest first line of a password file; a longer one is refused.
constexpr int kMaxPasswordFileLine = 4096;

// "HOST:PORT/MOUNT" with the user name and the file that holds the password (its first line,
// without the line end; none: an empty password). False with the reason for bad input.
bool ntripConfigFromOptions(const QString &target, const QString &user, const QString &passwordFile,
                            NtripConnectionConfig *config, QString *error);

class NtripRunner : public QObject {
    Q_OBJECT
public:
    NtripRunner(ServiceRegistry *registry, const NtripConnectionConfig &config,
                QObject *parent = nullptr);

    void start();

private:
    NtripClientController *m_client;
    NtripConnectionConfig m_config;
};

#endif
