// korvant copy over the sample card: the entry's clips and logs land in the folder with their
// times; a second run skips them; a changed target is replaced only with --force.
#include "CliSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace korvant::test;
namespace fs = std::filesystem;

TEST(CliCopy, CopiesAnEntryWithItsLogsAndSkipsThemTheNextTime) {
    const fs::path card = BuildDir() / "sample-card";
    ASSERT_TRUE(fs::is_directory(card)) << "the build makes the card";
    TTempDir out("cli_copy");
    TRun run = RunKorvant("copy " + ShellQuote(card.string()) + " -o " + ShellQuote((out / "to").string()));
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("6 copied, 0 skipped, 0 failed"), std::string::npos) << run.Out;
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(card)) {
        if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
        const fs::path copy = out / "to" / entry.path().filename();
        ASSERT_TRUE(fs::exists(copy)) << copy;
        EXPECT_EQ(ReadFile(copy), ReadFile(entry.path()));
        EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(entry.path()));
        ++checked;
    }
    EXPECT_EQ(checked, 6);

    // One clip by name, into a folder where its copy was changed.
    fs::path clip;
    for (const auto& entry : fs::recursive_directory_iterator(card))
        if (entry.path().extension() == ".MP4") clip = entry.path();
    WriteFile(out / "to" / clip.filename(), "changed");
    run = RunKorvant("copy " + ShellQuote(clip.string()) + " -o " + ShellQuote((out / "to").string()));
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("0 copied, 2 skipped"), std::string::npos) << run.Out;
    EXPECT_NE(run.Err.find("--force replaces it"), std::string::npos) << run.Err;
    run =
        RunKorvant("copy --force " + ShellQuote(clip.string()) + " -o " + ShellQuote((out / "to").string()));
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(ReadFile(out / "to" / clip.filename()), ReadFile(clip));

    EXPECT_EQ(RunKorvant("copy " + ShellQuote(card.string())).Status, 2);
    run = RunKorvant("copy " + ShellQuote((out / "missing").string()) + " -o " +
                     ShellQuote(out.Path().string()));
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("no such file or folder"), std::string::npos);
}
