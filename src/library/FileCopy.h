// Copying the files of library entries into a folder, byte for byte, with the attributes and file
// times of their sources. Each file is written under a hidden temporary name beside its target,
// flushed, given its attributes and times, and only then renamed over the target: a copy cut
// short never looks like a finished one.
#pragma once

#include "infra/BackgroundJob.h"
#include "infra/Result.h"
#include "library/FileItems.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace korvant {

class IUserPrompt;

// True when both files have equal sizes and exactly equal last-write times.
bool SameFileFacts(const std::filesystem::path& a, const std::filesystem::path& b);
// The hidden name a target is written under until it is complete.
std::filesystem::path CopyTempPath(const std::filesystem::path& target);
// The smoothed speed after a new measurement: a fall is followed faster than a rise.
int32_t SmoothedSpeed(int32_t old, int64_t measured);

struct TFileCopySource {
    std::string Path;
    int64_t Size = 0;
};

// The files of an entry in copy order: per recording its video, track and log; sizes from the
// file system where the entry does not know them. Repeated paths stay.
std::vector<TFileCopySource> CopySources(const TFileItem& entry);

class TFormCopyThread {
public:
    // Builds the file list and creates the folder; `prompt` answers the overwrite question and
    // shows per-file errors (from the copying thread). Start() or Run() does the work.
    TFormCopyThread(const TFileItem& entry, const std::filesystem::path& folder, IUserPrompt& prompt);
    TFormCopyThread(std::vector<TFileCopySource> sources, const std::filesystem::path& folder,
                    IUserPrompt& prompt);
    // Asks the work to end and waits for it.
    ~TFormCopyThread();
    TFormCopyThread(const TFormCopyThread&) = delete;
    TFormCopyThread& operator=(const TFormCopyThread&) = delete;

    void Start(); // as a job of its own (programs without an event loop)
    void Run();   // on the caller's thread
    void Terminate() { terminated_ = true; }
    void Wait(); // for the job Start began

    void SetPaused(bool paused) { paused_ = paused; }
    bool Paused() const { return paused_; }
    // The work is over (all files done, or ended on request).
    bool Finished() const { return finished_; }
    bool Terminated() const { return terminated_; }

    int FileCount() const { return static_cast<int>(sources_.size()); }
    const std::vector<TFileCopySource>& Sources() const { return sources_; }
    int64_t TotalBytes() const { return totalBytes_; }
    int64_t CopiedBytes() const { return copiedBytes_; }
    int CurrentIndex() const { return currentIndex_; }
    int32_t BytesPerSecond() const { return bytesPerSecond_; }
    std::string CurrentSource() const;
    std::string CurrentTarget() const;
    const std::string& TargetFolder() const { return targetFolder_; }

    int CopiedCount() const { return copied_; }
    int SkippedCount() const { return skipped_; }
    int FailedCount() const { return failed_; }

private:
    // A file copied whole, waiting for its flush, attributes, times and final name.
    struct TFinishJob {
        int Fd;
        std::string Temp;
        std::string Target;
        struct timespec Times[2];
        mode_t Mode;
    };

    void Body();
    void QueueFinish(TFinishJob job);
    void WaitFinishes();
    void FinisherLoop();
    void Finish(TFinishJob& job);
    // One file from source to target; the reason of a failure.
    TResult CopyOneFile(const std::string& source, const std::string& target);
    // Moves the bytes; false with errno set on a failure.
    bool CopyBytes(int from, int to, int64_t size);
    void CountBytes(int64_t n);
    void WaitWhilePaused();
    bool AskReplace(const std::string& target);

    std::vector<TFileCopySource> sources_;
    std::string targetFolder_; // with a trailing '/'
    IUserPrompt& prompt_;
    TDirectMainThread mainThread_;
    std::unique_ptr<TBackgroundJob> job_;

    std::atomic<int64_t> totalBytes_{0};
    std::atomic<int64_t> copiedBytes_{0};
    std::atomic<int> currentIndex_{0};
    std::atomic<int32_t> bytesPerSecond_{0};
    std::atomic<bool> paused_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> copied_{0};
    std::atomic<int> skipped_{0};
    std::atomic<int> failed_{0};

    mutable std::mutex pathsLock_;
    std::string currentSource_;
    std::string currentTarget_;

    std::mutex finishLock_;
    std::condition_variable finishChanged_;
    std::optional<TFinishJob> pending_;
    bool finishing_ = false;
    bool stopFinisher_ = false;
    std::string inFlightTarget_;

    // Speed measurement window.
    int64_t windowStartNs_ = 0;
    int64_t windowBytes_ = 0;
    std::vector<char> buffer_;
};

} // namespace korvant
