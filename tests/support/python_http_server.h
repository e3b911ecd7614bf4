// Python's own web server (python3 -m http.server) on a free port of 127.0.0.1, serving one
// folder; the paths it was asked for are read back from its request log.
#ifndef QUORSEL_TEST_PYTHON_HTTP_SERVER_H
#define QUORSEL_TEST_PYTHON_HTTP_SERVER_H

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "test_process.h"

class PythonHttpServer {
public:
    ~PythonHttpServer() { stop(); }

    bool start(const QString &dir)
    {
        m_process.setProgram(QStringLiteral(QUORSEL_PYTHON));
        m_process.setArguments(
            {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000)) return false;
        QElapsedTimer timer;
        timer.start();
        const QRegularExpression portLine(QStringLiteral("port (\\d+)"));
        while (timer.elapsed() < 10000) {
            m_process.waitForReadyRead(200);
            m_output += m_process.readAll();
            const auto match = portLine.match(QString::fromLatin1(m_output));
            if (match.hasMatch()) {
                m_port = match.captured(1).toInt();
                return true;
            }
        }
        return false;
    }

    void stop() { stopProcess(m_process); }

    QString url(const QString &file) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(file);
    }

    // The paths of the GET requests logged so far, in order.
    QStringList requests()
    {
        m_output += m_process.readAll();
        QStringList paths;
        const QRegularExpression get(QStringLiteral("\"GET (\\S+) HTTP/"));
        for (auto it = get.globalMatch(QString::fromLatin1(m_output)); it.hasNext();)
            paths << it.next().captured(1);
        return paths;
    }

private:
    PeerProcess m_process;
    QByteArray m_output;
    int m_port = 0;
};

#endif
