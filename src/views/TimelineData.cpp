/*
 * Turns an entry's files and telemetry into what the strips draw: positions are fractions of the
 * entry's span, mapped by PixelOf to pixels 0..width of the visible range. BuildSelections yields
 * pixel pairs for file bounds, broken and locked files and the A-B marks; BuildColumns samples
 * each file's model over the clock times its columns cover and merges them; SecondsPerPixel gives
 * the scale that sets the knob label's precision.
 */
#include "views/TimelineData.h"

#include <cmath>

namespace korvant {

namespace {

constexpr double MilesPerKilometre = 0.6213711922373339696;
constexpr double FeetPerMetre = 3.2808398950131233596;

// Pixel of a position in the visible range, 0 at its start and width at its end.
int PixelOf(long double position, long double from, long double to, int width) {
    // Example: a range of 0.2 .. 0.4 over 200 pixels puts position 0.3 at pixel 100; positions
    // outside the range give pixels outside 0..width.
    return PixelRound(static_cast<double>((position - from) / (to - from) * width));
}

} // namespace

TTimelineEntry TTimelineEntry::FromItem(const TFileItem& item, const std::vector<TMovingInfo>* models) {
    TTimelineEntry entry;
    entry.Files = item.Files;
    entry.Models = models;
    entry.SpanEnd = item.Summary.Video.End;
    entry.SpanStart = item.Summary.Video.End - item.Summary.Video.Duration;
    return entry;
}

TDateTime TTimelineEntry::ClockAt(long double position) const {
    return SpanEnd - static_cast<double>((1 - position) * TotalDays());
}

int64_t TTimelineEntry::MsAt(long double position) const {
    return std::llround(static_cast<double>(position * TotalDays() * MsPerDay));
}

int TTimelineEntry::FileIndexAt(long double position) const {
    const int n = static_cast<int>(Files.size());
    for (int i = 0; i < n; ++i)
        if (Files[i].Video.RelEnd > position) return i;
    return n - 1;
}

std::string TTimelineEntry::FileCaption(int index) const {
    if (index < 0 || index >= static_cast<int>(Files.size())) return {};
    const std::string& name = Files[index].Video.Name;
    return Files.size() > 1 ? "[" + std::to_string(index + 1) + "] " + name : name;
}

const TMovingInfo* TTimelineEntry::Model(int index) const {
    if (Models == nullptr || index < 0 || index >= static_cast<int>(Models->size())) return nullptr;
    return &(*Models)[index];
}

TSelections BuildSelections(const TTimelineEntry& entry, const TTimelineRange& range, int width) {
    TSelections selections;
    const long double from = range.From, to = range.To;
    if (!(to > from) || width <= 0) return selections;
    auto pixel = [&](long double position) { return PixelOf(position, from, to, width); };
    auto addSpan = [&](std::vector<int32_t>& spans, long double start, long double end) {
        // Spans wholly outside the range are dropped and the rest are clipped to it, so every pair
        // stays within 0..width.
        if (end < from || start > to) return;
        spans.push_back(pixel(std::max(start, from)));
        spans.push_back(pixel(std::min(end, to)));
    };
    for (const TFileItemSubitem& file : entry.Files) {
        const TVideoFileItem& video = file.Video;
        // Each file start inside the range is a bound, and after the loop so is the last file's
        // end.
        if (video.RelStart >= from && video.RelStart <= to)
            selections.FileBounds.push_back(pixel(video.RelStart));
        if (video.State == 2) addSpan(selections.BrokenSpans, video.RelStart, video.RelEnd);
        if (video.Locked != 0) addSpan(selections.LockedSpans, video.RelStart, video.RelEnd);
    }
    if (!entry.Files.empty()) {
        const long double end = entry.Files.back().Video.RelEnd;
        if (end >= from && end <= to) selections.FileBounds.push_back(pixel(end));
    }
    // The end of the strip is its own bound.
    if (!selections.FileBounds.empty() && selections.FileBounds.back() >= width - 1)
        selections.FileBounds.pop_back();
    // The A-B span exists only when MarkA is below MarkB, so unset marks draw nothing.
    if (range.MarkA < range.MarkB) addSpan(selections.SelectionSpan, range.MarkA, range.MarkB);
    return selections;
}

std::vector<TGraphColumn> BuildColumns(const TTimelineEntry& entry, TGraphKind kind, long double from,
                                       long double to, int width, bool imperial) {
    // One column per pixel position 0..width inclusive; an empty range or no width returns them
    // all default.
    std::vector<TGraphColumn> columns(static_cast<size_t>(std::max(0, width) + 1));
    if (!(to > from) || width <= 0) return columns;
    const TMovingSeries series = GraphSeries(kind);
    const long double perColumn = (to - from) / width;
    std::vector<TGraphColumn> part;
    for (int i = 0; i < static_cast<int>(entry.Files.size()); ++i) {
        const TMovingInfo* model = entry.Model(i);
        const TVideoFileItem& video = entry.Files[i].Video;
        if (model == nullptr || video.RelEnd < from || video.RelStart > to) continue;
        const long double start = std::max(video.RelStart, from), end = std::min(video.RelEnd, to);
        // first and last are the columns whose positions lie inside the file's clipped part, and
        // the 1e-9 keeps a position landing on a file bound despite rounding. Example: width 100
        // over 0..1 and a file at 0.105..0.2 give first = ceil(10.5) = 11 and last = 20.
        const int first = std::clamp(
            static_cast<int>(std::ceil(static_cast<double>((start - from) / perColumn) - 1e-9)), 0, width);
        const int last = std::clamp(
            static_cast<int>(std::floor(static_cast<double>((end - from) / perColumn) + 1e-9)), 0, width);
        if (last < first) continue;
        part.assign(static_cast<size_t>(last) - static_cast<size_t>(first) + 1, TGraphColumn{});
        // A single column takes the half pixel on either side.
        const long double slack = first == last ? perColumn / 2 : 0;
        // The model fills part with one column per position over the clock times from the first to
        // the last column.
        model->SampleSeries(series, entry.ClockAt(from + first * perColumn - slack),
                            entry.ClockAt(from + last * perColumn + slack), part);
        for (size_t k = 0; k < part.size(); ++k) {
            const TGraphColumn& value = part[k];
            if (value.Count <= 0) continue;
            TGraphColumn& column = columns[static_cast<size_t>(first) + k];
            // Where two files meet, a column sampled by both keeps the lower Min, the higher Max
            // and the summed Count.
            if (column.Count <= 0) {
                column = value;
            } else {
                column.Min = std::min(column.Min, value.Min);
                column.Max = std::max(column.Max, value.Max);
                column.Count += value.Count;
            }
        }
    }
    if (imperial && (kind == TGraphKind::Speed || kind == TGraphKind::Altitude)) {
        const double factor = kind == TGraphKind::Speed ? MilesPerKilometre : FeetPerMetre;
        for (TGraphColumn& column : columns) {
            column.Min *= factor;
            column.Max *= factor;
        }
    }
    return columns;
}

double SecondsPerPixel(const TTimelineEntry& entry, long double from, long double to, int plotWidth) {
    // Example: a one-hour entry fully visible on a 360-pixel plot gives 10 s per pixel, so the
    // knob label shows whole seconds.
    return static_cast<double>((to - from) * entry.TotalDays()) * SecondsPerDay / std::max(1, plotWidth);
}

} // namespace korvant
