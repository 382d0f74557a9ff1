/*
 * Converts between track ticks and nanoseconds with exact integer arithmetic, rounding to nearest.
 */
#include "infra/Time.h"

namespace korvant {

namespace {
// value * multiplier / divisor rounded to nearest, halves away from zero; divisor > 0.
int64_t ScaleRounded(int64_t value, int64_t multiplier, int64_t divisor) {
    // The 128-bit product cannot overflow, even for an int64 value times 1e9.
    const __int128 product = static_cast<__int128>(value) * multiplier;
    const __int128 half = divisor / 2;
    // Halves round away from zero: 3*1/2 gives 2 and -3*1/2 gives -2.
    return static_cast<int64_t>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}
} // namespace

TNanoseconds TicksToNanoseconds(int64_t ticks, int32_t timeScale) {
    // A non-positive time scale gives 0 instead of dividing by it.
    return TNanoseconds(timeScale > 0 ? ScaleRounded(ticks, NsPerSecond, timeScale) : 0);
}

int64_t NanosecondsToTicks(TNanoseconds duration, int32_t timeScale) {
    return timeScale > 0 ? ScaleRounded(duration.count(), timeScale, NsPerSecond) : 0;
}

} // namespace korvant
