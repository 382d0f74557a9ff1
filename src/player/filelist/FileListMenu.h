// The file list's pop-up menu: its items in order, their shortcuts, and the rules that enable
// them for the rows at hand.
#pragma once

#include "library/FileItems.h"

#include <map>
#include <span>
#include <string>
#include <vector>

namespace korvant {

struct TFileListMenuItem {
    const char* Name;     // object name and translation key; empty for a separator
    const char* Shortcut; // QKeySequence text; empty for none
    bool Hidden = false;
};

// Every item of the pop-up menu in order, separators included.
std::span<const TFileListMenuItem> FileListMenuItems();

// What the enabling rules look at.
struct TFileListSelection {
    int FocusedRow = -1;
    std::vector<TFileItem> Selected; // entries of the selected rows
    bool FirstRowIsEntry = false;    // the list's first row is an entry, not the status row
};

// Item name -> enabled, for every item of the menu.
std::map<std::string, bool> FileListMenuEnabling(const TFileListSelection& selection);

} // namespace korvant
