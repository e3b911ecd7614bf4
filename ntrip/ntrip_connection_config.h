// Where the NTRIP client finds its caster and how it logs in. The dialog passes host, user and
// mount point trimmed and the password exactly as typed.
#ifndef QUORSEL_NTRIP_CONNECTION_CONFIG_H
#define QUORSEL_NTRIP_CONNECTION_CONFIG_H

#include <QString>

struct NtripConnectionConfig {
    QString host;
    quint16 port = 2101;
    QString user;
    QString password;
    QString mountPoint;
};

#endif
