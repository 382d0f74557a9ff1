/*
 * Copies a list of files into one folder on a worker thread, overlapping the copy of one file with
 * the finishing of the one before. The copying loop in Body moves the bytes of each source into a
 * hidden temporary file beside its target, then hands the still-open descriptor to a finisher
 * thread. That thread flushes the data, applies the source's mode and times, closes the file and
 * renames it over the target. A single slot (pending_, finishing_, inFlightTarget_) guarded by
 * finishLock_ and finishChanged_ keeps the copying thread at most one file ahead. Counters are
 * atomics and the current paths sit under pathsLock_, so other threads can poll progress, pause or
 * terminate at any time.
 */
#include "library/FileCopy.h"

#include "infra/Translate.h"
#include "infra/UserPrompt.h"
#include "infra/UtilsFile.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvant {

namespace fs = std::filesystem;

namespace {

// One mebibyte: the size of the fallback read buffer and the most one copy_file_range call is
// asked for, so progress, pause and terminate are checked at least once per mebibyte.
constexpr int64_t BufferSize = 1048576;
// A speed is measured only once more than 4 s of steady-clock time has passed in the window.
constexpr int64_t SpeedWindowNs = 4'000'000'000;
// Appended after a leading dot, so a target "/m/a.mp4" is written as "/m/.a.mp4.korvant-copy".
const char* const TempSuffix = ".korvant-copy";

// The steady clock is used so that changes to the wall clock cannot stretch or shrink a speed
// window.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Empty paths are dropped; a negative size means "unknown" and is looked up on disk, clamped to 0
// so totals never go down.
void AddSource(std::vector<TFileCopySource>& sources, const std::string& path, int64_t size) {
    if (path.empty()) return;
    if (size < 0) size = std::max<int64_t>(0, FileSize(path));
    sources.push_back({path, size});
}

// Closes a descriptor at the end of a scope.
struct TFd {
    // -1 means nothing is owned; setting Fd to -1 hands the descriptor over without closing it.
    int Fd = -1;
    explicit TFd(int fd) : Fd(fd) {}
    ~TFd() {
        if (Fd >= 0) ::close(Fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
};

// The error number is passed in rather than read here, because the calls made to build the message
// could change errno.
TResult SystemError(const std::string& path, int error) {
    return TResult::Plain(path).Text(std::strerror(error));
}

} // namespace

// Contents are never compared, only size and modification time down to the nanosecond; stat
// follows links, and any stat failure counts as different, so the user is asked.
bool SameFileFacts(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_size == sb.st_size && sa.st_mtim.tv_sec == sb.st_mtim.tv_sec &&
           sa.st_mtim.tv_nsec == sb.st_mtim.tv_nsec;
}

// The temporary name is in the target's own folder, so the final rename stays on one file system
// and replaces the target in one step.
fs::path CopyTempPath(const fs::path& target) {
    return target.parent_path() / ("." + target.filename().string() + TempSuffix);
}

// The first measurement is taken as it stands. A fall keeps 20% of the old value and a rise 50%:
// old 1000 with measured 500 gives 0.2*1000+0.8*500 = 600, while old 500 with measured 1000 gives
// 750.
int32_t SmoothedSpeed(int32_t old, int64_t measured) {
    if (old == 0) return static_cast<int32_t>(measured);
    const double weight = old > measured ? 0.2 : 0.5;
    return static_cast<int32_t>(std::llround(weight * old + (1 - weight) * static_cast<double>(measured)));
}

std::vector<TFileCopySource> CopySources(const TFileItem& entry) {
    std::vector<TFileCopySource> sources;
    for (const TFileItemSubitem& f : entry.Files) {
        AddSource(sources, f.Video.Path, f.Video.Size);
        AddSource(sources, f.Track.Path, f.Track.Size);
        AddSource(sources, f.Log.Path, f.Log.Size);
    }
    return sources;
}

TFormCopyThread::TFormCopyThread(const TFileItem& entry, const fs::path& folder, IUserPrompt& prompt)
    : TFormCopyThread(CopySources(entry), folder, prompt) {}

// Sizes are resolved once here, so TotalBytes() is fixed before any copying starts; currentTarget_
// starts as the folder so a progress view has a path to show.
TFormCopyThread::TFormCopyThread(std::vector<TFileCopySource> sources, const fs::path& folder,
                                 IUserPrompt& prompt)
    : sources_(std::move(sources)), targetFolder_(folder.string()), prompt_(prompt) {
    // Body builds each target by plain concatenation of folder and file name, so the folder must
    // end in '/'.
    if (targetFolder_.empty() || targetFolder_.back() != '/') targetFolder_ += '/';
    int64_t total = 0;
    for (TFileCopySource& s : sources_) {
        if (s.Size < 0) s.Size = std::max<int64_t>(0, FileSize(s.Path));
        total += s.Size;
    }
    totalBytes_ = total;
    ForceDirectories(targetFolder_);
    currentTarget_ = targetFolder_;
}

// Wait only joins a job that Start created; after Run the caller's own thread did the work and
// nothing is left to join.
TFormCopyThread::~TFormCopyThread() {
    Terminate();
    Wait();
}

// A second Start is ignored once a job exists. The job reports Cancel when it was terminated, and
// its cancel hook only sets the terminate flag.
void TFormCopyThread::Start() {
    if (job_) return;
    job_ = std::make_unique<TBackgroundJob>(mainThread_, "Copy");
    job_->Start(
        [this](TJobControl&) {
            Body();
            return terminated_ ? TResult::Cancel() : TResult();
        },
        [this] { Terminate(); });
}

void TFormCopyThread::Run() {
    Body();
}

void TFormCopyThread::Wait() {
    if (job_) job_->Wait();
}

std::string TFormCopyThread::CurrentSource() const {
    std::lock_guard<std::mutex> guard(pathsLock_);
    return currentSource_;
}

std::string TFormCopyThread::CurrentTarget() const {
    std::lock_guard<std::mutex> guard(pathsLock_);
    return currentTarget_;
}

void TFormCopyThread::Body() {
    // The folder is created again in case it is missing by the time the work starts.
    ForceDirectories(targetFolder_);
    buffer_.resize(BufferSize);
    stopFinisher_ = false;
    // The finisher thread lives for one run of Body and is joined before Body returns.
    std::thread finisher([this] { FinisherLoop(); });
    const int count = FileCount();
    for (int i = 0; i < count; ++i) {
        const std::string& source = sources_[i].Path;
        const std::string target = targetFolder_ + fs::path(source).filename().string();
        currentIndex_ = i;
        {
            std::lock_guard<std::mutex> guard(pathsLock_);
            currentSource_ = source;
            currentTarget_ = target;
        }
        // Checked after the paths were published, so a progress view shows the file at which the
        // work stopped.
        if (terminated_) break;
        // The same target still being flushed (a file listed twice) is waited for.
        {
            // inFlightTarget_ is set when a job is queued and cleared after it finished; without
            // this wait the remove below would delete the temporary file still waiting to be
            // renamed, or the exclusive open would fail on it.
            std::unique_lock<std::mutex> lock(finishLock_);
            if (inFlightTarget_ == target)
                finishChanged_.wait(lock, [&] { return !pending_ && !finishing_; });
        }
        // What an interrupted earlier run left behind.
        std::error_code ignored;
        // Removing a leftover temporary file lets the exclusive create in CopyOneFile succeed.
        fs::remove(CopyTempPath(target), ignored);
        // A folder, device or pipe under the name is never replaced, whatever the answer.
        if (TResult replaceable = CheckOutputTarget(target); !replaceable) {
            ++failed_;
            prompt_.ShowError(Translate("Copying_Title") + ". " + Translate("Error"), replaceable);
            continue;
        }
        // Equal size and time counts as already copied and is skipped without a question; Finish
        // gives each copy its source's times, so a finished earlier copy matches. Answering no
        // also counts as skipped.
        if (FileExists(target) && (SameFileFacts(source, target) || !AskReplace(target))) {
            ++skipped_;
            continue;
        }
        const TResult result = CopyOneFile(source, target);
        // A cancelled copy is counted neither as failed nor as skipped.
        if (!result.Ok() && !result.Cancelled()) {
            ++failed_;
            prompt_.ShowError(Translate("Copying_Title") + ". " + Translate("Error"), result);
        }
    }
    // Files copied whole are finished even when the work ends early.
    WaitFinishes();
    {
        // The finisher stops only after the queue was drained, and its loop returns only when
        // nothing is pending.
        std::lock_guard<std::mutex> guard(finishLock_);
        stopFinisher_ = true;
        finishChanged_.notify_all();
    }
    finisher.join();
    // On termination the index stays at the file where the work stopped; otherwise it marks all
    // files done.
    if (!terminated_) currentIndex_ = count;
    buffer_.clear();
    buffer_.shrink_to_fit();
    // Set after the finisher was joined, so Finished() being true means no thread of this object
    // still touches files.
    finished_ = true;
}

bool TFormCopyThread::AskReplace(const std::string& target) {
    TResult question = TResult::Error("Mes_FileExists");
    question.Text(target).Blank().Line("Mes_SureToReplace", " ?");
    return prompt_.AskYesNo(Translate("Copying_Title"), question);
}

// Opens the source, creates the temporary file, moves the bytes and queues the finish; on every
// failure the temporary file is removed.
TResult TFormCopyThread::CopyOneFile(const std::string& source, const std::string& target) {
    TFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // fstat on the opened descriptor gives size, mode and times of exactly the file that will be
    // read.
    if (in.Fd < 0 || ::fstat(in.Fd, &info) != 0) return SystemError(source, errno);
    const fs::path temp = CopyTempPath(target);
    // O_EXCL fails if the temporary name exists; mode 0600 keeps the half-written file private
    // until Finish sets the source's mode.
    TFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.Fd < 0) return SystemError(target, errno);

    std::error_code ignored;
    // Sets Fd to -1 after closing so the TFd destructor does not close the number a second time.
    const auto discard = [&](TResult result) {
        ::close(out.Fd);
        out.Fd = -1;
        fs::remove(temp, ignored);
        return result;
    };
    // The size is the one seen at open: bytes appended later are not copied, and a source that
    // shrinks fails with EIO.
    if (!CopyBytes(in.Fd, out.Fd, info.st_size)) {
        if (terminated_) return discard(TResult::Cancel());
        return discard(SystemError(target, errno));
    }
    // The flush runs while the next file is copied.
    TFinishJob job{out.Fd, temp.string(), target, {info.st_atim, info.st_mtim}, info.st_mode & 07777};
    // The finisher now owns the descriptor.
    out.Fd = -1;
    QueueFinish(std::move(job));
    return {};
}

// Blocks while a job is pending or being finished, so there is only ever one slot and copying runs
// at most one file ahead of finishing.
void TFormCopyThread::QueueFinish(TFinishJob job) {
    std::unique_lock<std::mutex> lock(finishLock_);
    finishChanged_.wait(lock, [&] { return !pending_ && !finishing_; });
    inFlightTarget_ = job.Target;
    pending_ = std::move(job);
    finishChanged_.notify_all();
}

void TFormCopyThread::WaitFinishes() {
    std::unique_lock<std::mutex> lock(finishLock_);
    finishChanged_.wait(lock, [&] { return !pending_ && !finishing_; });
}

// Holds finishLock_ except while Finish runs, so the slow flush never blocks progress queries or
// the copying thread. Pending work is checked before the stop flag, so a job queued before the
// stop is still finished.
void TFormCopyThread::FinisherLoop() {
    std::unique_lock<std::mutex> lock(finishLock_);
    for (;;) {
        finishChanged_.wait(lock, [&] { return pending_ || stopFinisher_; });
        if (!pending_) return;
        TFinishJob job = std::move(*pending_);
        pending_.reset();
        finishing_ = true;
        lock.unlock();
        Finish(job);
        lock.lock();
        finishing_ = false;
        // Clearing the in-flight target releases Body's wait for a target listed twice.
        inFlightTarget_.clear();
        finishChanged_.notify_all();
    }
}

// Runs on the finisher thread, so its counters are atomics and the prompt is called from that
// thread too.
void TFormCopyThread::Finish(TFinishJob& job) {
    // Only a file whose bytes are on the disk gets the source's facts and its final name.
    bool ok =
        ::fdatasync(job.Fd) == 0 && ::fchmod(job.Fd, job.Mode) == 0 && ::futimens(job.Fd, job.Times) == 0;
    int error = ok ? 0 : errno;
    // A close failure is reported only when nothing failed earlier, so the first error wins.
    if (::close(job.Fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // The target may have appeared while the file was copied.
    TResult failure = ok ? CheckOutputTarget(job.Target) : SystemError(job.Target, error);
    // rename replaces an existing target in one step; a failure leaves the target untouched and
    // the temporary file is removed below.
    if (failure.Ok() && ::rename(job.Temp.c_str(), job.Target.c_str()) != 0)
        failure = SystemError(job.Target, errno);
    if (failure.Ok()) {
        ++copied_;
        return;
    }
    std::error_code ignored;
    fs::remove(job.Temp, ignored);
    ++failed_;
    prompt_.ShowError(Translate("Copying_Title") + ". " + Translate("Error"), failure);
}

bool TFormCopyThread::CopyBytes(int from, int to, int64_t size) {
    // The speed window restarts with each file, so time spent on questions or finishing is not
    // counted.
    windowStartNs_ = NowNs();
    windowBytes_ = 0;
    int64_t position = 0;
    bool kernelCopy = true;
    while (!terminated_ && position < size) {
        const int64_t want = std::min(BufferSize, size - position);
        ssize_t n = -1;
        if (kernelCopy) {
            n = ::copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(want), 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                 errno == EPERM) &&
                position == 0) {
                kernelCopy = false;
                continue;
            }
            if (n < 0) return false;
        } else {
            n = ::read(from, buffer_.data(), static_cast<size_t>(want));
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            // Short writes are continued and interrupted ones retried; a write of zero bytes is
            // turned into EIO.
            for (ssize_t written = 0; written < n;) {
                const ssize_t w = ::write(to, buffer_.data() + written, static_cast<size_t>(n - written));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    if (w == 0) errno = EIO;
                    return false;
                }
                written += w;
            }
        }
        // Zero bytes before the expected size means the source ended early.
        if (n == 0) {
            // The source got shorter while it was copied.
            errno = EIO;
            return false;
        }
        // Start writing back what was copied so the flush at the end finds little left to do.
        ::sync_file_range(to, position, n, SYNC_FILE_RANGE_WRITE);
        position += n;
        CountBytes(n);
        WaitWhilePaused();
    }
    // A termination that arrives after the last chunk still returns false, and CopyOneFile then
    // discards the file.
    return !terminated_;
}

// Speed is window bytes times 1e9 over elapsed nanoseconds: 200,000,000 bytes in 4,000,000,001 ns
// measures about 50,000,000 bytes per second, which is then smoothed and the window restarted.
void TFormCopyThread::CountBytes(int64_t n) {
    copiedBytes_ += n;
    windowBytes_ += n;
    const int64_t now = NowNs();
    if (now - windowStartNs_ > SpeedWindowNs) {
        const int64_t measured =
            std::llround(static_cast<double>(windowBytes_) * 1e9 / static_cast<double>(now - windowStartNs_));
        bytesPerSecond_ = SmoothedSpeed(bytesPerSecond_, measured);
        windowStartNs_ = now;
        windowBytes_ = 0;
    }
}

// Polls every 10 ms; termination also ends a pause.
void TFormCopyThread::WaitWhilePaused() {
    while (paused_ && !terminated_)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace korvant
