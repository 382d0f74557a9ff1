// What the strips are given: spans in pixels of the visible range and columns of telemetry.
#include "ViewsTestSupport.h"
#include "views/TimelineData.h"

namespace korvant::test {
namespace {

constexpr TDateTime Start = 45000.5;

// Builds a file covering relStart..relEnd as fractions (0..1) of the entry. In these cases state 2
// makes the file show in BrokenSpans, and locked 1 makes it show in LockedSpans.
TFileItemSubitem File(long double relStart, long double relEnd, uint8_t state = 3, uint8_t locked = 0) {
    TFileItemSubitem file;
    file.Video.RelStart = relStart;
    file.Video.RelEnd = relEnd;
    file.Video.State = state;
    file.Video.Locked = locked;
    file.Video.Name = "clip.mp4";
    return file;
}

// A range is {start, end, A, B}, with pixel = (t - start) / (end - start) * width. Whole entry:
// file starts 0, 0.3 and 0.6 give 0, 30 and 60, while the end bound 1 would be pixel 100 and is
// dropped. Zoomed to 0.25..0.75: 0.3 gives 10 and 0.6 gives 70, and A-B 0.1..0.3 is clipped to
// 0..10.
TEST(TimelineData, SelectionsOfTheVisibleRange) {
    TTimelineEntry entry;
    entry.Files = {File(0, 0.3), File(0.3, 0.6, 2), File(0.6, 1, 3, 1)};
    struct Case {
        const char* Name;
        TTimelineRange Range;
        int Width;
        TSelections Expected;
    };
    const Case cases[] = {
        {"whole entry, end bound dropped",
         {0, 1, 0.2, 0.5},
         100,
         {{0, 30, 60}, {30, 60}, {20, 50}, {60, 100}}},
        {"zoomed, A-B partly visible", {0.25, 0.75, 0.1, 0.3}, 100, {{10, 70}, {10, 70}, {0, 10}, {70, 100}}},
        {"A-B outside the range", {0.25, 0.75, 0.8, 0.9}, 100, {{10, 70}, {10, 70}, {}, {70, 100}}},
        {"marks unset", {0, 1, 0, 0}, 100, {{0, 30, 60}, {30, 60}, {}, {60, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSelections s = BuildSelections(entry, c.Range, c.Width);
        // Fields are compared one by one so a failure names the span at fault.
        EXPECT_EQ(s.FileBounds, c.Expected.FileBounds);
        EXPECT_EQ(s.BrokenSpans, c.Expected.BrokenSpans);
        EXPECT_EQ(s.SelectionSpan, c.Expected.SelectionSpan);
        EXPECT_EQ(s.LockedSpans, c.Expected.LockedSpans);
    }
}

TEST(TimelineData, LastBoundAtTheRightEdgeIsDropped) {
    TTimelineEntry entry;
    entry.Files = {File(0, 0.5), File(0.5, 1)};
    // 0.5 of 0 .. 0.505 lands on pixel 99 of 100.
    EXPECT_EQ(BuildSelections(entry, {0, 0.505, 0, 0}, 100).FileBounds, std::vector<int32_t>{0});
    EXPECT_EQ(BuildSelections(entry, {0, 0.6, 0, 0}, 100).FileBounds, (std::vector<int32_t>{0, 83}));
    // An empty range gives nothing rather than dividing by zero.
    EXPECT_EQ(BuildSelections(entry, {0.5, 0.5, 0, 0}, 100), TSelections{});
}

// A file of one minute: a point per second at the given speed and altitude.
TMovingInfo Drive(TDateTime start, double speed, double altitude) {
    // Points 0..60 inclusive: 61 points spanning exactly one minute.
    TMovingInfo info;
    for (int i = 0; i <= 60; ++i) {
        TMovingPoint p;
        p.Time = start + i * OneSecond;
        p.Speed = speed;
        p.Alt = altitude;
        info.Points.push_back(p);
    }
    info.StartTime = info.Points.front().Time;
    info.EndTime = info.Points.back().Time;
    return info;
}

// Two one-minute files over a 120 s entry at width 120 give 121 columns, one second each. Column
// 10 lies in the 50 km/h file and column 110 in the 100 km/h file.
TEST(TimelineData, ColumnsFileByFileWithUnits) {
    const std::vector<TMovingInfo> models = {Drive(Start, 50, 120), Drive(Start + 60 * OneSecond, 100, 200)};
    TTimelineEntry entry;
    entry.Files = {File(0, 0.5), File(0.5, 1)};
    entry.Models = &models;
    entry.SpanStart = Start;
    entry.SpanEnd = Start + 120 * OneSecond;

    const auto metric = BuildColumns(entry, TGraphKind::Speed, 0, 1, 120, false);
    ASSERT_EQ(metric.size(), 121u);
    EXPECT_EQ(metric[10].Count, 1);
    EXPECT_DOUBLE_EQ(metric[10].Max, 50);
    EXPECT_DOUBLE_EQ(metric[110].Max, 100);
    // The boundary column holds the end of one file and the start of the next.
    EXPECT_DOUBLE_EQ(metric[60].Min, 50);
    EXPECT_DOUBLE_EQ(metric[60].Max, 100);

    // Imperial units: 100 km/h is 62.137119 mph and 120 m is 393.700787 ft.
    const auto mph = BuildColumns(entry, TGraphKind::Speed, 0, 1, 120, true);
    EXPECT_NEAR(mph[110].Max, 62.137119, 1e-6);
    const auto feet = BuildColumns(entry, TGraphKind::Altitude, 0, 1, 120, true);
    EXPECT_NEAR(feet[10].Max, 393.700787, 1e-6);
    // G-sensor kinds read samples, which these files lack.
    const auto g = BuildColumns(entry, TGraphKind::GsensorX, 0, 1, 120, false);
    EXPECT_TRUE(std::all_of(g.begin(), g.end(), [](const TGraphColumn& c) { return c.Count == 0; }));

    // Zoomed into the second file only.
    const auto zoomed = BuildColumns(entry, TGraphKind::Speed, 0.75, 1, 30, false);
    EXPECT_DOUBLE_EQ(zoomed[0].Max, 100);
    EXPECT_DOUBLE_EQ(zoomed[30].Max, 100);
}

// The entry spans 120 s. MsAt(0.5) is 60000 ms, and ClockAt(0.25) is Start plus 30 s. At the
// shared bound 0.5 the later file wins, and 1.0 still maps to the last file. The caption numbers
// files from 1. SecondsPerPixel is 120 s / 1200 px = 0.1.
TEST(TimelineData, EntryClockAndFiles) {
    TTimelineEntry entry;
    entry.Files = {File(0, 0.5), File(0.5, 1)};
    entry.Files[1].Video.Name = "next.mp4";
    entry.SpanStart = Start;
    entry.SpanEnd = Start + 120 * OneSecond;
    EXPECT_EQ(entry.MsAt(0.5), 60000);
    EXPECT_NEAR(entry.ClockAt(0.25), Start + 30 * OneSecond, 1e-9);
    EXPECT_EQ(entry.FileIndexAt(0.49), 0);
    EXPECT_EQ(entry.FileIndexAt(0.5), 1);
    EXPECT_EQ(entry.FileIndexAt(1.0), 1);
    EXPECT_EQ(entry.FileCaption(1), "[2] next.mp4");
    EXPECT_NEAR(SecondsPerPixel(entry, 0, 1, 1200), 0.1, 1e-9);
}

} // namespace
} // namespace korvant::test
