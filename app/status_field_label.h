// One "caption: value" field of the status bar that gives way when the window is narrow: it
// asks for the room of its whole text but can shrink to its caption and a few characters of
// its value, eliding the value to fit (a long serial port path in the middle, so the port's
// end stays readable); the tooltip then holds the whole text. So the status bar never makes
// the main window wider than the screen, and the fields after it (the NTRIP lamp) stay in
// view. A field that matters more keeps more characters (the status bar's layout takes the
// same width from every field until each reaches its least).
#ifndef QUORSEL_STATUS_FIELD_LABEL_H
#define QUORSEL_STATUS_FIELD_LABEL_H

#include <QLabel>
#include <QStringList>

// "<span style='color:#888'>caption:</span> value", both parts HTML-escaped: the rich text of a
// field.
QString formatStatusField(const QString &caption, const QString &value);

class StatusFieldLabel : public QLabel {
    Q_OBJECT
public:
    // For a field whose text something beside it also tells (the NTRIP message: its lamp shows
    // the state, the lamp's tool tip the message): it may give its whole room away.
    static constexpr int kMayGiveWayWholly = -1;

    // `minimumValueChars`: how many average characters of the value the field keeps at its
    // narrowest, or kMayGiveWayWholly.
    StatusFieldLabel(Qt::TextElideMode elideMode, int minimumValueChars, QWidget *parent);

    // The caption (empty: none) and the value, both shown as text. `shorterValues`, from
    // longest to shortest, are what the field shows instead of the value when that does not
    // fit, each whole (the first that fits); only when even the last does not fit is it elided.
    // Without them the value is elided.
    void setField(const QString &caption, const QString &value,
                  const QStringList &shorterValues = QStringList());
    // "caption: value" as plain text, whole even while the field shows it elided.
    QString wholeText() const;

    QSize sizeHint() const override;
    // Its caption and a few characters of its value (elided); nothing for a field that may
    // give way wholly.
    QSize minimumSizeHint() const override;
    // The least width at which what it tells can still be read: its last shorter value shown
    // whole; without shorter values its whole text (an elided value cannot be read), or nothing
    // for a field that may give way wholly.
    int leastReadableWidth() const;

signals:
    // The whole text changed (its room may have to be shared out again).
    void fieldChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void measure();
    void render();
    QString fieldText(const QString &value) const;

    Qt::TextElideMode m_elideMode;
    int m_minimumValueChars;
    QString m_caption;
    QString m_value;
    QStringList m_shorterValues;
    QSize m_fullHint;
    bool m_renderQueued = false;
};

// Shares a bar's width out among its fields when not all fit whole: the fields give way in
// the order given, each down to its least readable width before the next one gives any; when
// that is not enough, once more in the same order, each down to its least (elided). Without it
// the layout would take the same width from each.
class StatusFieldFitter : public QObject {
    Q_OBJECT
public:
    StatusFieldFitter(QWidget *bar, const QList<StatusFieldLabel *> &giveWayFirst);

    void fit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleFit();

    QWidget *m_bar;
    QList<StatusFieldLabel *> m_fields;
    bool m_fitQueued = false;
};

#endif
