// Telemetry as SubRip subtitles: one cue per GPS fix (thinned by time) showing a user-defined
// template filled with the fix's date, time, position, altitude, speed, bearing and trip.
#pragma once

#include "telemetry/GpsFormat.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvant {

struct TSubtitleItem {
    std::string Text;     // UTF-8
    double StartTime = 0; // days on the subtitle timeline
    double EndTime = 0;
};
using TSubtitleItems = std::vector<TSubtitleItem>;

// The stored template (setting "subtitleTemplate", UTF-8), or the default when the stored text
// is shorter than two characters.
std::string LoadSubtitleTemplate();
// The built-in template for the current unit system, in the current language.
std::string DefaultSubtitleTemplate();
// The template with every placeholder (%y% %m% %d% %h% %mi% %s% %date% %time% %lat% %lng%
// %bearing% %speed% %track% %alt%, in any letter case) replaced by the fix's values.
std::string ExpandSubtitleTemplate(const TTrackItem& item, std::string_view subtitleTemplate);
// One cue per fix more than speed x 0.5 s after the last one taken, timed relative to the
// track's start, divided by `speed` and moved by `offset` (days); cues follow each other without gaps.
TSubtitleItems BuildSubtitleItems(const TTrackInfo& track, double speed, double offset);
// SubRip text (no byte-order mark); cues are numbered from `firstNumber`, so several lists can
// make one file.
std::string SubtitleItemsToSrt(const TSubtitleItems& items, int firstNumber = 1);

} // namespace korvant
