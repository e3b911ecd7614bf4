// The About box: product, version, build, the Qt and operating-system versions the program runs
// on, and the ports of the raw bridge, the JSON API and the CAN bridge. Built each time it is
// opened and run modally; it changes nothing but the developer-mode flag (see keyPressEvent).
#ifndef QUORSEL_DIALOG_ABOUT_H
#define QUORSEL_DIALOG_ABOUT_H

#include <QDialog>

#include "about_info.h"

class QSettings;
namespace Ui {
class dialog_about;
}

class dialog_about : public QDialog {
    Q_OBJECT
public:
    dialog_about(QSettings *settings, int rawPort, int jsonPort, int canPort,
                 QWidget *parent = nullptr);
    ~dialog_about() override;

protected:
    // Typing the developer-mode code stores "mainwindow/load_internal" = true. Nothing in the
    // program reads that key: the code unlocks nothing. Every key still reaches QDialog, so
    // Escape closes the box.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void populateInfo(int rawPort, int jsonPort, int canPort);
    void applyTheme();

    Ui::dialog_about *form;
    QSettings *settings;  // not owned; may be null
    AccessCodeWatcher typedLetters;
};

#endif
