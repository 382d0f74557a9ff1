// The main thread as the engine reaches it: posted work is queued into the Qt event loop and the
// poster goes on. Work still queued when this object goes is dropped with it, so a window that
// owns it never meets a notice after it is gone.
#pragma once

#include "infra/MainThread.h"

#include <QObject>

namespace korvant {

class TQtMainThread : public QObject, public IMainThread {
    Q_OBJECT
public:
    TQtMainThread();
    ~TQtMainThread() override;

    void Post(std::function<void()> fn) override;
    void RunPosted() override;
};

} // namespace korvant
