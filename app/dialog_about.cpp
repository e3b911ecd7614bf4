/*
 * Fills the About box with the product, version, build, runtime and port texts, then styles it
 * from the palette stored in the settings. The constructor sets up the generated form, drops the
 * context-help button, fills the labels and applies the style sheet, in that order. The destructor
 * deletes the form it owns. A typed code, fed letter by letter to the watcher, sets the
 * developer-mode flag.
 */
#include "dialog_about.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>

#include "ui_dialog_about.h"

namespace {

// Resource picture for the logo. When it cannot be loaded, the label keeps whatever the form gave
// it.
const char kLogoPicture[] = ":/images/kr38.png";
// Square in pixels that the logo is scaled into, keeping its aspect ratio: a 104×52 picture
// becomes 52×26.
constexpr int kLogoSize = 52;
constexpr int kRightsYear = 2026;

}  // namespace

dialog_about::dialog_about(QSettings *settings, int rawPort, int jsonPort, int canPort,
                           QWidget *parent)
    : QDialog(parent), form(new Ui::dialog_about), settings(settings)
{
    form->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("About Quorsel"));
    populateInfo(rawPort, jsonPort, canPort);
    // The style sheet is applied after the texts. The website link takes its colour from the same
    // palette separately, because it is inline HTML and the sheet does not colour it.
    applyTheme();
}

dialog_about::~dialog_about()
{
    delete form;
}

void dialog_about::populateInfo(int rawPort, int jsonPort, int canPort)
{
    const QPixmap logo(QString::fromLatin1(kLogoPicture));
    if (!logo.isNull()) {
        form->lbl_logo->setPixmap(
            logo.scaled(kLogoSize, kLogoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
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

    // The link colour is read from the settings palette so the link matches the themed dialog.
    // With null settings, aboutPaletteFromSettings still gets called with null.
    form->lbl_website_value->setText(
        websiteLinkHtml(QLatin1String(kMakerWebsiteUrl), aboutPaletteFromSettings(settings).link));
    form->lbl_build_value->setText(buildStampText());
    form->lbl_runtime_value->setText(runtimeText());
    form->lbl_ports_value->setText(portsText(rawPort, jsonPort, canPort));

    form->lbl_footer->setText(tr("© %1 Tavrel. All rights reserved.").arg(kRightsYear));
}

void dialog_about::applyTheme()
{
    setStyleSheet(aboutStyleSheet(aboutPaletteFromSettings(settings)));
}

void dialog_about::keyPressEvent(QKeyEvent *event)
{
    // Each press passes its key code and text to the watcher. Only when it reports a complete code
    // is the flag stored (when settings exist) and the restart notice shown.
    if (typedLetters.feed(event->key(), event->text())) {
        if (settings) settings->setValue(QLatin1String(kDeveloperModeKey), true);
        QMessageBox::information(
            this, tr("Developer Mode"),
            tr("Developer mode enabled.\nRestart the application to apply the change."),
            QMessageBox::Ok);
    }
    QDialog::keyPressEvent(event);
}
