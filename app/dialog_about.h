// The About box: version, build, the framework the program runs on and the ports of the bridges
// and the JSON API. Built each time it is opened and run modally.
#ifndef QUORSEL_DIALOG_ABOUT_H
#define QUORSEL_DIALOG_ABOUT_H

#include <QDialog>

class QSettings;

class dialog_about : public QDialog {
    Q_OBJECT
public:
    dialog_about(QSettings *settings, int rawPort, int jsonPort, int canPort,
                 QWidget *parent = nullptr);

private:
    QSettings *m_settings;
};

#endif
