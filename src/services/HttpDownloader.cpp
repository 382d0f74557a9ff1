/*
 * Fetches one URL with libcurl on a thread that the constructor starts, and hands the body to a
 * callback, to Poll, or to a file. Run sets up and performs the transfer. THttpTransfer's static
 * callbacks, as a friend, append to body_ or to the part file, and abort the transfer on
 * cancellation or when the cap is exceeded. mutex_ guards the callbacks, body_, error_ and the
 * progress time, while the flags and counters are atomics. Cancel, which the destructor also runs,
 * clears the callbacks, raises cancelled_ and joins the thread.
 */
#include "services/HttpDownloader.h"

#include "infra/Program.h"
#include "services/ServiceFiles.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace korvant {
namespace {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::mutex trustMutex;
std::string trustFile;

// Returns a copy taken under the lock, so SetTrustFile on another thread cannot change the string
// while a transfer is reading it.
std::string TrustFile() {
    std::lock_guard<std::mutex> guard(trustMutex);
    return trustFile;
}

// The result is ignored here. If libcurl cannot start, Run sees a null handle from curl_easy_init
// and reports that instead.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// The libcurl side of one download: its callbacks reach back into the downloader.
struct THttpTransfer {
    // Returning fewer bytes than libcurl handed over makes it abort the transfer. For example,
    // with MaxBytes 100, 90 bytes received and a chunk of 20, the total of 110 exceeds the cap, so
    // tooLong_ is set and the transfer stops.
    static size_t Write(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<THttpDownloader*>(user);
        if (self->cancelled_) return 0;
        const size_t bytes = size * count;
        if (self->maxBytes_ > 0 && self->received_ + static_cast<int64_t>(bytes) > self->maxBytes_) {
            self->tooLong_ = true;
            return 0;
        }
        if (self->bodyFd_ >= 0) {
            if (!WriteAll(self->bodyFd_, data, bytes)) return 0;
        } else {
            std::lock_guard<std::mutex> guard(self->mutex_);
            self->body_.append(data, bytes);
        }
        self->received_ += static_cast<int64_t>(bytes);
        return bytes;
    }

    // Retries writes interrupted by a signal and continues after partial writes. A write of zero
    // bytes counts as failure, so the loop cannot spin.
    static bool WriteAll(int fd, const char* data, size_t bytes) {
        while (bytes > 0) {
            const ssize_t written = ::write(fd, data, bytes);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            data += written;
            bytes -= static_cast<size_t>(written);
        }
        return true;
    }

    // Any non-zero return aborts the transfer. A total of 0 means the length is not yet known, so
    // contentLength_ keeps its last value, and progress is reported only once bytes have arrived.
    static int Info(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<THttpDownloader*>(user);
        if (self->cancelled_) return 1;
        // An announced length over the cap ends the transfer before its body comes.
        if (self->maxBytes_ > 0 && total > self->maxBytes_) {
            self->tooLong_ = true;
            return 1;
        }
        if (total > 0) self->contentLength_ = total;
        if (self->received_ > 0) self->Progress(self->received_, self->contentLength_, false);
        return 0;
    }
};

THttpDownloader::THttpDownloader(const std::string& url, TOnDone onDone, TOnProgress onProgress,
                                 THttpOptions options)
    : onDone_(std::move(onDone)), onProgress_(std::move(onProgress)), startMs_(NowMs()) {
    InitCurlOnce();
    maxBytes_ = options.MaxBytes;
    // Most downloads fit, so the body rarely moves while it grows.
    if (options.BodyFile.empty()) body_.reserve(1 << 20);
    // The thread starts only in the body, after every member it reads, maxBytes_ included, has
    // been set.
    thread_ = std::thread(&THttpDownloader::Run, this, url, options);
}

THttpDownloader::~THttpDownloader() {
    Cancel();
}

std::string THttpDownloader::UserAgent() {
    return "KORVANT PLAYER " + ProgramVersion() + " (KORVANT)";
}

void THttpDownloader::SetTrustFile(const std::string& pemFile) {
    std::lock_guard<std::mutex> guard(trustMutex);
    trustFile = pemFile;
}

void THttpDownloader::Progress(int64_t received, int64_t total, bool final) {
    const int64_t now = NowMs();
    // The callback runs with mutex_ held, so Cancel, which clears onProgress_ under the same lock,
    // waits for a running call. Calls within 100 ms of the last one are dropped unless final is
    // set.
    std::lock_guard<std::mutex> guard(mutex_);
    if (!onProgress_) return;
    if (!final && now - lastProgressMs_ <= 100) return;
    lastProgressMs_ = now;
    onProgress_(received, total);
}

void THttpDownloader::Run(std::string url, THttpOptions options) {
    std::string error;
    // Each later step runs only while error is empty, so the first failure is the one reported.
    if (options.HttpsOnly && !IsHttpsAddress(url)) error = "not an https:// address: " + url;
    const std::filesystem::path part =
        options.BodyFile.empty() ? std::filesystem::path() : PartFileFor(options.BodyFile);
    if (error.empty() && !part.empty()) {
        bodyFd_ = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (bodyFd_ < 0) error = part.string() + ": " + std::strerror(errno);
    }
    CURL* curl = error.empty() ? curl_easy_init() : nullptr;
    if (!curl && error.empty()) error = "libcurl cannot start";
    if (curl) {
        char curlError[CURL_ERROR_SIZE] = {};
        const char* protocols = options.HttpsOnly ? "https" : "http,https";
        const std::string agent = UserAgent();
        const std::string trust = TrustFile();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // Limiting the redirect protocols as well keeps an https-only download from being
        // redirected to plain http.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
        curl_easy_setopt(curl, CURLOPT_DEFAULT_PROTOCOL, "http");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
        // Fewer than 1 byte per second for StallSeconds seconds ends the transfer.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.StallSeconds));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!trust.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, trust.c_str());
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &THttpTransfer::Write);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &THttpTransfer::Info);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            contentLength_ = length;
        // The size error comes first because the aborted write also makes libcurl fail. libcurl's
        // own message is preferred to the generic text for its code.
        if (tooLong_)
            error = "the download is larger than " + std::to_string(maxBytes_) + " bytes";
        else if (code != CURLE_OK)
            error = curlError[0] ? curlError : curl_easy_strerror(code);
        else if (status < 200 || status > 299)
            error = "HTTP " + std::to_string(status);
        curl_easy_cleanup(curl);
    }
    if (bodyFd_ >= 0) {
        const bool keep = error.empty() && !cancelled_;
        // The fsync comes before the rename, so the file appears under its final name only once
        // its contents are on disk.
        const bool flushed = keep && ::fsync(bodyFd_) == 0;
        const bool closed = ::close(bodyFd_) == 0;
        bodyFd_ = -1;
        if (keep && (!flushed || !closed || ::rename(part.c_str(), options.BodyFile.c_str()) != 0))
            error = options.BodyFile.string() + ": " + std::strerror(errno);
        // A failed or cancelled download removes the part file, so nothing is left under either
        // name.
        if (!error.empty() || cancelled_) ::unlink(part.c_str());
    }
    if (cancelled_) return;
    Progress(received_, contentLength_, true);
    // Body, error and done_ change together under the lock. onDone_ runs under the same lock, so
    // Cancel cannot clear it while it is running.
    std::lock_guard<std::mutex> guard(mutex_);
    if (!error.empty()) body_.clear();
    error_ = error;
    done_ = true;
    if (onDone_) onDone_(body_);
}

bool THttpDownloader::Poll(std::string& body, int timeoutMs) {
    if (done_) {
        std::lock_guard<std::mutex> guard(mutex_);
        body = body_;
        return true;
    }
    // The time-out counts from construction, not from the first poll, and it does not stop the
    // transfer.
    if (timeoutMs > 0 && NowMs() - startMs_ > timeoutMs) {
        body.clear();
        return true;
    }
    return false;
}

void THttpDownloader::Cancel() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        onDone_ = nullptr;
        onProgress_ = nullptr;
    }
    cancelled_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> guard(mutex_);
    body_.clear();
    // This also releases the megabyte that the constructor reserved.
    body_.shrink_to_fit();
}

std::string THttpDownloader::Error() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return error_;
}

std::string HttpGetText(const std::string& url, int timeoutMs, THttpOptions options, std::string* error) {
    THttpDownloader downloader(url, {}, {}, options);
    std::string body;
    // Polls every 10 ms. On a time-out, the downloader's destructor cancels the transfer when the
    // function returns.
    while (!downloader.Poll(body, timeoutMs))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (error) *error = downloader.Done() ? downloader.Error() : "time-out";
    return body;
}

bool IsHttpsAddress(const std::string& url) {
    return url.size() > 8 && strncasecmp(url.c_str(), "https://", 8) == 0;
}

} // namespace korvant
