// The way engine threads reach the main thread: they post work and go on. The window runs the
// work in its event loop; the command line and tests run it at once on the posting thread.
#pragma once

#include <functional>
#include <mutex>

namespace korvant {

class IMainThread {
public:
    virtual ~IMainThread() = default;
    // Has fn run on the main thread and returns without waiting for it; called on the main thread
    // itself it runs fn at once. Work still queued when the main thread's owner goes is dropped.
    virtual void Post(std::function<void()> fn) = 0;
    // Runs the posted work that is due (tests drain it while they wait; a no-op where it runs at once).
    virtual void RunPosted() {}
};

// For programs without an event loop: posted work runs on the poster's thread, one at a time.
class TDirectMainThread : public IMainThread {
public:
    void Post(std::function<void()> fn) override {
        std::lock_guard<std::mutex> guard(mutex_);
        fn();
    }

private:
    std::mutex mutex_;
};

} // namespace korvant
