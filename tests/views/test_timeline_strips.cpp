// The seek strip and the graph strips at known data: spans at their x, the knob round trip, the
// scale and zero line of a graph, curve breaks and the playing marker.
#include "ViewsTestSupport.h"
#include "views/Graphics.h"
#include "views/SeekBitmap.h"

namespace korvant::test {
namespace {

class TimelineStripsTest : public ViewsTest {};

constexpr TDateTime Day = 45000; // a date in 2023

TEST_F(TimelineStripsTest, SeekSpansLandAtTheirPixels) {
    const QColor back(236, 236, 236);
    auto image = MakeImage(400, 40);
    TSeekBitmap seek(image.get());
    TSelections selections;
    selections.FileBounds = {100};
    selections.LockedSpans = {10, 20};
    selections.BrokenSpans = {30, 40};
    selections.SelectionSpan = {200, 250};
    // No span: no rulers over the colours.
    seek.Redraw(back, selections, 0, 0, 0, 1);
    const int m = seek.Margin;
    ASSERT_GT(m, 10);
    struct Case {
        int X;
        QColor Colour;
    };
    for (const Case& c :
         {Case{m + 100, QColor(100, 100, 100)}, Case{m + 101, back}, Case{m + 10, QColor(255, 255, 180)},
          Case{m + 19, QColor(255, 255, 180)}, Case{m + 20, back}, Case{m + 35, QColor(240, 240, 0)},
          Case{m + 225, SystemColor("clHighlight")}})
        EXPECT_EQ(At(*image, c.X, 1), c.Colour) << c.X - m;

    // Many bounds: light lines.
    selections.FileBounds = {100, 150, 300, 310, 350};
    seek.Redraw(back, selections, 0, 0, 0, 1);
    EXPECT_EQ(At(*image, m + 350, 1), QColor(200, 200, 200));
    EXPECT_EQ(At(*image, m + 120, 1), QColor(200, 200, 200));
    // A selection inside a shaded file shows over the shading.
    selections.SelectionSpan = {110, 140};
    seek.Redraw(back, selections, 0, 0, 0, 1);
    EXPECT_EQ(At(*image, m + 120, 1), SystemColor("clHighlight"));
}

TEST_F(TimelineStripsTest, KnobPositionRoundTrip) {
    auto image = MakeImage(500, 40);
    TSeekBitmap seek(image.get());
    seek.Redraw(Qt::lightGray, {}, Day, Day + 3 * OneHour, 0.25, 0.75);
    seek.DrawPosition(0, 0.5);
    const int knob = seek.Margin + PixelRound((500 - 2 * seek.Margin) * 0.5);
    EXPECT_EQ(seek.KnobX, knob);
    bool onKnob = false;
    EXPECT_NEAR(static_cast<double>(seek.PositionAt(knob, onKnob)), 0.5, 1e-3);
    EXPECT_TRUE(onKnob);
    seek.PositionAt(knob + 4, onKnob);
    EXPECT_TRUE(onKnob);
    seek.PositionAt(knob - 5, onKnob);
    EXPECT_FALSE(onKnob);
    // Clamped to the visible part.
    EXPECT_DOUBLE_EQ(static_cast<double>(seek.PositionAt(0, onKnob)), 0.25);
    EXPECT_DOUBLE_EQ(static_cast<double>(seek.PositionAt(499, onKnob)), 0.75);
    // Outside the visible part: no knob, KnobX kept.
    seek.DrawPosition(0, 0.9);
    EXPECT_EQ(seek.KnobX, knob);
    EXPECT_EQ(image->Picture(), seek.Background);
}

TEST_F(TimelineStripsTest, PrecisionFollowsTimePerPixel) {
    EXPECT_EQ(SeekPrecision(0.005), 3);
    EXPECT_EQ(SeekPrecision(0.05), 1);
    EXPECT_EQ(SeekPrecision(0.5), 0);
}

std::vector<TGraphColumn> Columns(std::initializer_list<std::pair<double, double>> values,
                                  double step = OneSecond) {
    std::vector<TGraphColumn> columns;
    for (const auto& [min, max] : values)
        columns.push_back({min, max, 1, Day + static_cast<double>(columns.size()) * step});
    return columns;
}

TEST_F(TimelineStripsTest, GraphScaleAndZeroLine) {
    auto image = MakeImage(300, 80);
    TSpeedGraphic speed(image.get(), 30);
    speed.Resize();
    speed.Fill(Qt::white);
    // Slow data is scaled to 10.5 km/h full height, zero at the bottom.
    speed.DrawGraph(Columns({{3, 3}, {5, 5}, {4, 4}}), {}, 0, 1);
    EXPECT_TRUE(speed.AllPositive);
    EXPECT_EQ(speed.ZeroY, 80 - speed.BottomMargin);
    // Column 1 carries the peak's cross; column 0 shows the curve colour.
    const int y3 = speed.ZeroY - PixelRound(3 / 10.5 * (speed.ZeroY - speed.TopMargin));
    EXPECT_EQ(speed.Background.pixelColor(30, y3), QColor(0, 0, 255));

    // Negative values put the zero line in the middle of the plot.
    TGsensorXGraphic x(image.get(), 30);
    x.Resize();
    x.Fill(Qt::white);
    x.DrawGraph(Columns({{0.1, 0.2}, {-0.3, 0.1}, {0.05, 0.05}}), {}, 0, 1);
    EXPECT_FALSE(x.AllPositive);
    EXPECT_EQ(x.ZeroY, (80 + x.TopMargin - x.BottomMargin) / 2);
}

TEST_F(TimelineStripsTest, CurveBreaksOnlyAtLongGaps) {
    struct Case {
        const char* Name;
        double LaterTime; // seconds after the first column, at column 40
        bool Joined;
    };
    for (const Case& c : {Case{"gap of 20 s", 20, false}, Case{"gap of 5 s", 5, true}}) {
        SCOPED_TRACE(c.Name);
        auto image = MakeImage(100, 60);
        TSpeedGraphic speed(image.get(), 10);
        speed.Resize();
        speed.Fill(Qt::white);
        std::vector<TGraphColumn> columns(41);
        columns[0] = {50, 50, 1, Day};
        columns[40] = {50, 50, 1, Day + c.LaterTime * OneSecond};
        speed.DrawGraph(columns, {}, 0, 1);
        // 50 is the full scale: the curve runs along the top of the plot.
        EXPECT_EQ(speed.Background.pixelColor(10 + 30, speed.TopMargin) == QColor(0, 0, 255), c.Joined);
    }
}

TEST_F(TimelineStripsTest, AltitudeOfZeroIsMissing) {
    auto image = MakeImage(100, 60);
    TAltitudeGraphic altitude(image.get(), 10);
    altitude.Resize();
    altitude.Fill(Qt::white);
    altitude.Colour = QColor(0, 0, 255);
    // Column 2 runs from 0 to 100 m: drawn as the single value 100, not down to the zero line.
    altitude.DrawGraph(Columns({{100, 100}, {100, 100}, {0, 100}, {100, 100}}), {}, 0, 1);
    const int yTop = altitude.TopMargin;
    EXPECT_EQ(altitude.Background.pixelColor(12, yTop), QColor(0, 0, 255));
    EXPECT_NE(altitude.Background.pixelColor(12, (yTop + altitude.ZeroY) / 2), QColor(0, 0, 255));
}

TEST_F(TimelineStripsTest, FiveHighestHillsGetOneLabelEach) {
    auto image = MakeImage(340, 120);
    TSpeedGraphic speed(image.get(), 20);
    speed.Resize();
    speed.Fill(Qt::white);
    // Six hills of falling height, 50 columns apart.
    const int centres[] = {30, 80, 130, 180, 230, 280};
    std::vector<TGraphColumn> columns(300);
    for (size_t i = 0; i < columns.size(); ++i) {
        double value = 0;
        for (int h = 0; h < 6; ++h)
            value =
                std::max(value, (60.0 - 10 * h) * (1 - std::abs(static_cast<int>(i) - centres[h]) / 20.0));
        columns[i] = {value, value, 1, Day + static_cast<double>(i) * OneSecond};
    }
    speed.DrawGraph(columns, {}, 0, 1);
    auto crossBelow = [&](int column) {
        const double value = columns[column].Max;
        const int y = speed.ZeroY - PixelRound(value / 60 * (speed.ZeroY - speed.TopMargin));
        return speed.Background.pixelColor(20 + column, y + 1) == QColor(Qt::black);
    };
    for (int h = 0; h < 5; ++h)
        EXPECT_TRUE(crossBelow(centres[h])) << centres[h];
    EXPECT_FALSE(crossBelow(280));     // sixth hill
    EXPECT_FALSE(crossBelow(30 + 1));  // same hill as the first label
    EXPECT_FALSE(crossBelow(130 - 1)); // same hill as the third label
}

TEST_F(TimelineStripsTest, MarkerIsPaintedOverACopyOfTheBackground) {
    auto image = MakeImage(120, 50);
    TSpeedGraphic speed(image.get(), 10);
    speed.Resize();
    speed.Fill(Qt::white);
    speed.DrawGraph(std::vector<TGraphColumn>(101), {}, 0.5, 1.0);
    speed.DrawMarker(0.75);
    // On white the inverted red marker shows black.
    EXPECT_EQ(At(*image, 10 + 50, 5), QColor(Qt::black));
    EXPECT_EQ(speed.Background.pixelColor(60, 5), QColor(Qt::white));
    speed.DrawMarker(0.25); // outside the drawn range
    EXPECT_EQ(image->Picture(), speed.Background);
}

} // namespace
} // namespace korvant::test
