#include "form_inclination.h"

#include <QEvent>

#include "data_bus.h"
#include "panel_style.h"
#include "panel_text.h"
#include "ui_form_inclination.h"

namespace {

// Room for a padded "-000.000" in every value field, and dials whose numbers stay legible.
constexpr int kFieldChars = 8;
constexpr int kDialMinimum = 200;

}  // namespace

form_inclination::form_inclination(DataBus *bus, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::form_inclination)
{
    ui->setupUi(this);
    prepareValueFields(this, kFieldChars);
    repaintOverPageColour(this, {ui->gague_simple_X, ui->gague_simple_Y});
    for (QWidget *dial : {ui->gague_simple_X, ui->gague_simple_Y})
        dial->setMinimumSize(kDialMinimum, kDialMinimum);
    setWindowTitle(tr("Inclinometer"));

    ui->gague_simple_X->setScaleMajor(12);
    ui->gague_simple_X->setScaleMinor(10);
    ui->gague_simple_X->setPointerStyle(GaugeSimple::PointerStyle_Circle);

    // A half dial on the right: -90 at the top, 0 at three o'clock, 90 at the bottom.
    ui->gague_simple_Y->setStartAngle(180);
    ui->gague_simple_Y->setEndAngle(0);
    ui->gague_simple_Y->setRange(-90, 90);
    ui->gague_simple_Y->setScaleMajor(6);
    ui->gague_simple_Y->setScaleMinor(5);
    ui->gague_simple_Y->setPointerStyle(GaugeSimple::PointerStyle_Circle);

    setDualAxis(true);

    if (bus) connect(bus, &DataBus::nodeValuesUpdated, this, &form_inclination::updateValues);
    m_initialTexts.capture(this);
}

form_inclination::~form_inclination()
{
    delete ui;
}

void form_inclination::showEvent(QShowEvent *event)
{
    matchDialsToTheme();
    QMainWindow::showEvent(event);
}

void form_inclination::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        matchDialsToTheme();
    QMainWindow::changeEvent(event);
}

// The dials have no face of their own: their scale is drawn straight onto the page, so it
// takes the theme's text colour, and the glass overlay the page's colour (a white sheen on a
// dark page would read as a grey blot).
void form_inclination::matchDialsToTheme()
{
    ensurePolished();
    const QPalette &colours = palette();
    for (GaugeSimple *dial : {ui->gague_simple_X, ui->gague_simple_Y}) {
        dial->setScaleColor(colours.color(QPalette::WindowText));
        QColor overlay = colours.color(QPalette::Window);
        overlay.setAlpha(60);
        dial->setOverlayColor(overlay);
    }
}

void form_inclination::setDualAxis(bool dual)
{
    m_dualAxis = dual;
    ui->le_incli_y->setVisible(dual);
    ui->gague_simple_Y->setVisible(dual);
    ui->lb_incli_y->setVisible(dual);

    GaugeSimple *x = ui->gague_simple_X;
    x->setClockwise(false);
    if (dual) {
        x->setStartAngle(180);
        x->setEndAngle(-180);
        x->setRange(-180, 180);
    } else {
        x->setStartAngle(0);
        x->setEndAngle(0);
        x->setRange(0, 360);
    }
}

void form_inclination::clearValues()
{
    m_latestValues.clear();
    m_initialTexts.restore();
    // At rest: 0, or the start of a range that does not hold it.
    for (GaugeSimple *dial : {ui->gague_simple_X, ui->gague_simple_Y}) dial->setValue(0.0);
}

void form_inclination::updateValues(const QString &, const QString &,
                                    const QMap<QString, double> &values)
{
    if (isHidden()) return;  // not the current tab
    if (values.isEmpty()) {  // a cleared source: the screen stays as it is
        m_latestValues.clear();
        return;
    }
    m_latestValues.insert(PanelText::finiteValues(values));

    struct Field {
        const char *name;
        QLineEdit *edit;
        int decimals;
        int width;
        GaugeSimple *dial;
    };
    const Field fields[] = {
        {"incli_x", ui->le_incli_x, 2, 8, ui->gague_simple_X},
        {"incli_y", ui->le_incli_y, 2, 8, ui->gague_simple_Y},
        {"acc_x", ui->le_acc_x, 3, 8, nullptr},
        {"acc_y", ui->le_acc_y, 3, 8, nullptr},
        {"acc_z", ui->le_acc_z, 3, 8, nullptr},
        {"gyr_x", ui->le_gyr_x, 3, 8, nullptr},
        {"gyr_y", ui->le_gyr_y, 3, 8, nullptr},
        {"gyr_z", ui->le_gyr_z, 3, 8, nullptr},
        {"roll", ui->le_att_roll, 2, 6, nullptr},
        {"pitch", ui->le_att_pitch, 2, 6, nullptr},
        {"imu_yaw", ui->le_att_yaw, 2, 6, nullptr},
    };
    for (const Field &f : fields) {
        const auto it = m_latestValues.constFind(QLatin1String(f.name));
        if (it == m_latestValues.constEnd()) continue;
        setTextIfChanged(f.edit, PanelText::fixed(it.value(), f.decimals, f.width));
        if (f.dial) f.dial->setValue(it.value());
    }
}
