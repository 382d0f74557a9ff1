#include "CliSupport.h"

#include <gtest/gtest.h>

using namespace korvant::test;

namespace {
bool DecodesCleanly(const std::string& file) {
    return std::system(
               ("ffmpeg -nostdin -v error -xerror -i " + file + " -map 0:v -f null - 2>/dev/null").c_str()) ==
           0;
}

std::string CutInHalf(const std::filesystem::path& source) {
    const std::string bytes = ReadFile(source);
    return bytes.substr(0, bytes.size() / 2);
}
} // namespace

TEST(CliRepair, FastRepairInPlaceReportsTheFramesFound) {
    TTempDir dir("cli_repair");
    const auto broken = dir / "broken.mov";
    WriteFile(broken, CutInHalf(Fixture("h264_aac_long.mov")));
    const std::string ref = Fixture("h264_aac.mov").string();
    const TRun run = RunKorvant("repair " + broken.string() + " --ref " + ref + " --fast");
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("Frames found: "), std::string::npos) << run.Out;
    EXPECT_NE(run.Err.find("%"), std::string::npos);
    EXPECT_TRUE(DecodesCleanly(broken.string()));
}

TEST(CliRepair, BadInputIsRefusedAndNothingIsRestoredFromNoise) {
    TTempDir dir("cli_repair_bad");
    const std::string ref = Fixture("h264_aac.mov").string();
    const auto noise = dir / "noise.mov";
    const std::string noiseBytes = Ftyp() + Atom("mdat", std::string(100000, '\x33'));
    WriteFile(noise, noiseBytes);
    const auto empty = dir / "empty.mov";
    WriteFile(empty, "");
    const struct {
        std::string Args;
        int Status;
        const char* Says;
    } cases[] = {
        {"repair " + (dir / "missing.mov").string() + " --ref " + ref, 1, "not"},
        {"repair " + noise.string(), 2, "--ref"},
        {"repair " + noise.string() + " --ref " + noise.string(), 1, "="},
        {"repair " + empty.string() + " --ref " + ref, 1, "File size: 0"},
        {"repair " + noise.string() + " --ref " + ref + " --fast", 1, "error"},
        {"repair " + noise.string() + " --ref " + ref + " -o " + noise.string(), 1, "="},
        {"repair " + noise.string() + " --ref " + ref + " -o " + empty.string(), 1, "--force"},
        {"repair " + noise.string() + " --ref " + ref + " -o " + (dir / "new.mov").string(), 1, "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args);
        const TRun run = RunKorvant(c.Args);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
    }
    EXPECT_EQ(ReadFile(noise), noiseBytes);
}

TEST(CliRepair, FullRepairWritesANewFile) {
    TTempDir dir("cli_repair_full");
    const auto broken = dir / "broken.mov";
    const std::string bytes = CutInHalf(Fixture("h264_aac_long.mov"));
    WriteFile(broken, bytes);
    const auto output = dir / "repaired.mov";
    const TRun run = RunKorvant("repair " + broken.string() + " --ref " + Fixture("h264_aac.mov").string() +
                                " -o " + output.string());
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("Frames found: "), std::string::npos) << run.Out;
    EXPECT_EQ(ReadFile(broken), bytes);
    EXPECT_TRUE(DecodesCleanly(output.string()));
}

TEST(CliRepair, ASizeOfWhole32MiBWarnsToCheckTheCardWithFsck) {
    TTempDir dir("cli_repair_fsck");
    const auto broken = dir / "broken.mov";
    WriteFile(broken, CutInHalf(Fixture("h264_aac_long.mov")));
    std::filesystem::resize_file(broken, 2 * 33554432); // zeros after the cut, as a damaged card gives
    const TRun run = RunKorvant("repair " + broken.string() + " --ref " + Fixture("h264_aac.mov").string());
    EXPECT_NE(run.Err.find("warning"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("fsck "), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("after unmounting"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Status, 0);
    EXPECT_TRUE(DecodesCleanly(broken.string()));
}
