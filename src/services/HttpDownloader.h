// One resource fetched over HTTP(S) with GET and handed back whole. The transfer runs on a thread
// of its own (libcurl), so no caller ever blocks on the network: HTTPS with certificate checks,
// at most five redirects, proxies from the environment and time-outs for a silent peer.
//
// A failure (no connection, a body shorter than announced, a status other than 2xx, a body
// longer than allowed) delivers an empty body and an error text; an error page is never
// delivered as if it were the file.
#pragma once

#include <atomic>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace korvant {

struct THttpOptions {
    // Refuse every address (redirects included) that is not https://.
    bool HttpsOnly = false;
    // Seconds without a single byte before the transfer gives up.
    int StallSeconds = 60;
    // The most bytes the body may have (0: no limit); a longer one, or a longer announced length,
    // fails the download.
    int64_t MaxBytes = 0;
    // When set, the body is written to this file as it arrives (through a temporary name beside
    // it, renamed once the body is whole) and the body handed back is empty: success is an empty
    // Error(). A failed or cancelled download leaves nothing under either name.
    std::filesystem::path BodyFile;
};

// The cap of a package download: the size its description declares, else 512 MiB.
constexpr int64_t DefaultPackageCap = int64_t{512} << 20;
inline int64_t PackageDownloadCap(int64_t declaredSize) {
    return declaredSize > 0 ? declaredSize : DefaultPackageCap;
}
// A size in a description: a whole number of bytes; 0 for anything else.
inline int64_t ParseDeclaredSize(std::string_view value) {
    int64_t size = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), size);
    return error == std::errc() && end == value.data() + value.size() && size > 0 ? size : 0;
}

class THttpDownloader {
public:
    // Called on the download's own thread: received bytes and the announced length (-1: unknown),
    // at most every 100 ms and once more at the end.
    using TOnProgress = std::function<void(int64_t received, int64_t contentLength)>;
    // Called on the download's own thread once, with the body (empty on failure).
    using TOnDone = std::function<void(const std::string& body)>;

    THttpDownloader(const std::string& url, TOnDone onDone = {}, TOnProgress onProgress = {},
                    THttpOptions options = {});
    ~THttpDownloader(); // cancels
    THttpDownloader(const THttpDownloader&) = delete;
    THttpDownloader& operator=(const THttpDownloader&) = delete;

    static std::unique_ptr<THttpDownloader> Create(const std::string& url, TOnDone onDone = {},
                                                   TOnProgress onProgress = {}, THttpOptions options = {}) {
        return std::make_unique<THttpDownloader>(url, std::move(onDone), std::move(onProgress), options);
    }

    // True when finished; `body` then receives the result (empty on failure). With a time-out
    // above 0, also true (empty body) once that many milliseconds passed since the start.
    bool Poll(std::string& body, int timeoutMs);
    // Stops the transfer; no callback runs after this returns.
    void Cancel();

    // Why the download failed ("HTTP 404", a libcurl text); empty while running or on success.
    std::string Error() const;
    bool Done() const { return done_; }
    int64_t Received() const { return received_; }
    int64_t ContentLength() const { return contentLength_; }

    // The request's User-Agent.
    static std::string UserAgent();
    // The certificates to trust instead of the system's store (a private update server, tests):
    // a PEM file; empty for the system's store. Process-wide.
    static void SetTrustFile(const std::string& pemFile);

private:
    void Run(std::string url, THttpOptions options);
    void Progress(int64_t received, int64_t total, bool final);

    mutable std::mutex mutex_;
    TOnDone onDone_;
    TOnProgress onProgress_;
    std::string body_;
    std::string error_;
    std::atomic<bool> done_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<int64_t> received_{0};
    std::atomic<int64_t> contentLength_{-1};
    int64_t maxBytes_ = 0;
    std::atomic<bool> tooLong_{false};
    int bodyFd_ = -1; // the temporary file of a download to a file
    int64_t startMs_ = 0;
    int64_t lastProgressMs_ = 0;
    std::thread thread_;

    friend struct THttpTransfer;
};

// Blocks until the body arrives or `timeoutMs` passed (0 or -1: no limit); empty on failure.
// `error`, when given, receives why it failed.
std::string HttpGetText(const std::string& url, int timeoutMs, THttpOptions options = {},
                        std::string* error = nullptr);

// True for an address that starts with "https://" (any case).
bool IsHttpsAddress(const std::string& url);

} // namespace korvant
