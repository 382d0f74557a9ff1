// The engine's one vocabulary of time: date-times and spans in days, clock units, track ticks
// (time-scale units) and the media pipeline's nanoseconds, with the conversions between them.
// Each conversion keeps the order of operations the engine has always used, so results stay
// bit-identical.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>

namespace korvant {

// Days since 1899-12-30, fraction = time of day; normally local time. Spans are days too.
using TDateTime = double;

constexpr double HoursPerDay = 24.0;
constexpr double MinutesPerDay = 1440.0;
constexpr double SecondsPerDay = 86400.0;
// Days from 1899-12-30 to 1970-01-01, where Unix time counts from.
constexpr double UnixEpochDays = 25569.0;
constexpr double MsPerDay = 86400000.0;
constexpr double MicrosecondsPerSecond = 1e6;
constexpr double NanosecondsPerSecond = 1e9;

constexpr int SecondsPerMinute = 60;
constexpr int SecondsPerHour = 3600;
constexpr int64_t MsPerSecond = 1000;
constexpr int64_t MsPerMinute = 60000;
constexpr int64_t MsPerHour = 3600000;
constexpr int64_t NsPerSecond = 1000000000;

constexpr TDateTime OneSecond = 1.0 / SecondsPerDay;
constexpr TDateTime OneMillisecond = 1.0 / MsPerDay;
constexpr TDateTime OneHour = 1.0 / HoursPerDay;

// 1900-01-01 00:00. Times up to it are unset or bare offsets, not dates read from a clock.
constexpr TDateTime NoDateUpTo = 2.0;

// A NaN time (read from a damaged record) is no date either.
constexpr bool HasDate(TDateTime t) {
    return t > NoDateUpTo;
}

// A span between a file's clock times longer than this comes from a wrong clock, not a recording.
constexpr TDateTime TwoDays = 2.0;

// Spans written as rounded day fractions. These exact values are the behaviour (0.24 s is
// really 0.2400019 s), so they are never recomputed from seconds.
constexpr TDateTime CutFixSpacing = 2.7778e-06;            // ≈ 0.24 s between kept fixes of a cut
constexpr TDateTime CutSampleSpacing = 1.0417e-06;         // ≈ 0.09 s between kept G-sensor samples
constexpr TDateTime GroupHalfSecond = 5.787e-6;            // ≈ 0.5 s, clip grouping
constexpr TDateTime GroupOneMinute = 6.9444e-4;            // ≈ 60 s, clip grouping
constexpr TDateTime SubtitleSameSecond = 1.0648148148e-5;  // ≈ 0.92 s, one subtitle second
constexpr TDateTime Ds10RecordStep = 1.19731776067058e-05; // ≈ 1.0344825 s per DS10 record

// Milliseconds since midnight of a clock reading.
constexpr double TimeOfDayMs(int hour, int minute, int second, int millisecond) {
    return ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
}

// Days and the clock units.
constexpr double DaysToHours(TDateTime days) {
    return days * HoursPerDay;
}
constexpr double DaysToSeconds(TDateTime days) {
    return days * SecondsPerDay;
}
constexpr TDateTime SecondsToDays(double seconds) {
    return seconds / SecondsPerDay;
}
constexpr double DaysToMs(TDateTime days) {
    return days * MsPerDay;
}
constexpr TDateTime MsToDays(double milliseconds) {
    return milliseconds / MsPerDay;
}
constexpr double SecondsToMs(double seconds) {
    return seconds * static_cast<double>(MsPerSecond);
}
constexpr double MsToSeconds(double milliseconds) {
    return milliseconds / static_cast<double>(MsPerSecond);
}

// Track ticks: a track's times count units of its time scale (units per second).
constexpr double TicksToSeconds(double ticks, double timeScale) {
    return ticks / timeScale;
}
constexpr TDateTime TicksToDays(double ticks, double timeScale) {
    return ticks / timeScale / SecondsPerDay;
}
constexpr double DaysToTicks(TDateTime days, double timeScale) {
    return days * SecondsPerDay * timeScale;
}
constexpr double SecondsToTicks(double seconds, double timeScale) {
    return seconds * timeScale;
}
constexpr double TicksToMs(double ticks, double timeScale) {
    return ticks / (timeScale / static_cast<double>(MsPerSecond));
}
// Whole milliseconds, truncated toward zero.
constexpr int64_t TicksToWholeMs(int64_t ticks, int64_t timeScale) {
    return ticks * MsPerSecond / timeScale;
}

// The media pipeline counts nanoseconds; these are the only conversions at that boundary.
using TNanoseconds = std::chrono::nanoseconds;

constexpr double NanosecondsToSeconds(int64_t nanoseconds) {
    return static_cast<double>(nanoseconds) / NanosecondsPerSecond;
}
constexpr double SecondsToNanoseconds(double seconds) {
    return seconds * NanosecondsPerSecond;
}
// Rounded to the nearest nanosecond.
inline TNanoseconds DaysToNanoseconds(TDateTime days) {
    return TNanoseconds(std::llround(DaysToSeconds(days) * NanosecondsPerSecond));
}
inline TDateTime NanosecondsToDays(TNanoseconds duration) {
    return SecondsToDays(NanosecondsToSeconds(duration.count()));
}
// Exact in integers (no overflow for any 64-bit tick count); rounded to nearest, halves away
// from zero. A time scale of 0 gives 0.
TNanoseconds TicksToNanoseconds(int64_t ticks, int32_t timeScale);
int64_t NanosecondsToTicks(TNanoseconds duration, int32_t timeScale);

} // namespace korvant
