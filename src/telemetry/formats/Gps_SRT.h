// SubRip subtitles whose cue texts carry positions, times and G-sensor values; read and written.
#pragma once

#include "telemetry/GpsFormat.h"

#include <optional>
#include <string_view>

namespace korvant {

// One cue found by FindCue: where its number starts, its start time (days) and the position
// right after its timing line's end time.
struct TSubtitleCue {
    size_t Start = 0;
    double StartTime = 0;
    size_t After = 0;
};

// The first cue ("N", line break, "hh:mm:ss,mmm --> hh:mm:ss,mmm") starting in [start, limit),
// looking at most 512 bytes ahead; nothing else of the cue may lie at or beyond the window's end.
std::optional<TSubtitleCue> FindCue(std::string_view text, size_t start, size_t limit);

class TGpsFormat_SRT : public IGpsInfoFormat {
public:
    TGpsFormat_SRT();

    bool SplitRawItems(const std::string& data, TGPSRawItems& rawItems) override;
    void BeginLoad(TGPSLoadContext& ctx) override;
    bool DetectContent(TGPSLoadContext& ctx) override;
    void ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                          bool& okB) override;
    void WriteTrack(const TTrackInfo& track, TStringBuffer& out, const TExportOptions& options = {}) override;

    // The position, date and time in a subtitle text as a GPS fix in itemA (the result), and
    // "X: Y: Z:" values as a G-sensor sample in itemB (okB). Without a date and time a fix with a
    // position takes `fallbackTime` when that is not 0. Needs no instance.
    static bool ParseSubtitleTelemetry(std::string_view text, TTrackItem& itemA, bool& okB, TTrackItem& itemB,
                                       double fallbackTime);
    // One token of a subtitle text; labels ("LAT:", "X:") leave a marker for the next token.
    static void ParseTelemetryToken(std::string_view token, TTrackItem& itemA, TTrackItem& itemB);
    // A position given by labels, as cameras and drones write it: "Lat=55.75 Lon=37.61" or
    // "[latitude: 55.75] [longitude: 37.61]", with the cue's own date and time when it shows one
    // (else untimed). False when the text has no such pair.
    static bool ParseLabelledPosition(std::string_view text, TTrackItem& item);
    // Decimal degrees or degrees, minutes and seconds (55°45'30.5"); 0 when neither.
    static double ParseCoordinateText(std::string_view text);

    // Per load: the cue time of the last fix and the last accepted position.
    double LastCueTime = 0;
    double LastLon = 0;
    double LastLat = 0;

private:
    bool hasCue_ = false; // a fix has been taken in this load
};

} // namespace korvant
