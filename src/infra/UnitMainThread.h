// The way engine threads reach the main thread: the window runs the function in its event loop,
// the command line and tests run it at once on the calling thread.
#pragma once

#include <functional>
#include <mutex>

namespace korvant {

class IMainThread {
public:
    virtual ~IMainThread() = default;
    // Runs fn on the main thread and returns once it has run; called on the main thread itself
    // it runs fn at once.
    virtual void RunSync(std::function<void()> fn) = 0;
    // Queues fn to run on the main thread and returns at once; the caller never waits for it.
    virtual void Post(std::function<void()> fn) = 0;
    // Lets the main thread run pending RunSync calls (a no-op where they run at once).
    virtual void ProcessMessages() {}
};

// For programs without an event loop: the calls run on the caller's thread, one at a time.
class TDirectMainThread : public IMainThread {
public:
    void RunSync(std::function<void()> fn) override {
        std::lock_guard<std::mutex> guard(mutex_);
        fn();
    }
    void Post(std::function<void()> fn) override { RunSync(std::move(fn)); }

private:
    std::mutex mutex_;
};

} // namespace korvant
