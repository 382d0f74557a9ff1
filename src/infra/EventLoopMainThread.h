// The main thread as windows outside the main window reach it: posted functions run in the Qt
// event loop of the thread that made this object. Functions still queued when it goes are dropped.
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
