// The details overlay filled from telemetry at an instant: its texts, units, the mini graph and
// the compact form without one.
#include "ViewsTestSupport.h"
#include "views/FormDetails.h"

#include <QLabel>

namespace korvant::test {
namespace {

// Two files, each covering half of a two-minute span, and one telemetry value whose numbers were
// picked to show rounding, signs and units.
class DetailsTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        // The "C" override fixes how numbers are formatted whatever the machine's locale is.
        // TearDown clears it again.
        SetLocaleOverride("C");
        entry.Files.resize(2);
        entry.Files[0].Video.Name = "FILE0001.MOV";
        // File 1 covers the first half of the span and file 2 the second half.
        entry.Files[0].Video.RelEnd = 0.5;
        entry.Files[1].Video.Name = "FILE0002.MOV";
        entry.Files[1].Video.RelStart = 0.5;
        entry.Files[1].Video.RelEnd = 1;
        entry.SpanStart = 45000.5;
        // Two minutes, written as 2 × 60000 milliseconds.
        entry.SpanEnd = 45000.5 + 2 * OneMillisecond * 60000;
        entry.Models = &models;
        // One model per file, left empty.
        models.resize(2);

        TMovingPoint& p = value.Point;
        p.Time = 45000.5;
        // Seven decimals, so the texts show that only six are kept: E37.123456.
        p.Lon = 37.1234564;
        // A negative latitude is shown with an S prefix and without a minus sign.
        p.Lat = -55.5;
        p.Alt = 151.6;
        p.Course = 89.6;
        // 72.26 km/h shows as 72.3 km/h in metric units and as 44.9 mph in imperial units.
        p.Speed = 72.26;
        // 12345.4 m shows as "12 345 m" in metric units and as 7.671 miles in imperial units.
        p.Trip = 12345.4;
        p.Index = 15;
        TMovingSample& s = value.Sample;
        s.Time = 45000.5;
        s.X = -0.1234;
        s.Y = 0.5;
        s.Z = 1.0;
        s.Magnitude = 1.12;
        s.Index = 7;
        details.ApplyLanguage(); // made before the tables were loaded
    }
    void TearDown() override {
        SetLocaleOverride("");
        ViewsTest::TearDown();
    }
    std::string Text(const char* name) const { return details.Label(name)->text().toStdString(); }
    // The default position of 0.625 of the two-minute span is 75 s, shown as 0:01:15.000, and it
    // falls in the second file's half.
    void Show(std::optional<TGraphKind> kind, long double position = 0.625) {
        details.ShowDetails(entry, {}, kind, position, position, 0.1, value, QPoint(100, 100));
    }

    TTimelineEntry entry;
    std::vector<TMovingInfo> models;
    TMovingValue value;
    TFormDetails details;
};

TEST_F(DetailsTest, ExactValuesInMetricUnits) {
    value.Exact = true;
    Show(std::nullopt);
    EXPECT_EQ(Text("LabelVideoTime"), "0:01:15.000");
    EXPECT_EQ(Text("LabelFile"), "[2] FILE0002.MOV");
    EXPECT_EQ(Text("LabelGPSIndex"), "[15]");
    EXPECT_EQ(Text("LabelGPSX"), "E37.123456");
    EXPECT_EQ(Text("LabelGPSY"), "S55.500000");
    EXPECT_EQ(Text("LabelGPSAltitude"), "152 m");
    EXPECT_EQ(Text("LabelGPSSpeed"), "72.3 km/h");
    EXPECT_EQ(Text("LabelGPSAzimut"), "90°");
    // Metres are grouped in thousands with a space and rounded to a whole metre.
    EXPECT_EQ(Text("LabelGPSTrack"), "12 345 m");
    EXPECT_EQ(Text("LabelGSensorIndex"), "[7]");
    EXPECT_EQ(Text("LabelGSensorX"), "-0.123");
    // Non-negative sensor values get a leading space, so they line up with the minus sign of
    // negative values.
    EXPECT_EQ(Text("LabelGSensorY"), " 0.500");
    EXPECT_EQ(Text("LabelGSensorG"), " 1.120");
    EXPECT_TRUE(details.DetailsShown());
    details.HideDetails();
    EXPECT_FALSE(details.DetailsShown());
    EXPECT_FALSE(details.isVisible());
}

// An inexact value puts "(?) " in front of every text, and the units switch to imperial.
TEST_F(DetailsTest, InexactImperialAndMissingValues) {
    SetUseImperialUnits(true);
    value.Exact = false;
    value.Point.Alt = 0;
    Show(std::nullopt);
    EXPECT_EQ(Text("LabelGPSIndex"), "(?) [15]");
    EXPECT_EQ(Text("LabelGPSX"), "(?) E37.123456");
    // An altitude of 0 counts as missing: only the inexact marker is left.
    EXPECT_EQ(Text("LabelGPSAltitude"), "(?) ");
    EXPECT_EQ(Text("LabelGPSSpeed"), "(?) 44.9 mph");
    EXPECT_EQ(Text("LabelGPSTrack"), "(?) 7.671 miles");
    // An unknown bearing shows no heading rather than "-1°".
    value.Point.Course = -1;
    Show(std::nullopt);
    EXPECT_EQ(Text("LabelGPSAzimut"), "(?) ");

    // No point and no sample: every value emptied.
    value.Point.Time = 0;
    value.Sample.Time = 0;
    Show(std::nullopt);
    for (const char* name :
         {"LabelGPSIndex", "LabelGPSX", "LabelGPSY", "LabelGPSAltitude", "LabelGPSSpeed", "LabelGPSAzimut",
          "LabelGPSTrack", "LabelGSensorIndex", "LabelGSensorX", "LabelGSensorG"})
        EXPECT_EQ(Text(name), "") << name;
}

TEST_F(DetailsTest, LongFileNameIsShortenedInTheMiddle) {
    // 60 + 8 + 60 + 4 = 132 characters, far more than the label can hold.
    entry.Files[1].Video.Name = std::string(60, 'a') + "_middle_" + std::string(60, 'z') + ".MOV";
    Show(std::nullopt);
    const QString shown = details.Label("LabelFile")->text();
    EXPECT_TRUE(shown.contains("..."));
    EXPECT_TRUE(shown.startsWith("[2] aaa"));
    EXPECT_TRUE(shown.endsWith("zz.MOV"));
    // The shortened name must still end inside the window.
    EXPECT_LE(details.Label("LabelFile")->geometry().right(), details.width());
    // A ten-character text keeps its first three and last two characters around the "...".
    EXPECT_EQ(ShortenInMiddle("0123456789").toStdString(), "012...89");
}

TEST_F(DetailsTest, MiniGraphFollowsTheHoveredStrip) {
    Show(TGraphKind::Speed);
    ASSERT_NE(details.MiniGraph(), nullptr);
    EXPECT_EQ(details.MiniGraph()->Kind(), TGraphKind::Speed);
    EXPECT_EQ(Text("LabelGraphicName"), "Speed");
    EXPECT_FALSE(details.GraphImage()->isHidden());
    // The window ends two pixels below the graph image.
    EXPECT_EQ(details.height(), details.GraphImage()->geometry().bottom() + 2);

    Show(TGraphKind::GsensorZ);
    EXPECT_EQ(details.MiniGraph()->Kind(), TGraphKind::GsensorZ);
    EXPECT_EQ(Text("LabelGraphicName"), "Acceleration Up-Down");

    // No kind: compact window without the image.
    Show(std::nullopt);
    EXPECT_EQ(details.MiniGraph(), nullptr);
    EXPECT_TRUE(details.GraphImage()->isHidden());
    EXPECT_EQ(Text("LabelGraphicName"), "");
    // Without the graph the window stays under 201 px tall.
    EXPECT_LT(details.height(), 201);
}

// Each profile shows or hides its own label group: the GPS profile hides the sensor labels, and
// video-only hides the GPS labels but keeps the video time.
TEST_F(DetailsTest, ProfileHidesSensorAndGpsLabels) {
    details.ApplyProfile(TViewProfile::Gps);
    EXPECT_TRUE(details.Label("LabelGSensorX")->isHidden());
    EXPECT_FALSE(details.Label("LabelGPSX")->isHidden());
    details.ApplyProfile(TViewProfile::VideoOnly);
    EXPECT_TRUE(details.Label("LabelGPSX")->isHidden());
    EXPECT_FALSE(details.Label("LabelVideoTime")->isHidden());
    details.ApplyProfile(TViewProfile::GpsAndGSensor);
    EXPECT_FALSE(details.Label("LabelGSensorX")->isHidden());
}

} // namespace
} // namespace korvant::test
