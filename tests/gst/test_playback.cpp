// The source element and the playback pipeline over the fixtures, checked against ffprobe's
// frame lists and ffmpeg's decoded sound.
#include "TestSupport.h"
#include "media/UnitSourceGroup.h"
#include "media/UnitSources.h"
#include "media/gst/UnitMorvexSource.h"
#include "media/gst/UnitPlaybackPipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <sstream>

namespace korvant {
namespace {

using test::Fixture;

std::unique_ptr<TSourceGroup> GroupOf(std::initializer_list<const char*> names) {
    auto group = std::make_unique<TSourceGroup>();
    for (const char* name : names) {
        auto source = OpenSourceFile(Fixture(name));
        EXPECT_TRUE(source) << name;
        EXPECT_EQ(group->AddSource(std::move(source), true, 0.0, 1.0, 1.0, true, true), AddSourceAdded) << name;
    }
    return group;
}

// Presentation times of a file's pictures in seconds, as ffprobe decodes them.
std::vector<double> ProbeFrameTimes(const std::string& name) {
    const auto run = test::RunShell("ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time "
                                    "-of csv=p=0 " + test::ShellQuote(Fixture(name).string()));
    std::vector<double> times;
    std::istringstream in(run.Out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) times.push_back(std::stod(line));
    return times;
}

// Collects what reaches the owner: the picture times and the sound as decoded.
struct TCollector {
    std::mutex Lock;
    std::vector<int64_t> Frames;
    std::vector<float> Sound;
    std::string SoundFormat;
    int64_t FirstSound = -1;

    void Attach(TPlaybackPipeline& p) {
        p.SetFrameHandler([this](const TVideoFrame& f) {
            std::lock_guard lock(Lock);
            Frames.push_back(f.Position);
        });
        p.SetAudioHandler([this](const TAudioBlock& b) {
            std::lock_guard lock(Lock);
            SoundFormat = b.Format;
            if (FirstSound < 0) FirstSound = b.Position;
            const size_t n = b.Size / sizeof(float);
            const auto* data = reinterpret_cast<const float*>(b.Data);
            Sound.insert(Sound.end(), data, data + n);
        });
    }
    void Clear() {
        std::lock_guard lock(Lock);
        Frames.clear();
        Sound.clear();
        FirstSound = -1;
    }
};

// Pumps the pipeline's messages until the end (true) or an error, a limit or the time-out.
bool PlayToEnd(TPlaybackPipeline& p, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        auto m = p.PollMessage(100);
        if (!m) continue;
        if (m->Kind == TPlaybackMessageKind::EndOfStream) return true;
        if (m->Kind == TPlaybackMessageKind::Error) {
            ADD_FAILURE() << "pipeline error: " << m->Text;
            return false;
        }
    }
    ADD_FAILURE() << "no end of stream within " << seconds << " s";
    return false;
}

class Playback : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(InitializeMediaPipeline()); }
};

// Decoding flat out, pictures to the owner.
TPlaybackOptions Fast() {
    return {.NullOutput = false, .Sync = false};
}

TEST_F(Playback, TwoClipGroupGivesEveryFrameOnceInOrderAcrossTheJoin) {
    TPlaybackPipeline p(Fast());
    TCollector c;
    c.Attach(p);
    ASSERT_TRUE(p.OpenSource(GroupOf({"clip_0001.mov", "clip_0002.mov"})));
    ASSERT_TRUE(p.Play());
    ASSERT_TRUE(PlayToEnd(p));

    std::vector<double> expected = ProbeFrameTimes("clip_0001.mov");
    const double join = expected.size() * 0.04;
    for (double t : ProbeFrameTimes("clip_0002.mov"))
        expected.push_back(join + t);
    std::lock_guard lock(c.Lock);
    ASSERT_EQ(c.Frames.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(c.Frames[i] / 1e7, expected[i], 0.0015) << "frame " << i;
    EXPECT_EQ(p.Position(), p.Duration()) << "the end reads as the end exactly";
}
TEST_F(Playback, SeekLandsOnTheKeyFrameAtOrBeforeAndEndsAgainAfterASeekBack) {
    TPlaybackPipeline p(Fast());
    TCollector c;
    c.Attach(p);
    // 8 s and 4 s with a key frame every second: 10.5 s lies in the second recording.
    ASSERT_TRUE(p.OpenSource(GroupOf({"h264_aac_long.mov", "h264_aac.mov"})));
    ASSERT_TRUE(p.Pause());
    c.Clear();
    int64_t landed = -1;
    ASSERT_TRUE(p.Seek(105'000'000, &landed));
    EXPECT_EQ(landed, 100'000'000);
    ASSERT_TRUE(p.Play());
    ASSERT_TRUE(PlayToEnd(p));
    {
        std::lock_guard lock(c.Lock);
        ASSERT_FALSE(c.Frames.empty());
        EXPECT_NEAR(c.Frames.front() / 1e7, 10.0, 0.001);
        EXPECT_EQ(c.Frames.size(), 50u);
    }
    const auto stats = p.Statistics();
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].Frames, 50);
    EXPECT_NEAR(stats[0].First / 1e7, 10.0, 0.001);
    EXPECT_NEAR(stats[1].First / 1e7, 10.0, 0.001) << "sound starts with the picture";

    // Back from the end: the pads end once more, and the end reads as the end.
    c.Clear();
    ASSERT_TRUE(p.Seek(30'000'000, &landed));
    EXPECT_EQ(landed, 30'000'000);
    EXPECT_FALSE(p.EndOfStream());
    ASSERT_TRUE(PlayToEnd(p));
    EXPECT_EQ(p.Position(), p.Duration());
    std::lock_guard lock(c.Lock);
    EXPECT_EQ(c.Frames.size(), 225u);
}

} // namespace
} // namespace korvant
