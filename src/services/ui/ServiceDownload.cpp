/*
 * Polls an HTTP downloader from a 100 ms timer on the owner's thread. Progress is emitted when the
 * received count changes and once at the end, and Finished is emitted once. Start cancels any
 * earlier download first.
 */
#include "services/ui/ServiceDownload.h"

namespace korvant {

TServiceDownload::TServiceDownload(QObject* parent) : QObject(parent) {
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &TServiceDownload::Check);
}

TServiceDownload::~TServiceDownload() {
    Cancel();
}

void TServiceDownload::Start(const std::string& url, THttpOptions options) {
    Cancel();
    // -1 makes the first poll report even zero bytes.
    lastReceived_ = -1;
    downloader_ = THttpDownloader::Create(url, {}, {}, options);
    timer_.start();
}

void TServiceDownload::Cancel() {
    timer_.stop();
    downloader_.reset();
}

void TServiceDownload::Check() {
    if (!downloader_) return;
    std::string body;
    const bool done = downloader_->Poll(body, -1);
    const qint64 received = downloader_->Received();
    if (received != lastReceived_ || done) {
        lastReceived_ = received;
        emit Progress(received, downloader_->ContentLength());
    }
    if (!done) return;
    timer_.stop();
    const QString error = QString::fromStdString(downloader_->Error());
    // The downloader is gone before Finished is emitted, so a handler sees Running false and may
    // Start again.
    downloader_.reset();
    emit Finished(body, error);
}

} // namespace korvant
