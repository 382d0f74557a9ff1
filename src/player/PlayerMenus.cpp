/*
 * Builds the main menu bar from a static table of depth-indented rows. Each row is a submenu, a
 * separator, a column break, or a command, check or radio item, and its depth says which open
 * submenu it goes into. BuildMainMenu walks the table once, keeping a stack of open menus, and
 * MakeItem turns item rows into actions that the owner window also holds. Menus and actions are
 * registered by name in the TMenuSet. Radio items are exclusive per menu and group number, and
 * AddRadioItem adds more radio items to an existing menu later.
 */
#include "player/PlayerMenus.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <vector>

namespace korvant {

namespace {

using K = TMenuKind;

// clang-format off
const TMenuDef Table[] = {
    {0, "N_File", K::SubMenu, ""},
    {1, "N_File_Open", K::Command, "Ctrl+O"},
    {1, "N_FileList_Refresh2", K::Command, "Ctrl+R"},
    {1, "N_FileList_Clear2", K::Command, "Ctrl+N"},
    {1, "-", K::Separator, ""},
    {1, "N_File_Save_Video", K::Command, "Ctrl+S"},
    {1, "N_File_Repair_Video", K::Command, ""},
    {1, "N_File_Convert_GPS", K::Command, "Ctrl+G"},
    {1, "N_SetupDevice", K::Command, ""},
    {1, "-", K::Separator, ""},
    {1, "N_Settings_Clear", K::Command, ""},
    {1, "-", K::Separator, ""},
    {1, "N_File_Exit", K::Command, "Alt+F4"},

    {0, "N_View", K::SubMenu, ""},
    {1, "N_View_Language", K::SubMenu, ""},
    {1, "-", K::Separator, ""},
    {1, "N_View_Profile", K::SubMenu, ""},
    {2, "N_View_Profile_GPS_G", K::Radio, "", true},
    {2, "N_View_Profile_GPS", K::Radio, ""},
    {2, "N_View_Profile_Video", K::Radio, ""},
    {1, "-", K::Separator, ""},
    {1, "N_View_FileList", K::Check, "F2", true},
    {1, "N_View_Maps", K::SubMenu, ""},
    {2, "N_View_NoMaps", K::Radio, ""},
    {2, "N_View_GoogleMaps", K::Radio, "F3"},
    {2, "N_View_YandexMaps", K::Radio, ""},
    {2, "N_View_YandexMaps2", K::Radio, ""},
    {2, "N_View_OpenStreetMaps", K::Radio, ""},
    {2, "N_View_OpenStreetMaps2", K::Radio, "", true},
    {2, "N_View_NavitelMaps", K::Radio, ""},
    {2, "N_View_BaiduMaps", K::Radio, ""},
    {2, "-", K::Separator, ""},
    {2, "N_View_Maps_PostAction", K::Command, ""},
    {1, "N_View_Arrow", K::SubMenu, ""},
    {2, "N_View_Arrow_Small", K::Radio, ""},
    {2, "N_View_Arrow_Normal", K::Radio, ""},
    {2, "N_View_Arrow_Big", K::Radio, "", true},
    {1, "N_View_TimePoints", K::SubMenu, ""},
    {2, "N_View_TimePoints_1m", K::Radio, ""},
    {2, "N_View_TimePoints_5m", K::Radio, ""},
    {2, "N_View_TimePoints_20m", K::Radio, ""},
    {2, "N_View_TimePoints_Never", K::Radio, "", true},
    {1, "N_View_Coord", K::SubMenu, ""},
    {2, "N_View_Coord_FlipX", K::Check, ""},
    {2, "N_View_Coord_FlipY", K::Check, ""},
    {2, "N_View_Coord_ShiftX", K::Command, ""},
    {2, "N_View_Coord_ShiftY", K::Command, ""},
    {1, "N_View_ControlPanel", K::Check, "F4", true},
    {1, "N_View_Refresh", K::SubMenu, ""},
    {2, "N_View_Refresh_Slow", K::Radio, ""},
    {2, "N_View_Refresh_Norm", K::Radio, ""},
    {2, "N_View_Refresh_Fast", K::Radio, "", true},
    {1, "N_View_Measu", K::SubMenu, ""},
    {2, "N_View_Measu_Metric", K::Radio, "", true},
    {2, "N_View_Measu_British", K::Radio, ""},
    {1, "-", K::Separator, ""},
    {1, "N_View_Time", K::SubMenu, ""},
    {2, "N_View_Time_ZoomIn", K::Command, "Ctrl+="},
    {2, "N_View_Time_ZoomOut", K::Command, "Ctrl+-"},
    {2, "-", K::Separator, ""},
    {2, "N_View_Time_SetA", K::Command, "Ctrl+Home"},
    {2, "N_View_Time_SetB", K::Command, "Ctrl+End"},
    {2, "N_View_Time_LoopAB", K::Check, "Ctrl+L"},
    {1, "N_View_TimeZone", K::SubMenu, ""},
    {2, "N_View_TimeZone_Local", K::Radio, "", true},
    {1, "N_View_Graphics", K::SubMenu, ""},
    {2, "N_View_Graphics_S", K::Check, "Ctrl+Alt+S", true},
    {2, "N_View_Graphics_H", K::Check, "Ctrl+Alt+H"},
    {2, "N_View_Graphics_G", K::Check, "Ctrl+Alt+G", true},
    {2, "N_View_Graphics_V", K::Check, "Ctrl+Alt+V"},
    {2, "N_View_Graphics_X", K::Check, "Ctrl+Alt+X"},
    {2, "N_View_Graphics_Y", K::Check, "Ctrl+Alt+Y"},
    {2, "N_View_Graphics_Z", K::Check, "Ctrl+Alt+Z"},
    {2, "-", K::Separator, ""},
    {2, "N_View_Graphics_Hide", K::Command, "F6"},
    {2, "N_View_Graphics_Show", K::Command, "F7"},
    {1, "N_View_Details", K::Check, "F8", true},

    {0, "N_Playback", K::SubMenu, ""},
    {1, "N_Playback_Play", K::Command, "Space"},
    {1, "N_Playback_Stop", K::Command, "Esc"},
    {1, "-", K::Separator, ""},
    {1, "N_Playback_JumpBack", K::Command, "Left"},
    {1, "N_Playback_JumpForward", K::Command, "Right"},
    {1, "N_Playback_FramePrev", K::Command, "B"},
    {1, "N_Playback_FrameNext", K::Command, "N"},
    {1, "-", K::Separator, ""},
    {1, "N_Playback_PauseOnClick", K::Check, "", true},
    {1, "N_Playback_AutoNext", K::Check, "", true},
    {1, "-", K::Separator, ""},
    {1, "N_Playback_Save_Frame", K::Command, "Alt+S"},
    {1, "N_Playback_Save_Window", K::Command, "Alt+W"},
    {1, "N_FullScreen", K::Command, "Alt+Return"},
    {1, "-", K::Separator, ""},
    {1, "N_Playback_Splitter", K::SubMenu, ""},
    {2, "N_Playback_Splitter_Int_MOV", K::Check, "", true},
    {2, "N_Playback_Splitter_Int_AVI", K::Check, "", true},
    {2, "N_Playback_Splitter_DSShow", K::Check, "", true},
    {1, "N_Playback_Decoder", K::SubMenu, ""},
    {2, "N_Playback_Decoder_MSVideo_Force", K::Radio, ""},
    {2, "N_Playback_Decoder_MSVideo_Auto", K::Radio, "", true},
    {2, "N_Playback_Decoder_MSVideo_Never", K::Radio, ""},
    {2, "-", K::Separator, ""},
    {2, "N_Playback_Decoder_MSAudio_Force", K::Radio, "", false, 1},
    {2, "N_Playback_Decoder_MSAudio_Auto", K::Radio, "", true, 1},
    {2, "N_Playback_Decoder_MSAudio_Never", K::Radio, "", false, 1},
    {1, "N_Playback_Renderer", K::SubMenu, ""},
    {2, "N_Playback_Renderer_NUL", K::Radio, ""},
    {2, "N_Playback_Renderer_WMR", K::Radio, ""},
    {2, "N_Playback_Renderer_EVR", K::Radio, "", true},

    {0, "N_VideoZoom", K::SubMenu, ""},
    {1, "N_VideoZoom_Custom", K::Radio, ""},
    {1, "-", K::Separator, ""},
    {1, "N_VideoZoom_ZoomIn", K::Command, ""},
    {1, "N_VideoZoom_ZoomOut", K::Command, ""},
    {1, "-", K::Separator, ""},
    {1, "N_VideoZoom_800", K::Command, ""},
    {1, "N_VideoZoom_400", K::Command, ""},
    {1, "N_VideoZoom_200", K::Command, ""},
    {1, "N_VideoZoom_100", K::Command, ""},
    {1, "N_VideoZoom_50", K::Command, ""},
    {1, "N_VideoZoom_25", K::Command, ""},
    {1, "N_VideoZoom_10", K::Command, ""},
    {1, "N_VideoZoom_Other", K::Command, ""},
    {1, "|", K::ColumnBreak, ""},
    {1, "N_VideoZoom_Letterbox", K::Radio, "Alt+1", true},
    {1, "N_VideoZoom_PanAndScan", K::Radio, "Alt+2"},
    {1, "N_VideoZoom_Stretch", K::Radio, "Alt+3"},
    {1, "N_VideoZoom_NotLinear", K::Radio, "Alt+4"},
    {1, "-", K::Separator, ""},
    {1, "N_VideoZoom_FlipV", K::Check, "F9"},
    {1, "N_VideoZoom_FlipH", K::Check, "F10"},

    {0, "N_Help", K::SubMenu, ""},
    {1, "N_Help_About", K::Command, "F1"},
    {1, "N_Help_WhatsNew", K::Command, ""},
    {1, "-", K::Separator, ""},
    {1, "N_Help_Site_My", K::Command, ""},
    {1, "N_Help_Site_Brand", K::Command, ""},
};
// clang-format on

QActionGroup* RadioGroup(QMenu& menu, QObject& owner, TMenuSet& set, int number) {
    // Groups are keyed by the menu's object name and the group number: a menu named
    // N_Playback_Decoder gives keys N_Playback_Decoder#0 and N_Playback_Decoder#1 for groups 0 and
    // 1, two separate exclusive sets.
    const QString key = menu.objectName() + "#" + QString::number(number);
    // The reference into the map lets the first lookup create a null entry and the new group be
    // stored in place; later calls for the same key return that group.
    QActionGroup*& group = set.Groups[key];
    if (group == nullptr) {
        // Parented to the owner, so Qt deletes it with the owner.
        group = new QActionGroup(&owner);
        group->setExclusive(true);
    }
    return group;
}

QAction* MakeItem(QMenu& menu, QWidget& owner, TMenuSet& set, const TMenuDef& def) {
    // The action's text starts as the table name, the same string as its object name and its key
    // in set.Actions; AddRadioItem replaces the text afterwards.
    auto* action = new QAction(QString::fromLatin1(def.Name), &owner);
    action->setObjectName(def.Name);
    // An empty shortcut string leaves the action without a key.
    if (def.Shortcut[0] != '\0') {
        action->setShortcut(QKeySequence(QString::fromLatin1(def.Shortcut)));
        // With window context, the key fires only while the owner's window is active.
        action->setShortcutContext(Qt::WindowShortcut);
    }
    if (def.Kind == K::Check || def.Kind == K::Radio) {
        action->setCheckable(true);
        // Only check and radio rows become checkable, starting in the row's checked state.
        action->setChecked(def.Checked);
    }
    if (def.Kind == K::Radio) RadioGroup(menu, owner, set, def.Group)->addAction(action);
    // Menu shortcuts must fire while the menus are closed: the window holds the actions.
    owner.addAction(action);
    menu.addAction(action);
    // Separators and column breaks never reach this point, so only named items and submenus are
    // registered.
    set.Actions.insert(def.Name, action);
    return action;
}

} // namespace

// A view over the static table, valid for the whole run of the program.
std::span<const TMenuDef> MainMenuTable() {
    return Table;
}

void BuildMainMenu(QMenuBar& bar, QWidget& owner, TMenuSet& set) {
    std::vector<QMenu*> parents;
    for (const TMenuDef& def : Table) {
        // Trimming the stack to the row's depth closes deeper submenus. N_View_Profile_GPS_G at
        // depth 2 lands in N_View_Profile, and N_View_FileList at depth 1 after it trims the stack
        // back to N_View. A depth-0 row gets no parent.
        parents.resize(def.Depth);
        QMenu* parent = parents.empty() ? nullptr : parents.back();
        switch (def.Kind) {
        case K::SubMenu: {
            // Depth-0 submenus go on the bar, deeper ones into the submenu above them.
            QMenu* menu = parent != nullptr ? parent->addMenu(def.Name) : bar.addMenu(def.Name);
            menu->setObjectName(def.Name);
            // The menu and its menu action share the name, and both are registered, so the submenu
            // can be looked up as a menu or as an action.
            menu->menuAction()->setObjectName(def.Name);
            set.Menus.insert(def.Name, menu);
            set.Actions.insert(def.Name, menu->menuAction());
            // Pushed so the deeper rows that follow go into it.
            parents.push_back(menu);
            break;
        }
        case K::Separator:
            // A separator needs a parent menu; every separator row in the table sits at depth 1 or
            // 2.
            parent->addSeparator();
            break;
        case K::ColumnBreak:
            // Qt lays long menus out in columns itself; a separator keeps the two groups apart.
            parent->addSeparator();
            break;
        default:
            // Command, check and radio rows become actions.
            MakeItem(*parent, owner, set, def);
            break;
        }
    }
}

QAction* AddRadioItem(QMenu& menu, QWidget& owner, TMenuSet& set, const QString& name,
                      const QString& caption) {
    // The Latin-1 bytes must outlive MakeItem, since the row built below only points into them.
    const QByteArray latin = name.toLatin1();
    // A depth-1 radio row with no shortcut. The row's remaining fields take their default values,
    // so every item added this way to one menu shares one radio group there.
    const TMenuDef def{1, latin.constData(), K::Radio, ""};
    QAction* action = MakeItem(menu, owner, set, def);
    // The caption replaces the name as the shown text; the name stays the object name and the key.
    action->setText(caption);
    return action;
}

} // namespace korvant
