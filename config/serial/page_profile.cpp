#include "page_profile.h"

#include <QComboBox>
#include <QEvent>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include "device_command_service.h"
#include "device_model_info.h"
#include "dialog_kr83_bitmap_select.h"
#include "ui_page_profile.h"

namespace {

// Below this window lightness the theme is a dark one.
constexpr int kDarkLightness = 128;
// The card's text size at the program's default text size.
constexpr double kCardPixelSize = 13.0;
constexpr double kTextPixelSize = 14.0;
constexpr int kCommandTimeoutMs = 300;
const QString kOk = QStringLiteral("OK");

}  // namespace

PageProfile::PageProfile(QWidget *parent)
    : QWidget(parent), m_form(new Ui::PageProfile), m_bitmapDialog(nullptr)
{
    m_form->setupUi(this);
    ensurePolished();  // the theme's palette, which the description card follows
    m_form->cb_profile->clear();
    for (const ProfileMode &mode : profileModes())
        m_form->cb_profile->addItem(mode.text, mode.mode);

    const QMap<QString, PacketRow> rows = {
        {"GGA", {m_form->cb_odr_gga, {m_form->groupBox_nmea}}},
        {"KR81", {m_form->cb_odr_kr81, {m_form->label_kr81, m_form->cb_odr_kr81}}},
        {"KR83", {m_form->cb_odr_kr83, {}}},
        {"KR91", {m_form->cb_odr_kr91, {}}},
        {"RMC", {m_form->cb_odr_rmc, {m_form->groupBox_nmea}}},
        {"RTCM3", {m_form->cb_odr_rtcm3, {m_form->label_rtcm3, m_form->cb_odr_rtcm3}}},
        {"SXT", {m_form->cb_odr_sxt, {m_form->groupBox_custom_nmea}}},
    };
    m_rows = rows;
    for (const OutputPacket &packet : outputPackets()) {
        QComboBox *combo = m_rows.value(QLatin1String(packet.name)).combo;
        combo->clear();
        for (const OutputRateOption &option : outputRateOptions(packet.list))
            combo->addItem(option.label, option.value);
        combo->setCurrentIndex(0);
    }

    // "Select Data" shares its cell with a combo sized by its longest entry; in a narrow window
    // the layout would squeeze the button below its text.
    m_form->btn_kr83_map->setMinimumWidth(
        qMax(m_form->btn_kr83_map->minimumWidth(), m_form->btn_kr83_map->sizeHint().width()));

    m_bitmapDialog = new dialog_kr83_bitmap_select(this);
    connect(m_form->cb_profile, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PageProfile::onProfileIndexChanged);
    connect(m_form->btn_kr83_map, &QPushButton::clicked, this, &PageProfile::onKr83MapClicked);
    m_form->lb_profile_desc->setTextFormat(Qt::RichText);
    onProfileIndexChanged(0);
}

PageProfile::~PageProfile()
{
    delete m_form;
}

QString PageProfile::outputRateCommand(const QString &packet, const QString &value)
{
    if (value == QLatin1String("ONMARK")) return QStringLiteral("LOG %1 ONMARK 1\r\n").arg(packet);
    if (value == QLatin1String("0")) return QStringLiteral("LOG %1 ONTIME 0\r\n").arg(packet);
    // The lists hold milliseconds; the device takes the period in seconds.
    return QStringLiteral("LOG %1 ONTIME %2\r\n")
        .arg(packet)
        .arg(value.toDouble() / 1000.0, 0, 'f', 3);
}

void PageProfile::onProfileIndexChanged(int index)
{
    const QVector<ProfileModeInfo> &cards = profileModeInfos();
    const ProfileModeInfo &card = cards.at(index >= 0 && index < cards.size() ? index : 0);

    // Text, paragraph, caption, list item and marker colours; the dark theme's are the same
    // tones lifted so that they read on its background.
    struct Colours {
        const char *text, *paragraph, *caption, *item, *marker;
    };
    static const Colours kLight{"#333", "#555", "#2c3e50", "#444", "#3498db"};
    static const Colours kDark{"#e4e6ea", "#c3c8cf", "#9cc3e6", "#d0d4da", "#5dade2"};
    const bool dark = palette().color(QPalette::Window).lightness() < kDarkLightness;
    const Colours &c = dark ? kDark : kLight;
    // The card's 13 px belong to the default 14 px text and grow with the UI scale.
    const int pixelSize =
        qRound(kCardPixelSize * m_form->lb_profile_desc->fontInfo().pixelSize() / kTextPixelSize);

    QString html =
        QStringLiteral(
            "<style>"
            ".card { font-family: 'Microsoft YaHei', Arial, sans-serif; "
            "font-size: %5px; color: %1; margin: 8px; }"
            ".card h3 { margin: 0 0 6px 0; }"
            ".card p { color: %2; line-height: 140%; margin: 0 0 6px 0; }"
            ".card .caption { font-weight: 600; color: %3; margin: 4px 0 2px 0; }"
            ".card li { color: %4; line-height: 130%; }"
            "</style>")
            .arg(QLatin1String(c.text), QLatin1String(c.paragraph), QLatin1String(c.caption),
                 QLatin1String(c.item), QString::number(pixelSize));
    html += QStringLiteral("<div class=\"card\"><h3>%1</h3><p>%2</p>")
                .arg(card.title.toHtmlEscaped(), card.description.toHtmlEscaped().replace(
                                                     QLatin1Char('\n'), QLatin1String("<br/>")));
    html += QStringLiteral("<p class=\"caption\">%1</p><ul>").arg(tr("Features:").toHtmlEscaped());
    // The bullet takes the marker colour; the item text keeps its own.
    for (const QString &feature : card.features)
        html += QStringLiteral("<li style=\"color: %1;\"><span style=\"color: %2;\">%3</span></li>")
                    .arg(QLatin1String(c.marker), QLatin1String(c.item), feature.toHtmlEscaped());
    html += QStringLiteral("</ul></div>");
    m_form->lb_profile_desc->setText(html);
}

void PageProfile::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        onProfileIndexChanged(m_form->cb_profile->currentIndex());
}

void PageProfile::setProfileMode(int mode)
{
    {
        const QSignalBlocker blocker(m_form->cb_profile);
        const int index = m_form->cb_profile->findData(mode);
        if (index >= 0) m_form->cb_profile->setCurrentIndex(index);
    }
    onProfileIndexChanged(m_form->cb_profile->currentIndex());
}

bool PageProfile::loadUserConfig(const QString &reply)
{
    static const QRegularExpression kProfile(QStringLiteral("PROFILE=(\\d+)"));
    const QRegularExpressionMatch match = kProfile.match(reply);
    if (!match.hasMatch()) return false;
    setProfileMode(match.captured(1).toInt());
    return true;
}

void PageProfile::loadComConfig(const ComConfig &config)
{
    m_lastComMessages = config.messages;
    if (config.hasKr83Bitmap) m_kr83Bitmap = config.kr83Bitmap;
    m_form->btn_kr83_map->setEnabled(config.hasKr83Bitmap);
    const QMap<QString, QString> &reported = m_lastComMessages;
    for (auto row = m_rows.cbegin(); row != m_rows.cend(); ++row) {
        QComboBox *combo = row.value().combo;
        const QSignalBlocker blocker(combo);
        combo->setEnabled(reported.contains(row.key()));
        if (!reported.contains(row.key())) continue;
        const int index = combo->findData(reported.value(row.key()));
        if (index >= 0) combo->setCurrentIndex(index);
    }
}

void PageProfile::setProductDescriptor(const DeviceModelInfo &model)
{
    m_isKr58 = model.isKR58();
    const QList<int> allowed = model.allowedProfiles();
    m_allowedProfiles = QSet<int>(allowed.begin(), allowed.end());
    QComboBox *modes = m_form->cb_profile;
    auto *items = qobject_cast<QStandardItemModel *>(modes->model());
    int firstAllowed = -1;
    for (int i = 0; i < modes->count(); ++i) {
        const bool allowed =
            ProfileSettings::isAllowed(m_allowedProfiles, modes->itemData(i).toInt());
        if (items) items->item(i)->setEnabled(allowed);
        if (allowed && firstAllowed < 0) firstAllowed = i;
    }
    // Not blocked: the card follows the new mode.
    if (!ProfileSettings::isAllowed(m_allowedProfiles, modes->currentData().toInt()) &&
        firstAllowed >= 0)
        modes->setCurrentIndex(firstAllowed);

    const bool ins = model.isIns();
    for (const PacketRow &row : qAsConst(m_rows))
        for (QWidget *widget : row.insOnlyWidgets) widget->setVisible(ins);
}

void PageProfile::onKr83MapClicked()
{
    m_bitmapDialog->setBitmap(m_kr83Bitmap);
    if (m_bitmapDialog->exec() != QDialog::Accepted) return;
    // The dialog edits the bits of its boxes; the device's other bits keep their value.
    const quint32 mask = m_bitmapDialog->editableMask();
    m_kr83Bitmap = (m_bitmapDialog->bitmap() & mask) | (m_kr83Bitmap & ~mask);
}

bool PageProfile::apply(DeviceCommandService *service, QStringList *failures)
{
    if (!service) return false;
    // Every step is tried whatever the one before gave.
    QStringList failed;

    // The mode, on every apply.
    const int mode = m_form->cb_profile->currentData().toInt();
    if (!ProfileSettings::isAllowed(m_allowedProfiles, mode)) {
        failed << tr("Current profile %1 is not allowed for this product.").arg(mode);
    } else {
        QString error;
        if (!service->setProfile(mode, m_isKr58, &error))
            failed << (error.isEmpty() ? tr("Failed to set profile mode %1").arg(mode) : error);
    }

    // The rates that differ from what the device last reported or acknowledged, in name order.
    for (auto it = m_lastComMessages.begin(); it != m_lastComMessages.end(); ++it) {
        const QComboBox *combo = m_rows.value(it.key()).combo;
        // A disabled row is one the device does not report; the dialog may be disabled as a
        // whole meanwhile.
        if (!combo || !combo->isEnabledTo(this)) continue;
        const QString value = combo->currentData().toString();
        if (value.isEmpty() || value == it.value()) continue;
        if (service->sendCommand(outputRateCommand(it.key(), value), kOk, kCommandTimeoutMs, 1)
                .ok) {
            it.value() = value;  // a second apply does not send it again
            continue;
        }
        failed << tr("Failed to set output rate for %1").arg(it.key());
    }

    // The KR83 fields, on every apply while the device reports KR83.
    if (m_lastComMessages.contains(QStringLiteral("KR83"))) {
        const QString command =
            QStringLiteral("LOG KR83 MAP 0x%1\r\n").arg(QString::number(m_kr83Bitmap, 16));
        if (!service->sendCommand(command, kOk, kCommandTimeoutMs, 1).ok)
            failed << tr("Failed to set KR83 bitmap");
    }

    if (failures) *failures << failed;
    return failed.isEmpty();
}
