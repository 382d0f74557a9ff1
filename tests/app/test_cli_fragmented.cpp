// A fragmented recording (an empty index, then fragments) works like any other: the library
// lists it with its length and a cut of it is an ordinary MP4.
#include "CliSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

using namespace korvant::test;

TEST(CliFragmented, ScannedAndCutLikeAnyRecording) {
    TTempDir dir("cli_fragmented");
    const std::string source = Fixture("frag_base_moof.mp4").string();
    std::filesystem::create_directories(dir / "card");
    std::filesystem::copy_file(source, dir / "card" / "REC_0001.MP4");
    const auto scan = RunKorvant("scan --json --no-telemetry " + (dir / "card").string());
    EXPECT_EQ(scan.Status, 0) << scan.Err;
    EXPECT_NE(scan.Out.find("\"DurationMs\":3080"), std::string::npos) << scan.Out;

    const std::string cut = (dir / "cut.mp4").string();
    const auto run = RunKorvant("cut " + source + " -o " + cut);
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Every picture; the sound as the cutter trims it to the pictures.
    const auto probe =
        RunShell("ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets "
                 "-of csv=p=0 " +
                 cut + " 2>&1")
            .Out;
    EXPECT_EQ(probe.rfind("video,75\naudio,", 0), 0u) << probe;
    EXPECT_EQ(ReadFile(cut).find("moof"), std::string::npos);
    EXPECT_EQ(std::system(("ffmpeg -v error -xerror -i " + cut + " -f null - 2>/dev/null").c_str()), 0);
}

namespace {
// The pictures of a file as ffmpeg decodes them, in presentation order: one checksum a frame.
std::vector<std::string> PictureChecksums(const std::string& file, std::string* warnings = nullptr) {
    const TShellRun run = RunShell("ffmpeg -v warning -i " + file + " -map 0:v -f framemd5 - 2>&1");
    std::vector<std::string> sums;
    size_t start = 0;
    while (start < run.Out.size()) {
        const size_t end = std::min(run.Out.find('\n', start), run.Out.size());
        const std::string line = run.Out.substr(start, end - start);
        if (!line.empty() && line[0] != '#') {
            const size_t comma = line.rfind(',');
            if (comma != std::string::npos && line.size() - comma > 30)
                sums.push_back(line.substr(comma + 1));
            else if (warnings != nullptr)
                *warnings += line + "\n";
        }
        start = end + 1;
    }
    return sums;
}

// Adds `seconds` to every fragment's decode time, as in a stream cut from a live recording.
std::string ShiftFragments(std::string bytes, int seconds) {
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
               static_cast<unsigned char>(bytes[at + 3]);
    };
    // Time scales by track from the media headers.
    std::map<uint32_t, uint64_t> scales;
    uint32_t track = 0;
    for (size_t at = bytes.find("tkhd"); at != std::string::npos; at = bytes.find("tkhd", at + 4)) {
        track = u32(at + 4 + 4 + (bytes[at + 4] == 1 ? 16 : 8));
        const size_t mdhd = bytes.find("mdhd", at);
        scales[track] = u32(mdhd + 4 + 4 + (bytes[mdhd + 4] == 1 ? 16 : 8));
    }
    for (size_t at = bytes.find("tfhd"); at != std::string::npos; at = bytes.find("tfhd", at + 4)) {
        track = u32(at + 8);
        const size_t tfdt = bytes.find("tfdt", at);
        if (tfdt == std::string::npos || bytes[tfdt + 4] != 1) continue;
        uint64_t time = static_cast<uint64_t>(u32(tfdt + 8)) << 32 | u32(tfdt + 12);
        time += scales[track] * static_cast<uint64_t>(seconds);
        for (int i = 0; i < 8; ++i)
            bytes[tfdt + 8 + static_cast<size_t>(i)] = static_cast<char>(time >> (56 - 8 * i));
    }
    return bytes;
}
} // namespace

TEST(CliFragmented, CutsKeepThePictureOrderAndStartsAfterZero) {
    TTempDir dir("cli_fragmented_order");
    // B-frames in fragments: the cut shows the pictures in the source's order, without warnings.
    const std::string source = Fixture("frag_base_moof.mp4").string(), cut = (dir / "cut.mp4").string();
    auto run = RunKorvant("cut " + source + " -o " + cut);
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::string warnings;
    const auto expected = PictureChecksums(source);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(PictureChecksums(cut, &warnings), expected);
    EXPECT_EQ(warnings, "");

    // The same fragments 10 s into a live stream: its length, and a cut of it.
    const auto live = dir / "live.mp4";
    WriteFile(live, ShiftFragments(ReadFile(source), 10));
    run = RunKorvant("info --json " + live.string());
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("\"durationMs\":3080"), std::string::npos) << run.Out;
    const std::string liveCut = (dir / "live_cut.mp4").string();
    run = RunKorvant("cut " + live.string() + " -o " + liveCut);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(PictureChecksums(liveCut), expected);
}
