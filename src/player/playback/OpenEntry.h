// The entry open in the player: its files as the library knows them and one telemetry model per
// file, linked as one drive, with the timeline view of both that the seek bar, graphs and
// details read. Loading needs no media pipeline, so selecting a row shows its telemetry at once.
#pragma once

#include "infra/MediaTime.h"
#include "library/FileItems.h"
#include "telemetry/MovingInfo.h"
#include "views/TimelineData.h"

#include <memory>
#include <string>
#include <vector>

namespace korvant {

class TFileManager;

struct TOpenEntry {
    TFileItem Item;
    std::vector<TMovingInfo> Models; // one per file; empty models for files without telemetry
    TTimelineEntry Timeline;         // reads Models, so the entry stays where it was made
    std::vector<std::string> FormatsMet;

    TOpenEntry() = default;
    TOpenEntry(const TOpenEntry&) = delete;
    TOpenEntry& operator=(const TOpenEntry&) = delete;

    double TotalDays() const { return Timeline.TotalDays(); }
    // The entry's span from its first picture to its last; positions in the entry count from its
    // start. The library keeps where each file lies as fractions of the span.
    TMediaTime Length() const { return DaysToMediaTime(TotalDays()); }
    TMediaTime TimeAt(double fraction) const { return TimeAtFraction(Length(), fraction); }
    double FractionAt(TMediaTime position) const { return FractionAtTime(position, Length()); }
    TMediaTime FileStart(int index) const;
    TMediaTime FileEnd(int index) const;
    // By fraction (the seek bar's) or by position; the last file past the end.
    int FileIndexAt(double fraction) const { return Timeline.FileIndexAt(fraction); }
    int FileIndexAt(TMediaTime position) const;
    // The telemetry at a position: the point and G-sensor sample of the file there.
    TMovingValue ValueAt(double fraction) const;
    TMovingValue ValueAt(TMediaTime position) const;
    bool HasTelemetry() const;
};

// Steps of opening a row: for each file its own track or else its matched log, each path loaded
// once; the copy is handed to the manager (which cuts it to the file's span and updates the
// file's summary); a file with both gets the log's altitudes. `manager` may be null.
std::unique_ptr<TOpenEntry> LoadOpenEntry(const TFileItem& item, TFileManager* manager);

} // namespace korvant
