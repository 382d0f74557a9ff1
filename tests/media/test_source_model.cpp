/*
 * Tests of the source model: the paged sample index of memory and file tracks, key-frame search,
 * GOP, frame-rate and bit-rate figures, frame-type assignment, description texts, and the check
 * that names why a file is no recording. Each test builds its own owner and tracks with MakeTrack,
 * so no state is shared between tests. MakeTrack gives samples 100 units apart with chosen key
 * flags, and the expected indexes and times below are traced against that spacing. Tracks built
 * this way are not in their owner's list until a test pushes them there.
 */
#include "media/Sources.h"

#include "TestSupport.h"
#include "media/RecordingFileCheck.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace korvant;

namespace {
// Adds nothing to ISourceInterface; it serves only as the owner tracks point to and as the holder
// of their list.
class TTestSource : public ISourceInterface {};

// A memory track with the given key flags, one time unit per sample.
std::unique_ptr<TSourceMemoryTrack> MakeTrack(TTestSource& owner, std::initializer_list<int> keys,
                                              uint8_t kind) {
    // Sample i starts at i * 100 and lasts 100, so seven samples cover 0 to 700 and the time 250
    // falls in sample 2.
    auto track = std::make_unique<TSourceMemoryTrack>(&owner);
    track->Kind = kind;
    track->SetCount(static_cast<int32_t>(keys.size()));
    int32_t i = 0;
    for (int key : keys) {
        auto& s = track->GetSample(i);
        s.Time = i * 100;
        s.Duration = 100;
        s.IsKey = static_cast<uint8_t>(key);
        ++i;
    }
    return track;
}
} // namespace

TEST(SampleIndex, PagesHaveTheStatedSizesAndGrowWithoutMoving) {
    TTestSource owner;
    TSourceMemoryTrack memory(&owner);
    // A memory track pages 32768 records at a time, while a file track pages 2048.
    EXPECT_EQ(memory.PageSize(), 32768);
    TSourceContainerFile file("none");
    TSourceContainerFileTrack fileTrack(&file);
    EXPECT_EQ(fileTrack.PageSize(), 2048);

    // 3000 records span two pages of 2048, and growing to 100000 must add pages without moving the
    // first, so pointers into the index stay valid.
    fileTrack.SetCount(3000);
    TSourceSample* first = &fileTrack.GetSample(0);
    fileTrack.GetSample(2999).Size = 7;
    fileTrack.SetCount(100000);
    EXPECT_EQ(first, &fileTrack.GetSample(0));
    EXPECT_EQ(fileTrack.GetSample(2999).Size, 7);
    // Shrinking then growing again gives zeroed records.
    fileTrack.SetCount(2000);
    // Records dropped by shrinking come back zeroed: record 2999 reads 0, not the 7 written
    // earlier.
    fileTrack.SetCount(3000);
    EXPECT_EQ(fileTrack.GetSample(2999).Size, 0);

    // An index below zero or at the count gives a zeroed record instead of failing.
    for (int32_t outside : {-1, 3000}) {
        const TSourceSample& zero = fileTrack.GetSample(outside);
        EXPECT_EQ(zero.Size, 0);
        EXPECT_EQ(zero.Time, 0);
        EXPECT_EQ(zero.IsKey, 0);
    }
    char buffer[4];
    // Reading past the count copies nothing and returns 0.
    EXPECT_EQ(fileTrack.ReadSampleData(5000, buffer, 4), 0);
}

TEST(SampleIndex, MemoryTrackReadsItsStrings) {
    TTestSource owner;
    TSourceMemoryTrack track(&owner);
    track.SetCount(2);
    // Data holds the bytes by sample index, while Size must be set on the record separately.
    track.Data[1] = "hello";
    track.GetSample(1).Size = 5;
    std::string data;
    track.ReadSample(1, data);
    EXPECT_EQ(data, "hello");
    char buffer[3];
    // The buffer's length caps the copy: 3 of the 5 bytes.
    EXPECT_EQ(track.ReadSampleData(1, buffer, 3), 3);
    EXPECT_EQ(track.ReadSampleData(2, buffer, 3), 0);
    EXPECT_EQ(track.GetMaxSampleSize(), 5);
}

TEST(FindSampleAtTime, SearchesAndRewindsToKeys) {
    TTestSource owner;
    // Keys at samples 0 and 4; sample times run 0, 100 … 600.
    auto track = MakeTrack(owner, {1, 0, 0, 0, 1, 0, 0}, KindVideo);
    struct Case {
        double time;
        bool rewind;
        int32_t index;
        double timeAfter;
    } cases[] = {
        {-5, false, 0, 0},    {0, false, 0, 0},      {250, false, 2, 200}, {300, false, 3, 300},
        {301, false, 3, 300}, {9999, false, 6, 600}, {350, true, 0, 0},    {550, true, 4, 400},
    };
    // Without rewind, t snaps to the start of the sample that holds it (250 gives sample 2 at
    // 200), and times outside clamp to the first or last sample. With rewind, 350 lies in sample 3
    // and goes back to key 0; 550 lies in sample 5 and goes back to key 4 at 400.
    for (const auto& c : cases) {
        double t = c.time;
        EXPECT_EQ(FindSampleAtTime(*track, t, c.rewind), c.index) << c.time;
        EXPECT_EQ(t, c.timeAfter) << c.time;
    }
    auto noKeys = MakeTrack(owner, {0, 0, 0, 0}, KindVideo);
    double t = 250;
    // With no key to rewind to, the search gives sample 0.
    EXPECT_EQ(FindSampleAtTime(*noKeys, t, true), 0);

    auto single = MakeTrack(owner, {1}, KindVideo);
    t = 50;
    // A one-sample track gives -1 and leaves t as it was.
    EXPECT_EQ(FindSampleAtTime(*single, t, false), -1);
    EXPECT_EQ(t, 50);
}

TEST(TrackFigures, GopFpsAndKbps) {
    TTestSource owner;
    auto track = MakeTrack(owner, {1, 0, 0, 1, 0}, KindVideo);
    // Keys at 0 and 3 give a GOP of 3; a track whose only key is its first sample gives 0.
    EXPECT_EQ(GetGopLength(*track), 3);
    auto noKeys = MakeTrack(owner, {1, 0, 0}, KindVideo);
    EXPECT_EQ(GetGopLength(*noKeys), 0);
    track->SampleCount = 250;
    track->DurationMs = 10000;
    track->TotalBytes = 1250000;
    // 250 frames over 10 s is 25 fps; 1250000 bytes is 10000000 bits over 10 s, which gives 1000
    // kbps.
    EXPECT_DOUBLE_EQ(GetTrackFps(*track), 25.0);
    EXPECT_DOUBLE_EQ(GetTrackKbps(*track), 1000.0);
    // One byte over ten seconds gives 0 kbps.
    track->TotalBytes = 1;
    EXPECT_EQ(GetTrackKbps(*track), 0.0);
    // A zero duration gives 0 fps rather than a division by zero.
    track->DurationMs = 0;
    EXPECT_EQ(GetTrackFps(*track), 0.0);
}

TEST(FrameTypes, AudioAllKeysVideoFollowsFirstGopPattern) {
    TTestSource owner;
    auto audio = MakeTrack(owner, {0, 0, 0}, KindAudio);
    auto video = MakeTrack(owner, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0}, KindVideo);
    video->IsH264 = true;
    // First GOP after the key: P, B, B (access-unit delimiters 0x30, 0x50, 0x50).
    const char aud[] = {0, 0, 0, 2, 9};
    for (int i = 1; i <= 3; ++i) {
        // Each sample is a 4-byte length prefix of 2, the byte 9 and one appended delimiter byte,
        // which is why Size is 6.
        video->Data[i] = std::string(aud, 5) + (i == 1 ? '\x30' : '\x50');
        video->GetSample(i).Size = 6;
    }
    ISourceInterface& source = owner;
    source.Tracks.push_back(std::move(audio));
    source.Tracks.push_back(std::move(video));
    ComputeFrameTypes(source);
    // Audio samples all become I-frames and keys, although the track was built with no keys.
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(source.Track(0).GetSample(i).FrameType, FrameI);
        EXPECT_EQ(source.Track(0).GetSample(i).IsKey, 1);
    }
    // Samples 5 to 7 take the P, B, B pattern read from the first GOP, and samples 8 and 9, beyond
    // that pattern, become P.
    const uint8_t expected[] = {FrameI, FrameP, FrameB, FrameB, FrameI,
                                FrameP, FrameB, FrameB, FrameP, FrameP};
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(source.Track(1).GetSample(i).FrameType, expected[i]) << i;

    // A video track that does not open with a key frame.
    TTestSource other;
    other.Tracks.push_back(MakeTrack(other, {0, 0, 1, 0}, KindVideo));
    ComputeFrameTypes(other);
    // Frames before the first key become P.
    const uint8_t noKeyFirst[] = {FrameP, FrameP, FrameI, FrameP};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(other.Track(0).GetSample(i).FrameType, noKeyFirst[i]) << i;
}

TEST(DescriptionTexts, DurationsAndAudioTags) {
    // 3725000 ms is 1 h 2 min 5 s; hours appear only when nonzero, and minutes and seconds always
    // take two digits.
    EXPECT_EQ(FormatDescriptionDuration(3725000), "1h02m05s");
    EXPECT_EQ(FormatDescriptionDuration(187000), "03m07s");
    EXPECT_EQ(FormatDescriptionDuration(9000), "09s");
    struct Case {
        uint32_t tag;
        const char* name;
    } cases[] = {{0, "PCM"},  {1, "PCM"},     {2, "ADPCM"}, {80, "mp3"},    {85, "mp3"},     {29549, "mp3"},
                 {87, "amr"}, {24947, "amr"}, {255, "aac"}, {43712, "aac"}, {4660, "0x1234"}};
    // A tag with no name is printed as four hex digits: 4660 gives 0x1234.
    for (const auto& c : cases)
        EXPECT_EQ(AudioFormatName(c.tag), c.name) << c.tag;
}

TEST(DescriptionTexts, MediaTypes) {
    bool nullMajor = false;
    EXPECT_EQ(DescribeMediaType(nullptr, nullMajor), "Empty media type");
    TMediaType mt;
    // A type whose major GUID is empty also sets the flag, which a null pointer leaves unset.
    EXPECT_EQ(DescribeMediaType(&mt, nullMajor), "Major GUID is NULL");
    EXPECT_TRUE(nullMajor);
    mt.MajorType = MediaGuids::MajorStream;
    EXPECT_EQ(DescribeMediaType(&mt, nullMajor), "Splitter");
    mt.MajorType = MediaGuids::AsyncFileSource;
    EXPECT_EQ(DescribeMediaType(&mt, nullMajor), "Splitter");
    mt.MajorType = MediaGuids::MajorText;
    EXPECT_EQ(DescribeMediaType(&mt, nullMajor), "Text");
    mt.MajorType = TGuid::Parse("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_EQ(DescribeMediaType(&mt, nullMajor), "{01234567-89AB-CDEF-0123-456789ABCDEF}");

    TMediaType video;
    video.MajorType = MediaGuids::MajorVideo;
    video.FormatType = MediaGuids::FormatVideoInfo;
    video.Format = std::string(64, '\0');
    // Replacing at the string's end appends, so the four-character code sits at offset 64; cut to
    // 60 bytes, the description has no code.
    video.Format.replace(64, 4, "MJPG");
    EXPECT_EQ(DescribeMediaType(&video, nullMajor), "Video: MJPG");
    video.Format.resize(60); // too short for a bitmap header: no code
    EXPECT_EQ(DescribeMediaType(&video, nullMajor), "Video");

    TMediaType audio;
    audio.MajorType = MediaGuids::MajorAudio;
    audio.FormatType = MediaGuids::FormatImaAdpcmCodec;
    TWaveFormat wave;
    wave.FormatTag = 29549;
    // Four zero bytes come before the wave format, and tag 29549 names mp3 as in the tag table
    // above.
    audio.Format = std::string(4, '\0') + wave.ToBytes();
    EXPECT_EQ(DescribeMediaType(&audio, nullMajor), "Audio: mp3");
    // Descriptions are joined with a comma and a space, in the order given.
    EXPECT_EQ(DescribePinMediaTypes({audio, video}), "Audio: mp3, Video");
}

// What a file is before anything tries to play it: only a file that may be a recording (broken
// or not) passes; the others name their cause.
TEST(RecordingFileCheck, NamesWhyAFileIsNoRecording) {
    test::TTempDir dir("recording_check");
    // Every file carries an mp4 name, so only its contents or kind decide the result.
    test::WriteFile(dir / "empty.mp4", "");
    test::WriteFile(dir / "text.mp4", "Just some text, long enough to hold an atom header.\n");
    test::WriteFile(dir / "jpeg.mp4", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11));
    test::WriteFile(dir / "zeros.mp4", std::string(64, '\0'));                    // header never written
    test::WriteFile(dir / "mdat.mp4", std::string("\0\0\0\x10mdat12345678", 16)); // moov missing
    std::filesystem::create_directories(dir / "folder.mp4");
    const struct {
        std::filesystem::path File;
        const char* Key; // empty: may be a recording
    } cases[] = {
        {test::Fixture("h264_aac.mov"), ""},
        {test::Fixture("cut_mid_mdat.mov"), ""},
        {dir / "zeros.mp4", ""},
        {dir / "mdat.mp4", ""},
        {dir / "missing.mp4", "Mes_FileNotExists"},
        {dir / "folder.mp4", "Mes_FileUnreadable"},
        {dir / "empty.mp4", "Mes_FileEmpty"},
        {dir / "text.mp4", "Mes_NotARecording"},
        {dir / "jpeg.mp4", "Mes_NotARecording"},
    };
    // An empty key means the file may be a recording.
    for (const auto& c : cases)
        EXPECT_EQ(CheckRecordingFile(c.File).Key(), c.Key) << c.File;

    // Without read permission (the superuser reads anything, so only another user sees it).
    const auto locked = dir / "locked.mp4";
    std::filesystem::copy_file(test::Fixture("h264_aac.mov"), locked);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    if (::geteuid() != 0) {
        const TResult result = CheckRecordingFile(locked);
        ASSERT_EQ(result.Key(), "Mes_FileUnreadable");
        // The first line's last entry holds the underlying cause.
        EXPECT_EQ(result.Lines()[0].back().Key, "Mes_PermissionDenied");
    }
}
