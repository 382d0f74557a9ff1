// The reader's sample index and track parameters against ffprobe's view of the same files.
// ffprobe runs with edit lists ignored, so its packet times are the raw sample-table times.
#include "TestSupport.h"
#include "media/Sources.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <sys/wait.h>
#include <vector>

using namespace korvant;
using namespace korvant::test;

namespace {

using TFields = std::map<std::string, std::string>;

// Runs ffprobe and returns its standard output; nullopt when it could not be run at all.
std::optional<std::string> RunFfprobe(const std::string& arguments) {
    // Builds one shell command from the caller's arguments. Discarding stderr and passing "-v
    // error" leave only ffprobe's records in the returned text.
    TShellRun run = RunShell("ffprobe -v error " + arguments + " 2>/dev/null");
    // Only a status of -1 or 127 counts as "could not run". Any other status, including ffprobe
    // failing on a bad file, still returns whatever it printed, which may be empty.
    if (run.Status == -1 || run.Status == 127) return std::nullopt;
    return std::move(run.Out);
}

bool FfprobeAvailable() {
    // The function-local static runs the "-version" check once per test process, and every later
    // call reuses that answer.
    static const bool available = RunFfprobe("-version").has_value();
    return available;
}

// ffprobe's compact format: one "section|key=value|…" line per record.
std::vector<TFields> Sections(const std::string& output, const std::string& section) {
    std::vector<TFields> records;
    size_t lineStart = 0;
    // Each pass takes one line. The last line may lack a newline, and then the find gives npos and
    // the line runs to the end of the output.
    while (lineStart < output.size()) {
        size_t lineEnd = output.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = output.size();
        const std::string line = output.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // A prefix test at position 0. Including the "|" means asking for "stream" skips
        // "packet|…" lines and any section whose name only starts with "stream".
        if (line.rfind(section + "|", 0) != 0) continue;
        TFields fields;
        size_t at = section.size() + 1;
        // Using "<=" lets an empty field after a trailing "|" be visited. Pieces without "=" are
        // dropped, and a value keeps any further "=" because the split is at the first one. For
        // example, "packet|pts=0|dts=-1024" becomes {pts: "0", dts: "-1024"}.
        while (at <= line.size()) {
            size_t end = line.find('|', at);
            if (end == std::string::npos) end = line.size();
            const std::string pair = line.substr(at, end - at);
            const size_t eq = pair.find('=');
            // emplace keeps the first value when a key repeats within one line.
            if (eq != std::string::npos) fields.emplace(pair.substr(0, eq), pair.substr(eq + 1));
            at = end + 1;
        }
        records.push_back(std::move(fields));
    }
    return records;
}

int64_t Number(const TFields& fields, const std::string& key) {
    const auto it = fields.find(key);
    // A missing, empty or "N/A" field becomes INT64_MIN, so comparing it with a real track value
    // fails visibly instead of matching zero. Any other text goes to stoll, which throws when it
    // does not start with an integer.
    if (it == fields.end() || it->second.empty() || it->second == "N/A") return INT64_MIN;
    return std::stoll(it->second);
}

std::string Text(const TFields& fields, const std::string& key) {
    const auto it = fields.find(key);
    // A missing key gives an empty string.
    return it == fields.end() ? std::string() : it->second;
}

// Changes only ASCII a–z, so ffprobe's codec tag, e.g. "avc1", can be compared with the reader's
// codec code "AVC1".
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A run of bytes that follow each other in the file, with its decode time span.
struct TByteRun {
    // Start and End bound a half-open byte range [Start, End). Time and Duration are in the
    // track's time-scale units.
    int64_t Start, End, Time, Duration;
    bool operator==(const TByteRun&) const = default;
};

void AddToRuns(std::vector<TByteRun>& runs, int64_t offset, int64_t size, int64_t time, int64_t duration) {
    // Merges only when the bytes and the decode times both carry on without a gap. For example,
    // run [100,200) t=0 d=1024 followed by 50 bytes at 200, t=1024, d=512 becomes [100,250) t=0
    // d=1536. This way two sides that cut the same data into different packets give equal run
    // lists.
    if (!runs.empty() && runs.back().End == offset && runs.back().Time + runs.back().Duration == time) {
        runs.back().End += size;
        runs.back().Duration += duration;
    } else {
        runs.push_back({offset, offset + size, time, duration});
    }
}

// Lets gtest print both run lists when EXPECT_EQ on vectors of runs fails.
std::ostream& operator<<(std::ostream& out, const TByteRun& r) {
    return out << "[" << r.Start << "," << r.End << ") t=" << r.Time << " d=" << r.Duration;
}

struct TProbeCase {
    const char* File;
    // ffprobe guesses the length of a fragment's last AAC packet instead of reading it.
    bool Fragmented = false;
};

// gtest uses this to show a case by its file name instead of raw bytes.
void PrintTo(const TProbeCase& c, std::ostream* out) {
    *out << c.File;
}

class MovAgainstFfprobe : public testing::TestWithParam<TProbeCase> {};

TEST_P(MovAgainstFfprobe, TracksAndSampleIndexMatch) {
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe not installed";
    const TProbeCase& c = GetParam();
    const std::string path = Fixture(c.File).string();
    // The edit list is ignored so that dts and pts are the sample-table times the reader indexes.
    // "-count_packets" is what fills nb_read_packets.
    const auto probe = RunFfprobe(
        "-ignore_editlist 1 -count_packets -show_entries "
        "stream=index,codec_type,codec_tag_string,width,height,channels,sample_rate,extradata_size,"
        "time_base,duration_ts,nb_read_packets:packet=stream_index,pts,dts,duration,size,pos,flags"
        " -of compact " +
        ShellQuote(path));
    ASSERT_TRUE(probe.has_value());
    const auto streams = Sections(*probe, "stream");
    const auto packets = Sections(*probe, "packet");

    auto source = OpenSourceFile(path);
    ASSERT_TRUE(source) << path;
    // Streams and tracks are paired by position, so the counts must agree before stream i is read
    // for track i.
    ASSERT_EQ(source->TrackCount(), static_cast<int32_t>(streams.size()));

    for (int32_t ti = 0; ti < source->TrackCount(); ++ti) {
        SCOPED_TRACE("track " + std::to_string(ti));
        ISourceTrack& track = source->Track(ti);
        const TFields& stream = streams[static_cast<size_t>(ti)];
        const std::string type = Text(stream, "codec_type");
        // Any codec_type other than video or audio is expected to be KindOther.
        EXPECT_EQ(track.Kind, type == "video" ? KindVideo : type == "audio" ? KindAudio : KindOther);
        EXPECT_EQ(track.Codec, Upper(Text(stream, "codec_tag_string")));
        // For example, a 12800 time scale must appear as "1/12800".
        EXPECT_EQ(Text(stream, "time_base"), "1/" + std::to_string(track.TimeScale));
        EXPECT_EQ(track.Duration, Number(stream, "duration_ts"));
        if (track.Kind == KindVideo) {
            EXPECT_EQ(track.Width, Number(stream, "width"));
            EXPECT_EQ(track.Height, Number(stream, "height"));
        } else {
            EXPECT_EQ(track.SampleRate, Number(stream, "sample_rate"));
            EXPECT_EQ(track.Channels, Number(stream, "channels"));
            // MOV keeps the AAC configuration in a "wave" atom of a version 1 sound description.
            if (track.Codec == "MP4A") {
                EXPECT_EQ(static_cast<int64_t>(track.CodecPrivate.size()), Number(stream, "extradata_size"));
            }
        }

        // Pointers into packets, which is not changed again, so they stay valid. They keep
        // ffprobe's listing order for this track.
        std::vector<const TFields*> mine;
        for (const auto& p : packets)
            if (Number(p, "stream_index") == ti) mine.push_back(&p);

        // Raw sound, flagged by a fixed chunk sample size or the "sowt" code, takes the run
        // comparison instead of the packet-by-packet one below.
        if (track.ChunkSampleSize > 0 || track.Codec == "SOWT") {
            // Raw audio: ffprobe cuts chunks into packets of its own choosing, so compare the
            // byte runs and time spans both sides cover.
            std::vector<TByteRun> expected, actual;
            for (const TFields* p : mine)
                AddToRuns(expected, Number(*p, "pos"), Number(*p, "size"), Number(*p, "dts"),
                          Number(*p, "duration"));
            int64_t sampleDurations = 0;
            // The reader's samples are folded into runs in index order, the same way ffprobe's
            // packets were.
            for (int32_t i = 0; i < track.GetCount(); ++i) {
                const TSourceSample& s = track.GetSample(i);
                AddToRuns(actual, s.Offset, s.Size, static_cast<int64_t>(s.Time),
                          static_cast<int64_t>(s.Duration));
                // Every raw sound sample must be marked as a key sample.
                EXPECT_EQ(s.IsKey, 1);
                sampleDurations += static_cast<int64_t>(s.Duration);
            }
            EXPECT_EQ(actual, expected);
            // The sample durations must add up to exactly the track's duration.
            EXPECT_EQ(sampleDurations, track.Duration);
            continue;
        }

        EXPECT_EQ(track.SampleCount, Number(stream, "nb_read_packets"));
        // An ASSERT, so that mine[i] below is always in range.
        ASSERT_EQ(track.GetCount(), static_cast<int32_t>(mine.size()));
        int64_t totalBytes = 0;
        for (int32_t i = 0; i < track.GetCount(); ++i) {
            const TSourceSample& s = track.GetSample(i);
            const TFields& p = *mine[static_cast<size_t>(i)];
            SCOPED_TRACE("sample " + std::to_string(i));
            EXPECT_EQ(s.Offset, Number(p, "pos"));
            EXPECT_EQ(s.Size, Number(p, "size"));
            EXPECT_EQ(s.Time, static_cast<double>(Number(p, "dts")));
            // Each duration except the last is the gap to the next packet's dts, e.g. dts 0 then
            // 512 gives 512. The last one is taken from ffprobe's duration field only for
            // unfragmented files.
            if (static_cast<size_t>(i) + 1 < mine.size()) {
                EXPECT_EQ(s.Duration, static_cast<double>(Number(*mine[static_cast<size_t>(i) + 1], "dts") -
                                                          Number(p, "dts")));
            } else if (!c.Fragmented) {
                EXPECT_EQ(s.Duration, static_cast<double>(Number(p, "duration")));
            }
            // For example, pts 1024 and dts 0 give a composition offset of 1024.
            EXPECT_EQ(s.CompositionOffset, Number(p, "pts") - Number(p, "dts"));
            // A "K" anywhere in ffprobe's flags means a key packet.
            EXPECT_EQ(s.IsKey != 0, Text(p, "flags").find('K') != std::string::npos);
            totalBytes += s.Size;
        }
        // TotalBytes must equal the sum of the per-sample sizes.
        EXPECT_EQ(track.TotalBytes, totalBytes);
    }
}

// Dots become underscores in test names, e.g. "h264_aac.mov" becomes "h264_aac_mov".
INSTANTIATE_TEST_SUITE_P(Fixtures, MovAgainstFfprobe,
                         testing::Values(TProbeCase{"h264_aac.mov"}, TProbeCase{"h264_aac.mp4"},
                                         TProbeCase{"moov_first.mov"}, TProbeCase{"pcm_sowt.mov"},
                                         TProbeCase{"pcm_only.mov"}, TProbeCase{"mjpeg.mov"},
                                         TProbeCase{"long_gop.mp4"}, TProbeCase{"clip_0001.mov"},
                                         TProbeCase{"clip_0002.mov"}, TProbeCase{"hevc_aac.mov"},
                                         TProbeCase{"aac_edit.m4a"}, TProbeCase{"delayed_audio.mp4"},
                                         TProbeCase{"frag_empty_moov.mp4", true},
                                         TProbeCase{"frag_base_moof.mp4", true}, TProbeCase{"av1.mp4"}),
                         [](const testing::TestParamInfo<TProbeCase>& info) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores.
                             std::string name = info.param.File;
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

// Presented times, with edit lists applied as players apply them: the recording's duration, and
// each track's start and length, within half a frame.
class PresentationAgainstFfprobe : public testing::TestWithParam<TProbeCase> {};

TEST_P(PresentationAgainstFfprobe, StartsAndDurationsMatch) {
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe not installed";
    const std::string path = Fixture(GetParam().File).string();
    // Here edit lists are left on, so the times are those a player presents.
    const auto probe = RunFfprobe("-show_entries format=duration:stream=start_time,duration -of compact " +
                                  ShellQuote(path));
    ASSERT_TRUE(probe.has_value());
    const auto streams = Sections(*probe, "stream");
    const auto format = Sections(*probe, "format");
    ASSERT_EQ(format.size(), 1u);
    // stod throws on the empty string that Text gives for a missing field, so an absent value
    // fails the test rather than comparing as zero.
    const auto seconds = [](const TFields& fields, const std::string& key) {
        return std::stod(Text(fields, key));
    };
    // 0.02 s is half of a 0.04 s frame.
    constexpr double HalfFrame = 0.02;

    auto source = OpenSourceFile(path);
    ASSERT_TRUE(source);
    // The reader's presented length of the whole recording is compared with ffprobe's format
    // duration.
    EXPECT_NEAR(GetPresentedDuration(*source), seconds(format[0], "duration"), HalfFrame);
    ASSERT_EQ(source->TrackCount(), static_cast<int32_t>(streams.size()));
    for (int32_t ti = 0; ti < source->TrackCount(); ++ti) {
        SCOPED_TRACE("track " + std::to_string(ti));
        const TTrackPresentation presented = GetTrackPresentation(source->Track(ti));
        // Tracks and streams are again paired by position.
        EXPECT_NEAR(presented.Start, seconds(streams[static_cast<size_t>(ti)], "start_time"), HalfFrame);
        EXPECT_NEAR(presented.Duration, seconds(streams[static_cast<size_t>(ti)], "duration"), HalfFrame);
    }
}

// A subset of the earlier fixtures, and the fragmented ones are not flagged here.
INSTANTIATE_TEST_SUITE_P(Fixtures, PresentationAgainstFfprobe,
                         testing::Values(TProbeCase{"aac_edit.m4a"}, TProbeCase{"delayed_audio.mp4"},
                                         TProbeCase{"h264_aac.mp4"}, TProbeCase{"h264_aac.mov"},
                                         TProbeCase{"frag_empty_moov.mp4"}, TProbeCase{"frag_base_moof.mp4"}),
                         [](const testing::TestParamInfo<TProbeCase>& info) {
                             std::string name = info.param.File;
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

// Encrypted pictures and sound keep their own sample-entry code (no decoder can read them), but
// are video and audio with their sizes and samples.
TEST(MovAgainstFfprobe, EncryptedTracksAreVideoAndAudio) {
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe not installed";
    const std::string path = Fixture("encrypted.mp4").string();
    const auto probe = RunFfprobe("-count_packets -show_entries stream=codec_type,width,height,channels,"
                                  "nb_read_packets -of compact " +
                                  ShellQuote(path));
    ASSERT_TRUE(probe.has_value());
    const auto streams = Sections(*probe, "stream");
    auto source = OpenSourceFile(path);
    ASSERT_TRUE(source);
    // Both sides must list exactly two tracks, taken as video then audio by position.
    ASSERT_EQ(source->TrackCount(), 2);
    ASSERT_EQ(streams.size(), 2u);
    const ISourceTrack &video = source->Track(0), &audio = source->Track(1);
    EXPECT_EQ(video.Kind, KindVideo);
    EXPECT_EQ(video.Codec, "ENCV");
    // The encrypted picture entry must not be handled as H.264.
    EXPECT_FALSE(video.IsH264);
    EXPECT_EQ(video.Width, Number(streams[0], "width"));
    EXPECT_EQ(video.Height, Number(streams[0], "height"));
    EXPECT_EQ(video.SampleCount, Number(streams[0], "nb_read_packets"));
    EXPECT_EQ(audio.Kind, KindAudio);
    EXPECT_EQ(audio.Codec, "ENCA");
    // ffprobe guesses the channels by decoding the scrambled sound, which gives a different answer
    // for each key; the decoder configuration says the tone is mono.
    EXPECT_EQ(audio.Channels, 1);
    // Sample counts are compared even though ffprobe cannot decode the content.
    EXPECT_EQ(audio.SampleCount, Number(streams[1], "nb_read_packets"));
}

TEST(MovAgainstFfprobe, FileWithoutIndexIsRejectedByBoth) {
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe not installed";
    const std::string path = Fixture("cut_mid_mdat.mov").string();
    // The reader must refuse the file, and ffprobe must find no streams in it either.
    EXPECT_FALSE(OpenSourceFile(path));
    const auto probe = RunFfprobe("-show_entries stream=index -of compact " + ShellQuote(path));
    ASSERT_TRUE(probe.has_value());
    EXPECT_TRUE(Sections(*probe, "stream").empty());
}

// Frame types taken from the access-unit delimiters agree with the picture types the decoder sees.
TEST(MovAgainstFfprobe, FrameTypesFromDelimitersMatchDecodedPictures) {
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe not installed";
    const std::string path = Fixture("h264_aac.mov").string();
    // Asks ffprobe for decoded video frames, with each frame's packet position and picture type.
    const auto probe = RunFfprobe("-select_streams v:0 -show_entries frame=pkt_pos,pict_type -of compact " +
                                  ShellQuote(path));
    ASSERT_TRUE(probe.has_value());
    // Keyed by byte position because decoded frames arrive in presentation order. The position
    // ties each frame back to its sample regardless of reordering.
    std::map<int64_t, std::string> pictureAt;
    for (const auto& f : Sections(*probe, "frame"))
        pictureAt[Number(f, "pkt_pos")] = Text(f, "pict_type");

    auto source = OpenSourceFile(path);
    ASSERT_TRUE(source);
    // FrameType is filled only by this call, so it must run before the samples are read.
    ComputeFrameTypes(*source);
    ISourceTrack* video = FindVideoTrack(*source);
    ASSERT_NE(video, nullptr);
    // Equal counts together with distinct keys mean every sample has one decoded picture.
    ASSERT_EQ(static_cast<int32_t>(pictureAt.size()), video->GetCount());
    for (int32_t i = 0; i < video->GetCount(); ++i) {
        const TSourceSample& s = video->GetSample(i);
        const std::string& picture = pictureAt[s.Offset];
        const uint8_t expected = picture == "I" ? FrameI : picture == "B" ? FrameB : FrameP;
        EXPECT_EQ(s.FrameType, expected) << "sample " << i << " picture " << picture;
    }
}

} // namespace
