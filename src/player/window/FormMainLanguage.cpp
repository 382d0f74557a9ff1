// Applying a language to the main window: menus, pop-ups, composite captions and hints; then the
// open secondary windows re-translate themselves.
#include "infra/Locale.h"
#include "infra/Translate.h"
#include "infra/Utils.h"
#include "player/filelist/FileListPanel.h"
#include "player/window/ControlPanel.h"
#include "player/window/FormMain.h"
#include "views/ViewText.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <cmath>

namespace korvant {

namespace {

// The item's caption: its name as the key, or the name without a last digit when that has a text
// ("N_FileList_Refresh2" shows the caption of "N_FileList_Refresh").
QString ItemCaption(const QString& name) {
    QString text = Tr(name.toStdString());
    // When the lookup gives back the name itself, which is taken to mean it has no text, and the
    // name ends in a digit, the name without that digit is looked up instead. An empty name skips
    // this, because back() needs a character.
    if (text == name && !name.isEmpty() && name.back().isDigit())
        text = Tr(name.left(name.size() - 1).toStdString());
    return text;
}

// Joins the captions of the two captured parts. For example, "N_Playback_Decoder_MSAudio_Auto"
// gives the caption of "N_Playback_Decoder_MSAudio", then " - ", then the caption of
// "N_Playback_Decoder_Auto". A name outside the pattern gives an empty string, which TranslateMenu
// reads as "no decoder caption".
QString DecoderCaption(const QString& name) {
    static const QRegularExpression pattern("^N_Playback_Decoder_(MSVideo|MSAudio)_(Force|Auto|Never)$");
    const auto match = pattern.match(name);
    if (!match.hasMatch()) return {};
    return Tr(("N_Playback_Decoder_" + match.captured(1)).toStdString()) + " - " +
           Tr(("N_Playback_Decoder_" + match.captured(2)).toStdString());
}

QString LocalOffsetText() {
    // LocalTimeOffset() is multiplied by 24 and rounded to whole hours. An offset of 0.125 gives 3
    // and shows "+3"; -0.2083 gives -5 and shows "-5". Zero shows "0", with no sign.
    const int hours = static_cast<int>(std::lround(LocalTimeOffset() * 24));
    return hours > 0 ? QString("+%1").arg(hours) : QString::number(hours);
}

} // namespace

// Sets each item's caption from its object name and walks down into submenus. Language items and
// fixed GMT time-zone items are skipped and keep whatever text they already have.
void TFormMain::TranslateMenu(QMenu& menu) {
    static const QRegularExpression percentItem("^N_VideoZoom_[0-9]+$");
    for (QAction* item : menu.actions()) {
        if (item->isSeparator()) continue;
        const QString name = item->objectName();
        if (name.startsWith("N_View_Language_") || name.startsWith("N_View_TimeZone_GMT")) continue;
        if (percentItem.match(name).hasMatch()) {
            // mid(12) drops the 12 characters of "N_VideoZoom_", so "N_VideoZoom_150" shows as
            // "150%".
            item->setText(name.mid(12) + "%");
            continue;
        }
        QString caption = ItemCaption(name);
        const QString decoder = DecoderCaption(name);
        if (!decoder.isEmpty()) caption = decoder;
        // These captions are built on top of the plain or decoder caption and replace it. Each one
        // is made from a shared text plus a format, a suffix or a fixed map-library label.
        if (name == "N_Playback_Splitter_Int_MOV" || name == "N_Playback_Splitter_Int_AVI") {
            caption = Tr("N_Playback_Splitter_Intern")
                          .replace("%format%", name.endsWith("MOV") ? "MOV/MP4" : "AVI");
        } else if (name == "N_Help_Site_My" || name == "N_Help_Site_Brand") {
            caption = Tr("N_Help_Site") + (name.endsWith("Brand") ? " (2)" : "");
        } else if (name == "N_View_OpenStreetMaps") {
            caption = "[OpenLayers]:  " + Tr("N_View_OpenStreetMaps") + " + OVI + Bing + ...";
        } else if (name == "N_View_OpenStreetMaps2") {
            caption = "[Leaflet]:  " + Tr("N_View_OpenStreetMaps") + " + OVI + Bing + Yahoo + ...";
        } else if (name == "N_View_TimeZone_Local") {
            caption = Tr("N_View_TimeZone_Local") + " (" + LocalOffsetText() + ")";
        } else if (name == "N_Playback_Renderer_NUL") {
            caption = Tr("N_Playback_Renderer_nul");
        }
        if (name == "N_FileList_Group_With" || name == "N_VideoZoom_Other") caption += " . . .";
        // Text after the tab shows in the shortcut column, naming the "+" and "-" keys that
        // eventFilter turns into these zoom items.
        if (name == "N_VideoZoom_ZoomIn") caption += "   \t+";
        if (name == "N_VideoZoom_ZoomOut") caption += "   \t-";
        // Only the OpenGL output stretches non-linearly.
        if (name == "N_VideoZoom_NotLinear" && !item->isEnabled()) caption += " (" + Tr("EVROnly") + ")";
        // GStreamer's own sink does not flip.
        if ((name == "N_VideoZoom_FlipV" || name == "N_VideoZoom_FlipH") && !item->isEnabled())
            caption += " (" + Tr("VMROnly") + ")";
        if (name == "N_View_Language" && CurrentLanguageIndex() != EnglishLanguageIndex()) {
            caption += "   ( Language )";
        }
        // Menus show "&" as a mnemonic marker; captions are plain text.
        item->setText(caption.replace("&", "&&"));
        // A submenu's own title was set just above from its item; its items are translated next by
        // recursion.
        if (item->menu() != nullptr) TranslateMenu(*item->menu());
    }
}

void TFormMain::ApplyLanguage() {
    // A checked item that carries data holds a language index. If several are checked, the last
    // one in menu order is the one that stays set.
    for (QAction* item : menus_.Menu(TMenuItem::N_View_Language)->actions()) {
        if (item->isChecked() && item->data().isValid()) SetCurrentLanguage(item->data().toInt());
    }
    // Dates, numbers and units shown follow the language's locale, before any text is rebuilt.
    if (const int index = CurrentLanguageIndex(); index >= 0) SetShownLanguage(Languages()[index].Id);
    // ApplyLanguageFont may fill in a font name for the language. When it leaves the name empty,
    // the application font is not touched.
    TLangFont font{QApplication::font().family().toStdString(), 0};
    ApplyLanguageFont(font);
    if (!font.Name.empty()) {
        QFont applicationFont = QApplication::font();
        applicationFont.setFamily(QString::fromStdString(font.Name));
        QApplication::setFont(applicationFont);
    }
    // Only the top-level menus of the bar are walked here; their titles come from their object
    // names, and TranslateMenu reaches the rest.
    for (QMenu* menu : menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        menu->setTitle(ItemCaption(menu->objectName()));
        TranslateMenu(*menu);
    }
    // The brand site item shows only when "MySiteBrand" has a text that is neither empty nor its
    // own key.
    menus_.Action(TMenuItem::N_Help_Site_Brand)
        ->setVisible(!Translate("MySiteBrand").empty() && Translate("MySiteBrand") != "MySiteBrand");
    controlPanel_->ApplyLanguage();
    fileList_->ApplyLanguage();
    ApplyLanguageToViews();
    UpdateListTexts();
    // The pop-ups hold the main menu's own actions, so they carry the new captions; rebuilding
    // them comes after the translation.
    BuildPopupMenus();
    // Emitted last, so windows made by GetOrCreateWindow re-translate after the main window is
    // done.
    emit LanguageApplied();
}

void TFormMain::BuildPopupMenus() {
    // The same actions as the main menu, so a pop-up item and its main-menu item are one.
    if (popupVideo_ == nullptr) popupVideo_ = new QMenu(this);
    if (popupGraphics_ == nullptr) popupGraphics_ = new QMenu(this);
    popupVideo_->setObjectName("PopupMenuVideoWindow");
    popupGraphics_->setObjectName("PopupMenuGraphics");
    // ApplyLanguage runs again each time a secondary window is first made, so the pop-ups are
    // cleared and refilled rather than appended to.
    popupVideo_->clear();
    // Playback items go in directly, except the splitter, decoder and renderer submenus.
    for (QAction* item : menus_.Menu(TMenuItem::N_Playback)->actions()) {
        const QString name = item->objectName();
        if (name == "N_Playback_Splitter" || name == "N_Playback_Decoder" || name == "N_Playback_Renderer")
            continue;
        popupVideo_->addAction(item);
    }
    popupVideo_->addSeparator();
    // Every other top-level menu except Playback and Help is added as a submenu.
    for (QMenu* menu : menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (menu->objectName() == "N_Playback" || menu->objectName() == "N_Help") continue;
        popupVideo_->addAction(menu->menuAction());
    }
    popupVideo_->addSeparator();
    popupVideo_->addAction(menus_.Action(TMenuItem::N_File_Exit));

    popupGraphics_->clear();
    // The time menu's items, except the A/B loop, come first; then saving video, the graphics
    // items and the details item follow.
    for (QAction* item : menus_.Menu(TMenuItem::N_View_Time)->actions()) {
        if (item->objectName() == "N_View_Time_LoopAB") continue;
        popupGraphics_->addAction(item);
    }
    popupGraphics_->addAction(menus_.Action(TMenuItem::N_File_Save_Video));
    popupGraphics_->addSeparator();
    for (QAction* item : menus_.Menu(TMenuItem::N_View_Graphics)->actions())
        popupGraphics_->addAction(item);
    popupGraphics_->addSeparator();
    popupGraphics_->addAction(menus_.Action(TMenuItem::N_View_Details));
}

} // namespace korvant
