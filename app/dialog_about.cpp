#include "dialog_about.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>

#include "appearance_controller.h"
#include "ui_dialog_about.h"
#include "widget_scale.h"

namespace {

const char kLogoPicture[] = ":/images/kr38.png";
constexpr int kLogoSize = 52;
constexpr int kRightsYear = 2026;

// The UI scale in force: the application font's pixel size over the stored unscaled one. The box
// is built after the scale was applied, so its sizes have to follow it here.
double uiScaleOf(QSettings *settings)
{
    const int scaled = QApplication::font().pixelSize();
    const int base = settings
                         ? settings->value(QLatin1String(kFontSizeKey), kFontSizeDefault).toInt()
                         : kFontSizeDefault;
    return scaled > 0 && base > 0 ? double(scaled) / base : 1.0;
}

}  // namespace

dialog_about::dialog_about(QSettings *settings, int rawPort, int jsonPort, int canPort,
                           QWidget *parent)
    : QDialog(parent), form(new Ui::dialog_about), settings(settings)
{
    form->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("About Quorsel"));
    scale = uiScaleOf(settings);
    populateInfo(rawPort, jsonPort, canPort);
    applyTheme();
    if (!qFuzzyCompare(scale, 1.0)) {
        scaleWidgetSizes(this, scale);
        scaleWidgetTree(this, scale);
        adjustSize();
    }
}

dialog_about::~dialog_about()
{
    delete form;
}

void dialog_about::populateInfo(int rawPort, int jsonPort, int canPort)
{
    const QPixmap logo(QString::fromLatin1(kLogoPicture));
    if (!logo.isNull()) {
        const int side = qRound(kLogoSize * scale);
        form->lbl_logo->setPixmap(
            logo.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    form->lbl_product_name->setText(QStringLiteral("Quorsel"));
    form->lbl_version->setText(tr("Version %1").arg(QApplication::applicationVersion()));
    form->lbl_tagline->setText(
        tr("Professional desktop tooling for Tavrel IMU and integrated navigation products."));

    form->lbl_info_header->setText(tr("Runtime Information"));
    form->lbl_website_title->setText(tr("Website"));
    form->lbl_build_title->setText(tr("Build"));
    form->lbl_runtime_title->setText(tr("Runtime"));
    form->lbl_ports_title->setText(tr("Ports"));

    form->lbl_website_value->setText(
        websiteLinkHtml(makerWebsiteUrl(settings), aboutPaletteFromSettings(settings).link));
    form->lbl_build_value->setText(buildStampText());
    form->lbl_runtime_value->setText(runtimeText());
    form->lbl_ports_value->setText(portsText(rawPort, jsonPort, canPort));

    form->lbl_footer->setText(tr("© %1 Tavrel. All rights reserved.").arg(kRightsYear));
}

void dialog_about::applyTheme()
{
    setStyleSheet(aboutStyleSheet(aboutPaletteFromSettings(settings), scale));
}

void dialog_about::keyPressEvent(QKeyEvent *event)
{
    if (typedLetters.feed(event->key(), event->text())) {
        if (settings) settings->setValue(QLatin1String(kDeveloperModeKey), true);
        QMessageBox::information(
            this, tr("Developer Mode"),
            tr("Developer mode enabled.\nRestart the application to apply the change."),
            QMessageBox::Ok);
    }
    QDialog::keyPressEvent(event);
}
