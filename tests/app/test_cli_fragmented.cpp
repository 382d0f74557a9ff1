// A fragmented recording (an empty index, then fragments) works like any other: the library
// lists it with its length and a cut of it is an ordinary MP4.
#include "CliSupport.h"

#include <gtest/gtest.h>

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
