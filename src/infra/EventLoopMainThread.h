// The main thread as the engine reaches it from the windows: posted functions run in the Qt event
// loop of the thread that made this object (at once when posted from that thread). Functions still
// queued when it goes are dropped with it, so a window that owns it never meets a notice after it
// is gone.
#pragma once

#include "infra/MainThread.h"

#include <memory>

class QObject;

namespace korvant {

class TEventLoopMainThread : public IMainThread {
public:
    TEventLoopMainThread();
    ~TEventLoopMainThread() override;
    TEventLoopMainThread(const TEventLoopMainThread&) = delete;
    TEventLoopMainThread& operator=(const TEventLoopMainThread&) = delete;

    void Post(std::function<void()> fn) override;
    void RunPosted() override;

private:
    std::unique_ptr<QObject> context_;
};

} // namespace korvant
