// What the seek strip and the graph strips are given for one entry: the coloured spans and the
// per-pixel columns of each graph kind over the visible range, from the entry's files and their
// telemetry. Plain data, no widgets.
#pragma once

#include "library/FileItems.h"
#include "telemetry/MovingInfo.h"
#include "views/Graphics.h"
#include "views/MyBitmap.h"

#include <string>
#include <vector>

namespace korvant {

// The entry on the timeline: positions are fractions 0..1 of its whole span.
struct TTimelineEntry {
    std::vector<TFileItemSubitem> Files;              // Video.RelStart .. RelEnd place each file
    const std::vector<TMovingInfo>* Models = nullptr; // one per file, owned by the caller
    TDateTime SpanStart = 0;                          // clock time of position 0
    TDateTime SpanEnd = 0;                            // clock time of position 1
    double TimeZoneShift = 0;                         // days added to clock times shown to the user

    static TTimelineEntry FromItem(const TFileItem& item, const std::vector<TMovingInfo>* models);

    bool Empty() const { return Files.empty(); }
    double TotalDays() const { return SpanEnd - SpanStart; }
    TDateTime ClockAt(long double position) const;
    int64_t MsAt(long double position) const;
    // The file at a position (the first one ending after it, else the last); -1 without files.
    int FileIndexAt(long double position) const;
    // The file's name, with "[n] " in front when the entry has more than one file.
    std::string FileCaption(int index) const;
    const TMovingInfo* Model(int index) const;
};

// The visible part of the timeline and the A-B marks (both 0 when unset).
struct TTimelineRange {
    long double From = 0;
    long double To = 1;
    long double MarkA = 0;
    long double MarkB = 0;
};

// Spans in pixels 0..width of the visible range: file bounds, unreadable files, locked files and
// the A-B selection.
TSelections BuildSelections(const TTimelineEntry& entry, const TTimelineRange& range, int width);

// Columns 0..width of one graph kind over the visible range, filled file by file; with imperial
// units speeds are shown in mph and altitudes in feet.
std::vector<TGraphColumn> BuildColumns(const TTimelineEntry& entry, TGraphKind kind, long double from,
                                       long double to, int width, bool imperial);

// Seconds of the entry per pixel of a strip whose plot is `plotWidth` pixels wide.
double SecondsPerPixel(const TTimelineEntry& entry, long double from, long double to, int plotWidth);

} // namespace korvant
