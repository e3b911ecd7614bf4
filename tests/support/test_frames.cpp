/*
 * Builds DataFrame values for tests: one takes every field from its caller, the other makes
 * numbered KR91 frames with an empty node.
 */
#include "test_frames.h"

DataFrame testFrame(const QString &session, const QString &node, const QString &type,
                    quint64 timestampUs, const QStringList &header, const QJsonArray &data)
{
    DataFrame f;
    f.sessionId = session;
    f.nodeId = node;
    f.type = type;
    f.timestampUs = timestampUs;
    f.header = header;
    f.data = data;
    return f;
}

DataFrame numberedFrame(int index, int fields)
{
    DataFrame f;
    f.sessionId = QStringLiteral("uart_0");
    f.type = QStringLiteral("KR91");
    // Frames lie 1000 µs apart: index 3 gives 1700000000003000.
    f.timestampUs = 1700000000000000ull + quint64(index) * 1000u;
    for (int k = 0; k < fields; ++k) {
        f.header << QStringLiteral("field_%1").arg(k);
        f.data.append(k == 0 ? double(index) : 0.125 * k);
    }
    return f;
}
