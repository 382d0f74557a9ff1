// The main thread as the engine reaches it: RunSync queues the function into the Qt event loop
// and waits for it. While the window throws away a file manager it calls Discard, which releases
// every waiting caller without running its function, so joining the manager's thread never waits
// on a notification that the main thread cannot run.
#pragma once

#include "infra/UnitMainThread.h"

#include <QObject>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace korvant {

class TQtMainThread : public QObject, public IMainThread {
    Q_OBJECT
public:
    TQtMainThread();
    ~TQtMainThread() override;

    void RunSync(std::function<void()> fn) override;
    void Post(std::function<void()> fn) override;
    void ProcessMessages() override;

    // While a discard scope lives, RunSync calls from other threads return at once and queued
    // ones are dropped.
    class TDiscardScope {
    public:
        explicit TDiscardScope(TQtMainThread& owner);
        ~TDiscardScope();
        TDiscardScope(const TDiscardScope&) = delete;
        TDiscardScope& operator=(const TDiscardScope&) = delete;

    private:
        TQtMainThread& owner_;
    };

private:
    struct TTask {
        std::function<void()> Fn;
        bool Done = false;
    };

    void RunPending();
    void SetDiscarding(bool discarding);

    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<TTask>> queue_;
    int discarding_ = 0;
};

} // namespace korvant
