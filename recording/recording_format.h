// The words a recording is written in, for everything that writes or reads one: the MCAP
// profile, the message encoding, the channel metadata that names each channel's source and
// frame type, and the "device_info" metadata record with its entries. Plain C strings, so that
// the container layer (std::string) and Qt code take them alike.
#ifndef QUORSEL_RECORDING_FORMAT_H
#define QUORSEL_RECORDING_FORMAT_H

#include <QString>
#include <string>

namespace RecordingFormat {

// The container layer's texts (messages, metadata) are UTF-8 in a std::string.
inline QString fromUtf8(const std::string &s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

// The Header record's profile.
inline constexpr char kProfile[] = "tavrel.decoded";
// Every message is one frame in its compact JSON form.
inline constexpr char kMessageEncoding[] = "json";

// Channel metadata, taken from the frame that opened the channel; a reader lets them stand in
// for keys a message payload lacks.
inline constexpr char kSessionIdKey[] = "session_id";
inline constexpr char kNodeIdKey[] = "node_id";
inline constexpr char kTypeKey[] = "type";

// The Metadata record of the device a recording was made from, and its entries.
inline constexpr char kDeviceInfo[] = "device_info";
inline constexpr char kBootloaderVersionKey[] = "bootloader_version";
inline constexpr char kBuildTimeKey[] = "build_time";
inline constexpr char kConnectionTypeKey[] = "connection_type";
inline constexpr char kFirmwareVersionKey[] = "firmware_version";
inline constexpr char kLocationKey[] = "location";
inline constexpr char kProductNameKey[] = "product_name";
inline constexpr char kSerialNumberKey[] = "serial_number";

}  // namespace RecordingFormat

#endif
