// Finished outputs are renamed over their targets. A target that is not a regular file (a folder,
// a pipe, a device node) is refused by every command, also with --force: it stays as it was and
// no temporary file is left beside it.
#include "CliSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace korvant::test;
namespace fs = std::filesystem;

namespace {

// The kinds of file that are not regular files, put where an output would be written.
enum class TTargetKind { Folder, Pipe, Device };

// Creates the target and reports whether that worked; a folder that already exists, or a failing
// mkfifo or mknod, gives false so the caller can skip.
bool MakeTarget(const fs::path& path, TTargetKind kind) {
    switch (kind) {
    case TTargetKind::Folder:
        return fs::create_directory(path);
    case TTargetKind::Pipe:
        return ::mkfifo(path.c_str(), 0666) == 0;
    case TTargetKind::Device:
        return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; // what /dev/null is
    }
    return false;
}

struct TCommandCase {
    const char* name;
    std::string targetName;
    // The arguments that write `target` (inside `folder`).
    std::function<std::string(const fs::path& folder, const fs::path& target)> args;
};

// Builds one case for each command that writes a file, each naming where its output lands. The
// NMEA log written first holds five RMC sentences, seconds 0 to 4, for the telemetry and convert
// cases.
std::vector<TCommandCase> Commands(const fs::path& inputs) {
    const fs::path log = inputs / "route.log";
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += NmeaSentence("GPRMC,14050" + std::to_string(i) + ".000,A,5545.1000,N,03736.6000,E," +
                             "19.44,10.00,120513,,") +
                "\r\n";
    WriteFile(log, text);
    const fs::path clip = BuildDir() / "sample-card" / "DCIM" / "Movie" / "2026_0514_083000_001.MP4";
    const std::string good = ShellQuote(Fixture("h264_aac.mov").string());
    const std::string broken = ShellQuote(Fixture("cut_mid_mdat.mov").string());
    return {
        {"cut", "out.mov",
         [=](const fs::path&, const fs::path& target) {
             // The cut and one repair case pass --force: a target that is not a regular file must
             // be refused even when overwriting is allowed.
             return "cut " + good + "@0-1 --force -o " + ShellQuote(target.string());
         }},
        {"repair -o", "out.mov",
         [=](const fs::path&, const fs::path& target) {
             return "repair " + broken + " --ref " + good + " -o " + ShellQuote(target.string());
         }},
        {"repair -o --force", "out.mov",
         [=](const fs::path&, const fs::path& target) {
             return "repair " + broken + " --ref " + good + " --force -o " + ShellQuote(target.string());
         }},
        {"telemetry -o", "route.gpx",
         [=](const fs::path&, const fs::path& target) {
             return "telemetry " + ShellQuote(log.string()) + " --to gpx -o " + ShellQuote(target.string());
         }},
        {"convert --force", "route.gpx",
         [=](const fs::path& folder, const fs::path&) {
             return "convert --force " + ShellQuote(log.string()) + " --to gpx -o " +
                    ShellQuote(folder.string());
         }},
        {"copy --force", clip.filename().string(),
         [=](const fs::path& folder, const fs::path&) {
             return "copy --force " + ShellQuote(clip.string()) + " -o " + ShellQuote(folder.string());
         }},
    };
}

void ExpectTargetsKept(TTargetKind kind) {
    TTempDir dir("cli_outputs");
    fs::create_directory(dir / "in");
    for (const TCommandCase& c : Commands(dir / "in")) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / (std::string("out ") + c.name);
        fs::create_directory(folder);
        const fs::path target = folder / c.targetName;
        // GTEST_SKIP leaves this helper and marks the test skipped, so when the target cannot be
        // made, none of the remaining cases are checked.
        if (!MakeTarget(target, kind)) GTEST_SKIP() << "this system does not let the test make " << target;
        struct stat before {};
        // lstat does not follow links; it records the mode, inode and device numbers that are
        // compared after the run.
        ASSERT_EQ(::lstat(target.c_str(), &before), 0);

        const TRun run = RunKorvant(c.args(folder, target));
        EXPECT_EQ(run.Status, 1) << run.Err;
        EXPECT_NE(run.Err.find(target.string()), std::string::npos) << run.Err;
        // A folder may be reported with either wording; pipes and devices must be reported as not
        // a regular file.
        const bool said = run.Err.find("Not a regular file") != std::string::npos ||
                          (kind == TTargetKind::Folder && run.Err.find("is a folder") != std::string::npos);
        EXPECT_TRUE(said) << run.Err;

        struct stat after {};
        ASSERT_EQ(::lstat(target.c_str(), &after), 0);
        // The same mode, inode and device number show that the target was neither replaced by a
        // rename nor recreated.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        if (kind == TTargetKind::Folder) {
            // Nothing was written into the folder either.
            EXPECT_TRUE(fs::is_empty(target));
        }
        // Only the target and, for a copy, the entry's other files: no temporary file.
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // Any name that starts with a dot, or holds .part or .tmp, counts as a leftover
            // temporary file. The target itself is exempt, and a copy's other files pass if they
            // avoid those patterns.
            EXPECT_TRUE(name == c.targetName || (name[0] != '.' && name.find(".part") == std::string::npos &&
                                                 name.find(".tmp") == std::string::npos))
                << name;
        }
    }
}

} // namespace

TEST(CliOutputs, AFolderOrPipeUnderTheOutputNameIsNeverReplaced) {
    ExpectTargetsKept(TTargetKind::Folder);
    ExpectTargetsKept(TTargetKind::Pipe);
}

TEST(CliOutputs, ADeviceNodeUnderTheOutputNameIsNeverReplaced) {
    // mknod for a character device needs root, so other users skip this case.
    if (::geteuid() != 0) GTEST_SKIP() << "a device node needs root";
    ExpectTargetsKept(TTargetKind::Device);
}
