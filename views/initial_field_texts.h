// What a device page's value fields showed before any device ("Unknown", or nothing), with
// their first style and tool tip, taken once the form is built. A new device or a disconnect
// gives them back, so nothing of the previous device stays on screen.
#ifndef QUORSEL_INITIAL_FIELD_TEXTS_H
#define QUORSEL_INITIAL_FIELD_TEXTS_H

#include <QString>
#include <QVector>

class QLineEdit;
class QWidget;

class InitialFieldTexts {
public:
    // Every line edit below `page`, as it is now.
    void capture(QWidget *page);
    void restore() const;

private:
    struct Field {
        QLineEdit *field;  // a child of the page: it lives as long as the page's owner
        QString text;
        QString styleSheet;
        QString toolTip;
    };
    QVector<Field> m_fields;
};

#endif
