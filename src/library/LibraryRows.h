// The file list's rows: what the window's list model shows for an entry of the library.
#pragma once

#include <string>
#include <vector>

namespace korvant {

class TLibraryModel;

// One row of the owner-data file list.
struct TListRow {
    std::string Caption;
    std::vector<std::string> SubTexts;
    int Image = -1;         // 0 all locked, 1 some locked, -1 none
    int DurationImage = -1; // 2 not a video
    int DistanceImage = -1; // 3 positions known
};

// Rows while the library works: the first row shows the status text instead of its entry.
int ListRowCount(const TLibraryModel& model);
TListRow FillListRow(const TLibraryModel& model, int row);

} // namespace korvant
