// The device's register map: configuration and identity in numbered registers, the same numbers
// over CANopen (object 0x2000 + register, sub-index 0), J1939 (register requests on the
// Proprietary A group) and Modbus (holding registers). Values travel as 32-bit numbers over CAN
// and as 16-bit words over Modbus.
#ifndef QUORSEL_DEVICE_REGISTER_H
#define QUORSEL_DEVICE_REGISTER_H

#include <cstdint>

namespace DeviceRegister {

enum Register : uint16_t {
    RegControl = 0,              // command register, written only (ControlValue)
    RegModbusBaudCode = 4,       // RS-485 baud code: 0 = 4800 ... 5 = 115200 ... 8 = 921600
    RegModbusSlaveId = 5,        // Modbus address (Modbus only)
    RegImuMode = 6,              // 0 = 6-axis (VRU), 1 = 9-axis (AHRS)
    RegMeasurementBlock = 52,    // 30 registers of live measurements (52-81), polled over Modbus
    RegDeviceName = 112,         // 8 registers (112-119), 2 characters each, high byte first
    RegFirmwareVersion = 120,    // hundreds = major, tens = minor, units = patch
    RegBootloaderVersion = 121,  // same encoding as the firmware version
    RegBuildYearMonth = 122,     // year of the century x 100 + month
    RegBuildDay = 123,           // day x 100
    RegSerialNumber = 127,       // four 16-bit words (127-130)
    RegSyncTrigger = 150,        // J1939 only: a PGN written here is sent once at once
    RegBaudCode = 154,           // CAN bit-rate code (CanBitrateCode)
    RegNodeId = 156,             // CANopen node id or J1939 source address
    RegScanSilence = 157,        // the scanner silences the other nodes through it
    RegIncliXDirection = 158,    // inclinometer X axis direction, 0 or 1
    RegIncliYDirection = 159,    // inclinometer Y axis direction, 0 or 1
    RegNodeIdAlt = 160,          // the node id through another register, where 156 fails
    RegZeroPoint = 165,          // written only (ZeroPointCommand)
    RegMountCode = 166,          // mounting orientation: 24 = horizontal, Z up
    RegFramePeriodBase = 0x100,  // + PGN low byte: J1939 output period of that group
};

constexpr int kDeviceNameRegisters = 8;
constexpr int kMeasurementRegisters = 30;
constexpr int kSerialNumberRegisters = 4;

// Values of the control register.
enum ControlValue : int {
    CtrlSave = 0,
    CtrlFactoryReset = 1,
    CtrlReboot = 255,  // the device restarts at once; no reply need come
};

// Values of the zero point register.
enum ZeroPointCommand : int {
    ZeroPointSet = 2,    // relative zero: the present attitude becomes level
    ZeroPointClear = 5,  // back to the absolute angle
};

// Codes of the CAN bit-rate register; there is no code 1.
enum CanBitrateCode : uint8_t {
    CanBitrate1M = 0,
    CanBitrate500k = 2,
    CanBitrate250k = 3,
    CanBitrate125k = 4,
};

// The CANopen object of a register.
constexpr uint16_t kRegisterObjectBase = 0x2000;
constexpr uint16_t canopenObject(uint16_t reg)
{
    return uint16_t(kRegisterObjectBase + reg);
}

}  // namespace DeviceRegister

#endif
