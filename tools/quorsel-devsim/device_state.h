// What the simulated device knows and keeps between commands: its identity, its configuration
// (profile, motion model, antenna lever arms, outputs, KR83 map, IMU calibration) and whether
// its periodic output is on. The command responder reads and changes it; the stream generator
// reads it. Modules added later (configuration commands, bootloader, CAN, Modbus) keep their
// settings here too, so every face of one device tells the same story.
#ifndef QUORSEL_DEVSIM_DEVICE_STATE_H
#define QUORSEL_DEVSIM_DEVICE_STATE_H

#include <QString>
#include <QStringList>
#include <QVector>
#include <vector>

#include "signal_shaping.h"

// One output message and how the device sends it.
struct DeviceOutput {
    enum Mode { Off, OnTime, OnMark };
    QString name;  // as in the device's commands: "KR91", "GGA", ...
    Mode mode = Off;
    int periodMs = 0;  // OnTime only
};

struct DeviceState {
    // Identity, printed by "LOG VERSION" as the device prints it (versions as bare numbers
    // are the device's habit; the program normalises them).
    QString productName = QStringLiteral("KR62N-232");
    QString serialNumber = QStringLiteral("0035003C3139510F37383235");
    QString appVersion = QStringLiteral("213");
    QString bootloaderVersion = QStringLiteral("105");
    QString buildTime = QStringLiteral("2024-01-02 10:11:12");

    // User configuration ("LOG USRCONFIG").
    int profile = 0;
    QString urfr = QStringLiteral("24");
    int coord = 0;

    // INS configuration ("LOG INSCONFIG").
    QString motionModel = QStringLiteral("CAR");
    double antennaA[3] = {0.0, 0.0, 0.0};
    double antennaB[3] = {0.0, 1.0, 0.0};

    // Output configuration ("LOG COMCONFIG"), in the order the device lists it.
    std::vector<DeviceOutput> outputs;
    quint32 kr83Bitmap = 0x1F;
    // The status word the KR91 frames carry.
    quint16 mainStatus = 0x0001;

    // Factory IMU calibration ("LOG IMUCONFIG", "FCAL").
    QVector<double> accMisalignment = {1.0012, 0.0021, -0.0013, -0.0008, 0.9987,
                                       0.0005, 0.0011, -0.0004, 1.0004};
    QVector<double> accBias = {0.0012, -0.0034, 0.0021};
    QVector<double> gyrMisalignment = {0.9995,  -0.0017, 0.0009, 0.0014, 1.0021,
                                       -0.0003, -0.0006, 0.0002, 0.9978};
    QVector<double> gyrBias = {0.00031, -0.00012, 0.00047};

    // Position the generated navigation data circles around (degrees, metres).
    double latitude = 31.2304;
    double longitude = 121.4737;
    double height = 12.5;
    // Stands at the position instead of circling around it.
    bool still = false;

    bool logEnabled = true;

    // Sines put on output signals (--sine).
    std::vector<SineShape> sines;

    // The serial port's baud rate ("SERIALCONFIG"); 0: whatever rate the host uses.
    int baudRate = 0;

    DeviceState();

    // The output of that name, or null.
    DeviceOutput *output(const QString &name);
    const DeviceOutput *output(const QString &name) const;
};

#endif
