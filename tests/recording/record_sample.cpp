// Writes recordings for the independent MCAP check: sample.mcap (several chunks, three topics,
// device context, every time rule) with frames.jsonl listing the frames in recording order,
// and empty.mcap (stopped before any frame).
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <cstdio>

#include "log_recorder.h"

namespace {

// Builds frame i from one of three kinds, chosen by i % 3: uart_0 KR91, can_0 node 5 KR91, and
// uart_0 GGA. The host time grows by 1 ms per frame, plus i % 3 µs, so for i = 4 it is t0 + 4000 +
// 1 µs.
DataFrame frameAt(int i)
{
    DataFrame f;
    const quint64 t0 = 1700000000000000ull;  // µs
    f.timestampUs = t0 + quint64(i) * 1000u + quint64(i % 3);
    switch (i % 3) {
        case 0:
            f.sessionId = "uart_0";
            f.type = "KR91";
            f.header = QStringList{"pc_counter", "sys_time", "acc_x", "acc_y",       "acc_z",
                                   "gyr_x",      "gyr_y",    "gyr_z", "temperature", "main_status"};
            f.data = QJsonArray{
                i, 5000 + i, 0.125 * (i % 8), -1.5, 9.75, 0.0, 1e-3 * (i % 5), -200, 25.5, 4096};
            break;
        case 1:
            f.sessionId = "can_0";
            f.nodeId = "5";
            f.type = "KR91";
            f.header = QStringList{"pc_counter", "sys_time", "roll", "pitch", "imu_yaw"};
            // This source's device clock runs ahead of the host clock, so its anchor is 0.
            // Steps of 4 ms keep sys_time × 10^6 exact in a double.
            f.data = QJsonArray{i, 1800000000000.0 + 4 * i, 1.25, -0.5, 179.5};
            break;
        default:
            f.sessionId = "uart_0";
            f.type = "GGA";
            f.header = QStringList{"pc_counter", "utc", "gnss_lat", "gnss_lon", "fix"};
            // The utc field gives these frames a device time, and the text value holds a comma,
            // which the CSV writer puts in quotes.
            f.data = QJsonArray{i, 1700000000.5 + i, 39.9, 116.4, QStringLiteral("RTK,fixed")};
            break;
    }
    return f;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A wrong argument count exits with 2 before any file is written.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR FRAME_COUNT\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // toInt gives 0 for text that is not a number, and then sample.mcap gets no frames.
    const int count = QString::fromLocal8Bit(argv[2]).toInt();

    LogRecorder recorder;
    TransportConfig link;
    link.type = TransportSerial;
    link.name = "/dev/ttyUSB0";
    DeviceIdentity id{"KR-IMU-100", "SN123456", "1.2.3", "0.9", "2024-01-02 03:04:05"};
    // The context is set once, before both starts, so each recording takes the same device
    // information.
    recorder.setDeviceContext(link, id);

    QString error;
    // With false as the second argument, no CSV file is written beside empty.mcap.
    if (!recorder.start(dir + "/empty.mcap", false, &error)) {
        std::fprintf(stderr, "start failed: %s\n", qPrintable(error));
        return 1;
    }
    recorder.stop();

    if (!recorder.start(dir + "/sample.mcap", true, &error)) {
        std::fprintf(stderr, "start failed: %s\n", qPrintable(error));
        return 1;
    }
    bool failed = false;
    // Errors from recordFrame arrive through this signal, not a return value, and they turn the
    // exit code into 1.
    QObject::connect(&recorder, &LogRecorder::recordingError, [&failed](const QString &reason) {
        std::fprintf(stderr, "recording error: %s\n", qPrintable(reason));
        failed = true;
    });
    QFile frames(dir + "/frames.jsonl");
    if (!frames.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    for (int i = 0; i < count; ++i) {
        const DataFrame f = frameAt(i);
        recorder.recordFrame(f);
        // Each line holds the same JSON that the recorder stores as the frame's message payload,
        // in the same order.
        frames.write(DataFrameUtils::toJson(f) + '\n');
    }
    recorder.stop();
    return failed ? 1 : 0;
}
