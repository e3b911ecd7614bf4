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

// What each dialog says, in its own words and translation context: per step its log line and
// its badge. A null log line: the step has none of its own.
struct CanNodeCommissioning::Texts {
    const char *context;
    const char *nodeUnchanged;
    const char *nodeWriteFailedLine;
    const char *nodeWriteFailed;
    const char *nodeSaveFailedLine;
    const char *nodeRestarting;
    const char *nodeReconnected;
    const char *bitrateUnchanged;
    const char *bitrateWriteFailedLine;
    const char *bitrateWriteFailed;
    const char *bitrateSaveFailedLine;
    const char *bitrateRestarting;
    const char *bitrateReconnected;
    const char *savedLine;
    const char *saved;
    const char *saveFailedLine;
    const char *saveFailed;
    const char *restartLine;
    const char *restart;
    const char *factoryResetLine;
    const char *factoryReset;
    const char *restartNotSentLine;
    const char *restartNotSent;
};

namespace {

const CanNodeCommissioning::Texts kCanOpenTexts = {
    "dialog_co_config",
    QT_TRANSLATE_NOOP("dialog_co_config", "Node ID unchanged (still %1) — nothing to write"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Failed to write new Node ID"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Node ID write failed"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Failed to save Node ID"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Node ID = %1, device rebooting"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Node ID = %1, reconnected"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Baud unchanged (still %1 bps) — nothing to write"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Failed to write baud rate"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Baud write failed"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Failed to save baud rate"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Baud = %1 bps, device rebooting"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Baud = %1, reconnected"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Saved"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Saved to flash"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Save failed"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Save failed"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Reboot command sent"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Reboot command sent"),
    QT_TRANSLATE_NOOP("dialog_co_config",
                      "Factory reset command sent. Device rebooting with defaults."),
    QT_TRANSLATE_NOOP("dialog_co_config", "Factory reset complete"),
    QT_TRANSLATE_NOOP("dialog_co_config",
                      "Reboot command could not be sent (no connection to the CAN bridge)"),
    QT_TRANSLATE_NOOP("dialog_co_config", "Reboot not sent"),
};

const CanNodeCommissioning::Texts kJ1939Texts = {
    "dialog_j9_config",
    QT_TRANSLATE_NOOP("dialog_j9_config", "Node ID unchanged (still %1) — nothing to write"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "Node ID write failed"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "Node ID write failed"),
    nullptr,  // the save of a new node id is not awaited
    QT_TRANSLATE_NOOP("dialog_j9_config", "Node ID = %1, device rebooting"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "Node ID = %1, reconnected"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "Baud unchanged (still %1 bps) — nothing to write"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "Baud rate write failed"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "Baud write failed"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "Save failed"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "Baud = %1 bps, device rebooting"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "Baud = %1, reconnected"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "CONFIG: Saved"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "Saved to flash"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "CONFIG: Save failed"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "Save failed"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "DEVICE: Rebooting..."),
    QT_TRANSLATE_NOOP("dialog_j9_config", "Reboot command sent"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "DEVICE: Factory reset + reboot issued"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "Factory reset complete"),
    QT_TRANSLATE_NOOP("dialog_j9_config",
                      "DEVICE: Reboot command could not be sent (no connection to the CAN "
                      "bridge)"),
    QT_TRANSLATE_NOOP("dialog_j9_config", "Reboot not sent"),
};

}  // namespace

CanNodeCommissioning::CanNodeCommissioning(CoTavrelDevice *device, QObject *parent)
    : CanNodeCommissioning(device, nullptr, kCanOpenTexts, parent)
{
}

CanNodeCommissioning::CanNodeCommissioning(J9TavrelDevice *device, QObject *parent)
    : CanNodeCommissioning(device, device, kJ1939Texts, parent)
{
}

CanNodeCommissioning::CanNodeCommissioning(TavrelDevice *device, J9TavrelDevice *j1939,
                                           const Texts &texts, QObject *parent)
    : QObject(parent), m_device(device), m_j1939(j1939), m_texts(texts)
{
    qRegisterMetaType<uint8_t>("uint8_t");  // its signals may cross queued connections
}

void CanNodeCommissioning::followLink(ConnectionManager *link)
{
    if (!link) return;
    link->whenLinkUp(this, [this](const TransportConfig &config) {
        if (config.type != TransportCan) return;
        m_linkBitrate = config.value;
        if (config.nodeId <= 0) return;
        m_device->setNodeId(uint8_t(config.nodeId));
        emit nodeAddressed(uint8_t(config.nodeId));
    });
}

int CanNodeCommissioning::reconnectBitrate(int linkBitrate, int deviceBitrate, int offeredBitrate)
{
    return linkBitrate > 0 ? linkBitrate : deviceBitrate > 0 ? deviceBitrate : offeredBitrate;
}

QString CanNodeCommissioning::text(const char *source) const
{
    return QCoreApplication::translate(m_texts.context, source);
}

CanNodeCommissioning::Outcome CanNodeCommissioning::fail(Outcome outcome, const char *line,
                                                         const char *badge)
{
    if (line) emit log(TavrelDevice::LogErr, text(line));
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
        emit log(TavrelDevice::LogInfo, text(m_texts.nodeUnchanged).arg(oldId));
        return Outcome::Unchanged;
    }
    if (!m_device->writeNodeId(newId))
        return fail(Outcome::WriteFailed, m_texts.nodeWriteFailedLine, m_texts.nodeWriteFailed);
    if (m_j1939) {
        m_device->setNodeId(newId);
        // The awaited write above took the new id; these make sure whichever address the
        // device answers to now hears it, and saves and restarts. One address is enough.
        (void)m_j1939->writeNodeIdNoWait(newId);
        const bool atOld = saveAndRestartNoWait(oldId);
        const bool atNew = saveAndRestartNoWait(newId);
        if (!atOld && !atNew)
            return fail(Outcome::RestartNotSent, m_texts.restartNotSentLine,
                        m_texts.restartNotSent);
    } else {
        if (!m_device->saveConfig())
            return fail(Outcome::SaveFailed, m_texts.nodeSaveFailedLine, m_texts.saveFailed);
        if (!m_device->writeRegNoWait(RegControl, CtrlReboot))
            return fail(Outcome::RestartNotSent, m_texts.restartNotSentLine,
                        m_texts.restartNotSent);
    }
    emit log(TavrelDevice::LogOk, text(m_texts.nodeRestarting).arg(newId));
    waitOutRestart();

    m_device->setNodeId(newId);
    emit nodeIdChanged(newId);
    emit commParamsChanged(reconnectBitrate(m_linkBitrate, m_deviceBitrate, offeredBitrate), newId);
    emit status(text(m_texts.nodeReconnected).arg(newId), true);
    return Outcome::Restarted;
}

CanNodeCommissioning::Outcome CanNodeCommissioning::changeBitrate(uint8_t code, int bitrate)
{
    if (m_deviceBitrate == bitrate) {
        emit log(TavrelDevice::LogInfo, text(m_texts.bitrateUnchanged).arg(bitrate));
        return Outcome::Unchanged;
    }
    if (!m_device->writeReg(RegBaudCode, code))
        return fail(Outcome::WriteFailed, m_texts.bitrateWriteFailedLine,
                    m_texts.bitrateWriteFailed);
    if (!m_device->saveConfig())
        return fail(Outcome::SaveFailed, m_texts.bitrateSaveFailedLine, m_texts.saveFailed);
    if (!m_device->writeRegNoWait(RegControl, CtrlReboot))
        return fail(Outcome::RestartNotSent, m_texts.restartNotSentLine, m_texts.restartNotSent);
    emit log(TavrelDevice::LogOk, text(m_texts.bitrateRestarting).arg(bitrate));
    waitOutRestart();

    // The device now runs at the new rate: a later change back to the old one must write.
    m_deviceBitrate = bitrate;
    emit deviceBitrateChanged(bitrate);
    emit commParamsChanged(bitrate, m_device->nodeId());
    emit status(text(m_texts.bitrateReconnected).arg(bitrate), true);
    return Outcome::Restarted;
}

bool CanNodeCommissioning::save()
{
    if (!m_device->saveConfig()) {
        fail(Outcome::SaveFailed, m_texts.saveFailedLine, m_texts.saveFailed);
        return false;
    }
    emit log(TavrelDevice::LogOk, text(m_texts.savedLine));
    emit status(text(m_texts.saved), true);
    return true;
}

bool CanNodeCommissioning::restart()
{
    if (!m_device->writeRegNoWait(RegControl, CtrlReboot)) {
        fail(Outcome::RestartNotSent, m_texts.restartNotSentLine, m_texts.restartNotSent);
        return false;
    }
    emit log(TavrelDevice::LogInfo, text(m_texts.restartLine));
    emit status(text(m_texts.restart), true);
    return true;
}

bool CanNodeCommissioning::restoreFactorySettings()
{
    // The restart goes out even when the reset did not: it is no harm, and tells the device
    // what the user meant as far as it can.
    const bool resetSent = m_device->writeRegNoWait(RegControl, CtrlFactoryReset);
    const bool restartSent = m_device->writeRegNoWait(RegControl, CtrlReboot);
    if (!resetSent || !restartSent) {
        fail(Outcome::RestartNotSent, m_texts.restartNotSentLine, m_texts.restartNotSent);
        return false;
    }
    emit log(TavrelDevice::LogInfo, text(m_texts.factoryResetLine));
    waitOutRestart();
    emit status(text(m_texts.factoryReset), true);
    return true;
}
