#include "services/JobDownload.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace korvant {

TJobDownload DownloadInJob(const std::string& url, const THttpOptions& options, TJobControl& control) {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    TJobDownload result;
    THttpDownloader downloader(
        url,
        [&](const std::string&) {
            std::lock_guard<std::mutex> guard(mutex);
            done = true;
            changed.notify_all();
        },
        [&](int64_t received, int64_t total) { control.Progress(received, std::max<int64_t>(total, 0)); },
        options);
    std::unique_lock<std::mutex> lock(mutex);
    // The cancel flag has no way to wake the wait; it is looked at several times a second.
    while (!changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; }))
        if (control.Cancelled()) {
            lock.unlock();
            downloader.Cancel(); // no callback runs after this; a partial file is removed
            result.Cancelled = true;
            return result;
        }
    lock.unlock();
    downloader.Poll(result.Body, -1);
    result.Error = downloader.Error();
    return result;
}

} // namespace korvant
