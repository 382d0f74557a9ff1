// The sample card the build makes for newcomers (scripts/make_sample_card.sh): the library must
// see one drive of three minutes with its GPS track and G-sensor readings, as the window shows it.
#include "library/FileManager.h"

#include "TestSupport.h"
#include "infra/Locale.h"
#include "infra/Utils.h"
#include "telemetry/RecordingTelemetry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace korvant;
using namespace korvant::test;
namespace fs = std::filesystem;

namespace {

fs::path SampleCard() {
    return BuildDir() / "sample-card";
}

} // namespace

TEST(SampleCard, ScansAsOneJoinedEntryWithItsTrack) {
    ASSERT_TRUE(fs::is_directory(SampleCard() / "DCIM")) << "the build makes the card: " << SampleCard();
    TDirectMainThread mainThread;
    TFileManager manager(false, true, TFileManager::TOnChange{}, mainThread);
    manager.AddPath(SampleCard().string());
    ASSERT_TRUE(manager.WaitIdle(false, 60000));

    ASSERT_EQ(manager.ItemCount(), 1);
    TFileItem item;
    manager.GetItem(0, item);
    ASSERT_EQ(item.Files.size(), 3u);
    const auto& summary = item.Summary;
    EXPECT_NEAR(summary.Video.DurationMs, 180000, 1000);
    EXPECT_EQ(summary.Video.State, 3);
    EXPECT_EQ(summary.Video.Width, 1280);
    EXPECT_EQ(summary.Video.Height, 720);
    EXPECT_EQ(summary.Track.TrackKind, 2);
    EXPECT_GT(summary.Track.Distance, 1000);
    EXPECT_LT(summary.Track.Distance, 3000);

    for (size_t k = 0; k < item.Files.size(); ++k) {
        const auto& file = item.Files[k];
        SCOPED_TRACE(file.Video.Path);
        EXPECT_TRUE(file.Video.IsH264);
        EXPECT_TRUE(file.Video.HasAacAudio);
        // Each clip's own log, found beside it, covers the clip.
        EXPECT_EQ(fs::path(file.Track.Path).stem(), fs::path(file.Video.Path).stem());
        EXPECT_GE(file.Track.PointCount, 59);
        EXPECT_GE(file.Track.SensorCount, 590);
        EXPECT_NEAR(file.Track.TrackEnd, file.Video.End, 2 * OneSecond);
        // Written when the clip ended, as a recorder writes it (the clock was not corrected).
        EXPECT_NEAR(file.Video.FileEnd, file.Video.End, 2 * OneSecond);
        // The start shown is the one the clip's name gives, although its file time less its
        // length (60.08 s) falls a fraction of a second before it.
        const std::string stem = fs::path(file.Video.Path).stem().string(); // 2026_0514_083000_001
        const auto number = [&](size_t at) { return std::stoi(stem.substr(at, 2)); };
        const TDateTime named = EncodeDateTime({2026, 5, 14, number(10), number(12), number(14), 0});
        EXPECT_EQ(FormatLongTime(file.Video.End - file.Video.Duration), FormatLongTime(named));
        // The clips follow one another without a gap.
        if (k > 0) {
            const auto& before = item.Files[k - 1].Video;
            EXPECT_NEAR(file.Video.End - file.Video.Duration, before.End, OneSecond);
        }
    }
}

TEST(SampleCard, DriveHasSpeedChangesTurnsAndAStop) {
    double maxSpeed = 0, lastEnd = 0;
    int stoppedFixes = 0;
    std::vector<double> courses;
    double maxBraking = 0, maxSideways = 0;
    for (const char* clip : {"2026_0514_083000_001", "2026_0514_083100_002", "2026_0514_083200_003"}) {
        const fs::path video = SampleCard() / "DCIM" / "Movie" / (std::string(clip) + ".MP4");
        const TRecordingTelemetry telemetry = LoadRecordingTelemetry(video.string(), false);
        ASSERT_TRUE(telemetry.Model) << video;
        const TMovingInfo& info = *telemetry.Model;
        ASSERT_FALSE(info.Points.empty());
        // The logs continue one another second by second.
        if (lastEnd > 0) {
            EXPECT_NEAR(info.Points.front().Time - lastEnd, OneSecond, 0.1 * OneSecond) << clip;
        }
        lastEnd = info.Points.back().Time;
        for (const auto& point : info.Points) {
            maxSpeed = std::max(maxSpeed, point.Speed);
            stoppedFixes += point.Speed < 1 ? 1 : 0;
            courses.push_back(point.Course);
        }
        for (const auto& sample : info.Samples) {
            maxBraking = std::max(maxBraking, -sample.Y);
            maxSideways = std::max(maxSideways, std::abs(sample.X));
        }
    }
    EXPECT_GT(maxSpeed, 50);
    EXPECT_LT(maxSpeed, 70);
    EXPECT_GE(stoppedFixes, 15); // the parking start and the traffic lights
    const auto [least, most] = std::minmax_element(courses.begin(), courses.end());
    EXPECT_GT(*most - *least, 80); // at least one right-angle turn
    // Braking and turning show on the G-sensor, well above the road's shaking.
    EXPECT_GT(maxBraking, 0.1);
    EXPECT_GT(maxSideways, 0.1);
}
