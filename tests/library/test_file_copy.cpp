// The copy engine: bytes, times and lock state carried over; identical targets skipped; an
// interrupted or failed copy never leaves a target that looks complete.
#include "library/FileCopy.h"

#include "TestSupport.h"
#include "infra/UserPrompt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace korvant;
using namespace korvant::test;
namespace fs = std::filesystem;

namespace {

// Prompt double: errors are appended under a mutex and questions counted atomically, because the
// copy may call it from its worker thread; every yes/no question gets the same fixed answer.
class TAnswers : public IUserPrompt {
public:
    explicit TAnswers(bool replace) : replace_(replace) {}
    void ShowError(const std::string& title, const TResult& message) override {
        std::lock_guard<std::mutex> guard(lock_);
        Errors.push_back(title + "|" + RenderResult(message, " "));
    }
    void ShowWarning(const std::string&, const TResult&) override {}
    bool AskYesNo(const std::string&, const TResult&) override {
        ++Questions;
        return replace_;
    }
    std::vector<std::string> Errors;
    std::atomic<int> Questions{0};

private:
    bool replace_;
    std::mutex lock_;
};

// With only k * 7 the bytes would repeat every 256 positions once cast to char, so the k / 4096
// term shifts each 4096-byte block, making a chunk written at the wrong offset show up as
// different content.
std::string Pattern(size_t size, char seed) {
    std::string bytes(size, '\0');
    for (size_t k = 0; k < size; ++k)
        bytes[k] = static_cast<char>(seed + k * 7 + k / 4096);
    return bytes;
}

// The result of stat is not checked: for a missing path this returns the zero-initialised struct.
struct stat Stat(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info;
}

// Access time goes 100 s before the write time, and the write time carries nanoseconds, so a copy
// that keeps only whole seconds fails ExpectSameCopy.
void SetWriteTime(const fs::path& path, int64_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds - 100, 0}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A card: two recordings with track files and logs, one of them locked and one empty log.
struct TCard {
    // The first video is 3 MiB + 17 bytes, so it is not a whole number of 1 MiB chunks; its log is
    // empty; the second video is 1 MiB, read-only, and is also listed as its own track.
    TTempDir Dir{"copy_card"};
    TFileItem Entry;
    TCard() {
        fs::create_directories(Dir / "DCIM");
        const auto add = [&](const std::string& name, size_t size, char seed, int64_t time) {
            const fs::path path = Dir / ("DCIM/" + name);
            WriteFile(path, Pattern(size, seed));
            SetWriteTime(path, time, 123456789);
            return path.string();
        };
        TFileItemSubitem first;
        first.Video.Path = add("FILE0001.MOV", 3 * 1048576 + 17, 'a', 1700000000);
        first.Video.Size = -1;
        first.Track.Path = add("FILE0001.gps", 5000, 'b', 1700000001);
        first.Track.Size = -1;
        first.Log.Path = add("FILE0001.nmea", 0, 'c', 1700000002);
        first.Log.Size = -1;
        TFileItemSubitem second;
        second.Video.Path = add("FILE0002.MOV", 1048576, 'd', 1700000060);
        second.Video.Size = -1;
        second.Track.Path = second.Video.Path; // embedded track: the same file twice
        second.Track.Size = -1;
        ::chmod(second.Video.Path.c_str(), 0444);
        Entry.Files = {first, second};
    }
    // The card does not create this nested folder; the first test leaves that to the copy.
    fs::path Out() const { return Dir / "out/sub"; }
};

// A finished copy has the same bytes, write time to the nanosecond and permission bits as its
// source, and no temporary file left beside it.
void ExpectSameCopy(const fs::path& source, const fs::path& target) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(ReadFile(source), ReadFile(target));
    const struct stat s = Stat(source), t = Stat(target);
    EXPECT_EQ(s.st_mtim.tv_sec, t.st_mtim.tv_sec);
    EXPECT_EQ(s.st_mtim.tv_nsec, t.st_mtim.tv_nsec);
    EXPECT_EQ(s.st_mode & 0777, t.st_mode & 0777);
    EXPECT_FALSE(fs::exists(CopyTempPath(target)));
}

std::vector<TFileCopySource> One(const std::string& source) {
    return {{source, -1}};
}

// Polls every 5 ms for up to `ms` milliseconds, then checks once more, so a condition met right at
// the deadline still counts.
bool WaitFor(const std::function<bool()>& condition, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 5) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

} // namespace

// Five files: three for the first recording, plus the second video counted twice. Total: 3145728 +
// 17 + 5000 + 0 + 2097152 bytes. Copied bytes lack one 1048576, because the repeated file is
// skipped once its first copy exists.
TEST(FileCopy, CopiesACardWithTimesAndLockThenSkipsIdenticalTargets) {
    TCard card;
    TAnswers prompt(true);
    {
        TFormCopyThread copy(card.Entry, card.Out(), prompt);
        EXPECT_EQ(copy.FileCount(), 5);
        EXPECT_EQ(copy.TotalBytes(), 3 * 1048576 + 17 + 5000 + 0 + 2 * 1048576);
        EXPECT_EQ(copy.CurrentTarget(), card.Out().string() + "/");
        copy.Run();
        EXPECT_EQ(copy.CurrentIndex(), 5);
        EXPECT_EQ(copy.CopiedCount(), 4);
        EXPECT_EQ(copy.SkippedCount(), 1); // the embedded track met its own copy
        EXPECT_EQ(copy.CopiedBytes(), 3 * 1048576 + 17 + 5000 + 1048576);
    }
    for (const auto& f : card.Entry.Files)
        for (const std::string& path : {f.Video.Path, f.Track.Path, f.Log.Path})
            if (!path.empty()) ExpectSameCopy(path, card.Out() / fs::path(path).filename());
    EXPECT_TRUE(prompt.Errors.empty());

    // A second run over identical targets skips all five without asking anything.
    TFormCopyThread again(card.Entry, card.Out(), prompt);
    again.Run();
    EXPECT_EQ(again.SkippedCount(), 5);
    EXPECT_EQ(prompt.Questions, 0);
}

TEST(FileCopy, ReplacesAChangedLockedTargetOnlyAfterYes) {
    TCard card;
    const std::string source = card.Entry.Files[1].Video.Path;
    const fs::path target = card.Out() / "FILE0002.MOV";
    // The false pass runs first; each pass gives the owner write back so WriteFile can replace the
    // read-only target the previous pass left; the error is ignored when no target exists yet.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        fs::create_directories(card.Out());
        std::error_code none;
        fs::permissions(target, fs::perms::owner_all, fs::perm_options::add, none);
        WriteFile(target, "older copy");
        ::chmod(target.c_str(), 0444);
        TAnswers prompt(replace);
        TFormCopyThread copy(One(source), card.Out(), prompt);
        copy.Run();
        EXPECT_EQ(prompt.Questions, 1);
        if (replace)
            ExpectSameCopy(source, target);
        else
            EXPECT_EQ(ReadFile(target), "older copy");
    }
}

// The copy runs in a forked child so that SIGKILL stops it with no chance to clean up. The parent
// waits until the temporary file holds data, and the real target must still be absent.
TEST(FileCopy, KilledMidFileLeavesNoTargetAndTheNextRunFinishes) {
    TCard card;
    const std::string source = card.Entry.Files[0].Video.Path;
    const fs::path target = card.Out() / "FILE0001.MOV";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TAnswers prompt(true);
        TFormCopyThread copy(One(source), card.Out(), prompt);
        copy.SetPaused(true); // holds after the first chunk
        copy.Run();
        ::_exit(0);
    }
    const bool started =
        WaitFor([&] { return fs::exists(CopyTempPath(target)) && fs::file_size(CopyTempPath(target)) > 0; });
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(started);
    EXPECT_FALSE(fs::exists(target));

    // With a prompt that says no, zero questions show that the leftover temporary file was not
    // taken for an existing target.
    TAnswers prompt(false);
    TFormCopyThread copy(One(source), card.Out(), prompt);
    copy.Run();
    EXPECT_EQ(copy.CopiedCount(), 1);
    ExpectSameCopy(source, target);
    EXPECT_EQ(prompt.Questions, 0);
}

TEST(FileCopy, AWriteFailureIsReportedAndTheOtherFilesAreCopied) {
    TCard card;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The file-size limit applies only in the child. With SIGXFSZ ignored, an oversized write
    // fails instead of killing the process. The 1 MiB limit stops the 3 MiB + 17 video, while the
    // exactly 1 MiB second video, the track and the log still fit.
    if (child == 0) {
        // A file-size limit below the first video: its write fails, the small files fit.
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {1048576, 1048576};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TAnswers prompt(true);
        TFormCopyThread copy(card.Entry, card.Out(), prompt);
        copy.Run();
        const bool reported = prompt.Errors.size() == 1 &&
                              prompt.Errors[0].find("FILE0001.MOV") != std::string::npos &&
                              prompt.Errors[0].find("Error") != std::string::npos;
        ::_exit(reported && copy.FailedCount() == 1 && copy.CopiedCount() == 3 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(card.Out() / "FILE0001.MOV"));
    EXPECT_FALSE(fs::exists(CopyTempPath(card.Out() / "FILE0001.MOV")));
    ExpectSameCopy(card.Entry.Files[0].Track.Path, card.Out() / "FILE0001.gps");
    ExpectSameCopy(card.Entry.Files[1].Video.Path, card.Out() / "FILE0002.MOV");
}

TEST(FileCopy, PausesResumesAndEndsOnRequestWithoutAPartialFile) {
    TCard card;
    const std::string source = card.Entry.Files[0].Video.Path;
    const fs::path target = card.Out() / "FILE0001.MOV";
    TAnswers prompt(true);
    {
        TFormCopyThread copy(One(source), card.Out(), prompt);
        copy.SetPaused(true);
        copy.Start();
        ASSERT_TRUE(WaitFor([&] { return copy.CopiedBytes() > 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Paused after one chunk: exactly 1048576 bytes, still unchanged 100 ms later.
        EXPECT_EQ(copy.CopiedBytes(), 1048576);
        EXPECT_FALSE(copy.Finished());
        // Ending while paused leaves the file unfinished, so the index stays below 1 and neither
        // the target nor its temporary file remains.
        copy.Terminate();
        copy.Wait();
        EXPECT_TRUE(copy.Finished());
        EXPECT_LT(copy.CurrentIndex(), 1);
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(CopyTempPath(target)));

    TFormCopyThread copy(One(source), card.Out(), prompt);
    copy.SetPaused(true);
    copy.Start();
    ASSERT_TRUE(WaitFor([&] { return copy.CopiedBytes() > 0; }));
    copy.SetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return copy.Finished(); }));
    ExpectSameCopy(source, target);
}

TEST(FileCopy, SpeedFollowsAFallFasterThanARise) {
    struct TCase {
        int32_t Old;
        int64_t Measured;
        int32_t Expected;
    };
    // From 0 the measurement is taken as it is; a rise from 1000 to 2000 moves halfway to 1500,
    // while a fall from 2000 to 1000 moves 80 % of the way to 1200.
    for (const TCase& c : {TCase{0, 5000, 5000}, TCase{1000, 2000, 1500}, TCase{2000, 1000, 1200}})
        EXPECT_EQ(SmoothedSpeed(c.Old, c.Measured), c.Expected) << c.Old << " " << c.Measured;
}
