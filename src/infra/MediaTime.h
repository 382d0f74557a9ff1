// Media time: positions and durations on a media timeline (a recording, a recording group, the
// open entry) in whole nanoseconds, as the media pipeline counts them. Date-times stay in days
// (TDateTime); these are the conversions between the two and to track ticks and seconds.
#pragma once

#include "infra/Time.h"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace korvant {

using TMediaTime = std::chrono::nanoseconds;

inline double MediaTimeToSeconds(TMediaTime time) {
    return NanosecondsToSeconds(time.count());
}
// Rounded to the nearest nanosecond.
inline TMediaTime SecondsToMediaTime(double seconds) {
    return TMediaTime(std::llround(SecondsToNanoseconds(seconds)));
}
constexpr TMediaTime MsToMediaTime(int64_t milliseconds) {
    return std::chrono::milliseconds(milliseconds);
}
// A span in days, as the clock of the telemetry counts it (rounded to the nearest nanosecond).
inline TMediaTime DaysToMediaTime(TDateTime days) {
    return DaysToNanoseconds(days);
}
// Whole milliseconds come out exactly as MsToDays gives them.
inline TDateTime MediaTimeToDays(TMediaTime time) {
    return MsToDays(static_cast<double>(time.count()) / 1e6);
}
// Track ticks (a time scale's units, as sample tables hold them), rounded to the nearest
// nanosecond; a positive time scale only.
inline TMediaTime TicksToMediaTime(double ticks, int32_t timeScale) {
    return TMediaTime(std::llround(ticks * NanosecondsPerSecond / timeScale));
}
inline double MediaTimeToTicks(TMediaTime time, double timeScale) {
    return static_cast<double>(time.count()) * timeScale / NanosecondsPerSecond;
}

// Where a stored or shown fraction (0…1 of `whole`) meets media time, rounded to the nearest
// nanosecond; and the fraction of `whole` a time is (0 for an empty whole).
inline TMediaTime TimeAtFraction(TMediaTime whole, long double fraction) {
    return TMediaTime(std::llround(static_cast<double>(static_cast<long double>(whole.count()) * fraction)));
}
inline double FractionAtTime(TMediaTime time, TMediaTime whole) {
    return whole.count() > 0 ? static_cast<double>(time.count()) / static_cast<double>(whole.count()) : 0.0;
}

} // namespace korvant
