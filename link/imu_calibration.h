// The device's factory IMU calibration: a misalignment matrix of nine values (row by row) and
// a bias vector of three for the accelerometer and for the gyroscope. Read from the reply to
// "LOG IMUCONFIG" and written back with "FCAL" commands by DeviceCommandService; a firmware
// update backs it up before erasing the device.
#ifndef QUORSEL_IMU_CALIBRATION_H
#define QUORSEL_IMU_CALIBRATION_H

#include <QVector>

struct ImuCalibration {
    static constexpr int kMatrixSize = 9;
    static constexpr int kBiasSize = 3;

    QVector<double> accMisalignment;
    QVector<double> accBias;
    QVector<double> gyrMisalignment;
    QVector<double> gyrBias;

    bool isComplete() const
    {
        return accMisalignment.size() == kMatrixSize && accBias.size() == kBiasSize &&
               gyrMisalignment.size() == kMatrixSize && gyrBias.size() == kBiasSize;
    }

    // True when a block of full size holds only values within `tolerance` of zero: a backup
    // that lost a block. Blocks of the wrong size are not counted as zero.
    bool hasZeroBlock(double tolerance) const;
};

#endif
