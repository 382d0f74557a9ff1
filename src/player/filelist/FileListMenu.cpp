/*
 * Holds the pop-up menu's fixed item table and decides which items are enabled for a given
 * selection. An entry with an empty name is a separator, and the table's order is the order in
 * which the panel builds both its menu and its button strip. FileListMenuEnabling first sets every
 * named item to whether a row has the focus and forces the list-wide commands on. It then narrows
 * the rest by the selected entries' lock state, grouping, and track and log paths. Last, it turns
 * the grouping commands off unless the first row is a real entry.
 */
#include "player/filelist/FileListMenu.h"

namespace korvant {

namespace {

// The order matters, because the panel walks this table as is. The GPS log item has Hidden set, so
// its action exists but is neither shown in the menu nor given a button.
const TFileListMenuItem MenuItems[] = {
    {"N_FileList_Open", "Enter"},
    {"", ""},
    {"N_FileList_Add", "Ins"},
    {"N_FileList_Del", "Del"},
    {"N_FileList_Refresh", "F5"},
    {"N_FileList_Clear", "Ctrl+N"},
    {"", ""},
    {"N_FileList_Copy", "Shift+C"},
    {"N_FileList_DelDisk", "Shift+Del"},
    {"N_FileList_DelDiskAll", ""},
    {"N_FileList_Save", ""},
    {"N_FileList_Repair", ""},
    {"", ""},
    {"N_FileList_SetLock", ""},
    {"N_FileList_UnsetLock", ""},
    {"", ""},
    {"N_FileList_Group_With", ""},
    {"N_FileList_Ungroup", ""},
    {"N_FileList_Group_Auto", ""},
    {"N_FileList_Ungroup_All", ""},
    {"", ""},
    {"N_FileList_Track_Google", ""},
    {"N_FileList_Track_Export", ""},
    {"N_FileList_Track_Set", ""},
    {"N_FileList_Track_GPSLog", "", true},
    {"N_FileList_Track_Move", ""},
    {"", ""},
    {"N_FileList_ShowExplorer", ""},
    {"N_FileList_Property", ""},
};

} // namespace

std::span<const TFileListMenuItem> FileListMenuItems() {
    // The span views a static array, so it stays valid for the whole run of the program.
    return MenuItems;
}

std::map<std::string, bool> FileListMenuEnabling(const TFileListSelection& selection) {
    const bool focused = selection.FocusedRow >= 0;
    std::map<std::string, bool> enabled;
    // Separators are skipped, so the map holds one key per named item.
    for (const TFileListMenuItem& item : MenuItems)
        if (*item.Name != '\0') enabled[item.Name] = focused;
    // These work on the whole list, so they stay enabled even when nothing has the focus.
    for (const char* always :
         {"N_FileList_Add", "N_FileList_DelDiskAll", "N_FileList_Refresh", "N_FileList_Clear"})
        enabled[always] = true;
    if (focused) {
        bool someUnlocked = false, someLocked = false, someGroup = false, someLog = false, someTrack = false;
        for (const TFileItem& entry : selection.Selected) {
            // Locked is tested against both 1 and 0, so any other value counts as both unlocked
            // and locked. Example: one entry with Locked 1 and one with Locked 0 enable both
            // SetLock and UnsetLock and disable DelDisk.
            someUnlocked = someUnlocked || entry.Summary.Video.Locked != 1;
            someLocked = someLocked || entry.Summary.Video.Locked != 0;
            someGroup = someGroup || entry.Files.size() > 1;
            someTrack = someTrack || !entry.Summary.Track.Path.empty();
            for (const TFileItemSubitem& file : entry.Files)
                someLog = someLog || !file.Log.Path.empty();
        }
        enabled["N_FileList_SetLock"] = someUnlocked;
        enabled["N_FileList_UnsetLock"] = someLocked;
        enabled["N_FileList_Ungroup"] = someGroup;
        enabled["N_FileList_Track_GPSLog"] = someLog;
        enabled["N_FileList_Track_Export"] = someTrack;
        enabled["N_FileList_Track_Google"] = someTrack;
        // Deleting from disk is blocked as soon as any selected entry has a Locked value other
        // than 0.
        enabled["N_FileList_DelDisk"] = !someLocked;
        // Open and the track commands that act on one recording need exactly one selected entry.
        const bool single = selection.Selected.size() == 1;
        enabled["N_FileList_Open"] = single;
        enabled["N_FileList_Track_Set"] = single;
        enabled["N_FileList_Track_Move"] = single;
    }
    for (const char* grouping : {"N_FileList_Group_With", "N_FileList_Group_Auto", "N_FileList_Ungroup_All"})
        enabled[grouping] = enabled[grouping] && selection.FirstRowIsEntry;
    return enabled;
}

} // namespace korvant
