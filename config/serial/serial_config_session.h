// The command exchanges of the serial configuration dialog, without its widgets: pausing and
// resuming the device's output, reading the device's identity and configuration, and the single
// commands of its buttons; the dialog runs its read and save sequences from them. Everything
// goes through the dialog's DeviceCommandService and waits in its channel's local event loops
// (GUI thread).
//
// Replies are found by their "OK" anywhere in what came back, and the device's binary frames
// can hold those two bytes; so every exchange that reads a reply runs while the output is
// paused: each sequence starts with "LOG DISABLE" and lets what the device sent before it
// drain. The output comes back with the reboot that ends an apply, or with resumeOutput().
//
#ifndef QUORSEL_SERIAL_CONFIG_SESSION_H
#define QUORSEL_SERIAL_CONFIG_SESSION_H

#include <QString>
#include <QStringList>

#include "device_command_service.h"

// What the dialog must know of the connected product.
struct ConfigProduct {
    bool isIns = false;
    bool isKr58 = false;
    bool isRs232 = false;
};

class SerialConfigSession {
public:
    // How long the output still arriving after an acknowledged "LOG DISABLE" is dropped: the
    // bytes the device sent before it, on their way through its UART and the bridge.
    static constexpr int kSettleMs = 300;
    // RS-232 links above this rate need the user's confirmation.
    static constexpr int kRs232SafeBaud = 256000;
    // Longest device reply a SaveResult keeps; the rest is cut.
    static constexpr int kMaxReplyChars = 200;

    // The service is not owned.
    explicit SerialConfigSession(const DeviceCommandService *service) : m_service(service) {}

    // "LOG DISABLE" (500 ms, 3 attempts); once acknowledged, the settle wait.
    bool pauseOutput() const;
    // "LOG ENABLE" expecting "OK" (300 ms).
    bool resumeOutput() const;

    // The reads of the configuration, each with the error text of its failure. The dialog runs
    // them in this order, with the output paused; which of them a product needs follows from
    // the product set after the identity read.
    // "LOG VERSION": the identity.
    bool readVersion(DeviceIdentity *identity, QString *error) const;
    // What the connected product is; kept until the next successful identity read.
    void setProduct(const ConfigProduct &product) { m_product = product; }
    const ConfigProduct &product() const { return m_product; }
    // "LOG COMCONFIG": the output rates and the KR83 bitmap.
    bool readComConfig(ComConfig *config, QString *error) const;
    // A KR58 product takes its profile from the motion model of "LOG INSCONFIG" and is not asked
    // for "LOG USRCONFIG"; only INS products are asked for "LOG INSCONFIG".
    bool readsUserConfig() const { return !m_product.isKr58; }
    bool readsInsConfig() const { return m_product.isIns; }
    // "LOG USRCONFIG": the reply's text.
    bool readUserConfig(QString *reply, QString *error) const;
    // "LOG INSCONFIG": lever arms and motion model; a KR58 product's reply without a motion
    // model fails ("Missing MOTION_MODEL in INSCONFIG").
    bool readInsConfig(InsConfig *config, QString *error) const;

    // What the device answered "SAVECONFIG" with when it did not acknowledge it: one line,
    // cut to kMaxReplyChars; empty when nothing came.
    static QString saveReplyText(const QByteArray &reply);

    // RS-232 products ask before a rate above kRs232SafeBaud.
    bool needsBaudConfirmation(int rate) const;

    // A typed command as it is sent: typed "\r" and "\n" escapes removed, CR LF appended.
    static QString freeCommandText(const QString &typed);
    // Pauses the output (whatever the outcome), then sends the typed command with no
    // expected reply.
    void sendFreeCommand(const QString &typed) const;
    // "REBOOT", "FRESET" and "LOG ENABLE" with no expected reply.
    void reboot() const;
    void factoryReset() const;
    void enableOutput() const;

private:
    // A command with no expected reply, 300 ms, one attempt.
    void sendUnanswered(const QString &command) const;

    const DeviceCommandService *m_service;
    ConfigProduct m_product;
};

#endif
