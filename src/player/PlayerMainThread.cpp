/*
 * Carries work from other threads onto the thread that owns this object. RunSync queues a task,
 * wakes the event loop with a queued call to RunPending and blocks until the task is marked done;
 * Post queues and returns at once. Discarding marks every queued task done without running it and
 * makes new RunSync calls from other threads return at once, so no waiter is left blocked.
 */
#include "player/PlayerMainThread.h"

#include "infra/UnitException.h"

#include <QCoreApplication>
#include <QThread>

namespace korvant {

TQtMainThread::TQtMainThread() = default;

TQtMainThread::~TQtMainThread() {
    SetDiscarding(true);
}

void TQtMainThread::RunSync(std::function<void()> fn) {
    // On the owning thread the function runs directly, since waiting there for the event loop
    // would never end.
    if (QThread::currentThread() == thread()) {
        fn();
        return;
    }
    auto task = std::make_shared<TTask>();
    task->Fn = std::move(fn);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Checked under the same lock as the push, so a discard cannot miss a task queued after it
        // began.
        if (discarding_ > 0) return;
        queue_.push_back(task);
    }
    QMetaObject::invokeMethod(
        this, [this] { RunPending(); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate rechecks Done under the lock, so a spurious wakeup or a notify meant for
    // another task does not release this caller.
    done_.wait(lock, [&] { return task->Done; });
}

void TQtMainThread::Post(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        this,
        [fn = std::move(fn)] {
            // An exception must not cross the event loop.
            try {
                fn();
            } catch (...) {
                ReportUnexpectedException();
            }
        },
        Qt::QueuedConnection);
}

void TQtMainThread::ProcessMessages() {
    RunPending();
    QCoreApplication::processEvents();
}

void TQtMainThread::RunPending() {
    for (;;) {
        std::shared_ptr<TTask> task;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (queue_.empty()) return;
            task = queue_.front();
            queue_.pop_front();
        }
        // An exception must not cross the event loop, and the waiting thread must go on.
        try {
            task->Fn();
        } catch (...) {
            ReportUnexpectedException();
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            task->Done = true;
        }
        done_.notify_all();
    }
}

void TQtMainThread::SetDiscarding(bool discarding) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // A counter, so nested scopes keep discarding on until the last one ends; the destructor
        // raises it and never lowers it.
        discarding_ += discarding ? 1 : -1;
        if (discarding) {
            for (auto& task : queue_)
                task->Done = true;
            queue_.clear();
        }
    }
    done_.notify_all();
}

TQtMainThread::TDiscardScope::TDiscardScope(TQtMainThread& owner) : owner_(owner) {
    owner_.SetDiscarding(true);
}

TQtMainThread::TDiscardScope::~TDiscardScope() {
    owner_.SetDiscarding(false);
}

} // namespace korvant
