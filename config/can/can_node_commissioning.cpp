#include "can_node_commissioning.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "co_tavrel_device.h"
#include "connection_manager.h"
#include "device_register.h"
#include "dialog_status_text.h"
#include "j9_tavrel_device.h"

using namespace DeviceRegister;

// The steps that have words of their own: a log line ("...Line"), a badge, or both.
enum class CanNodeCommissioning::Text {
    NodeUnchanged,
    NodeWriteFailedLine,
    NodeWriteFailed,
    NodeSaveFailedLine,
    NodeRestarting,
    NodeReconnected,
    BitrateUnchanged,
    BitrateWriteFailedLine,
    BitrateWriteFailed,
    BitrateSaveFailedLine,
    BitrateRestarting,
    BitrateReconnected,
    SavedLine,
    Saved,
    SaveFailedLine,
    SaveFailed,
    RestartLine,
    Restart,
    FactoryResetLine,
    FactoryReset,
    RestartNotSentLine,
    RestartNotSent,
};

namespace {

using Text = CanNodeCommissioning::Text;

// What each dialog says, in its own words and translation context. A null log line: the step
// has none of its own.
const char *canOpenText(Text step)
{
    switch (step) {
        case Text::NodeUnchanged:
            return QT_TRANSLATE_NOOP("dialog_co_config",
                                     "Node ID unchanged (still %1) — nothing to write");
        case Text::NodeWriteFailedLine:
            return QT_TRANSLATE_NOOP("dialog_co_config", "Failed to write new Node ID");
        case Text::NodeWriteFailed:
            return QT_TRANSLATE_NOOP("dialog_co_config", "Node ID write failed");
        case Text::NodeSaveFailedLine:
            return QT_TRANSLATE_NOOP("dialog_co_config", "Failed to save Node ID");
        case Text::NodeRestarting:
            return QT_TRANSLATE_NOOP("dialog_co_config", "Node ID = %1, device rebooting");
        case Text::NodeReconnected:
            return QT_TRANSLATE_NOOP("dialog_co_config", "Node ID = %1, reconnected");
        case Text::BitrateUnchanged:
            return QT_TRANSLATE_NOOP("dialog_co_config",
                                     "Baud unchanged (still %1 bps) — nothing to write");
        case Text::BitrateWriteFailedLine:
            return QT_TRANSLATE_NOOP("dialog_co_config", "Failed to write baud rate");
        case Text::BitrateWriteFailed:
            return QT_TRANSLATE_NOOP("dialog_co_config", "Baud write failed");
        case Text::BitrateSaveFailedLine:
            return QT_TRANSLATE_NOOP("dialog_co_config", "Failed to save baud rate");
        case Text::BitrateRestarting:
            return QT_TRANSLATE_NOOP("dialog_co_config", "Baud = %1 bps, device rebooting");
        case Text::BitrateReconnected:
            return QT_TRANSLATE_NOOP("dialog_co_config", "Baud = %1, reconnected");
        case Text::SavedLine: return QT_TRANSLATE_NOOP("dialog_co_config", "Saved");
        case Text::Saved: return QT_TRANSLATE_NOOP("dialog_co_config", "Saved to flash");
        case Text::SaveFailedLine: return QT_TRANSLATE_NOOP("dialog_co_config", "Save failed");
        case Text::SaveFailed: return QT_TRANSLATE_NOOP("dialog_co_config", "Save failed");
        case Text::RestartLine: return QT_TRANSLATE_NOOP("dialog_co_config", "Reboot command sent");
        case Text::Restart: return QT_TRANSLATE_NOOP("dialog_co_config", "Reboot command sent");
        case Text::FactoryResetLine:
            return QT_TRANSLATE_NOOP("dialog_co_config",
                                     "Factory reset command sent. Device rebooting with defaults.");
        case Text::FactoryReset:
            return QT_TRANSLATE_NOOP("dialog_co_config", "Factory reset complete");
        case Text::RestartNotSentLine:
            return QT_TRANSLATE_NOOP(
                "dialog_co_config",
                "Reboot command could not be sent (no connection to the CAN bridge)");
        case Text::RestartNotSent: return QT_TRANSLATE_NOOP("dialog_co_config", "Reboot not sent");
    }
    return nullptr;
}

const char *j1939Text(Text step)
{
    switch (step) {
        case Text::NodeUnchanged:
            return QT_TRANSLATE_NOOP("dialog_j9_config",
                                     "Node ID unchanged (still %1) — nothing to write");
        case Text::NodeWriteFailedLine:
            return QT_TRANSLATE_NOOP("dialog_j9_config", "Node ID write failed");
        case Text::NodeWriteFailed:
            return QT_TRANSLATE_NOOP("dialog_j9_config", "Node ID write failed");
        case Text::NodeSaveFailedLine: return nullptr;  // the save of a new id is not awaited
        case Text::NodeRestarting:
            return QT_TRANSLATE_NOOP("dialog_j9_config", "Node ID = %1, device rebooting");
        case Text::NodeReconnected:
            return QT_TRANSLATE_NOOP("dialog_j9_config", "Node ID = %1, reconnected");
        case Text::BitrateUnchanged:
            return QT_TRANSLATE_NOOP("dialog_j9_config",
                                     "Baud unchanged (still %1 bps) — nothing to write");
        case Text::BitrateWriteFailedLine:
            return QT_TRANSLATE_NOOP("dialog_j9_config", "Baud rate write failed");
        case Text::BitrateWriteFailed:
            return QT_TRANSLATE_NOOP("dialog_j9_config", "Baud write failed");
        case Text::BitrateSaveFailedLine:
            return QT_TRANSLATE_NOOP("dialog_j9_config", "Save failed");
        case Text::BitrateRestarting:
            return QT_TRANSLATE_NOOP("dialog_j9_config", "Baud = %1 bps, device rebooting");
        case Text::BitrateReconnected:
            return QT_TRANSLATE_NOOP("dialog_j9_config", "Baud = %1, reconnected");
        case Text::SavedLine: return QT_TRANSLATE_NOOP("dialog_j9_config", "CONFIG: Saved");
        case Text::Saved: return QT_TRANSLATE_NOOP("dialog_j9_config", "Saved to flash");
        case Text::SaveFailedLine:
            return QT_TRANSLATE_NOOP("dialog_j9_config", "CONFIG: Save failed");
        case Text::SaveFailed: return QT_TRANSLATE_NOOP("dialog_j9_config", "Save failed");
        case Text::RestartLine:
            return QT_TRANSLATE_NOOP("dialog_j9_config", "DEVICE: Rebooting...");
        case Text::Restart: return QT_TRANSLATE_NOOP("dialog_j9_config", "Reboot command sent");
        case Text::FactoryResetLine:
            return QT_TRANSLATE_NOOP("dialog_j9_config", "DEVICE: Factory reset + reboot issued");
        case Text::FactoryReset:
            return QT_TRANSLATE_NOOP("dialog_j9_config", "Factory reset complete");
        case Text::RestartNotSentLine:
            return QT_TRANSLATE_NOOP("dialog_j9_config",
                                     "DEVICE: Reboot command could not be sent (no connection to "
                                     "the CAN bridge)");
        case Text::RestartNotSent: return QT_TRANSLATE_NOOP("dialog_j9_config", "Reboot not sent");
    }
    return nullptr;
}

}  // namespace

CanNodeCommissioning::CanNodeCommissioning(CoTavrelDevice *device, QObject *parent)
    : CanNodeCommissioning(device, nullptr, "dialog_co_config", canOpenText, parent)
{
}

CanNodeCommissioning::CanNodeCommissioning(J9TavrelDevice *device, QObject *parent)
    : CanNodeCommissioning(device, device, "dialog_j9_config", j1939Text, parent)
{
}

CanNodeCommissioning::CanNodeCommissioning(TavrelDevice *device, J9TavrelDevice *j1939,
                                           const char *context, TextOf textOf, QObject *parent)
    : QObject(parent), m_device(device), m_j1939(j1939), m_context(context), m_textOf(textOf)
{
    qRegisterMetaType<uint8_t>("uint8_t");  // its signals may cross queued connections
}

void CanNodeCommissioning::followLink(ConnectionManager *link)
{
    if (!link) return;
    link->whenLinkUp(this, [this](const TransportConfig &config) {
        if (config.type == TransportCan) m_linkBitrate = config.value;
    });
}

int CanNodeCommissioning::reconnectBitrate(int linkBitrate, int deviceBitrate, int offeredBitrate)
{
    return linkBitrate > 0 ? linkBitrate : deviceBitrate > 0 ? deviceBitrate : offeredBitrate;
}

QString CanNodeCommissioning::text(Text step) const
{
    return QCoreApplication::translate(m_context, m_textOf(step));
}

CanNodeCommissioning::Outcome CanNodeCommissioning::fail(Outcome outcome, Text line, Text badge)
{
    if (m_textOf(line)) emit log(TavrelDevice::LogErr, text(line));
    emit status(text(badge), false);
    return outcome;
}

void CanNodeCommissioning::waitOutRestart()
{
    if (m_restartWait) {
        m_restartWait(DialogStatus::kRebootCountdownMs);
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(DialogStatus::kRebootCountdownMs, Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
}

bool CanNodeCommissioning::saveAndRestartNoWait(uint8_t node)
{
    const uint8_t current = m_device->nodeId();
    m_device->setNodeId(node);
    const bool saveSent = m_device->writeRegNoWait(RegControl, CtrlSave);
    const bool restartSent = m_device->writeRegNoWait(RegControl, CtrlReboot);
    m_device->setNodeId(current);
    return saveSent && restartSent;
}

CanNodeCommissioning::Outcome CanNodeCommissioning::changeNodeId(uint8_t newId, int offeredBitrate)
{
    const uint8_t oldId = m_device->nodeId();
    if (newId == oldId) {
        emit log(TavrelDevice::LogInfo, text(Text::NodeUnchanged).arg(oldId));
        return Outcome::Unchanged;
    }
    if (!m_device->writeNodeId(newId))
        return fail(Outcome::WriteFailed, Text::NodeWriteFailedLine, Text::NodeWriteFailed);
    if (m_j1939) {
        m_device->setNodeId(newId);
        // The awaited write above took the new id; these make sure whichever address the
        // device answers to now hears it, and saves and restarts. One address is enough.
        (void)m_j1939->writeNodeIdNoWait(newId);
        const auto saveAndRestart = [this](uint8_t node) {
            return m_saveAndRestart ? m_saveAndRestart(node) : saveAndRestartNoWait(node);
        };
        const bool atOld = saveAndRestart(oldId);
        const bool atNew = saveAndRestart(newId);
        if (!atOld && !atNew)
            return fail(Outcome::RestartNotSent, Text::RestartNotSentLine, Text::RestartNotSent);
    } else {
        if (!m_device->saveConfig())
            return fail(Outcome::SaveFailed, Text::NodeSaveFailedLine, Text::SaveFailed);
        if (!m_device->writeRegNoWait(RegControl, CtrlReboot))
            return fail(Outcome::RestartNotSent, Text::RestartNotSentLine, Text::RestartNotSent);
    }
    emit log(TavrelDevice::LogOk, text(Text::NodeRestarting).arg(newId));
    waitOutRestart();

    m_device->setNodeId(newId);
    emit nodeIdChanged(newId);
    emit commParamsChanged(reconnectBitrate(m_linkBitrate, m_deviceBitrate, offeredBitrate), newId);
    emit status(text(Text::NodeReconnected).arg(newId), true);
    return Outcome::Restarted;
}

CanNodeCommissioning::Outcome CanNodeCommissioning::changeBitrate(uint8_t code, int bitrate)
{
    if (m_deviceBitrate == bitrate) {
        emit log(TavrelDevice::LogInfo, text(Text::BitrateUnchanged).arg(bitrate));
        return Outcome::Unchanged;
    }
    if (!m_device->writeReg(RegBaudCode, code))
        return fail(Outcome::WriteFailed, Text::BitrateWriteFailedLine, Text::BitrateWriteFailed);
    if (!m_device->saveConfig())
        return fail(Outcome::SaveFailed, Text::BitrateSaveFailedLine, Text::SaveFailed);
    if (!m_device->writeRegNoWait(RegControl, CtrlReboot))
        return fail(Outcome::RestartNotSent, Text::RestartNotSentLine, Text::RestartNotSent);
    emit log(TavrelDevice::LogOk, text(Text::BitrateRestarting).arg(bitrate));
    waitOutRestart();

    // The device now runs at the new rate: a later change back to the old one must write.
    m_deviceBitrate = bitrate;
    emit deviceBitrateChanged(bitrate);
    emit commParamsChanged(bitrate, m_device->nodeId());
    emit status(text(Text::BitrateReconnected).arg(bitrate), true);
    return Outcome::Restarted;
}

bool CanNodeCommissioning::save()
{
    if (!m_device->saveConfig()) {
        fail(Outcome::SaveFailed, Text::SaveFailedLine, Text::SaveFailed);
        return false;
    }
    emit log(TavrelDevice::LogOk, text(Text::SavedLine));
    emit status(text(Text::Saved), true);
    return true;
}

bool CanNodeCommissioning::restart()
{
    if (!m_device->writeRegNoWait(RegControl, CtrlReboot)) {
        fail(Outcome::RestartNotSent, Text::RestartNotSentLine, Text::RestartNotSent);
        return false;
    }
    emit log(TavrelDevice::LogInfo, text(Text::RestartLine));
    emit status(text(Text::Restart), true);
    return true;
}

bool CanNodeCommissioning::restoreFactorySettings()
{
    // The restart goes out even when the reset did not: it is no harm, and tells the device
    // what the user meant as far as it can.
    const bool resetSent = m_device->writeRegNoWait(RegControl, CtrlFactoryReset);
    const bool restartSent = m_device->writeRegNoWait(RegControl, CtrlReboot);
    if (!resetSent || !restartSent) {
        fail(Outcome::RestartNotSent, Text::RestartNotSentLine, Text::RestartNotSent);
        return false;
    }
    emit log(TavrelDevice::LogInfo, text(Text::FactoryResetLine));
    waitOutRestart();
    emit status(text(Text::FactoryReset), true);
    return true;
}
