// A piece of long work on a thread of its own (copy, convert, cut, repair, downloads, device
// writes): the work reports progress and looks at a cancel flag; its progress and its one result
// reach the owner on the main thread through IMainThread::Post. The owner (a window, a command)
// starts and shows jobs and never owns a thread itself.
#pragma once

#include "infra/MainThread.h"
#include "infra/Result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace korvant {

// How far a job is: Done of Total (any unit the job chooses), the part of the work it is at (a
// file, an entry; -1 none), and an optional line of text.
struct TJobProgress {
    int64_t Done = 0;
    int64_t Total = 0;
    std::string Text;
    int Item = -1;
};

// What the work sees of its job (on the job's thread).
class TJobControl {
public:
    bool Cancelled() const { return cancelled_->load(); }
    // For engine code that takes a flag to look at.
    const std::atomic<bool>& CancelFlag() const { return *cancelled_; }
    // Hands progress to the main thread. Reports that come faster than the main thread takes them
    // are merged: it sees the latest one.
    void Progress(TJobProgress progress);
    void Progress(int64_t done, int64_t total, std::string text = {});
    // Waits `time`, or less when the job is cancelled meanwhile; false when cancelled.
    bool WaitFor(std::chrono::milliseconds time);

private:
    friend class TBackgroundJob;
    struct TShared;
    TJobControl(std::shared_ptr<TShared> shared, uint64_t run);

    std::shared_ptr<TShared> shared_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    uint64_t run_;
};

class TBackgroundJob {
public:
    using TWork = std::function<TResult(TJobControl&)>;

    // `name` names the thread for debuggers (at most 15 characters are kept).
    explicit TBackgroundJob(IMainThread& mainThread, std::string name = "Job");
    // Cancels the work and waits for it; nothing is delivered afterwards.
    ~TBackgroundJob();
    TBackgroundJob(const TBackgroundJob&) = delete;
    TBackgroundJob& operator=(const TBackgroundJob&) = delete;

    // Called on the main thread while the work runs, and once with the result when it ends.
    std::function<void(const TJobProgress&)> OnProgress;
    std::function<void(const TResult&)> OnDone;

    // Starts the work; false while an earlier run is still going. `onCancel` runs on the caller's
    // thread when the job is cancelled, for engines with a stop switch of their own.
    bool Start(TWork work, std::function<void()> onCancel = {});
    // Asks the work to end; its result still comes through OnDone.
    void Cancel();
    // Waits for the work to end without cancelling it; the result still comes through OnDone
    // (already delivered where posted work runs at once).
    void Wait();
    // Cancels, waits for the work to end and drops what it has not delivered yet: OnProgress and
    // OnDone are not called for this run any more.
    void Stop();

    // From Start until the result has been delivered (or Stop).
    bool Running() const { return running_; }
    bool Cancelling() const;
    // The last run's result once delivered.
    const std::optional<TResult>& Result() const { return result_; }

private:
    void Deliver(TResult result);
    void Join();

    IMainThread& mainThread_;
    std::string name_;
    std::shared_ptr<TJobControl::TShared> shared_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::function<void()> onCancel_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::optional<TResult> result_;
};

} // namespace korvant
