#include "form_3d.h"

#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "data_bus.h"
#include "install_preview_widget.h"
#include "plot_style.h"
#include "ui_form_3d.h"

namespace {

// The bus flushes every 33 ms; the body is turned at most this often.
constexpr int kAttitudeIntervalMs = 50;

// A field that is there and finite; a missing or non-finite one leaves its angle as it was.
bool finiteValue(const QMap<QString, double> &values, const QString &name, double *out)
{
    const auto it = values.constFind(name);
    if (it == values.constEnd() || !std::isfinite(it.value())) return false;
    *out = it.value();
    return true;
}

}  // namespace

form_3d::form_3d(DataBus *bus, QWidget *parent) : QDialog(parent), ui(new Ui::form_3d)
{
    ui->setupUi(this);
    setWindowTitle(tr("3D View"));
    m_preview = new install_preview_widget(this);
    m_preview->setAntennaVisible(false);
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_preview);
    setLayout(layout);
    resize(sizeHint());
    if (bus)
        connect(bus, &DataBus::nodeValuesUpdated, this,
                [this](const QString &, const QString &, const QMap<QString, double> &values) {
                    onNodeValuesUpdated(values);
                });
    m_attitudeTimer = new QTimer(this);
    connect(m_attitudeTimer, &QTimer::timeout, this, [this] {
        if (isVisible()) applyAttitude();
    });
    m_attitudeTimer->start(kAttitudeIntervalMs);
}

form_3d::~form_3d()
{
    delete ui;
}

QSize form_3d::sizeHint() const
{
    return plotstyle::scaledWindowSize(this, QSize(640, 480));
}

void form_3d::onNodeValuesUpdated(const QMap<QString, double> &values)
{
    double v;
    if (finiteValue(values, QStringLiteral("roll"), &v)) m_roll = -v;
    if (finiteValue(values, QStringLiteral("pitch"), &v)) m_pitch = v;
    if (finiteValue(values, QStringLiteral("imu_yaw"), &v)) m_yaw = v;
    if (finiteValue(values, QStringLiteral("ins_yaw"), &v)) m_yaw = -v;
}

void form_3d::applyAttitude()
{
    if (!m_preview) return;
    m_preview->setBodyRotation(eulerToQuaternion(m_roll, m_pitch, m_yaw));
}

QQuaternion form_3d::eulerToQuaternion(double r, double p, double y)
{
    const QQuaternion roll = QQuaternion::fromAxisAndAngle(0, 0, 1, float(r));
    const QQuaternion pitch = QQuaternion::fromAxisAndAngle(1, 0, 0, float(p));
    const QQuaternion yaw = QQuaternion::fromAxisAndAngle(0, 1, 0, float(y));
    // Roll about the body's forward axis, then pitch about its right axis, then yaw about the
    // vertical: with a heading, a pitched device still shows its nose up, not a roll.
    return (yaw * pitch) * roll;
}
