/*
 * Tests a job runner whose work runs on a worker thread and reports through a TJobControl, while
 * progress and the final result are posted to a main-thread object. A queued main thread keeps
 * posted functions until the test drains them on its own thread, so the test decides when
 * callbacks run. A gate holds the work at a chosen point. The tests cover one run at a time,
 * restarting with a fresh cancel flag, cancel reaching both the work and an engine stop callback,
 * stop or destruction mid-run delivering nothing, exceptions becoming errors, and a direct main
 * thread.
 */
#include "infra/BackgroundJob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace korvant;
using namespace std::chrono_literals;

namespace {

// A main thread that keeps posted functions until the test runs them on its own thread.
class TQueuedMainThread : public IMainThread {
public:
    // The worker calls this, so the queue is guarded and the notify wakes a Drain that is waiting
    // for its first function.
    void Post(std::function<void()> fn) override {
        std::lock_guard<std::mutex> guard(mutex_);
        queue_.push_back(std::move(fn));
        changed_.notify_all();
    }
    // Runs what is queued, waiting up to `wait` for the first function to come.
    size_t Drain(std::chrono::milliseconds wait = 0ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate returns as soon as something is queued, or when `wait` runs out; with the
        // default 0ms it does not block at all.
        changed_.wait_for(lock, wait, [&] { return !queue_.empty(); });
        size_t ran = 0;
        while (!queue_.empty()) {
            auto fn = std::move(queue_.front());
            queue_.pop_front();
            // The lock is dropped while fn runs, so fn or the worker can Post again without
            // deadlock; those posts run in this same drain because the loop checks the queue
            // again.
            lock.unlock();
            fn();
            ++ran;
            lock.lock();
        }
        return ran;
    }
    // Drains until `done` holds or five seconds have passed.
    template <typename F> bool DrainUntil(F done) {
        // The deadline keeps a broken job from hanging the suite: DrainUntil returns false and the
        // caller's ASSERT fails.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            // Each round waits at most 10ms for a post before `done` is checked again.
            Drain(10ms);
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
};

// A switch the test flips to let a job's work go on.
struct TGate {
    std::mutex Mutex;
    std::condition_variable Changed;
    // Guarded by Mutex and never reset, so a Wait that comes after Release returns at once.
    bool Open = false;
    void Release() {
        std::lock_guard<std::mutex> guard(Mutex);
        Open = true;
        Changed.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(Mutex);
        // The predicate form copes with spurious wakeups and with a Release that happened before
        // the Wait.
        Changed.wait(lock, [&] { return Open; });
    }
};

} // namespace

TEST(BackgroundJob, ProgressAndOneResultReachTheMainThread) {
    TQueuedMainThread main;
    TBackgroundJob job(main, "Test");
    const auto mainId = std::this_thread::get_id();
    std::vector<int64_t> seen;
    std::vector<TResult> results;
    // Counts delivered results, so the test can prove OnDone fires exactly once per run.
    const auto done = [&] { return results.size(); };
    job.OnProgress = [&](const TJobProgress& p) {
        EXPECT_EQ(std::this_thread::get_id(), mainId);
        EXPECT_EQ(p.Total, 10);
        seen.push_back(p.Done);
    };
    job.OnDone = [&](const TResult& result) {
        EXPECT_EQ(std::this_thread::get_id(), mainId);
        results.push_back(result);
    };
    TGate gate;
    ASSERT_TRUE(job.Start([&](TJobControl& control) {
        for (int i = 1; i <= 10; ++i)
            control.Progress(i, 10, "step");
        // The work holds here after its last report, so progress can be checked while the job
        // still runs and before any result exists.
        gate.Wait();
        return TResult();
    }));
    EXPECT_TRUE(job.Running());
    EXPECT_FALSE(job.Start([](TJobControl&) { return TResult(); })) << "one run at a time";
    // Reports not yet taken are merged into the latest one.
    ASSERT_TRUE(main.DrainUntil([&] { return !seen.empty() && seen.back() == 10; }));
    // Ten reports were sent, and ones not yet taken may be merged, so at most ten arrive, but the
    // last one seen must be 10.
    EXPECT_LE(seen.size(), 10u);
    EXPECT_EQ(done(), 0u);
    gate.Release();
    ASSERT_TRUE(main.DrainUntil([&] { return done() > 0; }));
    // An extra drain of 50ms would catch a second OnDone posted late.
    main.Drain(50ms);
    ASSERT_EQ(done(), 1u);
    EXPECT_TRUE(results[0].Ok());
    EXPECT_FALSE(job.Running());
    ASSERT_TRUE(job.Result());
    EXPECT_TRUE(job.Result()->Ok());

    // The same job runs again, with a fresh cancel flag.
    job.Cancel();
    ASSERT_TRUE(job.Start([](TJobControl& control) {
        return control.Cancelled() ? TResult::Plain("stale cancel") : TResult::Error("Error", "second");
    }));
    ASSERT_TRUE(main.DrainUntil([&] { return done() == 2; }));
    // Error with a key and a second argument still gives a single line, and Key() is the first
    // argument.
    EXPECT_EQ(job.Result()->Lines().size(), 1u);
    EXPECT_EQ(job.Result()->Key(), "Error");
}

TEST(BackgroundJob, CancelReachesTheWorkAndItsEngine) {
    TQueuedMainThread main;
    TBackgroundJob job(main);
    // Set only by the second callback given to Start; the work loop ends only when both it and
    // Cancelled() are true, so a delivered result proves Cancel called that callback.
    std::atomic<bool> engineStop{false};
    std::optional<TResult> delivered;
    job.OnDone = [&](const TResult& result) { delivered = result; };
    job.Start(
        [&](TJobControl& control) {
            while (!control.Cancelled() || !engineStop)
                std::this_thread::sleep_for(1ms);
            return TResult::Cancel();
        },
        [&] { engineStop = true; });
    std::this_thread::sleep_for(5ms);
    job.Cancel();
    // Cancelling() holds between Cancel and the delivery of the result, and is false again once
    // the result has been delivered.
    EXPECT_TRUE(job.Cancelling());
    ASSERT_TRUE(main.DrainUntil([&] { return delivered.has_value(); }));
    EXPECT_TRUE(delivered->Cancelled());
    EXPECT_FALSE(job.Cancelling());

    // A wait in the work ends with the cancel, not with its time.
    delivered.reset();
    const auto start = std::chrono::steady_clock::now();
    job.Start([](TJobControl& control) {
        // The five-second bound below shows that Cancel cuts the 60s wait short, and WaitFor then
        // returns false.
        return control.WaitFor(60s) ? TResult::Plain("waited") : TResult::Cancel();
    });
    EXPECT_TRUE(job.Running());
    std::this_thread::sleep_for(5ms);
    job.Cancel();
    ASSERT_TRUE(main.DrainUntil([&] { return delivered.has_value(); }));
    EXPECT_TRUE(delivered->Cancelled());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(BackgroundJob, EndingWhileRunningCancelsJoinsAndDeliversNothing) {
    TQueuedMainThread main;
    std::atomic<bool> workEnded{false};
    int calls = 0;
    // The same scenario runs twice, once destroying the job and once calling Stop, each time while
    // the work is inside its loop.
    for (bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        workEnded = false;
        // On the heap so that reset() can destroy the job mid-run.
        auto job = std::make_unique<TBackgroundJob>(main);
        job->OnProgress = [&](const TJobProgress&) { ++calls; };
        job->OnDone = [&](const TResult&) { ++calls; };
        TGate started;
        job->Start([&](TJobControl& control) {
            control.Progress(1, 2);
            started.Release();
            while (!control.Cancelled())
                std::this_thread::sleep_for(1ms);
            // Sent after the cancel; calls staying at 0 shows it never reaches the main thread.
            control.Progress(2, 2);
            workEnded = true;
            return TResult::Cancel();
        });
        // Waits until the work has posted its first report, so the job is ended while it is surely
        // running.
        started.Wait();
        if (destroy)
            job.reset();
        else
            job->Stop();
        // workEnded is already true right after reset or Stop, so both wait for the worker to
        // return.
        EXPECT_TRUE(workEnded) << "the work has ended when the job lets go";
        // Runs whatever was posted, including the first report sent before the stop; calls still
        // being 0 shows an ended job's posts are dropped.
        main.Drain(20ms);
        EXPECT_EQ(calls, 0);
        if (job) {
            EXPECT_FALSE(job->Running());
        }
    }
}

TEST(BackgroundJob, AnExceptionEndsTheJobWithAnError) {
    TQueuedMainThread main;
    TBackgroundJob job(main);
    std::optional<TResult> delivered;
    job.OnDone = [&](const TResult& result) { delivered = result; };
    // The job catches the throw and delivers an error that is neither Ok nor Cancelled and renders
    // as the exception's message.
    job.Start([](TJobControl&) -> TResult { throw std::runtime_error("disk gone"); });
    ASSERT_TRUE(main.DrainUntil([&] { return delivered.has_value(); }));
    EXPECT_FALSE(delivered->Ok());
    EXPECT_FALSE(delivered->Cancelled());
    EXPECT_EQ(RenderResult(*delivered), "disk gone");
}

TEST(BackgroundJob, WithoutAnEventLoopTheResultComesFromTheWorkersThread) {
    // Nothing drains here: OnDone runs with no help from the test thread, from the worker's side.
    TDirectMainThread main;
    int done = 0;
    {
        TBackgroundJob job(main);
        job.OnDone = [&](const TResult& result) {
            EXPECT_TRUE(result.Ok());
            ++done;
        };
        job.Start([](TJobControl& control) {
            control.Progress(1, 1);
            return TResult();
        });
        // Polls for up to 500 × 2ms = 1s for the job to finish.
        for (int i = 0; i < 500 && job.Running(); ++i)
            std::this_thread::sleep_for(2ms);
        EXPECT_FALSE(job.Running());
    }
    // Checked after the job is destroyed: exactly one result, and destroying a finished job adds
    // none.
    EXPECT_EQ(done, 1);
}
