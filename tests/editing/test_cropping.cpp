/*
 * Tests the cutting engine: the helpers behind the fragment list (speed parsing and choices,
 * overlap removal, joining and thinning of telemetry, adding files, placing the output) and
 * WriteCropItems, which writes the fragments into one movie with an embedded telemetry track and,
 * on request, a subtitle file. Written movies are checked from outside with ffprobe and ffmpeg.
 * They are also checked from inside, by reopening them with OpenSourceFile and reading their
 * telemetry back through GpsInfoManager. TRecordingPrompt stands in for the user: it keeps every
 * rendered message and gives one fixed yes/no answer. StartDateTime and track times use a day
 * scale on which OneSecond is one second and 1/24 is an hour.
 */
#include "TestSupport.h"
#include "editing/Cropping.h"
#include "infra/Translate.h"
#include "infra/Utils.h"
#include "infra/UtilsFile.h"
#include "media/Sources.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/GpsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using namespace korvant;
using namespace korvant::test;

namespace {
// Remembers what the engine told the user.
class TRecordingPrompt : public IUserPrompt {
public:
    // The rendered text of each message, in the order shown.
    std::vector<std::string> Errors, Warnings;
    // Returned by every AskYesNo; false declines the overwrite in RefusalsAndCancelLeaveNothing.
    bool Answer = false;
    void ShowError(const std::string&, const TResult& text) override { Errors.push_back(RenderResult(text)); }
    void ShowWarning(const std::string&, const TResult& text) override {
        Warnings.push_back(RenderResult(text));
    }
    bool AskYesNo(const std::string&, const TResult&) override { return Answer; }
    // Shows a refusal as the cutting window does.
    TResult Shown(TResult result) {
        // A cancelled result passes through without a message, so declining or stopping adds
        // nothing to Errors.
        if (!result.Ok() && !result.Cancelled()) ShowError("", result);
        return result;
    }
};

// StartPos and FinishPos are shares of DurationMs from 0 to 1; with the default 60 s, 0.5 is 30 s
// in.
TCropItem Fragment(double startDateTime, double startPos, double finishPos, int64_t durationMs = 60000) {
    TCropItem item;
    item.FileName = "x.mov";
    item.DurationMs = durationMs;
    item.StartDateTime = startDateTime;
    item.StartPos = startPos;
    item.FinishPos = finishPos;
    return item;
}

TTrackItem Fix(double time, double lat, double lon) {
    TTrackItem item = GpsFix(time, lat, lon);
    item.Speed = 50;
    item.Course = 90;
    return item;
}

// stderr is merged in, so ffprobe's errors show up in the returned text.
std::string Probe(const std::string& args) {
    return RunShell("ffprobe -v error " + args + " 2>&1").Out;
}
} // namespace

TEST(CroppingList, SpeedsAndNames) {
    struct Case {
        const char* text;
        double speed;
    } speeds[] = {{"1/0", 0}, {"1/4", 0.25}, {"4", 4}, {"1/x", -1}, {"x", -1}, {"", -1}};
    for (const auto& c : speeds)
        EXPECT_DOUBLE_EQ(ParseCropSpeed(c.text), c.speed) << c.text;

    int period = -1;
    const auto choices = CropSpeedChoices("PPPPPPPIPPPPPPPIPPPPPPPIPPPPPPP", period);
    EXPECT_EQ(period, 8);
    EXPECT_EQ(choices, (std::vector<double>{0.125, 0.25, 0.5, 1, 4, 8, 16, 32, 64, 128, 512, 1024}));
    EXPECT_EQ(CropSpeedChoices("PBB", period),
              (std::vector<double>{0.125, 0.25, 0.5, 1, 2, 4, 8, 16, 32, 64}));
    EXPECT_EQ(period, 4);
    // An empty picture pattern sets the period to 0.
    CropSpeedChoices("", period);
    EXPECT_EQ(period, 0);

    TCropItem item = Fragment(45000, 0, 1);
    struct SpeedText {
        double speed;
        bool bigFps;
        const char* text;
    } texts[] = {{4, true, "(fps) 4x"}, {16, false, "(key) 16x"}, {1, true, "1x"}, {0.25, true, "1/4x"}};
    for (const auto& t : texts) {
        item.Speed = t.speed;
        item.BigFps = t.bigFps;
        EXPECT_EQ(CropSpeedText(item), t.text);
    }
    EXPECT_EQ(SubtitleFileName("/v/out.mp4"), "/v/out.srt");
    // A name without an extension gets "srt" appended with no dot.
    EXPECT_EQ(SubtitleFileName("/v/out"), "/v/outsrt");
}

TEST(CroppingList, RemovingIntersections) {
    // The fragments overlap from 0.25 to 0.5; the first is cut back to where the second begins,
    // and the second stays whole.
    TCropItems items = {Fragment(45000, 0, 0.5), Fragment(45000, 0.25, 0.75)};
    RemoveIntersections(items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NEAR(static_cast<double>(items[0].FinishPos), 0.25, 1e-6);
    // A fragment wholly covered by its successor disappears.
    items = {Fragment(45000, 0.5, 0.6), Fragment(45000, 0.4, 0.9), Fragment(45000.5, 0, 1)};
    RemoveIntersections(items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NEAR(static_cast<double>(items[0].StartPos), 0.4, 1e-9);
    EXPECT_NEAR(static_cast<double>(items[0].FinishPos), 0.9, 1e-9);
}

TEST(CroppingList, JoiningAndThinningTelemetry) {
    TCropTelemetryJoiner joiner;
    // hour is 1/24 of a day, on the same scale as OneSecond.
    const double hour = 1.0 / 24, second = OneSecond;
    TTrackInfo first, second2;
    first.StartTime = 45000;
    first.EndTime = 45000 + 10 * second;
    first.Items = {Fix(45000 + 1 * second, 55.1, 37.1), Fix(45000 + 9 * second, 55.2, 37.2)};
    second2.StartTime = 45000 + 2 * hour;
    second2.EndTime = second2.StartTime + 20 * second;
    second2.Items = {Fix(second2.StartTime + 4 * second, 55.3, 37.3)};
    joiner.Append(first, 1);
    // The second argument 2 halves the fragment's times: its 20 s take 10 s, so its fix 4 s in
    // lands 2 s after the join.
    joiner.Append(second2, 2);
    const auto& j = joiner.Joined.Items;
    ASSERT_EQ(j.size(), 7u);      // marker, 2 fixes, marker, marker, 1 fix, marker
    EXPECT_EQ(j[2].FixStatus, 1); // two hours apart: the route does not run straight on
    EXPECT_EQ(j[1].FixStatus, 0);
    // The second fragment continues right after the first, at half its length.
    EXPECT_NEAR((j[4].Time - 45000) / second, 10, 1e-6);
    EXPECT_NEAR((j[5].Time - 45000) / second, 12, 1e-6);
    EXPECT_NEAR((j[6].Time - 45000) / second, 20, 1e-6);
    EXPECT_NEAR((joiner.Joined.EndTime - 45000) / second, 20, 1e-6);

    TCropTelemetryJoiner dense;
    for (int i = 0; i < 10; ++i)
        dense.Joined.Items.push_back(Fix(45000 + i * 0.1 * second, 55, 37));
    TTrackItem sample;
    sample.Kind = TrackItemGSensor;
    for (int i = 0; i < 10; ++i) {
        sample.Time = 45000 + i * 0.05 * second;
        dense.Joined.Items.push_back(sample);
    }
    dense.Joined.Items.push_back(Fix(45000, 0, 0)); // markers always stay
    dense.Thin();
    int fixes = 0, samples = 0, markers = 0;
    for (const auto& item : dense.Joined.Items) {
        if (item.Kind == TrackItemGSensor)
            ++samples;
        else if (item.Lat == 0)
            ++markers;
        else
            ++fixes;
    }
    EXPECT_EQ(fixes, 4);   // 0, 0.3, 0.6, 0.9 s
    EXPECT_EQ(samples, 5); // every 0.1 s
    EXPECT_EQ(markers, 1);
}

TEST(CroppingList, AddingRefusesFilesWithoutVideo) {
    // The translations are loaded so that the rendered error holds the text searched for below.
    LoadLanguages();
    TTempDir dir("crop_add");
    TRecordingPrompt prompt;
    TCropItems items;
    WriteFile(dir / "junk.mov", "nothing");
    EXPECT_FALSE(
        prompt.Shown(AddCropItem(items, (dir / "junk.mov").string(), nullptr, 0, 0, 1, prompt, "Cut")));
    ASSERT_EQ(prompt.Errors.size(), 1u);
    EXPECT_NE(prompt.Errors[0].find("File has unknown format"), std::string::npos);
    ASSERT_TRUE(AddCropItem(items, Fixture("h264_aac.mov").string(), nullptr, 0, 0, 1, prompt, "Cut"));
    EXPECT_NEAR(items[0].DurationMs, 4000, 50);
    EXPECT_EQ(items[0].Width, 320);
    // A start of 0 was passed, yet the item must carry a real date on the day scale.
    EXPECT_GT(items[0].StartDateTime, 40000);
    EXPECT_NEAR(items[0].Fps, 25, 0.01);
    EXPECT_TRUE(prompt.Warnings.empty());
}

// The copy folder proposed by default (the desktop's Videos folder) may not exist yet: it is
// made on first use, or the home folder takes the output; a folder the user named stays theirs.
TEST(CroppingList, OutputIntoAMissingCopyFolder) {
    TTempDir dir("crop_place");
    const std::string home = dir.Path().string();
    // afile is a plain file, so a Videos folder beneath it can never be made; that case falls back
    // to the home folder.
    WriteFile(dir / "afile", "x");
    const std::string videos = (dir / "Videos").string(), blocked = (dir / "afile" / "Videos").string();
    const struct {
        std::string output, copyFolder;
        std::string placed;
        TOutputPlace::TWay way;
    } cases[] = {
        {videos + "/f.mp4", videos, videos + "/f.mp4", TOutputPlace::FolderCreated},
        {videos + "/f.mp4", videos + "/", videos + "/f.mp4", TOutputPlace::AsNamed}, // made just before
        {blocked + "/f.mp4", blocked, home + "/f.mp4", TOutputPlace::InHomeFolder},
        {home + "/typed/f.mp4", videos, home + "/typed/f.mp4", TOutputPlace::AsNamed},
        {home + "/f.mp4", home, home + "/f.mp4", TOutputPlace::AsNamed},
    };
    for (const auto& c : cases) {
        const TOutputPlace place = PlaceOutput(c.output, c.copyFolder, home);
        EXPECT_EQ(place.Output, c.placed) << c.output;
        EXPECT_EQ(place.Way, c.way) << c.output;
    }
    // The first case made the proposed copy folder, while the folder typed in the fourth case was
    // not made.
    EXPECT_TRUE(std::filesystem::is_directory(videos));
    EXPECT_FALSE(std::filesystem::exists(home + "/typed"));
}

TEST(CroppingWrite, TwoClipsJoinedWithTelemetryAndSubtitles) {
    TTempDir dir("crop_write");
    TRecordingPrompt prompt;
    TCropItems items;
    // Half a day past day 45000; the second clip is dated two seconds later.
    const double start = 45000.5;
    ASSERT_TRUE(AddCropItem(items, Fixture("clip_0001.mov").string(), nullptr, start, 0, 1, prompt, "Cut"));
    ASSERT_TRUE(AddCropItem(items, Fixture("clip_0002.mov").string(), nullptr, start + 2 * OneSecond, 0, 1,
                            prompt, "Cut"));
    // A fix every half second over both clips.
    TTrackInfo track;
    // Nine fixes half a second apart cover 0 to 4 s, each 0.0001° further north.
    for (int i = 0; i <= 8; ++i)
        track.Items.push_back(Fix(start + i * 0.5 * OneSecond, 55.0001 + i * 0.0001, 37.0001));
    const auto model = std::make_shared<TMovingInfo>(TMovingInfo::CreateFromTrack(track, "", false));
    // Both fragments share one telemetry model that spans the two clips.
    items[0].Telemetry = items[1].Telemetry = model;

    TCropWriteOptions options;
    options.Output = (dir / "joined.mp4").string();
    options.Subtitles = true;
    double lastFraction = 0;
    TCropWritten extra;
    const auto result = WriteCropItems(
        items, options, prompt,
        [&](double, double fraction, int32_t) {
            lastFraction = fraction;
            return true;
        },
        &extra);
    ASSERT_TRUE(result.Ok()) << RenderResult(result);
    EXPECT_NEAR(lastFraction, 1.0, 1e-9);
    const std::string streams =
        Probe("-show_entries format=duration:stream=codec_type -of csv=p=0 " + options.Output);
    EXPECT_NE(streams.find("video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
    // A full decode to the null muxer must exit with 0.
    EXPECT_EQ(std::system(("ffmpeg -v error -i " + options.Output + " -f null - 2>/dev/null").c_str()), 0);

    // The embedded telemetry track reads back to the fragments' fixes.
    auto written = OpenSourceFile(options.Output);
    ASSERT_TRUE(written);
    EXPECT_NEAR(written->DurationMs, 4000, 100);
    TTrackInfo back;
    back.Name = options.Output;
    ASSERT_TRUE(GpsInfoManager().LoadFromContainerTracks(*written, back));
    int positioned = 0;
    for (const auto& item : back.Items)
        if (item.Kind == TrackItemGps && item.Lat != 0) ++positioned;
    // Markers have a latitude of 0 and are left out; at least eight of the nine fixes must come
    // back.
    EXPECT_GE(positioned, 8);

    ASSERT_EQ(extra.SubtitleFile, (dir / "joined.srt").string());
    const std::string srt = ReadFile(extra.SubtitleFile);
    // The file must begin with these bytes, then cue 1 at zero time, with CRLF line ends.
    EXPECT_EQ(srt.rfind("\xEF\xBB\xBF"
                        "1\r\n00:00:00,000 --> ",
                        0),
              0u)
        << srt.substr(0, 80);
}

// A fragment starting between key frames begins with the key frame before its start; its
// telemetry and subtitles begin at that same instant, so they stay with the pictures.
TEST(CroppingWrite, TelemetryStartsWithTheFirstPicture) {
    TTempDir dir("crop_instant");
    TRecordingPrompt prompt;
    TCropItems items;
    const double start = 45000.5;
    ASSERT_TRUE(AddCropItem(items, Fixture("h264_aac.mov").string(), nullptr, start, 0, 1, prompt, "Cut"));
    // Positions are shares of the duration, so a time in seconds is divided by the clip's length.
    const double seconds = static_cast<double>(items[0].DurationMs) / 1000;
    items[0].StartPos = 1.5 / seconds; // key frames every second: the pictures start at 1 s
    items[0].FinishPos = 3 / seconds;
    // A fix every quarter second, its latitude telling its time.
    TTrackInfo track;
    // The fixes are 0.5 s apart: fix i is i/2 s into the clip and has latitude 55.0001 + i·0.0001,
    // so fix 2 is at 1 s and fix 4 is at 2 s.
    for (int i = 0; i <= 8; ++i)
        track.Items.push_back(Fix(start + i * 0.5 * OneSecond, 55.0001 + i * 0.0001, 37.0001));
    items[0].Telemetry = std::make_shared<TMovingInfo>(TMovingInfo::CreateFromTrack(track, "", false));

    TCropWriteOptions options;
    options.Output = (dir / "part.mp4").string();
    const auto result = WriteCropItems(items, options, prompt, {});
    ASSERT_TRUE(result.Ok()) << RenderResult(result);
    auto written = OpenSourceFile(options.Output);
    ASSERT_TRUE(written);
    TTrackInfo back;
    back.Name = options.Output;
    ASSERT_TRUE(GpsInfoManager().LoadFromContainerTracks(*written, back));
    // Seconds into the file of the fix at each latitude, from the opening marker.
    ASSERT_FALSE(back.Items.empty());
    ASSERT_EQ(back.Items.front().Lat, 0) << "the fragment opens with a marker";
    std::map<long, double> fixAt;
    // Each fix's index comes back from its latitude by rounding (lat − 55.0001) / 0.0001 and is
    // mapped to its seconds after the opening marker.
    for (const auto& item : back.Items)
        if (item.Kind == TrackItemGps && item.Lat != 0)
            fixAt[std::lround((item.Lat - 55.0001) / 0.0001)] =
                (item.Time - back.Items.front().Time) / OneSecond;
    ASSERT_TRUE(fixAt.count(2) && fixAt.count(4));
    // Within a tick of the telemetry track (1/50 s).
    EXPECT_NEAR(fixAt[2], 0, 0.021) << "the fix at 1 s opens the file, with the first picture";
    // Fix 4, at 2 s in the clip, is one second into the file because the file opens at the 1 s key
    // frame.
    EXPECT_NEAR(fixAt[4], 1, 0.021);
    EXPECT_NEAR((back.Items.back().Time - back.Items.front().Time) / OneSecond, 2, 0.021) << "to 3 s";
}

TEST(CroppingWrite, RefusalsAndCancelLeaveNothing) {
    TTempDir dir("crop_refuse");
    TRecordingPrompt prompt;
    TCropItems items;
    ASSERT_TRUE(AddCropItem(items, Fixture("h264_aac.mov").string(), nullptr, 0, 0, 1, prompt, "Cut"));
    TCropWriteOptions options;
    options.Meta = false;

    options.Output = "";
    TCropWritten unnamed;
    // An empty output name is refused before anything is written.
    EXPECT_FALSE(prompt.Shown(WriteCropItems(items, options, prompt, {}, &unnamed)).Ok());
    EXPECT_EQ(unnamed.OutputFolder, ""); // no folder to offer again
    options.Output = (dir / "missing" / "out.mov").string();
    EXPECT_FALSE(prompt.Shown(WriteCropItems(items, options, prompt, {})).Ok());
    // Writing over the fragment's own source is refused.
    options.Output = Fixture("h264_aac.mov").string(); // its own source
    EXPECT_FALSE(prompt.Shown(WriteCropItems(items, options, prompt, {})).Ok());
    // Each of the three refusals was shown once.
    EXPECT_EQ(prompt.Errors.size(), 3u);

    options.Output = (dir / "exists.mov").string();
    WriteFile(options.Output, "keep me");
    prompt.Answer = false;
    TCropWritten declinedWrite;
    // With the answer false the overwrite is declined: the result is Cancelled, no message is
    // shown and the file keeps its bytes.
    const auto declined = WriteCropItems(items, options, prompt, {}, &declinedWrite);
    EXPECT_TRUE(declined.Cancelled());
    EXPECT_EQ(ReadFile(options.Output), "keep me");
    EXPECT_EQ(declinedWrite.OutputFolder, dir.Path().string()); // reported for the window to keep

    options.Output = (dir / "cancelled.mov").string();
    // The callback stops the write once it passes half way; the partial cancelled.mov must be gone
    // afterwards.
    const auto cancelled = WriteCropItems(items, options, prompt,
                                          [](double, double fraction, int32_t) { return fraction < 0.5; });
    EXPECT_TRUE(cancelled.Cancelled());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1); // only exists.mov
}

// Each refusal names its own case; a subtitle file that cannot be written leaves the movie standing
// and says so apart from the write's result.
TEST(CroppingWrite, RefusalsNameTheirCase) {
    TTempDir dir("crop_cases");
    TRecordingPrompt prompt;
    TCropItems items;
    TCropWriteOptions options;
    options.Meta = false;
    options.Output = (dir / "empty.mov").string();
    EXPECT_EQ(WriteCropItems(items, options, prompt, {}).Key(), "Cropping_NoFragments");
    options.Output = "";
    // Still without fragments, an empty name and a missing folder are reported instead, so the
    // output is checked before the fragments are.
    EXPECT_EQ(WriteCropItems(items, options, prompt, {}).Key(), "Repair_FullOutputFile");
    options.Output = (dir / "missing" / "out.mov").string();
    EXPECT_EQ(WriteCropItems(items, options, prompt, {}).Key(), "Mes_DirectoryNotExists");

    const double start = 45000.5;
    ASSERT_TRUE(AddCropItem(items, Fixture("h264_aac.mov").string(), nullptr, start, 0, 1, prompt, "Cut"));
    TTrackInfo track;
    for (int i = 0; i <= 8; ++i)
        track.Items.push_back(Fix(start + i * 0.5 * OneSecond, 55.0001 + i * 0.0001, 37.0001));
    items[0].Telemetry = std::make_shared<TMovingInfo>(TMovingInfo::CreateFromTrack(track, "", false));
    options.Subtitles = true;
    options.Output = (dir / "movie.mov").string();
    // A folder standing at the subtitle path makes the subtitle write fail.
    std::filesystem::create_directory(dir / "movie.srt"); // the subtitle file's place is taken
    TCropWritten written;
    const TResult result = WriteCropItems(items, options, prompt, {}, &written);
    // The movie is still written and the result is Ok; the subtitle failure appears only in
    // written.Subtitles and is not shown through the prompt.
    ASSERT_TRUE(result.Ok()) << RenderResult(result);
    EXPECT_TRUE(FileExists(options.Output));
    EXPECT_TRUE(written.SubtitleFile.empty());
    EXPECT_EQ(written.Subtitles.Key(), "Cropping_SubtitlesNotWritten");
    EXPECT_TRUE(prompt.Errors.empty());
}
