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
