// The source element and the playback pipeline over the fixtures, checked against ffprobe's
// frame lists and ffmpeg's decoded sound.
#include "TestSupport.h"
#include "media/SourceGroup.h"
#include "media/Sources.h"
#include "media/gst/MorvexSourceFilter.h"
#include "media/gst/PlaybackPipeline.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

namespace korvant {
namespace {

using namespace std::chrono_literals;

double Seconds(TMediaTime time) {
    return MediaTimeToSeconds(time);
}

using test::Fixture;

std::unique_ptr<TSourceGroup> GroupOf(std::initializer_list<const char*> names) {
    auto group = std::make_unique<TSourceGroup>();
    for (const char* name : names) {
        auto source = OpenSourceFile(Fixture(name));
        EXPECT_TRUE(source) << name;
        EXPECT_EQ(group->AddSource(std::move(source), true, 0.0, 1.0, 1.0, true, true), AddSourceAdded)
            << name;
    }
    return group;
}

// Presentation times of a file's pictures in seconds, as ffprobe decodes them.
std::vector<double> ProbeFrameTimes(const std::string& name) {
    const auto run =
        test::RunShell("ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time "
                       "-of csv=p=0 " +
                       test::ShellQuote(Fixture(name).string()));
    std::vector<double> times;
    std::istringstream in(run.Out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) times.push_back(std::stod(line));
    return times;
}

// Collects what reaches the owner: the picture times and the sound as decoded.
struct TCollector {
    std::mutex Lock;
    std::vector<TMediaTime> Frames;
    std::vector<float> Sound;
    std::string SoundFormat;
    TMediaTime FirstSound{-1};

    void Attach(TPlaybackPipeline& p) {
        p.SetFrameHandler([this](const TVideoFrame& f) {
            std::lock_guard lock(Lock);
            if (!f.Preroll) Frames.push_back(f.Position);
        });
        p.SetAudioHandler([this](const TAudioBlock& b) {
            std::lock_guard lock(Lock);
            SoundFormat = b.Format;
            if (FirstSound < 0ns) FirstSound = b.Position;
            const size_t n = b.Size / sizeof(float);
            const auto* data = reinterpret_cast<const float*>(b.Data);
            Sound.insert(Sound.end(), data, data + n);
        });
    }
    void Clear() {
        std::lock_guard lock(Lock);
        Frames.clear();
        Sound.clear();
        FirstSound = TMediaTime{-1};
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
        EXPECT_NEAR(Seconds(c.Frames[i]), expected[i], 0.0015) << "frame " << i;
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
    TMediaTime landed{-1};
    ASSERT_TRUE(p.Seek(10500ms, &landed));
    EXPECT_EQ(landed, 10s);
    ASSERT_TRUE(p.Play());
    ASSERT_TRUE(PlayToEnd(p));
    {
        std::lock_guard lock(c.Lock);
        ASSERT_FALSE(c.Frames.empty());
        EXPECT_NEAR(Seconds(c.Frames.front()), 10.0, 0.001);
        EXPECT_EQ(c.Frames.size(), 50u);
    }
    const auto stats = p.Statistics();
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].Frames, 50);
    EXPECT_NEAR(Seconds(stats[0].First), 10.0, 0.001);
    EXPECT_NEAR(Seconds(stats[1].First), 10.0, 0.001) << "sound starts with the picture";

    // Back from the end: the pads end once more, and the end reads as the end.
    c.Clear();
    ASSERT_TRUE(p.Seek(3s, &landed));
    EXPECT_EQ(landed, 3s);
    EXPECT_FALSE(p.EndOfStream());
    ASSERT_TRUE(PlayToEnd(p));
    EXPECT_EQ(p.Position(), p.Duration());
    std::lock_guard lock(c.Lock);
    EXPECT_EQ(c.Frames.size(), 225u);
}

TEST_F(Playback, DecodedSoundEqualsFfmpegsDecodeOfTheSameSpan) {
    TPlaybackPipeline p(Fast());
    TCollector c;
    c.Attach(p);
    ASSERT_TRUE(p.OpenSource(GroupOf({"clip_0001.mov", "clip_0002.mov"})));
    ASSERT_TRUE(p.Play());
    ASSERT_TRUE(PlayToEnd(p));
    // ffmpeg drops the encoder's priming as the edit list says; so does the element's segment.
    const std::string raw =
        test::RunShell("ffmpeg -nostdin -v error -i " + test::ShellQuote(Fixture("clip_0001.mov").string()) +
                       " -map 0:a -c:a pcm_f32le -f f32le - 2>/dev/null")
            .Out;
    std::vector<float> expected(raw.size() / sizeof(float));
    std::memcpy(expected.data(), raw.data(), expected.size() * sizeof(float));
    ASSERT_GT(expected.size(), 80000u);
    std::lock_guard lock(c.Lock);
    EXPECT_EQ(c.SoundFormat, "F32LE");
    EXPECT_EQ(c.FirstSound, 0ns);
    // The first recording's span: its last packet may be cut where its pictures end.
    const size_t span = expected.size() - 1024;
    ASSERT_GE(c.Sound.size(), span);
    size_t differing = 0;
    for (size_t i = 0; i < span; ++i)
        if (std::fabs(c.Sound[i] - expected[i]) > 1e-6f) ++differing;
    EXPECT_EQ(differing, 0u);
}

TEST_F(Playback, UncompressedAndLogSoundDecodesLikeFfmpeg) {
    // Each codec against ffmpeg's decode into the format the pipeline hands over unconverted.
    // Beyond 16 bits the byte order is in the description: an "enda" atom ("in24", "in32",
    // "fl32"), or the flags of "lpcm" (written for rates above 65535 Hz).
    const struct {
        const char* Codec;
        const char* Format; // GStreamer's and ffmpeg's name of the decoded samples
        const char* Ffmpeg;
        int Rate = 8000;
    } cases[] = {
        {"pcm_s16le", "S16LE", "s16le"},
        {"pcm_s16be", "S16BE", "s16be"},
        {"pcm_u8", "U8", "u8"},
        {"pcm_s8", "S8", "s8"},
        {"pcm_alaw", "S16LE", "s16le"},
        {"pcm_mulaw", "S16LE", "s16le"},
        {"pcm_s24le", "S24LE", "s24le"},
        {"pcm_s24be", "S24BE", "s24be"},
        {"pcm_s32le", "S32LE", "s32le"},
        {"pcm_f32le", "F32LE", "f32le"},
        {"pcm_s16le", "S16LE", "s16le", 96000},
        {"pcm_s24le", "S24LE", "s24le", 96000},
    };
    test::TTempDir dir("gst_pcm");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Codec) + " " + std::to_string(c.Rate) + " Hz");
        const auto file = dir / (std::string(c.Codec) + "_" + std::to_string(c.Rate) + ".mov");
        ASSERT_EQ(test::RunShell("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=" +
                                 std::to_string(c.Rate) + " -t 1 -ac 2 -c:a " + c.Codec + " -f mov " +
                                 file.string())
                      .Status,
                  0);
        TPlaybackPipeline p(Fast());
        std::mutex lock;
        std::string format, decoded;
        p.SetAudioHandler([&](const TAudioBlock& b) {
            std::lock_guard guard(lock);
            format = b.Format;
            decoded.append(reinterpret_cast<const char*>(b.Data), b.Size);
        });
        // The file alone: a group leaves out a track of a single (merged) sample.
        ASSERT_TRUE(p.OpenSource(OpenSourceFile(file))) << c.Codec;
        ASSERT_TRUE(p.Play()) << c.Codec;
        ASSERT_TRUE(PlayToEnd(p)) << c.Codec;
        const std::string expected = test::RunShell("ffmpeg -nostdin -v error -i " + file.string() + " -f " +
                                                    c.Ffmpeg + " - 2>/dev/null")
                                         .Out;
        std::lock_guard guard(lock);
        EXPECT_EQ(format, c.Format) << c.Codec;
        EXPECT_EQ(decoded.size(), expected.size()) << c.Codec;
        EXPECT_TRUE(decoded == expected) << c.Codec;
    }
}

// ffmpeg's decode of a file's sound as 32-bit floats, as far as its edit presents it.
std::vector<float> FfmpegSound(const std::filesystem::path& file) {
    const std::string raw = test::RunShell("ffmpeg -nostdin -v error -i " + test::ShellQuote(file.string()) +
                                           " -map 0:a -c:a pcm_f32le -f f32le - 2>/dev/null")
                                .Out;
    std::vector<float> sound(raw.size() / sizeof(float));
    std::memcpy(sound.data(), raw.data(), sound.size() * sizeof(float));
    return sound;
}

// The sound's blocks, each with where it is presented.
struct TSoundBlocks {
    std::mutex Lock;
    std::vector<std::pair<TMediaTime, std::vector<float>>> Blocks;
    void Attach(TPlaybackPipeline& p) {
        p.SetAudioHandler([this](const TAudioBlock& b) {
            std::lock_guard guard(Lock);
            const auto* data = reinterpret_cast<const float*>(b.Data);
            Blocks.emplace_back(b.Position, std::vector<float>(data, data + b.Size / sizeof(float)));
        });
    }
    std::vector<float> All() {
        std::lock_guard guard(Lock);
        std::vector<float> all;
        for (const auto& block : Blocks)
            all.insert(all.end(), block.second.begin(), block.second.end());
        return all;
    }
};

TEST_F(Playback, SoundEndsWhereItsEditEnds) {
    // The last AAC packet of this recording runs 752 samples past its 4 s edit. ffmpeg decodes
    // them too; the sound presented is ffmpeg's up to the edit's end.
    const size_t edited = 4 * 44100;
    const std::vector<float> expected = FfmpegSound(Fixture("h264_aac.mov"));
    ASSERT_EQ(expected.size(), edited + 752);
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "in a group" : "the file alone");
        TPlaybackPipeline p(Fast());
        TSoundBlocks sound;
        sound.Attach(p);
        if (grouped)
            ASSERT_TRUE(p.OpenSource(GroupOf({"h264_aac.mov"})));
        else
            ASSERT_TRUE(p.OpenSource(OpenSourceFile(Fixture("h264_aac.mov"))));
        ASSERT_TRUE(p.Play());
        ASSERT_TRUE(PlayToEnd(p));
        const std::vector<float> decoded = sound.All();
        // Times in whole nanoseconds may leave one sample either way.
        ASSERT_NEAR(static_cast<double>(decoded.size()), static_cast<double>(edited), 1);
        size_t differing = 0;
        for (size_t i = 0; i + 1 < edited; ++i)
            if (std::fabs(decoded[i] - expected[i]) > 1e-6f) ++differing;
        EXPECT_EQ(differing, 0u);
    }
}

TEST_F(Playback, AJoinedMemberWhoseSoundStartsLateKeepsItsDelay) {
    // Two clips of one recording; the second one's sound begins half a second after its picture.
    test::TTempDir dir("gst_late_member");
    const auto first = dir / "0001.mov", second = dir / "0002.mov";
    const std::string make = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                             "sine=frequency=440:sample_rate=44100 -t 2 -map 0:v -map 1:a -c:v libx264 "
                             "-preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k -shortest -f mov ";
    ASSERT_EQ(test::RunShell(make + first.string()).Status, 0);
    ASSERT_EQ(test::RunShell(std::string(make).replace(make.find(" -f lavfi -i sine"), 0, " -itsoffset 0.5") +
                             second.string())
                  .Status,
              0);
    const std::string startTime =
        test::RunShell("ffprobe -v error -select_streams a:0 -show_entries stream=start_time -of csv=p=0 " +
                       second.string())
            .Out;
    const double delay = std::stod(startTime);
    ASSERT_NEAR(delay, 0.5, 0.03);

    auto group = std::make_unique<TSourceGroup>();
    for (const auto& file : {first, second})
        ASSERT_EQ(group->AddSource(OpenSourceFile(file), true, 0.0, 1.0, 1.0, true, true), AddSourceAdded);
    const double secondStart = Seconds(group->Members[1].Start);
    TPlaybackPipeline p(Fast());
    TSoundBlocks sound;
    sound.Attach(p);
    ASSERT_TRUE(p.OpenSource(std::move(group)));
    ASSERT_TRUE(p.Play());
    ASSERT_TRUE(PlayToEnd(p));

    // The second member's sound: the blocks after the silence, where ffmpeg puts it.
    std::lock_guard guard(sound.Lock);
    size_t from = 0;
    while (from < sound.Blocks.size() && sound.Blocks[from].first < SecondsToMediaTime(secondStart + 0.1))
        ++from;
    ASSERT_LT(from, sound.Blocks.size());
    EXPECT_NEAR(Seconds(sound.Blocks[from].first), secondStart + delay, 0.002);
    std::vector<float> decoded;
    for (size_t i = from; i < sound.Blocks.size(); ++i)
        decoded.insert(decoded.end(), sound.Blocks[i].second.begin(), sound.Blocks[i].second.end());
    const std::vector<float> expected = FfmpegSound(second);
    ASSERT_GE(decoded.size(), expected.size() - 1024); // it may stop with the pictures
    // One decoder plays both members: its first two frames still overlap the first member's end,
    // and its state carries small differences on.
    size_t differing = 0;
    for (size_t i = 2048; i + 1024 < expected.size(); ++i)
        if (std::fabs(decoded[i] - expected[i]) > 1e-3f) ++differing;
    EXPECT_EQ(differing, 0u);
}

TEST_F(Playback, SoundThatStartsAfterThePictureKeepsItsDelay) {
    // An empty edit first: ffprobe puts the sound's start at 0.476 s.
    TPlaybackPipeline p({.NullOutput = true, .Sync = false});
    ASSERT_TRUE(p.OpenSource(OpenSourceFile(Fixture("delayed_audio.mp4"))));
    ASSERT_TRUE(p.Play());
    ASSERT_TRUE(PlayToEnd(p));
    const auto stats = p.Statistics();
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].First, 0ns);
    EXPECT_NEAR(Seconds(stats[1].First), 0.476, 0.001);
}

TEST_F(Playback, GroupSpeedAndPipelineRate) {
    // 4x by replaying the playing group: frame dropping keeps only the key frames of I B B P
    // GOPs, and playback goes on from the same place of the recording (its key frame).
    {
        TPlaybackPipeline p({.NullOutput = true, .Sync = true});
        ASSERT_TRUE(p.OpenSource(GroupOf({"h264_aac_long.mov"})));
        ASSERT_TRUE(p.Play());
        const TMediaTime normal = p.Duration();
        // Switch inside second 1 of the recording, whatever the machine's load: a position that
        // ran past it is sought back to its key frame.
        bool inSecondOne = false;
        for (int i = 0; i < 2000 && !inSecondOne; ++i) {
            const TMediaTime position = p.Position();
            inSecondOne = position >= 1100ms && position <= 1600ms;
            if (position > 1600ms) {
                ASSERT_TRUE(p.Seek(1s));
            }
            if (!inSecondOne) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(inSecondOne);
        ASSERT_TRUE(p.SetGroupSpeed(4));
        EXPECT_EQ(p.State(), TPlaybackState::Playing);
        EXPECT_NEAR(Seconds(p.Duration()), Seconds(normal) / 4.0, 0.05);
        EXPECT_EQ(p.Statistics()[0].First, 250ms) << "the key frame of second 1, at 4x";
        ASSERT_TRUE(PlayToEnd(p));
        const auto stats = p.Statistics();
        ASSERT_EQ(stats.size(), 2u);
        EXPECT_EQ(stats[0].Frames, 7) << "one key frame a second from there";
        EXPECT_NEAR(Seconds(stats[0].Last), 7 / 4.0, 0.01);
    }
    // A quarter of the speed: every picture, every sound packet four times.
    {
        TPlaybackPipeline p({.NullOutput = true, .Sync = false});
        auto group = GroupOf({"h264_aac.mov"});
        group->SetSpeed(0.25);
        ASSERT_TRUE(p.OpenSource(std::move(group)));
        ASSERT_TRUE(p.Play());
        ASSERT_TRUE(PlayToEnd(p));
        const auto stats = p.Statistics();
        ASSERT_EQ(stats.size(), 2u);
        EXPECT_EQ(stats[0].Frames, 100);
        EXPECT_NEAR(Seconds(stats[0].Last), 3.96 * 4, 0.01);
        EXPECT_NEAR(static_cast<double>(stats[1].Samples), 4 * 177152.0, 4 * 1024.0);
    }
    // 4x by the pipeline's rate: the clock runs four times as fast.
    {
        TPlaybackPipeline p({.NullOutput = true, .Sync = true});
        ASSERT_TRUE(p.OpenSource(GroupOf({"h264_aac_long.mov"})));
        ASSERT_TRUE(p.Pause());
        ASSERT_TRUE(p.SetRate(4));
        EXPECT_EQ(p.Rate(), 4);
        ASSERT_TRUE(p.Play());
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_GT(p.Position(), 2s) << "more than twice the second played";
        ASSERT_TRUE(PlayToEnd(p));
        EXPECT_EQ(p.Statistics()[0].Frames, 200) << "a faster clock drops no picture";
    }
}

TEST_F(Playback, PausedShowsAPictureAndStepsOneFrame) {
    TPlaybackPipeline p(Fast());
    ASSERT_TRUE(p.OpenSource(GroupOf({"h264_aac.mov"})));
    ASSERT_TRUE(p.Pause());
    auto frame = p.LastFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Position, 0ns);
    EXPECT_EQ(frame->Width, 320);
    EXPECT_GE(frame->Stride, 320 * 4);
    ASSERT_TRUE(p.StepFrames(1));
    bool stepped = false;
    while (auto m = p.PollMessage(2000))
        if ((stepped = m->Kind == TPlaybackMessageKind::StepDone)) break;
    ASSERT_TRUE(stepped);
    // The step is done when the next picture stands prerolled.
    for (int i = 0; i < 100 && p.LastFrame()->Position == 0ns; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(p.LastFrame()->Position, 40ms);
}

// The mean of each colour of a BGRx picture.
std::array<double, 3> MeanColour(const TVideoFrame& f) {
    std::array<double, 3> sum{};
    for (int y = 0; y < f.Height; ++y)
        for (int x = 0; x < f.Width; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += f.Data[ptrdiff_t(y) * f.Stride + x * 4 + c];
    for (double& v : sum)
        v /= double(f.Width) * f.Height;
    return sum;
}

TEST_F(Playback, WindowPicturesAreScaledOrYuvAndSavingStillGetsTheFullPicture) {
    // BGRx scaled for the window (renegotiated while paused), and the decoder's own planes.
    std::array<double, 3> bgrxMean{};
    for (const bool yuv : {false, true}) {
        SCOPED_TRACE(yuv ? "yuv" : "bgrx");
        TPlaybackOptions options = Fast();
        options.YuvFrames = yuv;
        TPlaybackPipeline p(options);
        p.SetPictureSize(160, 90);
        ASSERT_TRUE(p.OpenSource(GroupOf({"h264_aac.mov"})));
        ASSERT_TRUE(p.Pause());
        const auto shown = p.LastPicture();
        const auto full = p.LastFrame();
        ASSERT_TRUE(shown && full);
        EXPECT_EQ(shown->Format, yuv ? TPixelFormat::I420 : TPixelFormat::BGRx);
        EXPECT_EQ(shown->Width, yuv ? 320 : 160);
        EXPECT_EQ(shown->Height, yuv ? 240 : 90);
        EXPECT_EQ(full->Width, 320);
        EXPECT_EQ(full->Height, 240);
        EXPECT_EQ(full->Position, shown->Position);
        // Saving converts the full picture; both ways give the same colours.
        const auto saved = FrameAsBgrx(full);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->Format, TPixelFormat::BGRx);
        EXPECT_EQ(saved->Width, 320);
        const auto mean = MeanColour(*saved);
        if (!yuv) {
            bgrxMean = mean;
            const auto scaledMean = MeanColour(*shown);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(scaledMean[c], mean[c], 4) << c;
            // A new size is taken from the next picture on.
            p.SetPictureSize(80, 60);
            ASSERT_TRUE(p.StepFrames(1));
            for (int i = 0; i < 200 && p.LastPicture()->Width != 80; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(p.LastPicture()->Width, 80);
            EXPECT_EQ(p.LastPicture()->Height, 60);
            EXPECT_EQ(p.LastFrame()->Width, 320);
        } else {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(mean[c], bgrxMean[c], 1) << c;
        }
    }
}

TEST_F(Playback, PreinstalledSplitterPlaysTheSameFrames) {
    TPlaybackPipeline ours(Fast()), theirs(Fast());
    TCollector a, b;
    a.Attach(ours);
    b.Attach(theirs);
    ASSERT_TRUE(ours.OpenSource(GroupOf({"h264_aac.mov"})));
    ASSERT_TRUE(theirs.OpenFile(Fixture("h264_aac.mov")));
    for (auto* p : {&ours, &theirs}) {
        ASSERT_TRUE(p->Play());
        ASSERT_TRUE(PlayToEnd(*p));
    }
    EXPECT_EQ(ours.Source() != nullptr, true);
    EXPECT_EQ(theirs.Source(), nullptr);
    EXPECT_EQ(a.Frames, b.Frames);
}

TEST_F(Playback, NothingToPlayIsAClearError) {
    // Subtitles only: no pad, and the player's "splitter not found"; shown, the file is what it is.
    TPlaybackPipeline p(Fast());
    auto text = OpenSourceFile(Fixture("text_only.mp4"));
    ASSERT_TRUE(text);
    const TResult result = p.OpenSource(std::move(text));
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Key(), "Mes_CannotOpen_Splitter");
    EXPECT_FALSE(p.Pause());

    const TResult message = ComposeCannotOpenMessage(Fixture("text_only.mp4"), result.Lines());
    const std::string shown = RenderResult(message, "\n");
    EXPECT_NE(shown.find("Mes_NotARecording"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Mes_CannotOpen_Splitter"), std::string::npos) << shown;
}

TEST_F(Playback, ElementRefusesASecondFileAndSeeksWhileStoppedOrRelative) {
    GstElement* element = gst_element_factory_make(MorvexSourceFactory, nullptr);
    ASSERT_NE(element, nullptr);
    gst_object_ref_sink(element);
    EXPECT_TRUE(TMorvexSourceFilter::Load(element, Fixture("h264_aac.mov")));
    EXPECT_FALSE(TMorvexSourceFilter::Load(element, Fixture("mjpeg.mov")));
    EXPECT_EQ(TMorvexSourceFilter::GetCurFile(element), Fixture("h264_aac.mov"));
    EXPECT_EQ(element->numsrcpads, 2);

    auto seek = [](GstSeekType type) {
        return gst_event_new_seek(1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, type, GST_SECOND,
                                  GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    };
    EXPECT_FALSE(gst_element_send_event(element, seek(GST_SEEK_TYPE_SET))) << "stopped";
    GstElement* pipeline = gst_pipeline_new(nullptr);
    gst_bin_add(GST_BIN(pipeline), element);
    for (GstPad* pad :
         {gst_element_get_static_pad(element, "video_0"), gst_element_get_static_pad(element, "audio_0")}) {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        gst_bin_add(GST_BIN(pipeline), sink);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        EXPECT_EQ(gst_pad_link(pad, sinkPad), GST_PAD_LINK_OK);
        gst_object_unref(sinkPad);
        gst_object_unref(pad);
    }
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
    EXPECT_FALSE(gst_element_send_event(element, seek(GST_SEEK_TYPE_END))) << "relative";
    EXPECT_TRUE(gst_element_send_event(element, seek(GST_SEEK_TYPE_SET)));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    gst_object_unref(element);
}

} // namespace
} // namespace korvant
