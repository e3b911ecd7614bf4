// Fills the main window's status bar: a link LED that blinks while frames arrive, the connection
// state or the connected device, the link, the frame types of the last seconds with their rates,
// the link's byte rates, the NTRIP client's state and a recording or replay indicator.
// GUI thread only; the main window tells it about connection changes and identity updates.
#ifndef QUORSEL_STATUS_BAR_CONTROLLER_H
#define QUORSEL_STATUS_BAR_CONTROLLER_H

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

#include "ntrip_state.h"

struct FrameTypeActivity;
struct TransportConfig;
class QLabel;
class QStatusBar;
class StatusFieldLabel;
class QTimer;
class ServiceRegistry;
class dialog_ntrip_client;

// "background:%1;border-radius:7px;border:1px solid #999;"
QString ledStyle(const QString &color);
void setLedColor(QLabel *led, const QString &color);
QLabel *makeSeparator(QWidget *parent);

class StatusBarController : public QObject {
    Q_OBJECT
public:
    StatusBarController(ServiceRegistry *registry, QStatusBar *statusBar, QObject *parent);
    ~StatusBarController() override;

    void onConnectionStateChanged(int state);
    void onIdentityUpdated();
    void showMessage(const QString &text);
    void attachNtripClient(dialog_ntrip_client *dialog);

    // "● REC  mm:ss"; minutes do not wrap at 60.
    static QString recordingClockText(qint64 elapsedMs);
    // "GGA 1 | KR91 100 Hz": the types and their rates, in the order given.
    static QString frameTypesText(const QVector<FrameTypeActivity> &rows);
    // What the link field shows when its whole text does not fit: a serial port without its
    // folder, a CAN link without its FD details; empty when nothing is shorter.
    static QStringList shorterLinkTexts(const TransportConfig &config);

private slots:
    void onRecordingStateChanged(bool recording);
    void onReplayPlayStateChanged(bool playing);
    void onReplayClosed();
    void onNtripStateChanged(NtripState state, QString message);
    void onFrameStatsUpdated(QJsonArray fps_array);
    void onBlinkTick();
    void onUiTick();

private:
    void buildWidgets();
    void showNtripLamp();
    void setSessionWidgetsVisible(bool visible);
    // Shows or hides a field that comes and goes with the link. While the bar shows a message
    // the field stays hidden (the message is painted where the fields stand) and takes its
    // place once the message has gone.
    void setFieldVisible(QWidget *field, bool visible);
    void showFieldsAfterMessage();
    void refreshSessionInfo();
    // The recording or replay indicator; hidden while empty.
    void setIndicator(const QString &text, const QString &style);

    ServiceRegistry *m_registry;
    QStatusBar *m_statusBar;
    std::unique_ptr<QWidget> m_holder;
    QLabel *m_linkLed = nullptr;
    QLabel *m_ntripLed = nullptr;
    // Fields that shrink (eliding their value) when the window is narrow.
    StatusFieldLabel *m_deviceLabel = nullptr;
    StatusFieldLabel *m_linkLabel = nullptr;
    StatusFieldLabel *m_framesLabel = nullptr;
    StatusFieldLabel *m_rateLabel = nullptr;
    StatusFieldLabel *m_ntripLabel = nullptr;
    QLabel *m_linkSeparator = nullptr;
    QLabel *m_framesSeparator = nullptr;
    QLabel *m_rateSeparator = nullptr;
    QLabel *m_indicatorLabel = nullptr;
    // Whether each field that comes and goes with the link is to be shown.
    QHash<QWidget *, bool> m_fieldShown;
    QTimer *m_blinkTimer = nullptr;
    QTimer *m_uiTimer = nullptr;
    QElapsedTimer m_recordingClock;
    bool m_frameSeen = false;
    bool m_blinkPhase = false;
    QString m_frameTypesText;
    // The same with fewer types, the busiest kept, for a narrow window; longest first.
    QStringList m_busiestFrameTypesTexts;
    QMap<QString, QDateTime> m_lastActive;
    // What the NTRIP lamp shows: the client's state and whether its corrections reach the
    // device.
    NtripState m_ntripState = NtripIdle;
    bool m_ntripForwarded = true;
};

#endif
