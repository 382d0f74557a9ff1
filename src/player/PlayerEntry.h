// The entry open in the player: its files as the library knows them and one telemetry model per
// file, linked as one sequence, plus the timeline state that the seek bar, graphs and gauges
// follow. Loading needs no media pipeline, so selecting a row shows its telemetry at once.
#pragma once

#include "library/UnitFileItems.h"
#include "telemetry/UnitMovingInfo.h"

#include <memory>
#include <string>
#include <vector>

namespace korvant {

class TFileManager;

struct TOpenEntry {
    TFileItem Item;
    std::vector<std::unique_ptr<TMovingInfo>> Models; // one per file; empty models for none
    std::vector<std::string> FormatsMet;
    int CurrentFileIndex = -1;

    bool IsOpen() const { return CurrentFileIndex >= 0 && !Item.Files.empty(); }
    // The whole entry's span in days: from the first file's start to the last file's end.
    double SpanStart() const;
    double SpanEnd() const;
    double TotalDays() const { return SpanEnd() - SpanStart(); }
    // Position 0..1 of the entry at a time, and back.
    double TimeAt(double position) const { return SpanStart() + position * TotalDays(); }
    // The file holding the position (the last one whose start is at or before it).
    int FileIndexAt(double position) const;
    // The telemetry at a position: the point and G-sensor sample of the file there.
    TMovingValue ValueAt(double position) const;
    bool HasTelemetry() const;
};

// Steps of opening a row: the item, then for each file its own track or else its matched log,
// each path loaded once; the copy cut to the file's span is handed to the manager (which updates
// the file's summary); a file with both gets the log's altitudes. `manager` may be null.
TOpenEntry LoadOpenEntry(const TFileItem& item, TFileManager* manager);

} // namespace korvant
