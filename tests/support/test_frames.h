// Decoded frames as tests write them, field by field.
#ifndef QUORSEL_TEST_FRAMES_H
#define QUORSEL_TEST_FRAMES_H

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include "data_frame.h"

DataFrame testFrame(const QString &session, const QString &node, const QString &type,
                    quint64 timestampUs, const QStringList &header, const QJsonArray &data);

#endif
