// The main window's actions that open or replace the link: Connect Device (the connection dialog,
// after asking before a link in use is dropped), Open Replay (a recording in place of the link,
// with its control window), Disconnect, and the two firmware updates, whose modal dialogs work
// on the link. GUI thread only.
#ifndef QUORSEL_CONNECTION_ACTIONS_H
#define QUORSEL_CONNECTION_ACTIONS_H

#include <QObject>
#include <functional>

class QAction;
class QSettings;
class QWidget;
class ServiceRegistry;

class ConnectionActions : public QObject {
    Q_OBJECT
public:
    struct Actions {
        QAction *connect;
        QAction *openReplay;
        QAction *disconnect;
        QAction *serialUpdate;
        QAction *canUpdate;
    };

    // `window` is the parent of the dialogs and questions; `showReplayControl` shows the replay
    // control window once a recording is open.
    ConnectionActions(ServiceRegistry *registry, QSettings *settings, const Actions &actions,
                      std::function<void()> showReplayControl, QWidget *window);

private:
    void openConnectionCenter();
    void openReplayFile();
    void openSerialFirmwareUpdate();
    void openCanFirmwareUpdate();

    ServiceRegistry *m_registry;
    QSettings *m_settings;
    std::function<void()> m_showReplayControl;
    QWidget *m_window;
};

#endif
