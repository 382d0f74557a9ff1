/*
 * Builds the window's rows from the model under its lock. While there is status text, row 0 is a
 * status row, and an empty library then counts as one row.
 */
#include "library/LibraryRows.h"

#include "library/LibraryModel.h"

namespace korvant {

int ListRowCount(const TLibraryModel& model) {
    int count = 0;
    model.Read([&](const std::vector<TFileItem>& items, const std::string& status) {
        // Example: no entries with "Preview 40%" give 1 row; three entries give 3.
        count = items.empty() && !status.empty() ? 1 : static_cast<int>(items.size());
    });
    return count;
}

TListRow FillListRow(const TLibraryModel& model, int row) {
    TListRow result;
    model.Read([&](const std::vector<TFileItem>& items, const std::string& status) {
        // With status text, row 0 shows the status under the first entry's name even when entries
        // exist.
        if (row == 0 && !status.empty()) {
            if (!items.empty()) result.Caption = items[0].Summary.Video.Name;
            result.SubTexts.push_back(". . . " + status + " . . .");
            return;
        }
        if (row < 0 || row >= static_cast<int>(items.size())) return;
        const TFileItem& item = items[row];
        result.Caption = item.Summary.Video.Name;
        result.SubTexts = {item.DurationText,       item.DateText, item.DistanceText,  item.SpeedText,
                           item.Summary.Video.Path, item.SizeText, item.ResolutionText};
        // Locked states 1 and 2 pick image 0 or 1; other values leave the default.
        if (item.Summary.Video.Locked == 1) result.Image = 0;
        if (item.Summary.Video.Locked == 2) result.Image = 1;
        if (item.Summary.Video.State == 2) result.DurationImage = 2;
        if (item.Summary.Track.TrackKind == 2) result.DistanceImage = 3;
    });
    return result;
}

} // namespace korvant
