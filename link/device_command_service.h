// The device's line-based ASCII command set over a TcpDeviceChannel: log output on and off,
// identity, configuration reads, profile, motion model, antenna baselines and the IMU
// calibration. Every command is one line ending in CR LF and has succeeded when the reply text
// received so far contains "OK". The one place that knows these commands and their replies.
//
// A plain object holding a non-owning channel pointer and nothing else; callers build it next
// to their channel. Each operation blocks its caller while the channel waits in local event
// loops. GUI thread only.
#ifndef QUORSEL_DEVICE_COMMAND_SERVICE_H
#define QUORSEL_DEVICE_COMMAND_SERVICE_H

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include "device_identity.h"
#include "imu_calibration.h"
#include "tcp_device_channel.h"

// The INS configuration of "LOG INSCONFIG": antenna lever arms (metres, body frame) and the
// KR58 motion model.
struct InsConfig {
    float antennaA[3] = {0, 0, 0};
    float antennaB[3] = {0, 0, 0};
    bool hasMotionModel = false;
    int motionModel = 0;  // written only when the reply named a known model
};

// The output configuration of "LOG COMCONFIG".
struct ComConfig {
    // Output message ("KR91") to its setting: the ONTIME period digits (ms) as text, or "ONMARK".
    QMap<QString, QString> messages;
    quint32 kr83Bitmap = 0;  // written only when the reply's map converts
    bool hasKr83Bitmap = false;
};

class DeviceCommandService {
public:
    // Motion model codes of the KR58 devices.
    enum MotionModel { MotionCar = 8, MotionPlane = 10, MotionShip = 11, MotionBase = 14 };

    DeviceCommandService() = default;
    explicit DeviceCommandService(TcpDeviceChannel *channel) : m_channel(channel) {}

    // A null channel makes every later operation fail without sending anything.
    void setChannel(TcpDeviceChannel *channel) { m_channel = channel; }
    TcpDeviceChannel *channel() const { return m_channel; }

    // The channel's sendAndWait result, unchanged; "channel not available" without a channel.
    CommandResult sendCommand(const QString &command, const QString &expectedReply, int timeoutMs,
                              int attempts) const;

    bool disableLogOutput() const;
    bool enableLogOutput() const;

    // Reads the identity with "LOG VERSION". With `pauseOutput` the device's output is disabled
    // first (failure: "Failed to disable log output", after which "LOG ENABLE" is still sent,
    // unanswered or not: the device may have obeyed without saying OK), and once that was
    // acknowledged it is enabled again before returning, whatever happened in between; a
    // failed re-enable then sets `warning` and does not change the result. `error` is written
    // only on failure.
    bool queryIdentity(DeviceIdentity *identity, QString *error, QString *warning,
                       bool pauseOutput) const;

    // The whole "LOG USRCONFIG" reply text, for the configuration dialog to parse.
    bool readUserConfig(QString *reply, QString *error) const;
    bool readInsConfig(InsConfig *config, QString *error) const;
    bool readComConfig(ComConfig *config, QString *error) const;

    // "CONFIG ATT MODE <mode>", or on KR58 devices "CONFIG MODEL <motion model name>".
    bool setProfile(int mode, bool isKr58, QString *error) const;
    bool setProfile(int mode, QString *error) const { return setProfile(mode, false, error); }

    // "SETBASELINE ANTA x,y,z" then, whatever the first gave, "SETBASELINE ANTB x,y,z", three
    // decimals each. Each failure appends its text to `errors`.
    bool setBaseline(const float antennaA[3], const float antennaB[3], QStringList *errors) const;

    // IMU calibration backup and restore (imu_calibration.cpp).
    bool readImuCalibration(ImuCalibration *calibration, QString *error) const;
    // Sends the four FCAL commands; one that is refused adds "<command> failed" to `errors`
    // and the others are still sent.
    bool restoreImuCalibration(const ImuCalibration &calibration, QStringList *errors) const;

    // --- reply parsing and command building; no channel needed -----------------------------

    // The text of a reply: UTF-8 up to the first NUL byte.
    static QString replyText(const QByteArray &response);

    // "<key>=x,y,z" anywhere in `text`; `out` is written only on a match.
    static bool parseVector3(const QString &text, const QString &key, float out[3]);
    static bool parseMotionModel(const QString &text, int *mode);
    static bool motionModelName(int mode, QString *name);
    // The values of a reply to "LOG INSCONFIG" / "LOG COMCONFIG", as the reads store them.
    static void parseInsConfig(const QString &text, InsConfig *config);
    static void parseComConfig(const QString &text, ComConfig *config);

    static bool parseImuCalibration(const QString &text, ImuCalibration *calibration);
    static bool parseLabelledValues(const QStringList &lines, const QString &label, int count,
                                    QVector<double> *out);
    static QString formatImuCalibration(const ImuCalibration &calibration);
    static QStringList buildFcalCommands(const ImuCalibration &calibration);
    static QString formatFcalCommand(const QString &key, const QVector<double> &values);

private:
    // Sends a read command expecting "OK"; on success `text` gets the reply text, on failure
    // `error` gets "Command timeout".
    bool readText(const QString &command, QString *text, QString *error) const;

    TcpDeviceChannel *m_channel = nullptr;
};

#endif
