// The map service as the program runs it, without a window, for the map page test: the device
// simulator's byte stream over TCP through the decode pipeline and the data bus into
// SatmapService. Writes the map page and prints, one JSON line each on stdout:
//   {"event":"map","url":"file:///...?ws_port=..&token=..&..."}  once the server listens
//   {"event":"listening","port":N} / {"event":"stopped"}          after "start" / "stop"
// Commands on stdin: "stop" (closes the server and every page's connection), "start", "quit".
//   satmap_page_host HOST PORT [SETTINGS_INI]
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <cstdio>

#include "data_bus.h"
#include "decode_pipeline.h"
#include "quorsel_resources.h"
#include "satmap_service.h"

namespace {

void print(const QJsonObject &event)
{
    std::printf("%s\n", QJsonDocument(event).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args.size() > 4) {
        std::fprintf(stderr, "usage: satmap_page_host HOST PORT [SETTINGS_INI]\n");
        return 2;
    }
    initQuorselResources();
    std::unique_ptr<QSettings> settings;
    if (args.size() == 4) {
        settings = std::make_unique<QSettings>(args.at(3), QSettings::IniFormat);
        app.setProperty("globalSettings", QVariant::fromValue(settings.get()));
    }

    DataBus bus;
    DecodePipeline pipeline(&bus);
    pipeline.setSessionId(QStringLiteral("tcp_0"));
    SatmapService service(&bus);

    QTcpSocket device;
    QObject::connect(&device, &QTcpSocket::readyRead,
                     [&] { pipeline.feedBytes(device.readAll()); });
    QObject::connect(&device, &QTcpSocket::disconnected, &app, [&app] {
        std::fprintf(stderr, "satmap_page_host: the device went away\n");
        app.exit(1);
    });
    device.connectToHost(args.at(1), quint16(args.at(2).toUInt()));
    if (!device.waitForConnected(5000)) {
        std::fprintf(stderr, "satmap_page_host: cannot reach the device: %s\n",
                     qPrintable(device.errorString()));
        return 1;
    }
    if (!service.startServer() || !service.writeMapPage()) return 1;
    print({{QStringLiteral("event"), QStringLiteral("map")},
           {QStringLiteral("url"), service.mapUrl().toString(QUrl::FullyEncoded)}});

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        for (const QByteArray &line : QByteArray(buf, int(n)).split('\n')) {
            const QByteArray command = line.trimmed();
            if (command == "stop") {
                service.stopServer();
                print({{QStringLiteral("event"), QStringLiteral("stopped")}});
            } else if (command == "start") {
                if (!service.startServer()) app.exit(1);
                print({{QStringLiteral("event"), QStringLiteral("listening")},
                       {QStringLiteral("port"), service.port()}});
            } else if (command == "quit") {
                app.quit();
            }
        }
    });
    return app.exec();
}
