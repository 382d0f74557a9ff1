/*
 * Runs the repair as a separate program started with posix_spawn, passing every path as its own
 * argument, and reads that program's progress from a pipe placed on descriptor 3. Start resets
 * state and refuses an unusable output target, an intact recording or too little free space before
 * spawning. Poll then reaps the child without blocking, drains the pipe and turns its "progress
 * OFFSET FRAMES" lines into a percentage and a frame count. WaitForProgress lets the polling
 * thread sleep between polls. Cancel and the destructor stop the child, delete its partial output
 * and close the pipe.
 */
#include "editing/repair/FileRecoverMD.h"

#include "editing/repair/RecoverIntactCheck.h"

#include "infra/UtilsFile.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn so the repair program inherits this process's environment.
extern char** environ;

namespace korvant {

namespace {
// The repair program's descriptor for progress lines.
constexpr int ProgressFd = 3;
} // namespace

TFileRecoverMD::TFileRecoverMD() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, the program is looked up as ./korvant-recover relative
    // to the working directory.
    ProgramPath = (ec ? std::filesystem::path(".") : self.parent_path()) / "korvant-recover";
}

TFileRecoverMD::~TFileRecoverMD() {
    // Terminates a program still running, waits for it and removes its .part file.
    EndChild(true);
}

void TFileRecoverMD::Start(const std::filesystem::path& brokenFile,
                           const std::filesystem::path& referenceFile,
                           const std::filesystem::path& outputFile) {
    // Cleared so a new run never reports the previous run's offset, frames or success.
    Result = {};
    progressText_.clear();
    offset_ = 0;
    frames_ = 0;
    succeeded_ = false;
    // Also before the permissions below: a device or pipe named as the output is left as it is.
    if (TResult target = CheckOutputTarget(outputFile); !target) {
        Result = std::move(target);
        return;
    }
    if (OpensAsIntactRecording(brokenFile)) {
        Result = TResult::Error("Repair_Intact");
        return;
    }
    // A negative size is taken as 0, which Poll turns into a percentage of 0.
    brokenSize_ = std::max<int64_t>(FileSize(brokenFile), 0);
    std::error_code ec;
    // The write bit is added so the program can replace a read-only file left by an earlier run; a
    // failure here is ignored.
    if (FileExists(outputFile))
        std::filesystem::permissions(outputFile, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ec);
    const std::filesystem::path folder =
        outputFile.has_parent_path() ? outputFile.parent_path() : std::filesystem::path(".");
    // Created first so statvfs has a folder to measure.
    ForceDirectories(folder);
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) == 0) {
        const double freeBytes = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
        // The output needs the broken size plus 10% plus 16 MiB. For a 100 MiB file, 126 MiB must
        // be free. When statvfs fails, the check is skipped.
        if (static_cast<double>(brokenSize_) * 1.1 + 16777216 >= freeBytes) {
            Result = TResult::Error("Mes_NoFreeSpace")
                         .Text(std::to_string(static_cast<int64_t>(freeBytes / 1048576)) + " ")
                         .Append("Mb")
                         .Blank()
                         .Text(outputFile.string())
                         .Text(std::to_string(brokenSize_ / 1048576) + " ")
                         .Append("Mb");
            return;
        }
    }

    std::array<int, 2> fds{};
    // Both ends are close-on-exec, so the child keeps only the dup2 copy on descriptor 3, which
    // does not inherit that flag.
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        Result = TResult::Error("Mes_CannotRun").Blank().Text(ProgramPath.string());
        return;
    }
    // The paths go to the program as arguments of their own, never through a shell.
    std::vector<std::string> args = {ProgramPath.string(),
                                     "-i",
                                     brokenFile.string(),
                                     "-o",
                                     outputFile.string(),
                                     "-nfd",
                                     "-ref",
                                     referenceFile.string(),
                                     "-v",
                                     "10",
                                     "-progress-fd",
                                     std::to_string(ProgressFd)};
    // These pointers point into `args`, which must stay alive until posix_spawn returns.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], ProgressFd);
    // The program's console text is discarded rather than read.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, ProgramPath.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end is already closed, so the read end reaches end of file once the
    // child's copy closes.
    if (spawned != 0) {
        ::close(fds[0]);
        Result = TResult::Error("Mes_CannotRun").Blank().Text(ProgramPath.string());
        return;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    child_ = pid;
    pipe_ = fds[0];
    partFile_ = outputFile;
    // For example, out.mp4 gives out.mp4.part, which is deleted when the run is terminated.
    partFile_ += ".part";
}

void TFileRecoverMD::ReadPipe() {
    // The pipe is already closed after end of file or a read error.
    if (pipe_ < 0) return;
    std::array<char, 32768> buffer;
    while (true) {
        const ssize_t n = ::read(pipe_, buffer.data(), buffer.size());
        if (n > 0) {
            FeedProgress(std::string_view(buffer.data(), static_cast<size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN only means nothing is waiting yet, so the pipe stays open. End of file or any
        // other error closes it.
        if (n == 0 || errno != EAGAIN) {
            ::close(pipe_);
            pipe_ = -1;
        }
        return;
    }
}

bool TFileRecoverMD::Poll(int32_t& percent, int32_t& framesFound) {
    bool running = false;
    if (child_ > 0) {
        int status = 0;
        // With WNOHANG, 0 means still running. An error (-1) also counts as ended, with succeeded_
        // false.
        const pid_t done = ::waitpid(child_, &status, WNOHANG);
        running = done == 0;
        if (!running) {
            child_ = -1;
            succeeded_ = done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            // What it printed last is still in the pipe.
            if (pipe_ >= 0) ::fcntl(pipe_, F_SETFL, ::fcntl(pipe_, F_GETFL) & ~O_NONBLOCK);
        }
        // If the child has just ended, the descriptor is blocking now, so this read continues to
        // end of file and picks up the last lines.
        ReadPipe();
    }
    // For example, an offset of 50 MiB in a 200 MiB file gives 25.
    percent = brokenSize_ > 0 ? static_cast<int32_t>(offset_ * 100 / brokenSize_) : 0;
    // A program that failed restored nothing, whatever it counted on the way.
    framesFound = running || succeeded_ ? frames_ : 0;
    return running;
}

void TFileRecoverMD::EndChild(bool terminate) {
    if (child_ > 0) {
        // SIGTERM is sent first so the blocking wait that follows returns. With `terminate` false,
        // the wait is for a natural end.
        if (terminate) ::kill(child_, SIGTERM);
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
        std::error_code ec;
        if (terminate) std::filesystem::remove(partFile_, ec);
    }
    if (pipe_ >= 0) {
        ::close(pipe_);
        pipe_ = -1;
    }
}

void TFileRecoverMD::Cancel() {
    EndChild(true);
}

void TFileRecoverMD::WaitForProgress(int timeoutMs) {
    // Once the child has been reaped there is nothing left to wait for.
    if (child_ <= 0) return;
    // Without the pipe (the program closed it) the wait is for the program's end alone.
    pollfd ready{pipe_, POLLIN, 0};
    ::poll(&ready, pipe_ >= 0 ? 1 : 0, timeoutMs);
}

void TFileRecoverMD::FeedProgress(std::string_view text) {
    progressText_ += text;
    size_t start = 0;
    // Only complete lines are parsed. A line without its newline yet stays in progressText_ until
    // the next chunk arrives.
    for (size_t end; (end = progressText_.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string_view line(progressText_.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.starts_with("progress ")) continue;
        line.remove_prefix(9);
        const size_t space = line.find(' ');
        if (space == line.npos) continue;
        // For example, "progress 1048576 42" gives offset 1048576 and 42 frames.
        const std::string_view offsetText = line.substr(0, space), framesText = line.substr(space + 1);
        int64_t offset = 0;
        int32_t frames = 0;
        const auto [offsetEnd, offsetError] =
            std::from_chars(offsetText.data(), offsetText.data() + offsetText.size(), offset);
        const auto [framesEnd, framesError] =
            std::from_chars(framesText.data(), framesText.data() + framesText.size(), frames);
        // A line that does not read whole is left out.
        if (offsetError != std::errc() || offsetEnd != offsetText.data() + offsetText.size() ||
            framesError != std::errc() || framesEnd != framesText.data() + framesText.size() || offset < 0 ||
            frames < 0)
            continue;
        offset_ = offset;
        frames_ = frames;
    }
    // Drops the consumed lines and keeps any unfinished tail for the next call.
    progressText_.erase(0, start);
}

} // namespace korvant
