// Telemetry as subtitles: the template, the cue builder and the SubRip text.
#include "TestSupport.h"

#include "GpsTestSupport.h"
#include "infra/Locale.h"
#include "infra/Reg.h"
#include "infra/Translate.h"
#include "infra/Utils.h"
#include "telemetry/Subtitles.h"

#include <gtest/gtest.h>

using namespace korvant;
using namespace korvant::test;

namespace {

double Seconds(double s) {
    return s / SecondsPerDay;
}

TTrackItem Fix(double time, double lat = 55.75, double lon = 37.5) {
    TTrackItem item = GpsFix(time, lat, lon);
    item.Alt = 152.4;
    item.Course = 44.5;
    item.Speed = 100;
    item.Trip = 1609.344 * 2.5;
    return item;
}

class Subtitles : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLanguagesFrom(BuiltInLangResources(), 1033);
        DeleteSetting("subtitleTemplate");
        SetUseImperialUnits(false);
    }
    void TearDown() override {
        SetUseImperialUnits(false);
        SetLocaleOverride("");
    }
    const double start = EncodeDateTime({2019, 5, 2, 14, 3, 9, 0});
};

} // namespace

TEST_F(Subtitles, TemplateExpansion) {
    EXPECT_EQ(DefaultSubtitleTemplate(), "%y%.%m%.%d%  %h%:%mi%:%s% \r\n%lat%   %lng% \r\n"
                                         "Track: %track%m    Speed: %speed%km/h");
    const TTrackItem fix = Fix(start, -33.5, 151.25);
    EXPECT_EQ(ExpandSubtitleTemplate(fix, DefaultSubtitleTemplate()),
              "2019.05.02  14:03:09 \r\nS33.500000   E151.250000 \r\nTrack: 4023m    Speed: 100km/h");
    // Any letter case; text around placeholders and unknown placeholders stay as written.
    EXPECT_EQ(ExpandSubtitleTemplate(fix, "%S%s %Speed% %BEARING% %alt% %lng% %x% 100%"),
              "09s 100 44 152 E151.250000 %x% 100%");

    SetUseImperialUnits(true);
    EXPECT_EQ(DefaultSubtitleTemplate(), "%m%-%d%, %y%   %h%:%mi%:%s% \r\n%lat%   %lng% \r\n"
                                         "Track: %track%miles    Speed: %speed%mph");
    EXPECT_EQ(ExpandSubtitleTemplate(Fix(start, 55.5, -0.25), DefaultSubtitleTemplate() + " %alt%ft"),
              "5-02, 2019   14:03:09 \r\nN55.500000   W0.250000 \r\nTrack: 2.500miles    Speed: 62mph 500ft");

    SetLocaleOverride("de_DE");
    EXPECT_EQ(ExpandSubtitleTemplate(fix, "%date% %time%"), FormatShortDate(start) + " 14:03:09");
}

TEST_F(Subtitles, StoredTemplate) {
    WriteSetting("subtitleTemplate", "x");
    EXPECT_EQ(LoadSubtitleTemplate(), DefaultSubtitleTemplate()); // one character counts as none
    WriteSetting("subtitleTemplate", "Скорость %speed%");
    EXPECT_EQ(LoadSubtitleTemplate(), "Скорость %speed%");
    TTrackInfo track;
    track.StartTime = start;
    track.EndTime = start + Seconds(1);
    track.Items = {Fix(start)};
    EXPECT_EQ(SubtitleItemsToSrt(BuildSubtitleItems(track, 1, 0)),
              "1\r\n00:00:00,000 --> 00:00:00,999\r\nСкорость 100\r\n\r\n");
}

TEST_F(Subtitles, CuesFollowTheTimeline) {
    WriteSetting("subtitleTemplate", "%s%");
    TTrackInfo track;
    track.StartTime = start;
    track.EndTime = start + Seconds(10);
    for (int i = 0; i <= 50; ++i) // every 0.2 s
        track.Items.push_back(Fix(start + Seconds(i * 0.2)));
    TTrackItem sensor;
    sensor.Kind = TrackItemGSensor;
    sensor.Time = start + Seconds(0.1);
    track.Items.insert(track.Items.begin() + 1, sensor);

    // Speed 1: a cue every 0.6 s (a fix more than 0.5 s after the last one taken); cues
    // join without gaps, the last lasts 1 s but not past the track's end.
    auto cues = BuildSubtitleItems(track, 1, 0);
    ASSERT_EQ(cues.size(), 17u);
    for (size_t i = 0; i < cues.size(); ++i) {
        EXPECT_NEAR(cues[i].StartTime * SecondsPerDay, i * 0.6, 1e-6) << i;
        if (i + 1 < cues.size()) {
            EXPECT_EQ(cues[i].EndTime, cues[i + 1].StartTime);
        }
    }
    EXPECT_NEAR(cues.back().EndTime * SecondsPerDay, 10, 1e-6);

    // Four times faster, 100 s into the output: one cue per 2 s of recording, 0.5 s apart.
    cues = BuildSubtitleItems(track, 4, Seconds(100));
    ASSERT_EQ(cues.size(), 5u);
    EXPECT_NEAR(cues[1].StartTime * SecondsPerDay, 100.55, 1e-6);
    EXPECT_NEAR(cues.back().EndTime * SecondsPerDay, 102.5, 1e-6);

    // Numbering continues across lists; negative times count as 0.
    const TSubtitleItems items = {{"a", Seconds(3661.5), Seconds(3662.5)}, {"b", -1, -0.5}};
    EXPECT_EQ(
        SubtitleItemsToSrt(items, 7),
        "7\r\n01:01:01,500 --> 01:01:02,499\r\na\r\n\r\n8\r\n00:00:00,000 --> 00:00:00,000\r\nb\r\n\r\n");

    // No fixes, no text.
    track.Items = {sensor};
    EXPECT_TRUE(BuildSubtitleItems(track, 1, 0).empty());
    EXPECT_EQ(SubtitleItemsToSrt({}), "");
}
