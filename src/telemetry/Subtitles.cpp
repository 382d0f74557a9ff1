/*
 * Turns a track's GPS items into SRT subtitles. A template, taken from settings or built as a
 * translated default, holds %-delimited placeholders that ExpandSubtitleTemplate fills for each
 * item in metric or imperial units. BuildSubtitleItems picks items and places them on an output
 * timeline scaled by playback speed and shifted by an offset, and SubtitleItemsToSrt then numbers
 * and formats the cues.
 */
#include "telemetry/Subtitles.h"

#include "infra/Locale.h"
#include "infra/Reg.h"
#include "infra/Translate.h"
#include "infra/Units.h"
#include "infra/Utils.h"
#include "infra/UtilsStr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvant {

namespace {
constexpr double FootInMetres = 0.3048;

std::string Rounded(double value) {
    // Rounds in the current floating-point rounding mode, which is to nearest by default.
    return std::to_string(static_cast<long long>(std::nearbyint(value)));
}

std::string TwoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Compares against a word that is already lower case, folding only ASCII capitals; at must lie
// within text.
bool SameIgnoringCase(std::string_view text, size_t at, std::string_view lowerWord) {
    if (text.size() - at < lowerWord.size()) return false;
    for (size_t i = 0; i < lowerWord.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerWord[i]) return false;
    }
    return true;
}

// Replaces every occurrence of `placeholder` (lower case) in any letter case; the value is
// made only when the placeholder occurs.
template <typename MakeValue>
void ReplacePlaceholder(std::string& text, std::string_view placeholder, MakeValue&& makeValue) {
    // The scan resumes after each inserted value, so placeholders inside values are never
    // expanded. %m% cannot match %mi%, because each needs its own closing %.
    size_t at = 0;
    std::string value;
    bool made = false;
    while (at < text.size()) {
        const size_t found = text.find('%', at);
        if (found == std::string::npos) break;
        if (!SameIgnoringCase(text, found, placeholder)) {
            at = found + 1;
            continue;
        }
        if (!made) {
            value = makeValue();
            made = true;
        }
        text.replace(found, placeholder.size(), value);
        at = found + value.size();
    }
}

// hh:mm:ss,mmm of a time in days; negative times count as 0.
std::string SrtTime(double days) {
    // 3723.456 s gives 01:02:03,456; hours widen past two digits rather than wrap.
    const long long total = std::max(0LL, std::llround(DaysToMs(days)));
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", total / MsPerHour,
                  total / MsPerMinute % 60, total / MsPerSecond % 60, total % MsPerSecond);
    return text;
}
} // namespace

std::string LoadSubtitleTemplate() {
    std::string stored = ReadSetting("subtitleTemplate");
    // A stored template of one character or none falls back to the default.
    if (stored.size() > 1) return stored;
    return DefaultSubtitleTemplate();
}

std::string DefaultSubtitleTemplate() {
    const std::string track = TranslateUtf8("Details_Track_Length");
    const std::string speed = TranslateUtf8("Speed");
    // The imperial default puts the month first and leaves it unpadded, matching %m% in imperial
    // mode.
    if (UseImperialUnits())
        return "%m%-%d%, %y%   %h%:%mi%:%s% \r\n%lat%   %lng% \r\n" + track + ": %track%" +
               TranslateUtf8("Miles") + "    " + speed + ": %speed%" + TranslateUtf8("MilesPerH");
    return "%y%.%m%.%d%  %h%:%mi%:%s% \r\n%lat%   %lng% \r\n" + track + ": %track%" +
           TranslateUtf8("Meters") + "    " + speed + ": %speed%" + TranslateUtf8("KmetersPerH");
}

std::string ExpandSubtitleTemplate(const TTrackItem& item, std::string_view subtitleTemplate) {
    const bool imperial = UseImperialUnits();
    const TDateTimeParts t = DecodeDateTime(RoundToSecond(item.Time));
    std::string text(subtitleTemplate);
    ReplacePlaceholder(text, "%y%", [&] { return std::to_string(t.Year); });
    ReplacePlaceholder(text, "%m%", [&] { return imperial ? std::to_string(t.Month) : TwoDigits(t.Month); });
    ReplacePlaceholder(text, "%d%", [&] { return TwoDigits(t.Day); });
    ReplacePlaceholder(text, "%h%", [&] { return TwoDigits(t.Hour); });
    ReplacePlaceholder(text, "%mi%", [&] { return TwoDigits(t.Minute); });
    ReplacePlaceholder(text, "%s%", [&] { return TwoDigits(t.Second); });
    ReplacePlaceholder(text, "%date%", [&] { return FormatShortDate(item.Time); });
    ReplacePlaceholder(text, "%time%", [&] { return FormatLongTime(item.Time); });
    ReplacePlaceholder(text, "%lat%", [&] {
        return (item.Lat >= 0 ? "N" : "S") + FloatToStrDot(std::fabs(item.Lat), 6, true);
    });
    ReplacePlaceholder(text, "%lng%", [&] {
        return (item.Lon >= 0 ? "E" : "W") + FloatToStrDot(std::fabs(item.Lon), 6, true);
    });
    ReplacePlaceholder(text, "%bearing%", [&] { return Rounded(item.Course); });
    ReplacePlaceholder(text, "%speed%",
                       [&] { return Rounded(imperial ? item.Speed / KilometresPerMile : item.Speed); });
    ReplacePlaceholder(text, "%track%", [&] {
        const double metres = static_cast<double>(item.Trip);
        // Trip is read as metres: imperial units show miles with three decimals, metric units
        // whole metres.
        return imperial ? FloatToStrDot(metres / 1000 / KilometresPerMile, 3, true) : Rounded(metres);
    });
    ReplacePlaceholder(text, "%alt%", [&] { return Rounded(imperial ? item.Alt / FootInMetres : item.Alt); });
    return text;
}

TSubtitleItems BuildSubtitleItems(const TTrackInfo& track, double speed, double offset) {
    const std::string subtitleTemplate = LoadSubtitleTemplate();
    const double lower = offset;
    // The output timeline runs from offset for the track's span divided by speed, so at speed 2 a
    // 600 s track takes 300 s. speed must not be 0.
    const double upper = offset + (track.EndTime - track.StartTime) / speed;
    const auto clamp = [&](double t) { return std::min(std::max(t, lower), upper); };
    TSubtitleItems items;
    double lastUsed = 0;
    for (const auto& item : track.Items) {
        // A cue needs a place on the timeline: untimed points have none.
        if (item.Kind != TrackItemGps || !HasDate(item.Time)) continue;
        // A sped-up timeline shows fewer cues: at most one per half second of the output.
        if (!items.empty() && item.Time - lastUsed <= speed * 0.5 * OneSecond) continue;
        lastUsed = item.Time;
        TSubtitleItem cue;
        cue.Text = ExpandSubtitleTemplate(item, subtitleTemplate);
        // With an offset of 10 s and speed 2, an item 60 s into the track starts at 40 s. Each cue
        // lasts 1 s or until the next one starts, kept inside the timeline.
        cue.StartTime = clamp(offset + (item.Time - track.StartTime) / speed);
        cue.EndTime = clamp(cue.StartTime + OneSecond);
        if (!items.empty()) items.back().EndTime = cue.StartTime;
        items.push_back(std::move(cue));
    }
    return items;
}

std::string SubtitleItemsToSrt(const TSubtitleItems& items, int firstNumber) {
    std::string srt;
    // Numbering starts at firstNumber rather than 1, so these cues can follow ones already
    // numbered.
    int number = firstNumber;
    for (const auto& item : items) {
        srt += std::to_string(number++);
        srt += "\r\n";
        srt += SrtTime(item.StartTime);
        srt += " --> ";
        // A cue cut to nothing at the end of the timeline still must not end before it starts.
        srt += SrtTime(std::max(item.StartTime, item.EndTime - OneMillisecond));
        srt += "\r\n";
        srt += item.Text;
        srt += "\r\n\r\n";
    }
    return srt;
}

} // namespace korvant
