#include "CliSupport.h"
#include "media/test_mov_writer_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

using namespace korvant::test;

namespace {
// "codec_type,frames" per stream and the duration, as ffprobe counts them.
std::string Probe(const std::string& file) {
    return RunShell("ffprobe -v error -count_packets -show_entries format=duration:stream=codec_type,"
                    "nb_read_packets -of csv=p=0 " +
                    file + " 2>&1")
        .Out;
}

bool DecodesCleanly(const std::string& file) {
    return std::system(("ffmpeg -v error -xerror -i " + file + " -f null - 2>/dev/null").c_str()) == 0;
}
} // namespace

TEST(CliCut, JoinsClipsAndSpeedsUpWithBothMethods) {
    TTempDir dir("cli_cut");
    const std::string joined = (dir / "joined.mp4").string();
    auto run = RunKorvant("cut " + Fixture("clip_0001.mov").string() + " " +
                          Fixture("clip_0002.mov").string() + " -o " + joined);
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::string probe = Probe(joined);
    EXPECT_NE(probe.find("video,100"), std::string::npos) << probe;
    EXPECT_TRUE(DecodesCleanly(joined));

    // The 4 s recording at 4x: every frame kept at a quarter of the spacing, or its four key frames.
    const std::string allFrames = (dir / "fps.mp4").string(), keyFrames = (dir / "key.mp4").string();
    run = RunKorvant("cut " + Fixture("h264_aac.mov").string() + "x4 --all-frames -o " + allFrames);
    ASSERT_EQ(run.Status, 0) << run.Err;
    run =
        RunKorvant("cut --keyframes " + Fixture("h264_aac.mov").string() + "@0:00-0:04.1x4 -o " + keyFrames);
    ASSERT_EQ(run.Status, 0) << run.Err;
    for (const auto& [file, frames] :
         {std::pair{allFrames, "video,100\n"}, std::pair{keyFrames, "video,4\n"}}) {
        probe = Probe(file);
        EXPECT_NE(probe.find(frames), std::string::npos) << probe;
        EXPECT_NE(probe.find("\n1.0"), std::string::npos) << probe; // about one second
        EXPECT_TRUE(DecodesCleanly(file));
    }

    // A part of a recording: from its key frame at 1 s to 3 s.
    const std::string part = (dir / "part.mp4").string();
    run = RunKorvant("cut " + Fixture("h264_aac.mov").string() + "@1.01-3 -o " + part);
    ASSERT_EQ(run.Status, 0) << run.Err;
    probe = Probe(part);
    EXPECT_NE(probe.find("video,50\n"), std::string::npos) << probe;
    EXPECT_TRUE(DecodesCleanly(part));
}

// Presentation times of the video packets in increasing order, as ffprobe reads them.
std::vector<long long> PictureTimes(const std::string& file) {
    std::istringstream lines(
        RunShell("ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 " + file).Out);
    std::vector<long long> times;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) times.push_back(std::stoll(line));
    std::sort(times.begin(), times.end());
    return times;
}

// Each join shows the first picture after it once the last one before it has had its time: no
// presentation time repeats. Whole clips join without a time missing; a fragment that ends inside
// a run of B-frames keeps the later picture they depend on and leaves one time out instead.
TEST(CliCut, JoinsNeverRepeatAPictureTime) {
    const std::filesystem::path movie = BuildDir() / "sample-card" / "DCIM" / "Movie";
    const std::string a = (movie / "2026_0514_083000_001.MP4").string(),
                      b = (movie / "2026_0514_083100_002.MP4").string(),
                      c = (movie / "2026_0514_083200_003.MP4").string();
    const struct {
        std::string fragments;
        size_t frames; // 0: not every time follows the one before by a frame
    } cases[] = {
        {a + " " + b + " " + c, 4500},
        {a + "@50-59.99 " + b + "@0-5", 0},
        {a + "@30.3-45.3 " + b + "@0.5-10", 0},
    };
    TTempDir dir("cli_cut_joins");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.fragments);
        const std::string out = (dir / "joined.mp4").string();
        std::filesystem::remove(out);
        const auto run = RunKorvant("cut " + k.fragments + " -o " + out);
        ASSERT_EQ(run.Status, 0) << run.Err;
        const std::vector<long long> times = PictureTimes(out);
        ASSERT_GT(times.size(), 100u);
        EXPECT_EQ(std::adjacent_find(times.begin(), times.end()), times.end()) << "a time shown twice";
        if (k.frames == 0) continue;
        EXPECT_EQ(times.size(), k.frames);
        const long long step = times[1] - times[0];
        for (size_t i = 1; i < times.size(); ++i)
            ASSERT_EQ(times[i] - times[i - 1], step) << "after " << times[i - 1];
    }
}

struct TInstantCase {
    const char* Name;
    const char* File;
    const char* Range;
    size_t FirstFrame, Frames;
};

void PrintTo(const TInstantCase& c, std::ostream* out) {
    *out << c.Name;
}

class CliCutInstants : public testing::TestWithParam<TInstantCase> {};

// Seconds are seconds of the recording, whatever its tracks' lengths: the cut starts with the
// key frame shown at or before the start and holds every picture shown before the end.
TEST_P(CliCutInstants, PicturesAreThoseShownInTheRange) {
    const TInstantCase& c = GetParam();
    TTempDir dir("cli_cut_instants");
    const auto out = dir / "part.mp4";
    const auto run = RunKorvant("cut " + Fixture(c.File).string() + c.Range + " -o " + out.string());
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto source = Hashes(FrameMd5(Fixture(c.File), "-map 0:v"));
    ASSERT_GE(source.size(), c.FirstFrame + c.Frames);
    EXPECT_EQ(
        Hashes(FrameMd5(out, "-map 0:v")),
        std::vector<std::string>(source.begin() + static_cast<std::ptrdiff_t>(c.FirstFrame),
                                 source.begin() + static_cast<std::ptrdiff_t>(c.FirstFrame + c.Frames)));
    const TProbe probe = Probe(out);
    EXPECT_NEAR(probe.Duration, static_cast<double>(c.Frames) / 25, 0.041) << "within a frame";
    EXPECT_EQ(DecodeErrors(out), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, CliCutInstants,
                         testing::Values(
                             // The text track makes the movie 6 s long; 0-2 s is still the first 50 pictures.
                             TInstantCase{"TextLongerThanVideo", "text_longer.mp4", "@0-2", 0, 50},
                             // Sound running past the pictures does not move the start a GOP early.
                             TInstantCase{"SoundLongerThanVideo", "aac_longer.mov", "@1-2", 25, 25},
                             // B-frames: pictures in presentation order, from the key frame shown at 1 s.
                             TInstantCase{"BFrames", "h264_aac.mp4", "@1-3", 25, 50}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CliCut, RefusesToOverwriteAndBadRanges) {
    TTempDir dir("cli_cut_refuse");
    const std::string input = Fixture("h264_aac.mov").string();
    WriteFile(dir / "exists.mp4", "keep");
    auto run = RunKorvant("cut " + input + " -o " + (dir / "exists.mp4").string());
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("--force"), std::string::npos) << run.Err;
    EXPECT_EQ(ReadFile(dir / "exists.mp4"), "keep");
    run = RunKorvant("cut " + input + " -o " + input + " --force");
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("one of the recordings"), std::string::npos) << run.Err;
    EXPECT_EQ(RunKorvant("cut " + input + "@3-1 -o " + (dir / "x.mp4").string()).Status, 1);
    EXPECT_EQ(RunKorvant("cut " + input + "@a-b -o " + (dir / "x.mp4").string()).Status, 1);
    EXPECT_EQ(RunKorvant("cut " + input).Status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.mp4"));
}

// Sound that starts half a second after the picture: the cut's sound opens with the packet the
// recording plays at the cut's first picture, not one half a second later.
TEST(CliCut, SoundStartingAfterThePictureStaysWithIt) {
    TTempDir dir("cli_cut_delay");
    const std::string source = Fixture("delayed_audio.mp4").string(), out = (dir / "part.mp4").string();
    const auto run = RunKorvant("cut " + source + "@1-2 -o " + out);
    ASSERT_EQ(run.Status, 0) << run.Err;
    // "pts_time,hash" of each sound packet
    const auto packets = [](const std::string& file) {
        return RunShell("ffprobe -v error -select_streams a -show_data_hash MD5 -show_entries "
                        "packet=pts_time,data_hash -of csv=p=0 " +
                        file)
            .Out;
    };
    std::istringstream lines(packets(source));
    std::string line, heldAtOne;
    while (std::getline(lines, line) && std::stod(line) <= 1.0)
        heldAtOne = line.substr(line.find(',') + 1);
    const std::string cut = packets(out);
    ASSERT_FALSE(heldAtOne.empty());
    EXPECT_EQ(cut.substr(cut.find(',') + 1, heldAtOne.size()), heldAtOne) << cut.substr(0, 200);
}
