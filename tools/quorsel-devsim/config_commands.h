// The device's configuration commands, answered from and applied to the device state: output
// rates and the KR83 map ("LOG <message> ONTIME <seconds>", "LOG <message> ONMARK 1",
// "LOG KR83 MAP 0x<hex>"), the mounting and navigation frame ("CONFIG IMU URFR <code>",
// "CONFIG IMU COORD <0|4>"), the serial baud rate ("SERIALCONFIG <rate>"), and "SAVECONFIG",
// "REBOOT" and "FRESET" through the device's lifecycle. A change takes effect on the running
// device at once (a new rate changes the output) and lasts a reboot only once saved; the baud
// rate changes with the reboot.
#ifndef QUORSEL_DEVSIM_CONFIG_COMMANDS_H
#define QUORSEL_DEVSIM_CONFIG_COMMANDS_H

class CommandResponder;
class DeviceLifecycle;
struct DeviceState;

void addConfigCommands(CommandResponder *responder, DeviceState *state, DeviceLifecycle *lifecycle);

#endif
