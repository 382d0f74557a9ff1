// A download for a window: the transfer runs on its own thread while a timer of the window's
// thread reports its progress (at most every 100 ms) and its end. The window never blocks.
#pragma once

#include "services/UnitHttpDownloader.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <string>

namespace korvant {

class TServiceDownload : public QObject {
    Q_OBJECT
public:
    explicit TServiceDownload(QObject* parent = nullptr);
    ~TServiceDownload() override;

    void Start(const std::string& url, THttpOptions options);
    void Cancel();
    bool Running() const { return downloader_ != nullptr; }

signals:
    void Progress(qint64 received, qint64 total);
    // The body (empty on failure, then `error` says why).
    void Finished(const std::string& body, const QString& error);

private:
    void Check();

    std::unique_ptr<THttpDownloader> downloader_;
    QTimer timer_;
    qint64 lastReceived_ = -1;
};

} // namespace korvant
