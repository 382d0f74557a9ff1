// The View and File menus of the main window: profiles, panels, graphs, units, time zone,
// refresh rate, coordinate fixes and the remembered state of every item.
#include "infra/Locale.h"
#include "infra/Program.h"
#include "infra/Reg.h"
#include "infra/Translate.h"
#include "infra/Utils.h"
#include "library/FileManager.h"
#include "player/filelist/FileListPanel.h"
#include "player/window/ControlPanel.h"
#include "player/window/FormMain.h"
#include "views/ViewText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QSplitter>
#include <QUrl>
#include <algorithm>

namespace korvant {

namespace {

// Every graph item of the View menu; ShowAllGraphics, ApplyGraphs and ApplyProfile walk it.
const char* const GraphItems[] = {"N_View_Graphics_S", "N_View_Graphics_H", "N_View_Graphics_G",
                                  "N_View_Graphics_V", "N_View_Graphics_X", "N_View_Graphics_Y",
                                  "N_View_Graphics_Z"};
// The subset shown or hidden together with the G-sensor profile.
const char* const GSensorGraphItems[] = {"N_View_Graphics_G", "N_View_Graphics_V", "N_View_Graphics_X",
                                         "N_View_Graphics_Y", "N_View_Graphics_Z"};

} // namespace

bool TFormMain::ProfileVideoOnly() const {
    return menus_.Action(TMenuItem::N_View_Profile_Video)->isChecked();
}

bool TFormMain::ProfileWithGSensor() const {
    return menus_.Action(TMenuItem::N_View_Profile_GPS_G)->isChecked();
}

void TFormMain::ToggleMenuItem(QAction& item) {
    menuState_.Toggle(item);
}

void TFormMain::SetMenuItemChecked(QAction& item, bool value) {
    menuState_.SetChecked(item, value);
}

void TFormMain::SaveMenuItemState(QAction& item) {
    menuState_.Save(item);
}

void TFormMain::ConnectMenus() {
    // One handler per action decides by object name what to apply; submenu holders and language
    // items get none here.
    for (QAction* action : menus_.Actions) {
        const QString name = action->objectName();
        if (action->menu() != nullptr || name.startsWith("N_View_Language_")) continue;
        connect(action, &QAction::triggered, this, [this, action, name] {
            // Qt has already flipped a checkable item; a radio item stays checked.
            if (action->isCheckable()) SaveMenuItemState(*action);
            if (name.startsWith("N_View_Profile_")) {
                ApplyProfile(true);
            } else if (name == "N_View_FileList" || name == "N_View_ControlPanel" ||
                       name == "N_View_Details") {
                ApplyPanels(true);
            } else if (name.startsWith("N_View_Refresh_")) {
                ApplyRefreshRate();
            } else if (name.startsWith("N_View_Measu_")) {
                ApplyMeasurement(true);
            } else if (name.startsWith("N_View_TimeZone_")) {
                ApplyTimeZone(true);
            } else if (name.startsWith("N_View_Graphics_") && action->isCheckable()) {
                ApplyGraphs(true);
            } else if (name == "N_View_Graphics_Hide" || name == "N_View_Graphics_Show") {
                ShowAllGraphics(name == "N_View_Graphics_Show");
            } else if (name == "N_View_Coord_ShiftX") {
                AskCoordinateShift(*action, "gm_shiftX");
            } else if (name == "N_View_Coord_ShiftY") {
                AskCoordinateShift(*action, "gm_shiftY");
            } else if (name == "N_File_Open") {
                ShowAddFilesDialog();
            } else if (name == "N_FileList_Refresh2") {
                RefreshFileList();
            } else if (name == "N_FileList_Clear2") {
                ClearFileList();
            } else if (name == "N_Settings_Clear") {
                ResetAllSettings();
            } else if (name == "N_File_Exit") {
                close();
            } else if (name == "N_Help_About") {
                ShowAbout();
            } else if (name == "N_Help_WhatsNew") {
                ShowWhatsNew();
            } else if (name == "N_Help_Site_My" || name == "N_Help_Site_Brand") {
                const std::string address = Translate(name == "N_Help_Site_My" ? "MySite" : "MySiteBrand");
                // An empty translation, or one that is just its own key, opens nothing.
                if (!address.empty() && address != "MySite" && address != "MySiteBrand") {
                    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
                }
            }
        });
    }
    // The loop box under the buttons shows the core's loop and asks it for changes, like the
    // Timeline menu's item.
    controlPanel_->Loop()->setChecked(core_->LoopAB());
    // The core drives the box and the box's clicks drive the core; clicked is not sent by
    // setChecked, so the two connections do not feed each other.
    connect(core_, &TPlaybackCore::LoopABChanged, controlPanel_->Loop(), &QCheckBox::setChecked);
    connect(controlPanel_->Loop(), &QCheckBox::clicked, core_, &TPlaybackCore::SetLoopAB);
    connect(controlPanel_->Volume(), &QSlider::valueChanged, this, [](int value) {
        // At 100 the stored value is removed instead of written.
        if (value == 100) {
            DeleteSetting("volume");
        } else {
            WriteSettingInt("volume", value);
        }
    });
}

void TFormMain::ApplyRefreshRate() {
    if (menus_.Action(TMenuItem::N_View_Refresh_Slow)->isChecked()) {
        // Sync intervals in milliseconds: 1000 for slow, 300 for normal, otherwise 100 or 200.
        syncIntervalMs_ = 1000;
    } else if (menus_.Action(TMenuItem::N_View_Refresh_Norm)->isChecked()) {
        syncIntervalMs_ = 300;
    } else {
        // The Yandex 2.0 page cannot follow the car ten times a second.
        syncIntervalMs_ = menus_.Action(TMenuItem::N_View_YandexMaps2)->isChecked() ? 200 : 100;
    }
}

void TFormMain::ApplyMeasurement(bool userClick) {
    SetUseImperialUnits(menus_.Action(TMenuItem::N_View_Measu_British)->isChecked());
    // At startup only the unit choice is set; a click also redraws texts and layout.
    if (!userClick) return;
    ApplyLanguage();
    LayOutWindow();
}

void TFormMain::ApplyTimeZone(bool userClick) {
    timeZoneShift_ = 0;
    for (QAction* item : menus_.Menu(TMenuItem::N_View_TimeZone)->actions()) {
        // The last checked item with data sets the shift; an item without data leaves it 0. For
        // example, data 3 gives 3 / 24 = 0.125 of a day, minus the local offset.
        if (item->isChecked() && item->data().isValid()) {
            timeZoneShift_ = item->data().toInt() / 24.0 - LocalTimeOffset();
        }
    }
    if (!userClick) return;
    UpdateListTexts();
    ShowTimeZoneOfEntry();
    LayOutWindow();
}

void TFormMain::ApplyPanels(bool userClick) {
    const bool list = menus_.Action(TMenuItem::N_View_FileList)->isChecked();
    // The map is hidden by the No maps item and by the video-only profile.
    const bool map = !menus_.Action(TMenuItem::N_View_NoMaps)->isChecked() && !ProfileVideoOnly();
    const bool control = menus_.Action(TMenuItem::N_View_ControlPanel)->isChecked();
    panelFileList_->setVisible(list);
    browser_->setVisible(map);
    controlPanel_->setVisible(control);
    panelGraphicsAddon_->setVisible(control && !ProfileVideoOnly());
    splitterListView_->setVisible(list || map);
    QList<int> sizes = splitterRight_->sizes();
    if (list || map || (control && ProfileVideoOnly())) {
        // A right pane narrower than 20 is opened to 510 at the cost of the left one, e.g. {1200,
        // 0} becomes {690, 510}; the left one never goes below 0.
        if (sizes.value(1) < 20) sizes = {std::max(0, sizes.value(0) + sizes.value(1) - 510), 510};
        panelRight_->show();
    } else {
        panelRight_->hide();
    }
    splitterRight_->setSizes(sizes);
    if (list && map) {
        const int height = std::max(10, splitterListView_->height());
        // The browser keeps its share of the height, at least 10: height 600 at ratio 0.4 gives
        // {360, 240}.
        const int browserHeight = std::max(10, static_cast<int>(height * browserHeightRatio_));
        splitterListView_->setSizes({height - browserHeight, browserHeight});
    }
    if (userClick) LayOutWindow();
}

void TFormMain::ApplyGraphs(bool userClick) {
    int count = 0;
    for (const char* name : GraphItems)
        count += menus_.Action(name)->isChecked() ? 1 : 0;
    // The timeline panel rebuilds its strips from the checked items (see FormMainTimeline.cpp).
    RebuildGraphStrips();
    if (!userClick) return;
    // After a user's click, the bottom part gets the height the checked graphs need and the video
    // keeps at least 40 of the total.
    QList<int> sizes = splitterBottom_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    const int bottom = BottomHeightForGraphs(sizes.value(1));
    splitterBottom_->setSizes({std::max(40, total - bottom), bottom});
    SaveSplitters();
    LayOutWindow();
}

void TFormMain::ShowAllGraphics(bool show) {
    const bool gsensor = menus_.Action(TMenuItem::N_View_Graphics_G)->isVisible();
    for (const char* name : GraphItems) {
        QAction* item = menus_.Action(name);
        bool value = false;
        if (show) {
            const bool isGSensorItem = std::find_if(std::begin(GSensorGraphItems),
                                                    std::end(GSensorGraphItems), [name](const char* g) {
                                                        return QString(g) == name;
                                                    }) != std::end(GSensorGraphItems);
            // Showing checks every non G-sensor graph, and the G-sensor graphs only while their
            // items are visible; hiding unchecks all of them.
            value = !isGSensorItem || gsensor;
        }
        SetMenuItemChecked(*item, value);
    }
    ApplyGraphs(true);
}

void TFormMain::ApplyProfile(bool userClick) {
    const bool videoOnly = ProfileVideoOnly();
    const bool gsensor = ProfileWithGSensor();
    ShowGauges(!videoOnly, gsensor);
    fileList_->SetTrackColumnsShown(!videoOnly);
    // A user's profile change also resets details, chooses a map and sets the default graphs; at
    // startup the saved items stay as they are.
    if (userClick) {
        SetMenuItemChecked(*menus_.Action(TMenuItem::N_View_Details), false);
        // The Google page needs a key of the user's; without one the Leaflet map stands in.
        const bool googleKey = !ReadSetting("google_maps_key").empty();
        // Video only takes no map; otherwise the Google map only when a key is stored, else the
        // OpenStreetMap one.
        const char* mapItem =
            videoOnly ? "N_View_NoMaps" : (googleKey ? "N_View_GoogleMaps" : "N_View_OpenStreetMaps2");
        SetMenuItemChecked(*menus_.Action(mapItem), true);
        ChooseCheckedMap(nullptr);
        if (videoOnly) {
            for (const char* name : GraphItems)
                SetMenuItemChecked(*menus_.Action(name), false);
        } else {
            SetMenuItemChecked(*menus_.Action(TMenuItem::N_View_Graphics_S), true);
            SetMenuItemChecked(*menus_.Action(TMenuItem::N_View_Graphics_G), gsensor);
            if (!gsensor) {
                for (const char* name : GSensorGraphItems)
                    SetMenuItemChecked(*menus_.Action(name), false);
            }
        }
    }
    const bool mapsEnabled = !videoOnly;
    for (const char* name : {"N_View_Maps", "N_View_Arrow", "N_View_TimePoints", "N_View_Graphics"}) {
        menus_.Action(name)->setEnabled(mapsEnabled);
    }
    menus_.Action(TMenuItem::N_View_Coord)->setEnabled(!videoOnly);
    menus_.Action(TMenuItem::N_View_Measu)->setEnabled(!videoOnly);
    for (QAction* item : menus_.Menu(TMenuItem::N_View_Graphics)->actions()) {
        if (item->isSeparator()) continue;
        const bool isGSensorItem = std::find_if(std::begin(GSensorGraphItems), std::end(GSensorGraphItems),
                                                [item](const char* g) { return item->objectName() == g; }) !=
                                   std::end(GSensorGraphItems);
        // G-sensor graph items are visible only with that profile, the others whenever maps are
        // enabled.
        item->setVisible(isGSensorItem ? gsensor : mapsEnabled);
    }
    // The control panel sits in the graphs side panel, or under the right column without maps.
    QWidget* host = videoOnly ? panelRight_ : panelGraphicsAddon_;
    // The control panel is moved only when its host changes; on a move it takes the visibility of
    // its menu item again.
    if (controlPanel_->parentWidget() != host) {
        controlPanel_->setParent(host);
        host->layout()->addWidget(controlPanel_);
        controlPanel_->setVisible(menus_.Action(TMenuItem::N_View_ControlPanel)->isChecked());
    }
    controlPanel_->SetInSidePanel(!videoOnly);
    panelGraphicsAddon_->setFixedWidth(videoOnly ? 0 : 260);
    if (userClick) {
        ApplyGraphs(false);
        ApplyPanels(false);
        LayOutWindow();
    }
}

void TFormMain::AskCoordinateShift(QAction& item, const char* setting) {
    bool ok = false;
    const QString current = QString::fromStdString(ReadSetting(setting, "0.000000"));
    const QString text = QInputDialog::getText(this, menus_.Action(TMenuItem::N_View_Coord)->text(),
                                               item.text(), QLineEdit::Normal, current, &ok);
    if (!ok) return;
    bool number = false;
    // A comma is taken as the decimal point: "0,5" is stored as "0.500000". Input that is not a
    // number changes nothing.
    const double value = text.trimmed().replace(',', '.').toDouble(&number);
    if (!number) return;
    WriteSetting(setting, QString::number(value, 'f', 6).toStdString());
    // The telemetry is read again so that the new shift takes effect.
    ReloadTelemetry();
}

void TFormMain::ResetAllSettings() {
    const QString question = Tr("Mes_ClearSettings") + "?\n";
    if (!ShowMessageWindow(question, "KORVANT PLAYER", TMessageButtons::YesNo, TMessageIcon::Question, this))
        return;
    close();
    // Settings are cleared after the window closes, keeping what the clear function keeps.
    ClearSettingsKeepingIdentity();
    // The new instance starts once this one, with its browser processes, has ended.
    restartRequested_ = true;
    QCoreApplication::quit();
}

} // namespace korvant
