/*
 * Checks the conversions between day-count date-times, seconds, milliseconds, track ticks at a
 * given time scale, nanosecond durations and media time, against exact expected values. Each test
 * calls the free conversion functions directly with fixed inputs, so the tests share no state and
 * may run in any order.
 */
#include "infra/MediaTime.h"
#include "infra/Time.h"

#include <gtest/gtest.h>

#include <limits>

using namespace korvant;
using namespace std::chrono_literals;

TEST(Time, HasDateOnlyAfterFirstOfJanuary1900) {
    struct Case {
        TDateTime t;
        bool dated;
    } cases[] = {{0, false},
                 {-1, false},
                 {1.5, false},
                 {2.0, false},
                 {std::nextafter(2.0, 3.0), true},
                 {45000.25, true},
                 {std::numeric_limits<double>::quiet_NaN(), false}};
    // Streaming the day value into the failure message shows which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(HasDate(c.t), c.dated) << c.t;
}

// 2.7778e-06 days times 86400 is 0.24000192 s. That is why the seconds check passes within 1e-7
// and why the value differs from 0.24 / 86400.
TEST(Time, RoundedDayConstantsKeepTheirExactValues) {
    // The thinning step of a cut is not exactly 0.24 s; moving it to seconds would change cuts.
    EXPECT_EQ(CutFixSpacing, 2.7778e-06);
    EXPECT_NEAR(DaysToSeconds(CutFixSpacing), 0.2400019, 1e-7);
    EXPECT_NE(CutFixSpacing, SecondsToDays(0.24));
    // These comparisons are exact, so the constants must be built as 1/24 of a day and as 6 times
    // a 1/86400 second.
    EXPECT_EQ(OneHour, 1.0 / 24);
    EXPECT_EQ(6 * OneSecond, 6.944444444444444e-05);
}

// 43200 s is half of the 86400 s in a day; 0.25 day is 21600000 ms.
TEST(Time, DayConversionsRoundTripAndMatchTheClockUnits) {
    EXPECT_EQ(SecondsToDays(43200), 0.5);
    EXPECT_EQ(MsToDays(MsPerDay), 1.0);
    EXPECT_EQ(DaysToMs(0.25), 21600000.0);
    EXPECT_EQ(DaysToHours(1.5), 36.0);
    EXPECT_EQ(MsToSeconds(1500), 1.5);
    EXPECT_EQ(SecondsToMs(0.25), 250.0);
    // The samples reach the last second of a day; a day round trip must stay within a nanosecond.
    for (const double seconds : {0.0, 0.001, 1.0, 59.999, 3600.5, 86399.0})
        EXPECT_NEAR(DaysToSeconds(SecondsToDays(seconds)), seconds, 1e-9) << seconds;
}

// 45000 ticks at 90000 per second is 0.5 s. 1001 ticks at 30000 per second is 33.3667 ms, and the
// whole-millisecond form cuts it toward zero, so -1001 gives -33, not -34.
TEST(Time, TrackTicks) {
    EXPECT_EQ(TicksToSeconds(45000, 90000), 0.5);
    EXPECT_EQ(TicksToDays(90000 * 3600.0, 90000), OneHour);
    EXPECT_NEAR(DaysToTicks(OneSecond, 48000), 48000, 1e-9);
    EXPECT_EQ(SecondsToTicks(0.5, 90000), 45000);
    EXPECT_NEAR(TicksToMs(1001, 30000), 33.3666667, 1e-6);
    EXPECT_EQ(TicksToWholeMs(1001, 30000), 33); // truncated
    EXPECT_EQ(TicksToWholeMs(-1001, 30000), -33);
}

// Conversions to nanoseconds round to the nearest value. 2/3 s is 666666666.67 ns, which becomes
// 666666667, and the negative case mirrors it. Neither 100 years at 90 kHz nor half the int64
// range at a 1e9 scale loses exactness. A zero time scale yields 0 ns.
TEST(Time, PipelineNanoseconds) {
    struct Case {
        int64_t ticks;
        int32_t timeScale;
        std::chrono::nanoseconds ns;
    } cases[] = {
        {0, 90000, 0ns},
        {1, 3, 333333333ns},
        {2, 3, 666666667ns},   // nearest, not truncated
        {-2, 3, -666666667ns}, // symmetric for negative offsets
        {1001, 30000, 33366667ns},
        {90000LL * 86400 * 365 * 100, 90000, std::chrono::hours(24 * 365 * 100)},
        {std::numeric_limits<int64_t>::max() / 2, 1000000000,
         std::chrono::nanoseconds(std::numeric_limits<int64_t>::max() / 2)},
        {12345, 0, 0ns}, // no time scale
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TicksToNanoseconds(c.ticks, c.timeScale), c.ns) << c.ticks << "/" << c.timeScale;
        // The reverse is checked only for a positive scale, since zero-scale input maps every tick
        // count to 0 ns.
        if (c.timeScale > 0) {
            EXPECT_EQ(NanosecondsToTicks(c.ns, c.timeScale), c.ticks) << c.ticks;
        }
    }
    // 1 ns at 90000 ticks per second is 0.00009 ticks, which comes back as 0.
    EXPECT_EQ(NanosecondsToTicks(16ms, 1000), 16);
    EXPECT_EQ(NanosecondsToTicks(1ns, 90000), 0);

    // Negative day values convert too: -0.5 day is -12 hours.
    EXPECT_EQ(DaysToNanoseconds(OneHour), std::chrono::hours(1));
    EXPECT_EQ(DaysToNanoseconds(-0.5), -12h);
    EXPECT_EQ(NanosecondsToDays(6h), 0.25);
    EXPECT_EQ(NanosecondsToSeconds(1500000000), 1.5);
    EXPECT_EQ(SecondsToNanoseconds(2.5), 2.5e9);
}

// Media time is a nanosecond duration; these checks pin its meeting points with days, seconds,
// ticks and shown fractions.
TEST(Time, MediaTimeMeetsDaysTicksAndFractions) {
    // Whole milliseconds come out as the days the telemetry and the stored formats have always used.
    for (int64_t ms : {0LL, 40LL, 1040LL, 59999LL, 3600000LL * 30})
        EXPECT_EQ(MediaTimeToDays(MsToMediaTime(ms)), MsToDays(static_cast<double>(ms))) << ms;
    // 90 s must survive a trip through a day fraction without drifting by a nanosecond.
    EXPECT_EQ(DaysToMediaTime(MediaTimeToDays(90s)), 90s);
    EXPECT_EQ(SecondsToMediaTime(MediaTimeToSeconds(1234567891ns)), 1234567891ns);
    // Track ticks as the sample tables hold them, to the nearest nanosecond and back.
    EXPECT_EQ(TicksToMediaTime(1001, 30000), 33366667ns);
    // 3600 ticks at 90000 per second is 0.04 s, exactly 40 ms.
    EXPECT_EQ(TicksToMediaTime(3600, 90000), 40ms);
    EXPECT_DOUBLE_EQ(MediaTimeToTicks(40ms, 90000), 3600);
    // A fraction shown or stored meets media time only at the edge.
    EXPECT_EQ(TimeAtFraction(3min, 0.5), 90s);
    EXPECT_EQ(TimeAtFraction(3min, 1.0), 3min);
    EXPECT_DOUBLE_EQ(FractionAtTime(90s, 3min), 0.5);
    // A zero duration yields fraction 0 instead of a division by zero.
    EXPECT_EQ(FractionAtTime(1s, 0ns), 0);
}
