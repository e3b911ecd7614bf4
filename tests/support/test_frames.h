// Decoded frames as tests write them, field by field.
#ifndef QUORSEL_TEST_FRAMES_H
#define QUORSEL_TEST_FRAMES_H

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include "data_frame.h"

DataFrame testFrame(const QString &session, const QString &node, const QString &type,
                    quint64 timestampUs, const QStringList &header, const QJsonArray &data);

// The `index`th of a 1 kHz stream of KR91 frames from "uart_0" with `fields` numbered fields
// ("field_0" = index, "field_k" = 0.125 k), the size of the device's IMU frame by default.
DataFrame numberedFrame(int index, int fields = 30);

#endif
