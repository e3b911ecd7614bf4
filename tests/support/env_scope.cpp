/*
 * Records whether the variable was set and its old value, applies the new value, and restores
 * either one on destruction.
 */
#include "env_scope.h"

#include <QtGlobal>

EnvScope::EnvScope(const char *name, const QByteArray &value) : m_name(name)
{
    m_had = qEnvironmentVariableIsSet(name);
    m_old = qgetenv(name);
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

EnvScope::~EnvScope()
{
    if (m_had)
        qputenv(m_name, m_old);
    else
        qunsetenv(m_name);
}
