/*
 * Runs functions on the thread that built the object, and reports instead of propagating any
 * exception they throw. context_ is a QObject created there, so its thread affinity names that
 * thread; Post runs at once on it and otherwise queues the call to context_; RunPosted drains the
 * calling thread's pending events.
 */
#include "infra/EventLoopMainThread.h"

#include "infra/Exception.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

namespace korvant {

namespace {
// An exception must not cross the event loop.
void RunGuarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        ReportUnexpectedException();
    }
}
} // namespace

TEventLoopMainThread::TEventLoopMainThread() : context_(std::make_unique<QObject>()) {}

TEventLoopMainThread::~TEventLoopMainThread() = default;

void TEventLoopMainThread::Post(std::function<void()> fn) {
    if (QThread::currentThread() == context_->thread()) {
        RunGuarded(fn);
        return;
    }
    // Qt::QueuedConnection delivers the call through context_'s event loop, never on the posting
    // thread.
    QMetaObject::invokeMethod(
        context_.get(), [fn = std::move(fn)] { RunGuarded(fn); }, Qt::QueuedConnection);
}

void TEventLoopMainThread::RunPosted() {
    QCoreApplication::processEvents();
}

} // namespace korvant
