/*
 * Runs functions on the thread that owns this object, directly when already there and otherwise
 * queued through its event loop. Exceptions are reported inside the wrapper. RunPosted lets
 * pending queued calls run.
 */
#include "player/window/QtMainThread.h"

#include "infra/Exception.h"

#include <QCoreApplication>
#include <QThread>

namespace korvant {

TQtMainThread::TQtMainThread() = default;

TQtMainThread::~TQtMainThread() = default;

void TQtMainThread::Post(std::function<void()> fn) {
    auto run = [fn = std::move(fn)] {
        // An exception must not cross the event loop.
        try {
            fn();
        } catch (...) {
            ReportUnexpectedException();
        }
    };
    // On the owning thread the function finishes before Post returns; from other threads it runs
    // later, in posting order.
    if (QThread::currentThread() == thread()) {
        run();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(run), Qt::QueuedConnection);
}

void TQtMainThread::RunPosted() {
    QCoreApplication::processEvents();
}

} // namespace korvant
