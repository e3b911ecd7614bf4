// Sets an environment variable for a scope and puts the old value back; a null value unsets it.
#ifndef QUORSEL_TEST_ENV_SCOPE_H
#define QUORSEL_TEST_ENV_SCOPE_H

#include <QByteArray>

class EnvScope {
public:
    EnvScope(const char *name, const QByteArray &value);
    ~EnvScope();
    EnvScope(const EnvScope &) = delete;
    EnvScope &operator=(const EnvScope &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

#endif
