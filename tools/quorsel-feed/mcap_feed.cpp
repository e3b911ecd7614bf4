#include "mcap_feed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "data_bus.h"
#include "decode_pipeline.h"
#include "recording_reader.h"

namespace {

void writeLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

}  // namespace

int feedRecording(const QString &path)
{
    RecordingReader reader;
    QString error;
    if (!reader.open(path, &error)) {
        std::fprintf(stderr, "quorsel-feed: %s\n", qPrintable(error));
        return 1;
    }
    QJsonObject info;
    const QMap<QString, QString> &deviceInfo = reader.deviceInfo();
    for (auto it = deviceInfo.cbegin(); it != deviceInfo.cend(); ++it) info.insert(it.key(), *it);
    // The event's name first, as in the other tools' event lines.
    writeLine("{\"event\":\"device_info\",\"device_info\":" +
              QJsonDocument(info).toJson(QJsonDocument::Compact) + '}');

    // The frames take the program's road from the player on: injected into the pipeline, which
    // publishes them and hands them to the JSON API.
    DataBus bus;
    DecodePipeline pipeline(&bus);
    QObject::connect(&pipeline, &DecodePipeline::frameDecoded,
                     [](const DataFrame &frame) { writeLine(DataFrameUtils::toJson(frame)); });
    for (; !reader.atEnd(); reader.next()) {
        DataFrame frame;
        if (reader.frame(&frame)) pipeline.injectFrame(frame);
    }
    std::fflush(stdout);
    return 0;
}
