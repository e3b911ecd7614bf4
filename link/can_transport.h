// A CAN or CAN FD adapter opened through a CAN bus plugin. Received frames come out as
// canFrameReceived; frames go out through writeFrame (byte writes are refused). Opening tries the
// requested FD setting first and falls back to classic CAN; the flags that took effect are kept
// for the CAN bridge. GUI thread only.
#ifndef QUORSEL_CAN_TRANSPORT_H
#define QUORSEL_CAN_TRANSPORT_H

#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QString>

#include "can_frame.h"
#include "itransport.h"

class CanTransport : public ITransport {
    Q_OBJECT
public:
    // Longest wait for a plugin whose connect completes asynchronously (the virtual bus).
    static constexpr int kConnectWaitMs = 3000;

    CanTransport(const QString &interfaceName, int bitRate, bool canFd, int dataBitRate, bool brs,
                 QObject *parent = nullptr);
    ~CanTransport() override;

    // The bus plugin every CAN adapter is opened with: the environment variable
    // QUORSEL_CAN_PLUGIN when set, else the setting "global/can_plugin", else "peakcan".
    static QString pluginName();

    bool open() override;
    // Releases the device and forgets the interface name: a closed transport is not reopened.
    void close() override;
    bool isOpen() const override;
    // Always false: a CAN link carries frames, not bytes.
    [[nodiscard]] bool write(const QByteArray &data) override;

    // Hands the frame to the device; false without a device or when the device refuses it.
    [[nodiscard]] bool writeFrame(const QCanBusFrame &frame);
    // The same for a data frame: extended format above id 0x7FF, FD and bit-rate switch as the
    // frame says.
    [[nodiscard]] bool writeFrame(const CanFrame &frame);

    // As the device's configuration reports them; 0 without a device.
    int bitRate() const;
    int dataBitRate() const;
    // After open(): whether CAN FD and bit-rate switch are in effect (false when closed).
    bool isFd() const { return m_fd; }
    bool isBrs() const { return m_brs; }
    QString interfaceName() const { return m_interfaceName; }

private:
    // Connects the device and, for a plugin that completes asynchronously, waits (bounded) for
    // the outcome. False when the device is not connected at the end.
    static bool connectAndWait(QCanBusDevice *device);
    void closeDevice();
    void onFramesReceived();
    void onDeviceError(QCanBusDevice::CanBusError error);
    void onDeviceStateChanged(QCanBusDevice::CanBusDeviceState state);
    void reportFatal(const QString &text);

    QCanBusDevice *m_device = nullptr;
    QString m_interfaceName;
    int m_bitRate;
    int m_dataBitRate;
    bool m_fd;
    bool m_brs;
    // A fatal error was reported for the current device; its owner is tearing the link down.
    bool m_fatalReported = false;
};

#endif
