/*
 * Builds the signal picker around a DataSelectorWidget and opens time plots and spectra from its
 * current selection. plotSelection widens a signal item to its whole subgroup, and fftSelection
 * keeps only signal items; updateButtons enables each button from those same two results. Open
 * windows are kept in two maps keyed by plotKey and fftKey, so asking again for a key that is
 * already open raises that window instead of building a second one. Each window drops its own map
 * entry when it is destroyed.
 */
#include "form_data_selector.h"

#include <QCloseEvent>

#include "data_selector_widget.h"
#include "fft_window.h"
#include "plot_style.h"
#include "plot_window.h"
#include "ui_form_data_selector.h"

namespace {

// "group/subgroup" when there is a subgroup, otherwise empty even if a group is set; for example
// group "imu" and subgroup "acc" give "imu/acc".
QString groupPath(const DataSelection &s)
{
    return s.subgroup.isEmpty() ? QString() : QStringLiteral("%1/%2").arg(s.group, s.subgroup);
}

}  // namespace

form_data_selector::form_data_selector(DataBus *bus, SignalHistoryStore *store, QWidget *parent)
    : QDialog(parent), ui(new Ui::form_data_selector), m_store(store)
{
    ui->setupUi(this);
    if (objectName().isEmpty()) setObjectName(QStringLiteral("form_data_selector"));
    setWindowTitle(tr("Curve View"));
    // Qt::Window keeps it a top-level window although it has a parent, and the flags leave only
    // the close button in its frame.
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
    m_selector = new DataSelectorWidget(bus, this);
    // Index 0 puts the picker ahead of whatever the form already placed in its vertical layout.
    ui->verticalLayout->insertWidget(0, m_selector);
    connectSignals();
    // Called once here so the buttons match the initial selection before any selector signal has
    // fired.
    updateButtons();
}

QSize form_data_selector::sizeHint() const
{
    return plotstyle::scaledWindowSize(this, QSize(344, 480));
}

form_data_selector::~form_data_selector()
{
    // The windows are children and forget themselves in the maps when destroyed: delete them
    // while the maps still exist.
    const QList<PlotWindow *> plots = m_plotWindows.values();
    const QList<FftWindow *> spectra = m_fftWindows.values();
    qDeleteAll(plots);
    qDeleteAll(spectra);
    delete ui;
}

void form_data_selector::connectSignals()
{
    connect(m_selector, &DataSelectorWidget::selectionChanged, this,
            &form_data_selector::updateButtons);
    connect(m_selector, &DataSelectorWidget::sourceChanged, this,
            &form_data_selector::updateButtons);
    // Activating an item opens a plot, just as the plot button does.
    connect(m_selector, &DataSelectorWidget::selectionActivated, this,
            [this] { openPlot(plotSelection()); });
    connect(ui->btn_plot, &QPushButton::clicked, this, [this] { openPlot(plotSelection()); });
    connect(ui->btn_fft, &QPushButton::clicked, this, [this] { openFft(fftSelection()); });
}

void form_data_selector::closeEvent(QCloseEvent *event)
{
    // Ignored and hidden, so the dialog, its maps and the windows it owns live on until the main
    // window deletes it.
    event->ignore();
    hide();
}

QString form_data_selector::plotKey(const DataSelection &selection)
{
    // For example source "dev1", group "imu" and subgroup "acc" give "dev1@imu/acc"; fftKey
    // appends the signal, as in "dev1@imu/acc/roll".
    return QStringLiteral("%1@%2").arg(selection.sourceKey, groupPath(selection));
}

QString form_data_selector::fftKey(const DataSelection &selection)
{
    return QStringLiteral("%1@%2/%3")
        .arg(selection.sourceKey, groupPath(selection), selection.signal);
}

DataSelection form_data_selector::plotSelection() const
{
    DataSelection s = m_selector->currentSelection();
    // Only a signal item with a source and a group is widened: its signal is cleared and the
    // subgroup's names are taken from the "signal_list" property.
    if (!s.sourceKey.isEmpty() && !s.group.isEmpty() && s.kind == CatalogSignal) {
        s.kind = CatalogSubgroup;
        s.signal.clear();
        s.signalList = s.properties.value(QStringLiteral("signal_list")).toStringList();
    }
    return s;
}

DataSelection form_data_selector::fftSelection() const
{
    const DataSelection s = m_selector->currentSelection();
    if (!s.sourceKey.isEmpty() && !s.group.isEmpty() && s.kind == CatalogSignal) return s;
    return DataSelection();
}

void form_data_selector::updateButtons()
{
    const bool haveSource = !m_selector->currentSourceKey().isEmpty();
    const DataSelection plot = plotSelection();
    // A plot also needs a subgroup and a set kind (kind 0 is refused), the same checks openPlot
    // repeats.
    ui->btn_plot->setEnabled(haveSource && !plot.sourceKey.isEmpty() && plot.kind != 0 &&
                             !plot.group.isEmpty() && !plot.subgroup.isEmpty());
    const DataSelection fft = fftSelection();
    ui->btn_fft->setEnabled(haveSource && !fft.sourceKey.isEmpty() && fft.kind == CatalogSignal &&
                            !fft.group.isEmpty());
}

void form_data_selector::openPlot(const DataSelection &selection)
{
    // Repeats the button's checks because item activation reaches here without the button.
    if (selection.sourceKey.isEmpty() || selection.group.isEmpty() ||
        selection.subgroup.isEmpty() || selection.kind == 0)
        return;
    const QString key = plotKey(selection);
    // value() gives nullptr for a key that is not in the map, so only a live window is raised.
    if (PlotWindow *open = m_plotWindows.value(key)) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    FieldSpec field;
    field.label = selection.displayText;
    field.unit = selection.properties.value(QStringLiteral("unit")).toString();
    // Missing properties fall back to a scale of 1.0 and absolute values.
    field.scale = selection.properties.value(QStringLiteral("scale"), 1.0).toDouble();
    field.relative = selection.properties.value(QStringLiteral("relative"), false).toBool();
    field.signalNames = selection.signalList;
    const QVariant range = selection.properties.value(QStringLiteral("default_range"));
    // The range is used only when it converts to a list of at least two entries: the first is the
    // minimum, the second the maximum.
    if (range.canConvert<QVariantList>()) {
        const QVariantList bounds = range.toList();
        if (bounds.size() >= 2) {
            field.rangeMin = bounds.at(0).toDouble();
            field.rangeMax = bounds.at(1).toDouble();
        }
    }
    auto *window = new PlotWindow(field, selection, m_store, this);
    // The lambda holds its own copy of the key, so the entry is removed even after the selection
    // has changed.
    connect(window, &QObject::destroyed, this, [this, key] { m_plotWindows.remove(key); });
    m_plotWindows.insert(key, window);
    // Emitted before show, so the receiver can fit and scale the window before it first appears.
    emit windowOpened(window);
    window->show();
}

void form_data_selector::openFft(const DataSelection &selection)
{
    if (selection.sourceKey.isEmpty() || selection.kind != CatalogSignal ||
        selection.group.isEmpty())
        return;
    const QString key = fftKey(selection);
    if (FftWindow *open = m_fftWindows.value(key)) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    FftSpec fft;
    fft.signal = selection.signal;
    fft.label = selection.displayText;
    fft.unit = selection.properties.value(QStringLiteral("unit")).toString();
    fft.windowSeconds = 10.0;
    auto *window = new FftWindow(fft, selection, m_store, this);
    connect(window, &QObject::destroyed, this, [this, key] { m_fftWindows.remove(key); });
    m_fftWindows.insert(key, window);
    emit windowOpened(window);
    window->show();
}
