// korvant scan over a small card.
#include "CliSupport.h"
#include "infra/UtilsFile.h"

#include <gtest/gtest.h>

using namespace korvant;
using namespace korvant::test;

TEST(CliScan, ListsEntriesAsTextAndJson) {
    TTempDir card("cli_scan");
    // Times are in days, as second / 86400.0 shows: 8.0 / 24 adds eight hours, and the two clips
    // get stamps 2 and 4 seconds after base.
    const double base = 45413 + 8.0 / 24;
    int second = 2;
    for (const char* name : {"clip_0001.mov", "clip_0002.mov"}) {
        const auto target = card / ("DCIM/" + std::string(name));
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(Fixture(name), target);
        const int64_t ns = LocalDateTimeToFileTime(base + second / 86400.0);
        ASSERT_TRUE(SetFileTimes(target, ns, ns));
        second += 2;
    }
    // A file with a movie's extension but no movie in it; it becomes the unreadable entry checked
    // below.
    WriteFile(card / "DCIM/other.mov", "not a movie");

    TRun run = RunKorvant("scan --json " + card.Path().string());
    ASSERT_EQ(run.Status, 0) << run.Err;
    // The two clips, close together in time, are listed as one entry named for both.
    EXPECT_NE(run.Out.find("\"Name\":\"clip_0001-2\""), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("\"DurationText\":\"0:04\""), std::string::npos);
    EXPECT_NE(run.Out.find("\"ResolutionText\":\"320x240\""), std::string::npos);
    EXPECT_NE(run.Out.find("\"State\":2"), std::string::npos); // the unreadable file
    EXPECT_NE(run.Out.find("\"Files\":[{\"Path\":"), std::string::npos);
    EXPECT_EQ(run.Out.rfind("{\"entries\":[", 0), 0u);

    run = RunKorvant("scan --no-telemetry " + card.Path().string());
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("clip_0001-2\n"), std::string::npos) << run.Out;
    // Two entries: the joined clips and the unreadable file.
    EXPECT_NE(run.Out.find("2 entries"), std::string::npos);

    // A missing folder fails with status 1 and a message; giving no folder at all is a usage
    // error, status 2.
    run = RunKorvant("scan " + (card / "missing").string());
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("no such file or folder"), std::string::npos);
    EXPECT_EQ(RunKorvant("scan").Status, 2);
}
