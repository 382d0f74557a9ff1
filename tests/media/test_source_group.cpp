// The recording group: frame dropping, audio repetition, trims, refused members and the
// member lookup, on synthetic sources whose every sample is known.
#include "infra/Reg.h"
#include "media/SourceGroup.h"
#include "media/Sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace korvant;

namespace {

class TTestSource : public ISourceInterface {};

constexpr int32_t VideoScale = 12800;
constexpr int32_t FrameUnits = 512; // 25 frames per second
constexpr int32_t AudioScale = 44100;
constexpr int32_t PacketUnits = 1024;

// A video track from a frame-type pattern ("IBBP…"), one frame every FrameUnits; I-frames are
// key frames. Each sample's bytes name the track tag and the sample.
TSourceMemoryTrack& AddVideo(ISourceInterface& source, const std::string& types, int32_t width = 320,
                             char tag = 'v') {
    auto track = std::make_unique<TSourceMemoryTrack>(&source);
    track->Kind = KindVideo;
    track->Codec = "AVC1";
    track->TrackId = source.TrackCount() + 1;
    track->TimeScale = VideoScale;
    track->Width = width;
    track->Height = 240;
    track->SetCount(static_cast<int32_t>(types.size()));
    for (int32_t i = 0; i < track->GetCount(); ++i) {
        TSourceSample& s = track->GetSample(i);
        s.Time = i * FrameUnits;
        s.Duration = FrameUnits;
        s.FrameType = types[static_cast<size_t>(i)] == 'I'   ? FrameI
                      : types[static_cast<size_t>(i)] == 'B' ? FrameB
                                                             : FrameP;
        s.IsKey = s.FrameType == FrameI;
        s.CompositionOffset = 2 * FrameUnits;
        track->Data[static_cast<size_t>(i)] = std::string(1, tag) + std::to_string(i);
        s.Size = static_cast<int32_t>(track->Data[static_cast<size_t>(i)].size());
    }
    track->Duration = static_cast<int64_t>(types.size()) * FrameUnits;
    track->DurationMs = track->Duration * 1000 / VideoScale;
    track->Index = source.TrackCount();
    source.Tracks.push_back(std::move(track));
    return static_cast<TSourceMemoryTrack&>(*source.Tracks.back());
}

TSourceMemoryTrack& AddAudio(ISourceInterface& source, int32_t packets, char tag = 'a') {
    auto track = std::make_unique<TSourceMemoryTrack>(&source);
    track->Kind = KindAudio;
    track->Codec = "MP4A";
    track->TrackId = source.TrackCount() + 1;
    track->TimeScale = AudioScale;
    track->Channels = 2;
    track->BitsPerSample = 16;
    track->SampleRate = AudioScale;
    track->SetCount(packets);
    for (int32_t i = 0; i < packets; ++i) {
        TSourceSample& s = track->GetSample(i);
        s.Time = i * PacketUnits;
        s.Duration = PacketUnits;
        s.IsKey = 1;
        track->Data[static_cast<size_t>(i)] = std::string(1, tag) + std::to_string(i);
        s.Size = static_cast<int32_t>(track->Data[static_cast<size_t>(i)].size());
    }
    track->Duration = static_cast<int64_t>(packets) * PacketUnits;
    track->DurationMs = track->Duration * 1000 / AudioScale;
    track->Index = source.TrackCount();
    source.Tracks.push_back(std::move(track));
    return static_cast<TSourceMemoryTrack&>(*source.Tracks.back());
}

std::unique_ptr<TTestSource> VideoSource(const std::string& types, int32_t width = 320) {
    auto source = std::make_unique<TTestSource>();
    AddVideo(*source, types, width);
    return source;
}

int32_t MemberIndex(const TSourceSample& s) {
    return static_cast<int32_t>(s.Offset & 0xFFFFFFFF);
}
int32_t MemberNumber(const TSourceSample& s) {
    return static_cast<int32_t>(static_cast<uint64_t>(s.Offset) >> 32);
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

} // namespace

struct TVideoSpeedCase {
    const char* Name;
    double Speed;
    bool KeepAllFrames;
    std::vector<int32_t> Kept; // source indices; empty = every frame
    double KeptDuration;       // of every kept frame but the last; 0 = whole units summing up
};

void PrintTo(const TVideoSpeedCase& c, std::ostream* out) {
    *out << c.Name;
}

class GroupVideoSpeed : public testing::TestWithParam<TVideoSpeedCase> {};

TEST_P(GroupVideoSpeed, KeepsTheRightFramesWithWholeDurations) {
    const TVideoSpeedCase& c = GetParam();
    const std::string gop = "IBBPBBPBBPBB";
    TSourceGroup group;
    ASSERT_EQ(group.AddSource(VideoSource(gop + gop), c.KeepAllFrames, 0, 1, c.Speed, true, true),
              AddSourceAdded);
    ISourceTrack& track = group.Track(0);
    std::vector<int32_t> kept = c.Kept;
    if (kept.empty())
        for (int32_t i = 0; i < 24; ++i)
            kept.push_back(i);
    ASSERT_EQ(track.GetCount(), static_cast<int32_t>(kept.size()));
    double total = 0;
    for (int32_t i = 0; i < track.GetCount(); ++i) {
        const TSourceSample& s = track.GetSample(i);
        SCOPED_TRACE("sample " + std::to_string(i));
        EXPECT_EQ(MemberIndex(s), kept[static_cast<size_t>(i)]);
        EXPECT_EQ(MemberNumber(s), 0);
        EXPECT_DOUBLE_EQ(s.Time, kept[static_cast<size_t>(i)] * FrameUnits / c.Speed);
        EXPECT_EQ(s.CompositionOffset, std::lround(2 * FrameUnits / c.Speed));
        if (i + 1 < track.GetCount()) {
            EXPECT_EQ(s.Duration, std::floor(s.Duration)) << "whole units";
            if (c.KeptDuration > 0) {
                EXPECT_DOUBLE_EQ(s.Duration, c.KeptDuration);
            }
        }
        total += s.Duration;
    }
    // Dropped frames lengthen the frames kept: the timeline keeps its length.
    EXPECT_NEAR(total, 24 * FrameUnits / c.Speed, 1e-6);
    EXPECT_EQ(track.Duration, std::llround(24 * FrameUnits / c.Speed));
    EXPECT_EQ(MediaTimeToDays(group.Members[0].End) * 86400000.0, static_cast<double>(track.DurationMs));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupVideoSpeed,
    testing::Values(
        // The first P-frame lies three frames after the I-frame: dropped, and the rest of the GOP with it.
        TVideoSpeedCase{"Speed4KeyFramesOnly", 4, false, {0, 12}, 12 * FrameUnits / 4.0},
        // Every I- and P-frame kept, every B-frame dropped.
        TVideoSpeedCase{"Speed2DropsBFrames", 2, false, {0, 3, 6, 9, 12, 15, 18, 21}, 3 * FrameUnits / 2.0},
        TVideoSpeedCase{"Speed4AllFrames", 4, true, {}, FrameUnits / 4.0},
        // 512 / 3 is no whole number: the cut-off fractions move on to the next frame.
        TVideoSpeedCase{"Speed3AllFramesCarriesFractions", 3, true, {}, 0},
        TVideoSpeedCase{"SlowMotion", 0.5, false, {}, FrameUnits * 2.0}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TAudioSpeedCase {
    const char* Name;
    double Speed;
    std::vector<int32_t> Sources; // source packet of each output packet
    std::vector<double> Times;    // in packet units
};

void PrintTo(const TAudioSpeedCase& c, std::ostream* out) {
    *out << c.Name;
}

class GroupAudioSpeed : public testing::TestWithParam<TAudioSpeedCase> {};

TEST_P(GroupAudioSpeed, SkipsOrRepeatsPackets) {
    const TAudioSpeedCase& c = GetParam();
    auto source = std::make_unique<TTestSource>();
    AddAudio(*source, 9);
    TSourceGroup group;
    ASSERT_EQ(group.AddSource(std::move(source), false, 0, 1, c.Speed, true, true), AddSourceAdded);
    ISourceTrack& track = group.Track(0);
    ASSERT_EQ(track.GetCount(), static_cast<int32_t>(c.Sources.size()));
    for (int32_t i = 0; i < track.GetCount(); ++i) {
        const TSourceSample& s = track.GetSample(i);
        SCOPED_TRACE("packet " + std::to_string(i));
        EXPECT_EQ(MemberIndex(s), c.Sources[static_cast<size_t>(i)]);
        EXPECT_DOUBLE_EQ(s.Time, c.Times[static_cast<size_t>(i)] * PacketUnits);
        EXPECT_EQ(s.Duration, PacketUnits) << "packets keep their length";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GroupAudioSpeed,
                         testing::Values(
                             // Every packet twice, the copy one packet later.
                             TAudioSpeedCase{"HalfSpeedRepeats",
                                             0.5,
                                             {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8},
                                             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
                             TAudioSpeedCase{"FourTimesSkips", 4, {0, 4, 8}, {0, 1, 2}},
                             TAudioSpeedCase{
                                 "NormalSpeed", 1, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7, 8}}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TTrimCase {
    const char* Name;
    double Start, End;
    int TrimHeadMs, TrimTailMs;
    int32_t First, Count;
};

void PrintTo(const TTrimCase& c, std::ostream* out) {
    *out << c.Name;
}

class GroupTrims : public testing::TestWithParam<TTrimCase> {
protected:
    void TearDown() override {
        DeleteSetting("trimHeadMS");
        DeleteSetting("trimTailMS");
    }
};

TEST_P(GroupTrims, RangeStartsOnAKeyFrameWithinTheTrims) {
    const TTrimCase& c = GetParam();
    WriteSettingInt("trimHeadMS", c.TrimHeadMs);
    WriteSettingInt("trimTailMS", c.TrimTailMs);
    // Four seconds, a key frame every second.
    TSourceGroup group;
    ASSERT_EQ(group.AddSource(VideoSource(Repeat("I" + std::string(24, 'P'), 4)), true, c.Start, c.End, 1,
                              true, true),
              AddSourceAdded);
    ISourceTrack& track = group.Track(0);
    ASSERT_EQ(track.GetCount(), c.Count);
    EXPECT_EQ(MemberIndex(track.GetSample(0)), c.First);
    EXPECT_EQ(track.GetSample(0).Time, 0) << "the member's first frame starts the member";
    EXPECT_EQ(track.DurationMs, c.Count * 40);
    EXPECT_DOUBLE_EQ(MediaTimeToDays(group.Members[0].End), c.Count * 40 / 86400000.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GroupTrims,
                         testing::Values(TTrimCase{"Whole", 0, 1, 0, 0, 0, 100},
                                         // 1.1 s lies in the second key frame's GOP: the start rewinds to it.
                                         TTrimCase{"HeadTrimMovesTheStartLater", 0, 1, 1100, 0, 25, 75},
                                         TTrimCase{"HeadTrimBeforeTheChosenStart", 0.5, 1, 1100, 0, 50, 50},
                                         // The end is an instant: the frame that starts there is not in.
                                         TTrimCase{"TailTrimShortens", 0, 1, 0, 1000, 0, 75},
                                         TTrimCase{"TailTrimNeverLengthens", 0, 0.5, 0, 1000, 0, 50},
                                         TTrimCase{"StartBetweenKeyFrames", 0.3, 0.7, 0, 0, 25, 45}),
                         [](const auto& info) { return std::string(info.param.Name); });

namespace {
class TTestContainer : public TSourceContainer {
public:
    void SetTrackCount(int32_t) override {}
};

// Four seconds of video with B-frames (GOPs of 25 frames, each I P B B P B B …, shown two frames
// late and brought back by the edit) beside five seconds of sound with an encoder's priming; the
// recording lasts five seconds.
std::unique_ptr<TTestContainer> ReorderedRecording() {
    auto source = std::make_unique<TTestContainer>();
    TSourceMemoryTrack& video = AddVideo(*source, Repeat("I" + std::string(24, 'P'), 4));
    for (int32_t gop = 0; gop < 4; ++gop) {
        for (int32_t k = 0; k < 25; ++k) {
            // Decode position k of the GOP shows the picture at display position `shown`.
            const int32_t shown = k == 0 ? 0 : (k - 1) % 3 == 0 ? k + 2 : k - 1;
            TSourceSample& s = video.GetSample(gop * 25 + k);
            s.CompositionOffset = (gop * 25 + shown + 2) * FrameUnits - static_cast<int32_t>(s.Time);
            s.FrameType = k == 0 ? FrameI : (k - 1) % 3 == 0 ? FrameP : FrameB;
        }
    }
    video.EditMediaStart = 2 * FrameUnits;
    TSourceMemoryTrack& audio = AddAudio(*source, 217);
    audio.EditMediaStart = PacketUnits;
    source->DurationMs = 5000;
    return source;
}
} // namespace

struct TInstantCase {
    const char* Name;
    double StartSeconds, EndSeconds;
    int32_t FirstFrame, LastFrame, FirstPacket, LastPacket;
    double MemberStart;
    double MemberEnd = 3;
    int64_t VideoEdit = -1; // the video edit's length in ticks, -1 for none
};

void PrintTo(const TInstantCase& c, std::ostream* out) {
    *out << c.Name;
}

class GroupInstants : public testing::TestWithParam<TInstantCase> {};

// Fractions are of the recording, not of each track; the first picture is the key frame shown at
// or before the start, and sound starts at that same instant.
TEST_P(GroupInstants, EveryTrackIsCutAtTheSameInstant) {
    const TInstantCase& c = GetParam();
    TSourceGroup group;
    auto source = ReorderedRecording();
    source->Track(0).EditDuration = c.VideoEdit;
    ASSERT_EQ(group.AddSource(std::move(source), true, c.StartSeconds / 5, c.EndSeconds / 5, 1, true, true),
              AddSourceAdded);
    ISourceTrack& video = group.Track(0);
    ISourceTrack& audio = group.Track(1);
    ASSERT_GT(video.GetCount(), 0);
    EXPECT_EQ(MemberIndex(video.GetSample(0)), c.FirstFrame);
    EXPECT_EQ(MemberIndex(video.GetSample(video.GetCount() - 1)), c.LastFrame);
    EXPECT_EQ(video.GetCount(), c.LastFrame - c.FirstFrame + 1);
    ASSERT_GT(audio.GetCount(), 0);
    EXPECT_EQ(MemberIndex(audio.GetSample(0)), c.FirstPacket);
    EXPECT_EQ(MemberIndex(audio.GetSample(audio.GetCount() - 1)), c.LastPacket);
    EXPECT_DOUBLE_EQ(group.Members[0].StartSeconds, c.MemberStart);
    EXPECT_DOUBLE_EQ(group.Members[0].EndSeconds, c.MemberEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupInstants,
    testing::Values(
        // The key frame shown at 1 s starts the cut; every picture shown before 3 s is kept.
        TInstantCase{"OnAKeyFrame", 1, 3, 25, 74, 43, 130, 1},
        // Just before it: the GOP before.
        TInstantCase{"JustBeforeAKeyFrame", 0.98, 3, 0, 74, 0, 130, 0},
        // To the end: the sound stops with the last picture, where a following recording starts.
        TInstantCase{"ToTheEnd", 1, 5, 25, 99, 43, 173, 1, 4},
        // An edit that ends the pictures at 3.5 s ends the sound there too.
        TInstantCase{"EditEndsEarly", 1, 5, 25, 87, 43, 151, 1, 3.5, 87 * FrameUnits + FrameUnits / 2}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SourceGroup, RefusedAndMissingSourcesKeepTheirMemberNumbersAndTakeNoTime) {
    TSourceGroup group;
    const std::string second(25, 'P');
    EXPECT_EQ(group.AddSource(VideoSource("I" + second), true, 0, 1, 1, true, true), AddSourceAdded);
    EXPECT_EQ(group.AddSource(VideoSource("I" + second, 640), true, 0, 1, 1, true, true), AddSourceMismatch);
    EXPECT_EQ(group.AddSource(nullptr, true, 0, 1, 1, true, true), AddSourceNone);
    EXPECT_EQ(group.AddSource(VideoSource("I" + second), true, 0, 1, 1, true, true), AddSourceAdded);

    ASSERT_EQ(group.Members.size(), 4u);
    const double firstLength = 26 * 0.04 / 86400; // 26 frames
    for (int m : {1, 2}) {
        EXPECT_FALSE(group.Members[static_cast<size_t>(m)].Source);
        EXPECT_DOUBLE_EQ(MediaTimeToDays(group.Members[static_cast<size_t>(m)].Start), firstLength);
        EXPECT_DOUBLE_EQ(MediaTimeToDays(group.Members[static_cast<size_t>(m)].End), firstLength);
    }
    EXPECT_DOUBLE_EQ(MediaTimeToDays(group.Members[3].Start), firstLength);
    EXPECT_DOUBLE_EQ(MediaTimeToDays(group.Members[3].End), 2 * firstLength);
    ISourceTrack& track = group.Track(0);
    ASSERT_EQ(track.GetCount(), 52);
    EXPECT_EQ(MemberNumber(track.GetSample(26)), 3);
    EXPECT_EQ(MemberIndex(track.GetSample(26)), 0);
    EXPECT_DOUBLE_EQ(track.GetSample(26).Time, 26 * FrameUnits);
    std::string data;
    track.ReadSample(27, data);
    EXPECT_EQ(data, "v1");
    EXPECT_EQ(track.ReadSampleData(52, data.data(), 2), 0);
    EXPECT_EQ(track.GetMaxSampleSize(), 3);

    // The first member with a source decides the writer; synthetic sources have none.
    EXPECT_EQ(group.CreateWriter(), nullptr);
}

TEST(SourceGroup, LaterRecordingWithTracksInAnotherOrderReadsItsOwnTracks) {
    auto first = std::make_unique<TTestSource>();
    AddVideo(*first, "IPPP", 320, 'v');
    AddAudio(*first, 4, 'a');
    auto second = std::make_unique<TTestSource>();
    AddAudio(*second, 4, 'b');
    AddVideo(*second, "IPPP", 320, 'w');
    TSourceGroup group;
    ASSERT_EQ(group.AddSource(std::move(first), true, 0, 1, 1, true, true), AddSourceAdded);
    ASSERT_EQ(group.AddSource(std::move(second), true, 0, 1, 1, true, true), AddSourceAdded);
    ASSERT_EQ(group.TrackCount(), 2);
    std::string data;
    group.Track(0).ReadSample(group.Track(0).GetCount() - 1, data);
    EXPECT_EQ(data, "w3");
    group.Track(1).ReadSample(group.Track(1).GetCount() - 1, data);
    EXPECT_EQ(data, "b3");
}

TEST(SourceGroup, TrackWithOneSampleGivesNothingAndTrackChoiceFollowsTheFlags) {
    auto source = std::make_unique<TTestSource>();
    AddVideo(*source, "I");
    AddAudio(*source, 5);
    TSourceGroup group;
    ASSERT_EQ(group.AddSource(std::move(source), true, 0, 1, 1, true, true), AddSourceAdded);
    ASSERT_EQ(group.TrackCount(), 2);
    EXPECT_EQ(group.Track(0).GetCount(), 0);
    // The reference is the video track, whose single frame spans the range.
    EXPECT_GT(group.Track(1).GetCount(), 0);

    auto videoOnly = std::make_unique<TTestSource>();
    AddVideo(*videoOnly, "IPPP");
    AddAudio(*videoOnly, 5);
    TSourceGroup noSound;
    ASSERT_EQ(noSound.AddSource(std::move(videoOnly), true, 0, 1, 1, true, false), AddSourceAdded);
    ASSERT_EQ(noSound.TrackCount(), 1);
    EXPECT_EQ(noSound.Track(0).Kind, KindVideo);
    EXPECT_EQ(noSound.Track(0).SourceIndex, 0);
    EXPECT_EQ(noSound.Track(0).Owner, &noSound);
}

TEST(SourceGroup, SetSpeedReplaysEveryMember) {
    TSourceGroup group;
    ASSERT_EQ(group.AddSource(VideoSource("IBBPBBPBBPBB"), true, 0, 1, 1, true, true), AddSourceAdded);
    ASSERT_EQ(group.AddSource(nullptr, true, 0, 1, 1, true, true), AddSourceNone);
    ASSERT_EQ(group.AddSource(VideoSource("IBBPBBPBBPBB"), true, 0, 1, 1, true, true), AddSourceAdded);
    group.SetSpeed(2);
    EXPECT_EQ(group.Speed, 2);
    ASSERT_EQ(group.Members.size(), 3u);
    EXPECT_FALSE(group.Members[1].Source);
    // Frame dropping: I and P frames of both members.
    EXPECT_EQ(group.Track(0).GetCount(), 8);
    EXPECT_EQ(MemberNumber(group.Track(0).GetSample(4)), 2);
    EXPECT_NEAR(MediaTimeToDays(group.Members[2].End) * 86400, 24 * 0.04 / 2, 1e-9);
    group.SetSpeed(2);
    EXPECT_EQ(group.Track(0).GetCount(), 8);
}

struct TFindCase {
    double Seconds;
    int32_t Member;
    double Fraction;
};

TEST(SourceGroup, FindMemberAtAndBack) {
    // Members at 0–10 s, 12–20 s (a gap before it) and 20–30 s.
    TSourceGroup group;
    for (auto [start, end] : {std::pair{0.0, 10.0}, {12.0, 20.0}, {20.0, 30.0}}) {
        group.Members.emplace_back();
        group.Members.back().Start = SecondsToMediaTime(start);
        group.Members.back().End = SecondsToMediaTime(end);
    }
    const TFindCase cases[] = {{-1, 0, 0},   {0, 0, 0},  {5, 0, 0.5},  {11, 1, 0}, // in the gap
                               {16, 1, 0.5}, {20, 2, 0}, {25, 2, 0.5}, {30, 2, 1}, {40, 2, 1}};
    for (const TFindCase& c : cases) {
        int32_t member = -1;
        const double fraction = group.FindMemberAt(SecondsToMediaTime(c.Seconds), member);
        EXPECT_EQ(member, c.Member) << c.Seconds;
        EXPECT_NEAR(fraction, c.Fraction, 1e-9) << c.Seconds;
    }
    EXPECT_NEAR(MediaTimeToSeconds(group.MemberTimeToGroupTime(1, 0.5)), 16, 1e-9);
    EXPECT_NEAR(MediaTimeToSeconds(group.MemberTimeToGroupTime(1, 7)), 20, 1e-9);
    EXPECT_EQ(group.MemberTimeToGroupTime(3, 0.5), TMediaTime::zero());

    TSourceGroup empty;
    int32_t member = -1;
    EXPECT_EQ(empty.FindMemberAt(DaysToMediaTime(1), member), 0);
    EXPECT_EQ(member, 0);
}

TEST(SourceGroup, GroupTimesRoundTripThroughMembersToTheNanosecond) {
    // Members of odd lengths back to back, and one after a gap: every instant inside a member
    // finds that member and comes back as the same nanosecond, on either side of each boundary.
    using namespace std::chrono_literals;
    TSourceGroup group;
    for (auto [start, end] : {std::pair{0ns, 59'960'000'001ns},
                              {59'960'000'001ns, 119'920'000'003ns},
                              {121'000'000'000ns, 180'333'333'333ns}}) {
        group.Members.emplace_back();
        group.Members.back().Start = start;
        group.Members.back().End = end;
    }
    const struct {
        TMediaTime Time;
        int32_t Member;
    } cases[] = {{1ns, 0},
                 {59'960'000'000ns, 0},
                 {59'960'000'002ns, 1},
                 {119'920'000'002ns, 1},
                 {121'000'000'001ns, 2},
                 {150'123'456'789ns, 2},
                 {180'333'333'332ns, 2}};
    for (const auto& c : cases) {
        int32_t member = -1;
        const double fraction = group.FindMemberAt(c.Time, member);
        EXPECT_EQ(member, c.Member) << c.Time.count();
        EXPECT_EQ(group.MemberTimeToGroupTime(member, fraction), c.Time) << c.Time.count();
    }
}
