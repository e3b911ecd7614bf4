// The coloured diagnostic log of a field-bus configuration dialog: a line per step of the dialog
// and of its device access, and the raw frames when the dialog shows them. It writes through
// DialogStatus::appendLog, so the log keeps 1000 blocks and follows its newest line. The
// CANopen and Modbus dialogs time-stamp their lines with a level tag; the J1939 dialog writes
// them without time, the levels but information behind a lead text of its own. GUI thread only.
#ifndef QUORSEL_DEVICE_LOG_H
#define QUORSEL_DEVICE_LOG_H

#include <QString>

#include "tavrel_device.h"

class QTextEdit;

class DeviceLog {
public:
    // "HH:mm:ss.zzz [TAG] message", the tags INFO, WARN, OK and ERR.
    explicit DeviceLog(QTextEdit *view);
    // No time; information as it is, the other levels behind their lead ("Result: OK - ").
    DeviceLog(QTextEdit *view, const QString &warnLead, const QString &okLead,
              const QString &errLead);

    // The tag and colour of a level: "INFO" "#222222", "WARN" "#ed6c02", "OK" "#2e7d32",
    // "ERR" "#c62828"; empty for another level.
    static QString tagOf(TavrelDevice::LogLevel level);
    static QString colourOf(TavrelDevice::LogLevel level);

    void info(const QString &message) { write(TavrelDevice::LogInfo, message); }
    void warn(const QString &message) { write(TavrelDevice::LogWarn, message); }
    void ok(const QString &message) { write(TavrelDevice::LogOk, message); }
    void err(const QString &message) { write(TavrelDevice::LogErr, message); }
    // A line at one of the levels of the device access classes; another level writes nothing.
    void write(TavrelDevice::LogLevel level, const QString &message);
    // A raw frame in the frame colour: "HH:mm:ss.zzz [TX] text", or without time "  TX text".
    void frame(const QString &direction, const QString &text);
    // "HH:mm:ss.zzz [TAG] message" in `colour`, whichever form the log has.
    void line(const QString &tag, const QString &message, const QString &colour);
    void clear();
    // The view's font (Consolas in the forms) where it exists, else the system's fixed pitch.
    void preferFixedPitch();

private:
    void append(const QString &text, const QString &colour);

    QTextEdit *m_view;
    bool m_stamped;
    QString m_leads[4];  // by level; the time-stamped form uses none
};

#endif
