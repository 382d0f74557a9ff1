// The MOV/MP4 writer on real recordings, checked by ffprobe and ffmpeg: lossless copies, joins,
// speed changes, template variants, the telemetry track and headers for repaired files.
#include "media/MOVWriter.h"
#include "media/OutputStream.h"
#include "media/SourceWriter.h"
#include "media/TrackSaveInfo.h"
#include "test_mov_writer_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

using namespace korvant;
using namespace korvant::test;

namespace {

std::vector<std::string> VideoFrames(const std::filesystem::path& file) {
    // Only the video stream is hashed. Each returned line is later split at its first comma to
    // read the frame's time.
    return FrameMd5(file, "-map 0:v");
}

// Writes a group with the writer tuned as asked (0 = the defaults).
class TTunedWriter : public TMOVWriter {
public:
    // Zero keeps the base writer's own group size limit.
    int64_t MaxGroup = 0;
    int64_t GetMaxGroupSize() const override {
        return MaxGroup > 0 ? MaxGroup : TMOVWriter::GetMaxGroupSize();
    }
};

TResult WriteTuned(TSourceGroup& group, const std::filesystem::path& out, int64_t staging, int64_t maxGroup) {
    // With both values zero the group goes through the ordinary save path. Otherwise a writer is
    // assembled by hand below.
    if (staging == 0 && maxGroup == 0) return SaveSourceToFile(group, out, nullptr, {});
    TTunedWriter writer;
    writer.Container = &group;
    // Assumes the first member's source is a container file. Its stream is what sample bytes are
    // copied from.
    writer.SourceStream = static_cast<TSourceContainerFile&>(*group.Members[0].Source).Stream.get();
    // A staging size of zero falls back to the writer's default.
    writer.StagingBytes = staging > 0 ? staging : TMOVWriter::DefaultStagingBytes;
    writer.MaxGroup = maxGroup;
    std::string error;
    auto stream = TFileOutputStream::CreateNew(out, error);
    // A failure to create the output file becomes a plain result that carries its message.
    if (!stream) return TResult::Plain(error);
    // No telemetry items and an empty progress callback.
    return writer.Write(*stream, nullptr, {});
}

// The samples of a file's audio and video tracks in the order their bytes lie in it.
struct TPlaced {
    // Byte position of the sample in the file.
    int64_t Offset;
    // Decode time in seconds, i.e. Time divided by the track's TimeScale.
    double Seconds;
    // Track index, followed by the sample index within that track.
    int32_t Track;
    int32_t Index;
};

std::vector<TPlaced> PlacedSamples(ISourceInterface& file) {
    std::vector<TPlaced> placed;
    for (int32_t t = 0; t < file.TrackCount(); ++t) {
        // Only picture and sound samples are collected, and every other track kind is skipped.
        if (file.Track(t).Kind != KindVideo && file.Track(t).Kind != KindAudio) continue;
        for (int32_t i = 0; i < file.Track(t).GetCount(); ++i) {
            const TSourceSample& s = file.Track(t).GetSample(i);
            // For example, Time 25600 on a 12800 clock gives 2.0 s.
            placed.push_back({s.Offset, s.Time / file.Track(t).TimeScale, t, i});
        }
    }
    // Sorting by offset turns the per-track lists into the order the bytes lie in the file.
    std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.Offset < b.Offset; });
    return placed;
}

} // namespace

struct TCopyCase {
    const char* Name;
    const char* File;
    // Zero for either tuning value means the writer's default.
    int64_t StagingBytes = 0;
    int64_t MaxGroupBytes = 0;
    // The number of "mdat" atoms the written file must contain.
    size_t MediaBlocks = 1;
};

void PrintTo(const TCopyCase& c, std::ostream* out) {
    *out << c.Name;
}

class WriterPlainCopy : public testing::TestWithParam<TCopyCase> {};

// The whole of one recording through a one-member group at speed 1: every picture identical
// with identical times, the sound identical up to the picture's end.
TEST_P(WriterPlainCopy, IsLossless) {
    if (!MediaToolsAvailable()) GTEST_SKIP() << "ffmpeg not installed";
    const TCopyCase& c = GetParam();
    TTempDir dir("writer_copy");
    const auto in = Fixture(c.File);
    const auto out = dir / ("copy_" + std::string(c.File));
    auto group = GroupOf({c.File});
    ASSERT_TRUE(group);
    const TResult result = WriteTuned(*group, out, c.StagingBytes, c.MaxGroupBytes);
    ASSERT_TRUE(result.Ok()) << RenderResult(result);

    const TProbe source = Probe(in), copy = Probe(out);
    ASSERT_TRUE(copy.Ok);
    ASSERT_EQ(copy.Streams.size(), source.Streams.size());
    // The copy's overall length is checked against the source's first stream.
    EXPECT_NEAR(copy.Duration, source.Streams[0].Duration, 0.03);
    EXPECT_EQ(copy.Streams[0].Frames, source.Streams[0].Frames);
    EXPECT_EQ(DecodeErrors(out), "");
    // Every decoded picture must hash the same as in the source.
    EXPECT_EQ(VideoFrames(out), VideoFrames(in));
    if (source.Streams.size() > 1) {
        // Raw sound stored one frame per sample loses its first frame to the range search; sound
        // that runs past the last picture loses that packet.
        const std::string sourceSound = DecodedAudio(in), copySound = DecodedAudio(out);
        // Looks up the copy's first 64 KiB of decoded sound inside the source's decoded sound, to
        // find where the copy starts.
        const size_t at = sourceSound.find(copySound.substr(0, 65536));
        ASSERT_NE(at, std::string::npos);
        // The copy may start at most 4 bytes into the source's sound.
        EXPECT_LE(at, 4u);
        // From that point on, all of the copy's sound must match the source byte for byte.
        EXPECT_EQ(sourceSound.compare(at, copySound.size(), copySound), 0);
        // The copy may end at most 4096 bytes (1024 × 4) before the source's decoded sound does.
        EXPECT_GE(at + copySound.size() + size_t{1024} * 4, sourceSound.size());
    }
    const std::string bytes = ReadFile(out);
    // For example, the tiny-staging case must be split into 4 media-data blocks.
    EXPECT_EQ(FindAtoms(bytes, "mdat").size(), c.MediaBlocks);
}

// Test names come from each case's Name field.
INSTANTIATE_TEST_SUITE_P(Fixtures, WriterPlainCopy,
                         testing::Values(TCopyCase{"H264AacMov", "h264_aac.mov"},
                                         TCopyCase{"H264AacMp4", "h264_aac.mp4"},
                                         TCopyCase{"PcmSowt", "pcm_sowt.mov"},
                                         TCopyCase{"Mjpeg", "mjpeg.mov"},
                                         TCopyCase{"LongGop", "long_gop.mp4"},
                                         // Every frame larger than the staging buffer, the data in
                                         // media-data blocks of at most 100 kB.
                                         TCopyCase{"TinyStagingManyBlocks", "h264_aac.mov", 1000, 100000, 4}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A part of one recording at its own speed keeps the recording's own layout: its data is a few
// stretches of the recording, byte for byte, and its pictures are those shown in the range.
TEST(MovWriter, PartOfOneRecordingIsAFewStretchesOfIt) {
    if (!MediaToolsAvailable()) GTEST_SKIP() << "ffmpeg not installed";
    TTempDir dir("writer_layout");
    const auto in = Fixture("h264_aac.mov");
    const auto out = dir / "part.mov";
    auto source = OpenSourceFile(in);
    ASSERT_TRUE(source);
    // The recording's length in seconds. The two range values below are built from it.
    const double seconds = static_cast<double>(source->DurationMs) / 1000;
    TSourceGroup group;
    ASSERT_EQ(group.AddSource(std::move(source), true, 1 / seconds, 3 / seconds, 1, true, true),
              AddSourceAdded);
    ASSERT_TRUE(SaveSourceToFile(group, out, nullptr, {}).Ok());

    auto written = OpenSourceFile(out);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->TrackCount(), 2);
    const std::string inBytes = ReadFile(in), outBytes = ReadFile(out);
    int stretches = 0;
    int64_t expectedOut = -1, expectedIn = -1;
    for (const TPlaced& p : PlacedSamples(*written)) {
        // The low 32 bits of a group sample's Offset are used here as the index of the member's
        // own sample.
        const auto member = static_cast<int32_t>(group.Track(p.Track).GetSample(p.Index).Offset & 0xFFFFFFFF);
        const TSourceSample& from = group.Members[0].Source->Track(p.Track).GetSample(member);
        const TSourceSample& to = written->Track(p.Track).GetSample(p.Index);
        // Each written sample's bytes must equal the member sample's bytes exactly.
        ASSERT_EQ(outBytes.compare(static_cast<size_t>(to.Offset), static_cast<size_t>(to.Size), inBytes,
                                   static_cast<size_t>(from.Offset), static_cast<size_t>(from.Size)),
                  0);
        // A new stretch starts whenever either side does not continue where the previous sample
        // ended. For example, with the previous output sample at 1000 with size 200, the next is
        // expected at 1200.
        if (to.Offset != expectedOut || from.Offset != expectedIn) ++stretches;
        expectedOut = to.Offset + to.Size;
        expectedIn = from.Offset + from.Size;
    }
    // Only where the range cuts through the recording's chunks of pictures or sound.
    EXPECT_LE(stretches, 4);
    const auto pictures = Hashes(VideoFrames(in));
    // The expected pictures are 25 through 74 of the source's 100.
    ASSERT_EQ(pictures.size(), 100u);
    EXPECT_EQ(Hashes(VideoFrames(out)),
              std::vector<std::string>(pictures.begin() + 25, pictures.begin() + 75));
    EXPECT_EQ(DecodeErrors(out), "");
}

// Where the kernel cannot copy between the two file systems, the same bytes go through a buffer.
TEST(MovWriter, OneRecordingCopiedToAnotherFileSystem) {
    // A memory-backed directory, so the output sits on a different file system from the temporary
    // directory.
    const std::filesystem::path shm = "/dev/shm";
    std::error_code error;
    if (!std::filesystem::is_directory(shm, error)) GTEST_SKIP() << "no memory file system";
    TTempDir dir("writer_across");
    // The process id keeps parallel runs from sharing a directory.
    const auto other = shm / ("korvant_writer_across_" + std::to_string(::getpid()));
    std::filesystem::create_directories(other);
    auto write = [](const std::filesystem::path& out) {
        auto group = GroupOf({"pcm_sowt_long.mov"});
        return group && SaveSourceToFile(*group, out, nullptr, {}).Ok();
    };
    // Both files are written and read before any ASSERT, so remove_all below runs even when a
    // write fails.
    const bool here = write(dir / "copy.mov"), there = write(other / "copy.mov");
    const std::string local = ReadFile(dir / "copy.mov"), across = ReadFile(other / "copy.mov");
    std::filesystem::remove_all(other, error);
    ASSERT_TRUE(here && there);
    // The copy must be larger than 2 MiB (2 << 20 bytes).
    EXPECT_GT(local.size(), size_t{2} << 20);
    EXPECT_TRUE(local == across) << "the same file either way";
}

TEST(MovWriter, JoinsConsecutiveClipsIntoOneFile) {
    if (!MediaToolsAvailable()) GTEST_SKIP() << "ffmpeg not installed";
    TTempDir dir("writer_join");
    const auto out = dir / "joined.mov";
    auto group = GroupOf({"clip_0001.mov", "clip_0002.mov"});
    ASSERT_TRUE(group);
    int calls = 0;
    double lastFraction = 0, lastSeconds = -1;
    const TResult result = SaveSourceToFile(*group, out, nullptr, [&](double seconds, double fraction) {
        // Progress must never go backwards, and the seconds reported must never be negative.
        EXPECT_GE(fraction, lastFraction);
        EXPECT_GE(seconds, 0);
        lastFraction = fraction;
        lastSeconds = seconds;
        ++calls;
        return true;
    });
    ASSERT_TRUE(result.Ok()) << RenderResult(result);
    EXPECT_GT(calls, 0);
    // The last report must be complete (1.0) at about the joined length of 4 s.
    EXPECT_EQ(lastFraction, 1.0);
    EXPECT_NEAR(lastSeconds, 4, 0.1);

    const TProbe probe = Probe(out);
    ASSERT_EQ(probe.Streams.size(), 2u);
    // The joined length must be the sum of the two clips' lengths, within 0.05 s.
    EXPECT_NEAR(probe.Duration,
                Probe(Fixture("clip_0001.mov")).Duration + Probe(Fixture("clip_0002.mov")).Duration, 0.05);
    EXPECT_EQ(probe.Streams[0].Frames, 100);
    EXPECT_EQ(DecodeErrors(out), "");
    // Joined recordings: picture and sound follow each other by time through the file (the
    // second clip's sound, laid end to end after the first's, may run up to a packet late).
    auto written = OpenSourceFile(out);
    ASSERT_TRUE(written);
    const std::vector<TPlaced> placed = PlacedSamples(*written);
    int switches = 0;
    for (size_t i = 1; i < placed.size(); ++i) {
        // Along the file, decode times may step back by at most 0.025 s.
        EXPECT_LE(placed[i - 1].Seconds, placed[i].Seconds + 0.025) << "at " << placed[i].Offset;
        // Counts the places where the file changes from one track's samples to another's. More
        // than 150 changes show fine interleaving, not one block per track.
        switches += placed[i].Track != placed[i - 1].Track;
    }
    EXPECT_GT(switches, 150);
    // The pictures of the first clip, then those of the second, one frame time apart.
    std::vector<std::string> expected = Hashes(VideoFrames(Fixture("clip_0001.mov")));
    const auto second = Hashes(VideoFrames(Fixture("clip_0002.mov")));
    expected.insert(expected.end(), second.begin(), second.end());
    const auto joined = VideoFrames(out);
    EXPECT_EQ(Hashes(joined), expected);
    // The time after each frame line's first comma must be i × 512, e.g. frame 3 at 1536.
    for (size_t i = 0; i < joined.size(); ++i)
        EXPECT_EQ(std::stol(joined[i].substr(joined[i].find(',') + 1)), static_cast<long>(i) * 512)
            << joined[i];
}

struct TSpeedCase {
    const char* Name;
    double Speed;
    bool KeepAllFrames;
    bool OnlyKeyFrames;
};

void PrintTo(const TSpeedCase& c, std::ostream* out) {
    *out << c.Name;
}

class WriterSpeed : public testing::TestWithParam<TSpeedCase> {};

TEST_P(WriterSpeed, WritesPlayableFilesOfTheShortenedLength) {
    if (!MediaToolsAvailable()) GTEST_SKIP() << "ffmpeg not installed";
    const TSpeedCase& c = GetParam();
    TTempDir dir("writer_speed");
    const auto out = dir / "speed.mov";
    auto group = GroupOf({"h264_aac.mov"}, c.Speed, c.KeepAllFrames);
    ASSERT_TRUE(group);
    const TResult result = SaveSourceToFile(*group, out, nullptr, {});
    ASSERT_TRUE(result.Ok()) << RenderResult(result);

    const TProbe probe = Probe(out);
    ASSERT_EQ(probe.Streams.size(), 2u);
    // The source lasts 4 s, so speed 4 gives about 1 s and speed 0.5 about 8 s.
    EXPECT_NEAR(probe.Streams[0].Duration, 4 / c.Speed, 0.05);
    // ffprobe must count exactly the samples the group chose for each track.
    EXPECT_EQ(probe.Streams[0].Frames, group->Track(0).GetCount());
    EXPECT_EQ(probe.Streams[1].Frames, group->Track(1).GetCount());
    EXPECT_EQ(DecodeErrors(out), "");
    const auto frames = VideoFrames(out);
    EXPECT_EQ(static_cast<int64_t>(frames.size()), probe.Streams[0].Frames) << "every picture is shown";
    if (c.OnlyKeyFrames) {
        const auto flags =
            RunCommand("ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 " +
                       ShellQuote(out.string()));
        // A key packet's flags start with "K" and others with "_". So the first packet must be a
        // key frame, and a "_" after any newline would mean a later packet is not.
        EXPECT_EQ(flags.Out[0], 'K') << flags.Out;
        EXPECT_EQ(flags.Out.find("\n_"), std::string::npos) << flags.Out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterSpeed,
                         testing::Values(TSpeedCase{"Speed4KeyFrames", 4, false, true},
                                         TSpeedCase{"Speed2KeyFrames", 2, false, true},
                                         TSpeedCase{"Speed4AllFrames", 4, true, false},
                                         TSpeedCase{"Speed3AllFrames", 3, true, false},
                                         TSpeedCase{"HalfSpeed", 0.5, false, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Checks only the group's index, with no file written and no ffmpeg needed.
TEST(MovWriter, HalfSpeedPlaysEverySoundPacketTwice) {
    auto group = GroupOf({"h264_aac.mov"}, 0.5, false);
    ASSERT_TRUE(group);
    ISourceTrack& audio = group->Track(1);
    // Every one of the recording's 174 packets: the first is the encoder's priming, which its
    // edit hides, so the sound still ends with the last picture.
    ASSERT_EQ(audio.GetCount(), 2 * 174 - 1);
    for (int32_t i : {0, 1, 100, 101})
        EXPECT_EQ(audio.GetSample(i).Offset & 0xFFFFFFFF, i / 2);
}

// A recording rewritten with some of its atoms renamed to "free".
std::filesystem::path WithAtomHidden(const TTempDir& dir, const std::string& path) {
    // Every match of the slash path is renamed in place. Only the four type bytes after each size
    // change, so all offsets in the file stay valid.
    std::string bytes = ReadFile(Fixture("h264_aac.mov"));
    const auto found = FindAtoms(bytes, path);
    for (const auto& atom : found)
        bytes.replace(atom.Offset + 4, 4, "free");
    // For example, hiding the sync table with one match gives "hidden_1_stss.mov".
    auto file =
        dir / ("hidden_" + std::to_string(found.size()) + "_" + path.substr(path.rfind('/') + 1) + ".mov");
    WriteFile(file, bytes);
    return file;
}

TEST(MovWriter, TemplateWithoutFileTypeOrSyncTable) {
    if (!MediaToolsAvailable()) GTEST_SKIP() << "ffmpeg not installed";
    TTempDir dir("writer_template");
    struct TCase {
        std::string Hidden;
        std::string ExpectedStart; // the first bytes of the written file
        size_t SyncTables;
    };
    const TCase cases[] = {
        {"ftyp", BE32(24) + "ftypqt  " + BE32(0) + "qt  " + BE32(0), 1},
        {"moov/trak/mdia/minf/stbl/stss", BE32(20) + "ftypqt  ", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Hidden);
        const auto in = WithAtomHidden(dir, c.Hidden);
        auto source = OpenSourceFile(in);
        ASSERT_TRUE(source);
        TSourceGroup group;
        ASSERT_EQ(group.AddSource(std::move(source), true, 0, 1, 1, true, true), AddSourceAdded);
        const auto out = dir / "out.mov";
        // Every case writes the same output path, so the previous case's file is removed first.
        std::filesystem::remove(out);
        const TResult result = SaveSourceToFile(group, out, nullptr, {});
        ASSERT_TRUE(result.Ok()) << RenderResult(result);
        const std::string bytes = ReadFile(out);
        EXPECT_EQ(bytes.substr(0, c.ExpectedStart.size()), c.ExpectedStart);
        EXPECT_EQ(FindAtoms(bytes, "moov/trak/mdia/minf/stbl/stss").size(), c.SyncTables);
        EXPECT_EQ(DecodeErrors(out), "");
        EXPECT_EQ(Probe(out).Streams.size(), 2u);
    }
}

TEST(MovWriter, LeavesOutTemplateTracksThatAreNotWritten) {
    if (!MediaToolsAvailable()) GTEST_SKIP() << "ffmpeg not installed";
    TTempDir dir("writer_video_only");
    const auto out = dir / "video.mov";
    // The trailing flags select which tracks are written. Here the output must hold only the video
    // stream.
    auto group = GroupOf({"h264_aac.mov"}, 1, true, true, false);
    ASSERT_TRUE(group);
    ASSERT_TRUE(SaveSourceToFile(*group, out, nullptr, {}).Ok());
    const TProbe probe = Probe(out);
    ASSERT_EQ(probe.Streams.size(), 1u);
    EXPECT_EQ(probe.Streams[0].Type, "video");
    EXPECT_EQ(DecodeErrors(out), "");
}

TEST(MovWriter, TelemetryTrackOpensTheData) {
    if (!MediaToolsAvailable()) GTEST_SKIP() << "ffmpeg not installed";
    TTempDir dir("writer_telemetry");
    const auto out = dir / "with_telemetry.mov";
    auto group = GroupOf({"h264_aac.mov"});
    ASSERT_TRUE(group);
    TTrackSaveInfo items;
    for (int i = 0; i < 4; ++i)
        items.Items.push_back({i / 86400.0, "gKoD record " + std::to_string(i)});
    int32_t largestDuring = 0;
    ASSERT_TRUE(SaveSourceToFile(*group, out, &items, [&](double, double) {
                    // Records the group's track count on each progress call, to show the group
                    // itself never gains the telemetry track.
                    largestDuring = std::max(largestDuring, group->TrackCount());
                    return true;
                }).Ok());
    EXPECT_EQ(group->TrackCount(), 2) << "the telemetry track lives only during the write";
    EXPECT_EQ(largestDuring, 2) << "the group is only read, also while it is written";

    const TProbe probe = Probe(out);
    ASSERT_EQ(probe.Streams.size(), 3u);
    EXPECT_EQ(probe.Streams[2].Type, "data");
    EXPECT_EQ(probe.Streams[2].Frames, 4);
    EXPECT_EQ(DecodeErrors(out), "");

    const std::string bytes = ReadFile(out);
    const auto mdat = FindAtoms(bytes, "mdat");
    ASSERT_EQ(mdat.size(), 1u);
    std::string records;
    for (const auto& item : items.Items)
        records += item.Data;
    // The telemetry records are laid at the very start of the single media-data block.
    EXPECT_EQ(mdat[0].Payload.substr(0, records.size()), records);
    const auto mvhd = FindAtoms(bytes, "moov/mvhd");
    ASSERT_EQ(mvhd.size(), 1u);
    TByteReader header(mvhd[0].Payload);
    // In a version-0 "mvhd" payload the next-track-ID field sits at byte 96. Three tracks give 4.
    header.Seek(96);
    EXPECT_EQ(header.U32BE(), 4u) << "next track identifier";

    auto written = OpenSourceFile(out);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->TrackCount(), 3);
    ISourceTrack& telemetry = written->Track(2);
    EXPECT_EQ(telemetry.Kind, KindText);
    EXPECT_EQ(telemetry.Codec, "RVMI");
    EXPECT_EQ(telemetry.TrackId, 3);
    EXPECT_EQ(telemetry.HandlerName, " GPS and G-Sensor");
    ASSERT_EQ(telemetry.GetCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        std::string data;
        telemetry.ReadSample(i, data);
        EXPECT_EQ(data, items.Items[static_cast<size_t>(i)].Data);
        // The records are expected 50 time units apart.
        EXPECT_EQ(telemetry.GetSample(i).Time, i * 50);
    }
}

// The repair path: a new movie atom for samples that stay where they are.
TEST(MovWriter, BuildHeaderForFileKeepsSamplesInPlace) {
    if (!MediaToolsAvailable()) GTEST_SKIP() << "ffmpeg not installed";
    TTempDir dir("writer_repair_header");
    const auto in = Fixture("h264_aac.mov");
    std::string bytes = ReadFile(in);
    const auto moov = FindAtoms(bytes, "moov");
    ASSERT_EQ(moov.size(), 1u);
    const std::string payload(moov[0].Payload);

    auto source = OpenSourceFile(in);
    ASSERT_TRUE(source);
    for (auto& track : source->Tracks)
        track->SourceIndex = track->Index;
    TMOVWriter writer;
    const std::string header = writer.BuildHeaderForFile(*source, payload);
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(header.substr(4, 4), "moov");
    // One chunk-offset table per written track, so two are expected.
    EXPECT_EQ(FindAtoms(header, "moov/trak/mdia/minf/stbl/stco").size(), 2u);

    // The old index hidden, the new one at the end: the same pictures and sound.
    bytes.replace(moov[0].Offset + 4, 4, "free");
    const auto rebuilt = dir / "rebuilt.mov";
    WriteFile(rebuilt, bytes + header);
    EXPECT_EQ(DecodeErrors(rebuilt), "");
    EXPECT_EQ(FrameMd5(rebuilt), FrameMd5(in));

    // Samples past 4 GiB get 64-bit offsets.
    for (auto& track : source->Tracks)
        for (int32_t i = 0; i < track->GetCount(); ++i)
            track->GetSample(i).Offset += int64_t{5} << 30;
    const std::string wide = writer.BuildHeaderForFile(*source, payload);
    const auto co64 = FindAtoms(wide, "moov/trak/mdia/minf/stbl/co64");
    ASSERT_EQ(co64.size(), 2u);
    TByteReader table(co64[0].Payload);
    // Skips the version, flags and entry count, so the next value is the first chunk offset of
    // track 0.
    table.Skip(8);
    EXPECT_EQ(static_cast<int64_t>(table.U64BE()), source->Track(0).GetSample(0).Offset);

    // Nothing marked for writing: no header.
    for (auto& track : source->Tracks)
        track->SourceIndex = -1;
    // With no track marked, the header comes back empty.
    EXPECT_EQ(writer.BuildHeaderForFile(*source, payload), "");
}

// The writer comes from the table beside the loaders: a recording read as MOV gets the MOV
// writer over its own file; a container of a class without a writer gets none.
TEST(MovWriter, RegisteredWriterReadsTheRecordingsFile) {
    if (!MediaToolsAvailable()) GTEST_SKIP() << "ffmpeg not installed";
    auto source = OpenSourceFile(Fixture("h264_aac.mov"));
    ASSERT_TRUE(source);
    auto writer = source->CreateWriter();
    auto* mov = dynamic_cast<TMOVWriter*>(writer.get());
    ASSERT_NE(mov, nullptr);
    // The created writer must point at this recording and read from its own stream.
    EXPECT_EQ(mov->Container, source.get());
    EXPECT_EQ(mov->SourceStream, source->Stream.get());
    // With no writer class set, no writer is created.
    source->WriterClass = TSourceWriterClass::None;
    EXPECT_EQ(source->CreateWriter(), nullptr);
}
