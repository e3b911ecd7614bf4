// The inclinometer panel: the two inclination angles on dials and the raw sensor values; a page
// of the main window's tabs.
#ifndef QUORSEL_FORM_INCLINATION_H
#define QUORSEL_FORM_INCLINATION_H

#include <QMainWindow>

class DataBus;
namespace Ui {
class form_inclination;
}

class form_inclination : public QMainWindow {
    Q_OBJECT
public:
    form_inclination(DataBus *bus, QWidget *parent = nullptr);
    ~form_inclination() override;

    // True: the heading dial spans -180 to 180 degrees; false: 0 to 360 degrees.
    void setHeadingRange(bool signedRange);
    bool headingRangeSigned() const { return m_headingSigned; }

private:
    Ui::form_inclination *ui;
    DataBus *m_bus;
    bool m_headingSigned = true;
};

#endif
