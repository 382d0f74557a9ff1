/*
 * Drives the repair command on fixtures cut in half, on noise, on an empty file and on intact
 * recordings, and checks the exit codes, the stdout and stderr messages and the bytes left behind.
 * DecodesCleanly judges a result by whether ffmpeg decodes its video without a single error, and
 * CutInHalf makes a broken recording by keeping only its first half. --fast repairs the file in
 * place and can be reversed with --undo, while -o writes a new file and leaves the input as it
 * was. The expected statuses are 0 for success, 1 for a refusal or failure, 2 for a missing --ref
 * and 3 for a partial repair.
 */
#include "CliSupport.h"
#include "media/Sources.h"

#include <gtest/gtest.h>

using namespace korvant::test;

namespace {
// -xerror makes ffmpeg stop with a non-zero status at the first decoding error; only the video
// stream is decoded, so the sound is not checked.
bool DecodesCleanly(const std::string& file) {
    return std::system(
               ("ffmpeg -nostdin -v error -xerror -i " + file + " -map 0:v -f null - 2>/dev/null").c_str()) ==
           0;
}

// Keeps the first size / 2 bytes, rounded down: a 1001-byte file gives 500.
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
    // The progress percentage goes to stderr, and the frame count to stdout.
    EXPECT_NE(run.Err.find("%"), std::string::npos);
    // The repair was in place, so the broken file itself must now decode.
    EXPECT_TRUE(DecodesCleanly(broken.string()));
}

TEST(CliRepair, BadInputIsRefusedAndNothingIsRestoredFromNoise) {
    TTempDir dir("cli_repair_bad");
    const std::string ref = Fixture("h264_aac.mov").string();
    const auto noise = dir / "noise.mov";
    // An ftyp box and then 100000 bytes of one repeated value inside mdat: a file with nothing in
    // it to find.
    const std::string noiseBytes = Ftyp() + Atom("mdat", std::string(100000, '\x33'));
    WriteFile(noise, noiseBytes);
    const auto empty = dir / "empty.mov";
    WriteFile(empty, "");
    const struct {
        std::string Args;
        int Status;
        // Says is a piece of text that stderr must contain; status 2 marks the missing --ref, and
        // 1 every other refusal.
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
    // None of the cases, including -o naming the noise file itself, may change its bytes.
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
    // -o leaves the input byte for byte as it was written.
    EXPECT_EQ(ReadFile(broken), bytes);
    EXPECT_TRUE(DecodesCleanly(output.string()));
}

TEST(CliRepair, ASizeOfWhole32MiBWarnsToCheckTheCardWithFsck) {
    TTempDir dir("cli_repair_fsck");
    const auto broken = dir / "broken.mov";
    WriteFile(broken, CutInHalf(Fixture("h264_aac_long.mov")));
    // 2 * 33554432 bytes is 64 MiB, a whole multiple of 32 MiB, which brings the fsck warning; the
    // repair still succeeds.
    std::filesystem::resize_file(broken, 2 * 33554432); // zeros after the cut, as a damaged card gives
    const TRun run = RunKorvant("repair " + broken.string() + " --ref " + Fixture("h264_aac.mov").string());
    EXPECT_NE(run.Err.find("warning"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("fsck "), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("after unmounting"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Status, 0);
    EXPECT_TRUE(DecodesCleanly(broken.string()));
}

// An intact recording, ordinary or fragmented, is no broken one: either method refuses it and
// the file keeps every byte.
TEST(CliRepair, IntactRecordingsAreRefusedByBothMethodsAndLeftByteForByte) {
    const std::string ref = Fixture("h264_aac.mov").string();
    // Each file is repaired in place (--fast) and to a new file (-o), each time in a fresh folder,
    // so the count of one file below is exact.
    for (const std::string name : {"h264_aac_long.mov", "h264_aac_long_frag.mp4"})
        for (const std::string method : {"--fast", "-o"}) {
            SCOPED_TRACE(name + " " + method);
            TTempDir dir("cli_repair_intact");
            const auto file = dir / name;
            const std::string bytes = ReadFile(Fixture(name));
            WriteFile(file, bytes);
            // Only -o takes an output path; --fast gets none.
            const std::string output = method == "-o" ? " " + (dir / "out.mov").string() : "";
            const TRun run = RunKorvant("repair " + file.string() + " --ref " + ref + " " + method + output);
            EXPECT_EQ(run.Status, 1);
            EXPECT_NE(run.Err.find("the file opens as an intact recording; nothing to repair"),
                      std::string::npos)
                << run.Err;
            EXPECT_EQ(run.Out.find("File recovered"), std::string::npos) << run.Out;
            EXPECT_TRUE(ReadFile(file) == bytes);
            // Neither an output nor an undo file beside it.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                                    std::filesystem::directory_iterator()),
                      1);
        }
}

// A single picture restores nothing: the message, the last frame count and the exit code agree.
TEST(CliRepair, OneFrameFoundIsAFailureThroughout) {
    // The first video sample of an intact fixture, read through the library, is the one picture
    // placed in the broken file.
    auto source = korvant::OpenSourceFile(Fixture("h264_aac.mov"));
    ASSERT_TRUE(source);
    std::string frame;
    korvant::FindVideoTrack(*source)->ReadSample(0, frame);
    ASSERT_FALSE(frame.empty());
    TTempDir dir("cli_repair_one");
    const auto broken = dir / "one.mov";
    // Enough after the picture for the scan to report it on the way.
    const std::string bytes = Ftyp() + Atom("mdat", frame + std::string(200000, '\x55'));
    WriteFile(broken, bytes);
    const std::string ref = Fixture("h264_aac.mov").string();
    for (const std::string& method : {std::string(" --fast"), " -o " + (dir / "out.mov").string()}) {
        SCOPED_TRACE(method);
        const TRun run = RunKorvant("repair " + broken.string() + " --ref " + ref + method);
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Err.find("Cannot recover this file"), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out.find("File recovered"), std::string::npos) << run.Out;
        // Progress reports are separated by carriage returns, so the text from the last one on is
        // the final report, and it must count 0 frames.
        const std::string lastProgress = run.Err.substr(run.Err.rfind('\r'));
        EXPECT_NE(lastProgress.find("Frames found: 0\n"), std::string::npos) << lastProgress;
        EXPECT_TRUE(ReadFile(broken) == bytes);
    }
}

// Pictures but no sound: the fast repair restores them without calling it a success, and the
// original bytes come back with --undo.
TEST(CliRepair, APartialFastRepairIsNoSuccessAndUndoGivesTheOriginalBack) {
    TTempDir dir("cli_repair_undo");
    const auto broken = dir / "video_only.mov";
    const std::string bytes = CutInHalf(Fixture("h264_long_video_only.mov"));
    WriteFile(broken, bytes);
    const TRun run =
        RunKorvant("repair " + broken.string() + " --ref " + Fixture("h264_aac.mov").string() + " --fast");
    // Status 3: pictures restored but no sound, so the result is neither a success nor a plain
    // failure.
    EXPECT_EQ(run.Status, 3) << run.Err;
    EXPECT_EQ(run.Out.find("File recovered"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("Frames found: "), std::string::npos) << run.Out;
    EXPECT_NE(run.Err.find("No frames were found for: Audio"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("korvant repair --undo " + broken.string()), std::string::npos) << run.Err;
    EXPECT_TRUE(DecodesCleanly(broken.string()));

    // --undo puts back every original byte; a second --undo finds nothing to undo and fails with
    // status 1.
    const TRun undo = RunKorvant("repair --undo " + broken.string());
    EXPECT_EQ(undo.Status, 0) << undo.Err;
    EXPECT_TRUE(ReadFile(broken) == bytes);
    const TRun again = RunKorvant("repair --undo " + broken.string());
    EXPECT_EQ(again.Status, 1);
    EXPECT_NE(again.Err.find("This file has no repair to undo"), std::string::npos) << again.Err;
}
