// The device's ASCII commands for output control, identity, configuration reads, profile,
// motion model, antenna baselines and the IMU calibration, answered from and applied to the
// device state. Further command groups (the configuration dialog's commands, the bootloader
// entry) go into functions of their own beside this one.
#ifndef QUORSEL_DEVSIM_ASCII_COMMANDS_H
#define QUORSEL_DEVSIM_ASCII_COMMANDS_H

class CommandResponder;
struct DeviceState;

void addLinkCommands(CommandResponder *responder, DeviceState *state);

#endif
