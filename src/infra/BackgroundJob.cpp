#include "infra/BackgroundJob.h"

#include "infra/Exception.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <pthread.h>

namespace korvant {

// What the job's thread and the functions it posts share with the job. The main thread may have
// let the job go (or started another run) by the time a posted function runs: `Owner` and `Run`
// tell it whether anyone still waits for what it carries.
struct TJobControl::TShared {
    explicit TShared(IMainThread& mainThread) : MainThread(mainThread) {}

    IMainThread& MainThread;
    std::mutex Lock;
    TBackgroundJob* Owner = nullptr;
    uint64_t Run = 0;
    std::optional<TJobProgress> Latest;
    bool ProgressPosted = false;
    std::condition_variable CancelChanged;

    // The owner when `run` is still the one it waits for.
    TBackgroundJob* OwnerOf(uint64_t run) {
        std::lock_guard<std::mutex> guard(Lock);
        return run == Run ? Owner : nullptr;
    }
};

TJobControl::TJobControl(std::shared_ptr<TShared> shared, uint64_t run)
    : shared_(std::move(shared)), run_(run) {}

void TJobControl::Progress(int64_t done, int64_t total, std::string text) {
    Progress(TJobProgress{done, total, std::move(text)});
}

bool TJobControl::WaitFor(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> lock(shared_->Lock);
    return !shared_->CancelChanged.wait_for(lock, time, [&] { return cancelled_->load(); });
}

void TJobControl::Progress(TJobProgress progress) {
    {
        std::lock_guard<std::mutex> guard(shared_->Lock);
        if (shared_->Run != run_) return;
        shared_->Latest = std::move(progress);
        if (shared_->ProgressPosted) return;
        shared_->ProgressPosted = true;
    }
    shared_->MainThread.Post([shared = shared_, run = run_] {
        std::optional<TJobProgress> latest;
        TBackgroundJob* owner = nullptr;
        {
            std::lock_guard<std::mutex> guard(shared->Lock);
            shared->ProgressPosted = false;
            if (shared->Run != run || shared->Owner == nullptr) return;
            owner = shared->Owner;
            latest.swap(shared->Latest);
        }
        if (!latest || !owner->Running() || !owner->OnProgress) return;
        const auto handler = owner->OnProgress; // the handler may end the job
        handler(*latest);
    });
}

TBackgroundJob::TBackgroundJob(IMainThread& mainThread, std::string name)
    : mainThread_(mainThread), name_(std::move(name)),
      shared_(std::make_shared<TJobControl::TShared>(mainThread)),
      cancelled_(std::make_shared<std::atomic<bool>>(false)) {
    shared_->Owner = this;
}

TBackgroundJob::~TBackgroundJob() {
    Stop();
    // Let go from the job's own thread (its result handler): the thread is on its way out.
    if (thread_.joinable()) thread_.detach();
    std::lock_guard<std::mutex> guard(shared_->Lock);
    shared_->Owner = nullptr;
}

bool TBackgroundJob::Start(TWork work, std::function<void()> onCancel) {
    if (running_) return false;
    Join();
    uint64_t run;
    {
        std::lock_guard<std::mutex> guard(shared_->Lock);
        run = ++shared_->Run;
        shared_->Latest.reset();
    }
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    onCancel_ = std::move(onCancel);
    result_.reset();
    running_ = true;
    TJobControl control(shared_, run);
    control.cancelled_ = cancelled_;
    thread_ = std::thread([shared = shared_, run, name = name_.substr(0, 15), work = std::move(work),
                           control = std::move(control)]() mutable {
        ::pthread_setname_np(::pthread_self(), name.c_str());
        TResult result;
        // An exception must not end the program from a worker; it is reported and ends the job.
        try {
            result = work(control);
        } catch (const std::exception& error) {
            ReportUnexpectedException();
            result = TResult::Plain(error.what());
        } catch (...) {
            ReportUnexpectedException();
            result = TResult::Plain("Unexpected error");
        }
        shared->MainThread.Post([shared, run, result = std::move(result)]() mutable {
            if (TBackgroundJob* owner = shared->OwnerOf(run)) owner->Deliver(std::move(result));
        });
    });
    return true;
}

void TBackgroundJob::Deliver(TResult result) {
    if (!running_) return;
    Join();
    result_ = std::move(result);
    running_ = false; // after the result: another thread may look at both
    if (OnDone) {
        const auto handler = OnDone; // the handler may delete the job's owner
        const TResult delivered = *result_;
        handler(delivered);
    }
}

void TBackgroundJob::Cancel() {
    if (!running_) return;
    {
        std::lock_guard<std::mutex> guard(shared_->Lock);
        cancelled_->store(true);
    }
    shared_->CancelChanged.notify_all();
    if (onCancel_) onCancel_();
}

void TBackgroundJob::Wait() {
    Join();
}

void TBackgroundJob::Stop() {
    Cancel();
    Join();
    {
        std::lock_guard<std::mutex> guard(shared_->Lock);
        ++shared_->Run; // what the run posted and has not been delivered is dropped
        shared_->Latest.reset();
    }
    running_ = false;
}

bool TBackgroundJob::Cancelling() const {
    return running_ && cancelled_->load();
}

void TBackgroundJob::Join() {
    // Where posted work runs at once (no event loop), the result is delivered on the job's own
    // thread, which cannot wait for itself; it is joined later.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

} // namespace korvant
