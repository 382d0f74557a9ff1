/*
 * Runs the korvant binary's info command on fixtures and on junk, then checks its text and JSON
 * output, its exit codes and its stderr lines. JsonValues pulls every value of one key from a JSON
 * text by plain string search, so the tool's fields can be paired, in order, with the fields
 * ffprobe reports for the same file. JsonText builds the quoted file name that the error object
 * must carry. Cases that need ffprobe or a particular ffmpeg encoder are skipped or passed over
 * when that program or encoder is missing.
 */
#include "CliSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

using namespace korvant::test;

namespace {
// A file name as a JSON string holds it.
std::string JsonText(const std::string& text) {
    // Only double quotes and backslashes get a backslash in front, so a"b becomes "a\"b"; every
    // other character passes through unchanged, which is enough for the temporary paths used here.
    std::string out = "\"";
    for (char c : text)
        out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

// Every value of `key` in a JSON text, in order, quotes removed: enough for flat numbers and
// codes, no general parser.
std::vector<std::string> JsonValues(const std::string& json, const std::string& key) {
    std::vector<std::string> values;
    const std::string marker = "\"" + key + "\":";
    // Searching again from at + 1 finds each occurrence once; for {"a": "x","b":3}, key a skips
    // the space, sees the opening quote and ends at the next quote, giving x, while key b is
    // unquoted and ends at the brace, giving 3.
    for (size_t at = json.find(marker); at != std::string::npos; at = json.find(marker, at + 1)) {
        size_t begin = at + marker.size();
        while (begin < json.size() && json[begin] == ' ')
            ++begin;
        const bool quoted = begin < json.size() && json[begin] == '"';
        if (quoted) ++begin;
        // An unquoted value stops at a comma, a closing brace or a newline; when none follows,
        // find gives npos and substr takes the rest of the text.
        const size_t end = quoted ? json.find('"', begin) : json.find_first_of(",}\n", begin);
        values.push_back(json.substr(begin, end - begin));
    }
    return values;
}
} // namespace

TEST(CliInfo, DescribesOneFileWithItsDescriptionLinesOnly) {
    const auto run = RunKorvant("info " + Fixture("h264_aac.mov").string());
    EXPECT_EQ(run.Status, 0) << run.Err;
    // rfind at position 0 only tests whether the output starts with the summary line of format
    // names and length.
    EXPECT_EQ(run.Out.rfind("MOV / MP4 / 3GPP2   04s\n", 0), 0u) << run.Out;
    EXPECT_NE(run.Out.find("\n  1: Video: AVC1, "), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("kbps, 25.0fps, 320x240, gop25 - VideoHandler vide\n"), std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("\n  2: Audio: MP4A, "), std::string::npos) << run.Out;
}

TEST(CliInfo, SeveralFilesBadOnesAndOptionsAnywhere) {
    TTempDir dir("cli_info");
    WriteFile(dir / "junk.mov", "not a recording at all");
    const std::string good = Fixture("h264_aac.mp4").string(), other = Fixture("mjpeg.mov").string();
    const auto run = RunKorvant("info " + good + " " + (dir / "junk.mov").string() + " " + other);
    // Status 1 when any file cannot be read, even though the others are still described.
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out.rfind(good + "\nMOV / MP4 / 3GPP2   04s\n", 0), 0u) << run.Out;
    EXPECT_NE(run.Out.find(other + "\nMOV / MP4 / 3GPP2   02s\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Err.find("junk.mov"), std::string::npos);
    // Exactly one stderr line: the junk file is reported once, and the two good files add nothing
    // there.
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1);

    const auto json = RunKorvant("info " + good + " --json");
    EXPECT_EQ(json.Status, 0);
    for (const char* field :
         {"\"kind\":\"video\"", "\"codec\":\"AVC1\"", "\"width\":320", "\"gop\":25", "\"kind\":\"audio\"",
          "\"sampleRate\":44100", "\"keyFrames\":4", "\"userDataSize\":", "\"timeScale\":"})
        EXPECT_NE(json.Out.find(field), std::string::npos) << field << "\n" << json.Out;

    // Status 2 for a usage error: an unknown option, or no file at all.
    EXPECT_EQ(RunKorvant("info --bogus " + good).Status, 2);
    EXPECT_EQ(RunKorvant("info").Status, 2);
}

TEST(CliInfo, JsonNamesTheFileThatCouldNotBeRead) {
    TTempDir dir("cli_info_json");
    const std::string junk = (dir / "junk.mov").string();
    WriteFile(junk, "not a recording at all");
    const auto run = RunKorvant("info --json " + junk);
    EXPECT_EQ(run.Status, 1);
    // A single file gives one bare object; with several files, as below, the output is a JSON
    // array.
    EXPECT_EQ(run.Out,
              "{\"file\":" + JsonText(junk) + ",\"error\":\"cannot be opened or is not a recording\"}\n");
    EXPECT_NE(run.Err.find("junk.mov"), std::string::npos);

    const auto several = RunKorvant("info --json " + Fixture("mjpeg.mov").string() + " " + junk);
    EXPECT_EQ(several.Status, 1);
    EXPECT_EQ(several.Out.front(), '[');
    EXPECT_NE(several.Out.find("\"kind\":\"video\""), std::string::npos) << several.Out;
    EXPECT_NE(several.Out.find("\"error\":"), std::string::npos) << several.Out;
}

// What info prints agrees with ffprobe: the duration players show, the tracks, their codecs,
// sample counts and presented lengths.
class CliInfoAgainstFfprobe : public testing::TestWithParam<const char*> {};

TEST_P(CliInfoAgainstFfprobe, DurationTracksCodecsAndSamples) {
    const std::string file = Fixture(GetParam()).string();
    const auto probe =
        RunShell("ffprobe -v error -count_packets -show_entries format=duration:stream=codec_tag_string,"
                 "duration,nb_read_packets -of json " +
                 ShellQuote(file) + " 2>/dev/null");
    // A non-zero status from ffprobe is taken to mean it is absent, and the case is skipped rather
    // than failed.
    if (probe.Status != 0) GTEST_SKIP() << "ffprobe not installed";
    const auto run = RunKorvant("info --json " + ShellQuote(file));
    ASSERT_EQ(run.Status, 0) << run.Err;

    const auto durations = JsonValues(probe.Out, "duration");
    const auto seconds = JsonValues(run.Out, "seconds");
    const auto tags = JsonValues(probe.Out, "codec_tag_string");
    const auto codecs = JsonValues(run.Out, "codec");
    ASSERT_EQ(codecs.size(), tags.size()) << run.Out;
    // info gives one seconds value for the whole file and then one per track, so front() is the
    // file and track i sits at i + 1; ffprobe lists the stream durations first and the format's
    // last, so its file duration is back().
    ASSERT_EQ(seconds.size(), tags.size() + 1);
    ASSERT_EQ(durations.size(), tags.size() + 1); // streams, then the format
    EXPECT_NEAR(std::stod(seconds.front()), std::stod(durations.back()), 0.02);
    const auto packets = JsonValues(probe.Out, "nb_read_packets");
    const auto samples = JsonValues(run.Out, "sampleCount");
    for (size_t i = 0; i < tags.size(); ++i) {
        SCOPED_TRACE("track " + std::to_string(i));
        std::string tag = tags[i];
        // ffprobe writes the tag in lower case, e.g. avc1, while info writes AVC1.
        std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return std::toupper(c); });
        EXPECT_EQ(codecs[i], tag);
        EXPECT_EQ(samples[i], packets[i]);
        EXPECT_NEAR(std::stod(seconds[i + 1]), std::stod(durations[i]), 0.02);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CliInfoAgainstFfprobe,
                         testing::Values("h264_aac.mov", "h264_aac.mp4", "hevc_aac.mov", "mjpeg.mov",
                                         "long_gop.mp4", "aac_edit.m4a", "delayed_audio.mp4",
                                         "frag_empty_moov.mp4", "frag_base_moof.mp4", "av1.mp4"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Test names allow no dot, so h264_aac.mov becomes h264_aac_mov.
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST(CliInfo, SoundAndPicturesOfCodecsByTheirHandlerAreCutAsTheyAre) {
    TTempDir dir("cli_info_handlers");
    const std::string ff =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=64x64:rate=10 "
        "-f lavfi -i sine=r=48000 -t 2 ";
    const struct {
        const char* name;
        const char* codecs; // for ffmpeg
        const char* probe;  // what ffprobe finds in the cut
    } cases[] = {
        {"vp9_ac3.mp4", "-c:v libvpx-vp9 -deadline realtime -c:a ac3", "vp9|video\nac3|audio"},
        {"flac.mp4", "-c:v libx264 -preset ultrafast -c:a flac -strict -2", "h264|video\nflac|audio"},
        {"opus.mp4", "-c:v libx264 -preset ultrafast -c:a libopus", "h264|video\nopus|audio"},
    };
    for (const auto& c : cases) {
        const std::string file = (dir / c.name).string();
        if (RunShell(ff + c.codecs + " " + file + " 2>&1").Status != 0) continue; // encoder not built in
        auto run = RunKorvant("info --json " + file);
        ASSERT_EQ(run.Status, 0) << c.name << run.Err;
        const auto kinds = JsonValues(run.Out, "kind");
        // The handler alone must mark each track: exactly one video track and then one audio
        // track, for codecs such as VP9, FLAC and Opus.
        EXPECT_EQ(kinds, (std::vector<std::string>{"video", "audio"})) << c.name << "\n" << run.Out;
        const std::string cut = (dir / (std::string("cut_") + c.name)).string();
        run = RunKorvant("cut " + file + " -o " + cut);
        ASSERT_EQ(run.Status, 0) << c.name << run.Err;
        const std::string probe =
            RunShell("ffprobe -v error -show_entries stream=codec_name,codec_type -of compact=p=0:nk=1 " +
                     cut)
                .Out;
        // Only the start of ffprobe's codec|type lines is compared, so a later stream in the cut
        // does not matter.
        EXPECT_EQ(probe.rfind(c.probe, 0), 0u) << c.name << "\n" << probe;
    }
}

TEST(CliInfo, ASampleLargerThanTheFileIsDamage) {
    TTempDir dir("cli_info_damaged");
    // The MJPEG recording's size table with one entry claiming 2.3 GB.
    std::string bytes = ReadFile(Fixture("mjpeg.mov"));
    const size_t stsz = bytes.find("stsz");
    ASSERT_NE(stsz, std::string::npos);
    const size_t entry = stsz + 4 + 4 + 4 + 4; // type, version and flags, constant size, count
    // A constant size of zero means each sample has its own entry; otherwise there would be no
    // table to damage.
    ASSERT_EQ(bytes.substr(stsz + 8, 4), std::string(4, '\0')) << "a table of sizes";
    bytes.replace(entry, 4, std::string("\x89\x17\x00\x00", 4));
    WriteFile(dir / "damaged.mov", bytes);
    const auto run = RunKorvant("info --json " + (dir / "damaged.mov").string());
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("damaged sample table"), std::string::npos) << run.Err;
    // The file is still described but flagged as damaged, while the exit status and stderr report
    // the fault.
    EXPECT_NE(run.Out.find("\"damaged\":true"), std::string::npos) << run.Out;
    // However large the bad entry, each totalBytes value the output prints must stay non-negative.
    for (const auto& total : JsonValues(run.Out, "totalBytes"))
        EXPECT_GE(std::stoll(total), 0) << run.Out;
}
