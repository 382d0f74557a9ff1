// Every item of the main menu, once: depth (0 = a menu of the bar), name, kind, shortcut, and for
// check and radio items the design state and the radio group. The name is the item's object
// name, translation key and, for checkable items, its settings key; in code an item is named by
// the enum below, so a mistyped name does not compile.
#pragma once

#include <cstddef>

namespace korvant {

// clang-format off
#define KORVANT_MAIN_MENU(ITEM, SEPARATOR, COLUMN_BREAK) \
    ITEM(0, N_File, SubMenu, "") \
    ITEM(1, N_File_Open, Command, "Ctrl+O") \
    ITEM(1, N_FileList_Refresh2, Command, "Ctrl+R") \
    ITEM(1, N_FileList_Clear2, Command, "Ctrl+N") \
    SEPARATOR(1) \
    ITEM(1, N_File_Save_Video, Command, "Ctrl+S") \
    ITEM(1, N_File_Repair_Video, Command, "") \
    ITEM(1, N_File_Convert_GPS, Command, "Ctrl+G") \
    ITEM(1, N_SetupDevice, Command, "") \
    SEPARATOR(1) \
    ITEM(1, N_Settings_Clear, Command, "") \
    SEPARATOR(1) \
    ITEM(1, N_File_Exit, Command, "Alt+F4") \
    ITEM(0, N_View, SubMenu, "") \
    ITEM(1, N_View_Language, SubMenu, "") \
    SEPARATOR(1) \
    ITEM(1, N_View_Profile, SubMenu, "") \
    ITEM(2, N_View_Profile_GPS_G, Radio, "", true) \
    ITEM(2, N_View_Profile_GPS, Radio, "") \
    ITEM(2, N_View_Profile_Video, Radio, "") \
    SEPARATOR(1) \
    ITEM(1, N_View_FileList, Check, "F2", true) \
    ITEM(1, N_View_Maps, SubMenu, "") \
    ITEM(2, N_View_NoMaps, Radio, "") \
    ITEM(2, N_View_GoogleMaps, Radio, "F3") \
    ITEM(2, N_View_YandexMaps, Radio, "") \
    ITEM(2, N_View_YandexMaps2, Radio, "") \
    ITEM(2, N_View_OpenStreetMaps, Radio, "") \
    ITEM(2, N_View_OpenStreetMaps2, Radio, "", true) \
    ITEM(2, N_View_NavitelMaps, Radio, "") \
    ITEM(2, N_View_BaiduMaps, Radio, "") \
    SEPARATOR(2) \
    ITEM(2, N_View_Maps_PostAction, Command, "") \
    ITEM(1, N_View_Arrow, SubMenu, "") \
    ITEM(2, N_View_Arrow_Small, Radio, "") \
    ITEM(2, N_View_Arrow_Normal, Radio, "") \
    ITEM(2, N_View_Arrow_Big, Radio, "", true) \
    ITEM(1, N_View_TimePoints, SubMenu, "") \
    ITEM(2, N_View_TimePoints_1m, Radio, "") \
    ITEM(2, N_View_TimePoints_5m, Radio, "") \
    ITEM(2, N_View_TimePoints_20m, Radio, "") \
    ITEM(2, N_View_TimePoints_Never, Radio, "", true) \
    ITEM(1, N_View_Coord, SubMenu, "") \
    ITEM(2, N_View_Coord_FlipX, Check, "") \
    ITEM(2, N_View_Coord_FlipY, Check, "") \
    ITEM(2, N_View_Coord_ShiftX, Command, "") \
    ITEM(2, N_View_Coord_ShiftY, Command, "") \
    ITEM(1, N_View_ControlPanel, Check, "F4", true) \
    ITEM(1, N_View_Refresh, SubMenu, "") \
    ITEM(2, N_View_Refresh_Slow, Radio, "") \
    ITEM(2, N_View_Refresh_Norm, Radio, "") \
    ITEM(2, N_View_Refresh_Fast, Radio, "", true) \
    ITEM(1, N_View_Measu, SubMenu, "") \
    ITEM(2, N_View_Measu_Metric, Radio, "", true) \
    ITEM(2, N_View_Measu_British, Radio, "") \
    SEPARATOR(1) \
    ITEM(1, N_View_Time, SubMenu, "") \
    ITEM(2, N_View_Time_ZoomIn, Command, "Ctrl+=") \
    ITEM(2, N_View_Time_ZoomOut, Command, "Ctrl+-") \
    SEPARATOR(2) \
    ITEM(2, N_View_Time_SetA, Command, "Ctrl+Home") \
    ITEM(2, N_View_Time_SetB, Command, "Ctrl+End") \
    ITEM(2, N_View_Time_LoopAB, Check, "Ctrl+L") \
    ITEM(1, N_View_TimeZone, SubMenu, "") \
    ITEM(2, N_View_TimeZone_Local, Radio, "", true) \
    ITEM(1, N_View_Graphics, SubMenu, "") \
    ITEM(2, N_View_Graphics_S, Check, "Ctrl+Alt+S", true) \
    ITEM(2, N_View_Graphics_H, Check, "Ctrl+Alt+H") \
    ITEM(2, N_View_Graphics_G, Check, "Ctrl+Alt+G", true) \
    ITEM(2, N_View_Graphics_V, Check, "Ctrl+Alt+V") \
    ITEM(2, N_View_Graphics_X, Check, "Ctrl+Alt+X") \
    ITEM(2, N_View_Graphics_Y, Check, "Ctrl+Alt+Y") \
    ITEM(2, N_View_Graphics_Z, Check, "Ctrl+Alt+Z") \
    SEPARATOR(2) \
    ITEM(2, N_View_Graphics_Hide, Command, "F6") \
    ITEM(2, N_View_Graphics_Show, Command, "F7") \
    ITEM(1, N_View_Details, Check, "F8", true) \
    ITEM(0, N_Playback, SubMenu, "") \
    ITEM(1, N_Playback_Play, Command, "Space") \
    ITEM(1, N_Playback_Stop, Command, "Esc") \
    SEPARATOR(1) \
    ITEM(1, N_Playback_JumpBack, Command, "Left") \
    ITEM(1, N_Playback_JumpForward, Command, "Right") \
    ITEM(1, N_Playback_FramePrev, Command, "B") \
    ITEM(1, N_Playback_FrameNext, Command, "N") \
    SEPARATOR(1) \
    ITEM(1, N_Playback_PauseOnClick, Check, "", true) \
    ITEM(1, N_Playback_AutoNext, Check, "", true) \
    SEPARATOR(1) \
    ITEM(1, N_Playback_Save_Frame, Command, "Alt+S") \
    ITEM(1, N_Playback_Save_Window, Command, "Alt+W") \
    ITEM(1, N_FullScreen, Command, "Alt+Return") \
    SEPARATOR(1) \
    ITEM(1, N_Playback_Splitter, SubMenu, "") \
    ITEM(2, N_Playback_Splitter_Int_MOV, Check, "", true) \
    ITEM(2, N_Playback_Splitter_Int_AVI, Check, "", true) \
    ITEM(2, N_Playback_Splitter_DSShow, Check, "", true) \
    ITEM(1, N_Playback_Decoder, SubMenu, "") \
    ITEM(2, N_Playback_Decoder_MSVideo_Force, Radio, "") \
    ITEM(2, N_Playback_Decoder_MSVideo_Auto, Radio, "", true) \
    ITEM(2, N_Playback_Decoder_MSVideo_Never, Radio, "") \
    SEPARATOR(2) \
    ITEM(2, N_Playback_Decoder_MSAudio_Force, Radio, "", false, 1) \
    ITEM(2, N_Playback_Decoder_MSAudio_Auto, Radio, "", true, 1) \
    ITEM(2, N_Playback_Decoder_MSAudio_Never, Radio, "", false, 1) \
    ITEM(1, N_Playback_Renderer, SubMenu, "") \
    ITEM(2, N_Playback_Renderer_NUL, Radio, "") \
    ITEM(2, N_Playback_Renderer_WMR, Radio, "") \
    ITEM(2, N_Playback_Renderer_EVR, Radio, "", true) \
    ITEM(0, N_VideoZoom, SubMenu, "") \
    ITEM(1, N_VideoZoom_Custom, Radio, "") \
    SEPARATOR(1) \
    ITEM(1, N_VideoZoom_ZoomIn, Command, "") \
    ITEM(1, N_VideoZoom_ZoomOut, Command, "") \
    SEPARATOR(1) \
    ITEM(1, N_VideoZoom_800, Command, "") \
    ITEM(1, N_VideoZoom_400, Command, "") \
    ITEM(1, N_VideoZoom_200, Command, "") \
    ITEM(1, N_VideoZoom_100, Command, "") \
    ITEM(1, N_VideoZoom_50, Command, "") \
    ITEM(1, N_VideoZoom_25, Command, "") \
    ITEM(1, N_VideoZoom_10, Command, "") \
    ITEM(1, N_VideoZoom_Other, Command, "") \
    COLUMN_BREAK(1) \
    ITEM(1, N_VideoZoom_Letterbox, Radio, "Alt+1", true) \
    ITEM(1, N_VideoZoom_PanAndScan, Radio, "Alt+2") \
    ITEM(1, N_VideoZoom_Stretch, Radio, "Alt+3") \
    ITEM(1, N_VideoZoom_NotLinear, Radio, "Alt+4") \
    SEPARATOR(1) \
    ITEM(1, N_VideoZoom_FlipV, Check, "F9") \
    ITEM(1, N_VideoZoom_FlipH, Check, "F10") \
    ITEM(0, N_Help, SubMenu, "") \
    ITEM(1, N_Help_About, Command, "F1") \
    ITEM(1, N_Help_WhatsNew, Command, "") \
    SEPARATOR(1) \
    ITEM(1, N_Help_Site_My, Command, "") \
    ITEM(1, N_Help_Site_Brand, Command, "")
// clang-format on

enum class TMenuItem : unsigned short {
// For every ITEM row this keeps only the name and drops depth, kind, shortcut and the optional
// checked and group arguments through "...". Enumerators therefore follow table order: N_File = 0,
// N_File_Open = 1, N_FileList_Refresh2 = 2. The separator after it adds nothing, so
// N_File_Save_Video = 3.
#define KORVANT_MENU_ENUM(depth, name, ...) name,
// Serves as both the SEPARATOR and the COLUMN_BREAK handler and expands to nothing, so those rows
// get no enumerator.
#define KORVANT_MENU_NONE(depth)
    // A row is ITEM(depth, name, kind, shortcut[, checked[, group]]). Each row's depth may be at
    // most one deeper than the last SubMenu above it, because rows at depth d go into the most
    // recent SubMenu of depth d-1. Radio items are grouped by sub-menu and group number only. That
    // is why the audio-decoder rows carry group 1: it keeps them out of the video-decoder group 0
    // in the same sub-menu. Count, placed after the expansion, equals the number of ITEM rows.
    KORVANT_MAIN_MENU(KORVANT_MENU_ENUM, KORVANT_MENU_NONE, KORVANT_MENU_NONE)
#undef KORVANT_MENU_ENUM
#undef KORVANT_MENU_NONE
        Count
};

// Sizes the ById and MenusById arrays. Because the enum's underlying type is unsigned short, Count
// and every item must fit in it.
constexpr size_t MenuItemCount = static_cast<size_t>(TMenuItem::Count);


} // namespace korvant
