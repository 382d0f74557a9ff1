/*
 * Tests the HTTP/HTTPS downloader against a loopback server: bodies with chunking, redirects and
 * errors, certificate and scheme checks, streaming to a file under a size cap, poll time-outs,
 * throttled progress and cancellation. The fixture writes plain.txt into the served temp folder
 * and trusts the server certificate until TearDown. HttpGetText is the blocking form, returning an
 * empty string on failure. THttpDownloader is driven by calling Poll in a loop until it returns
 * true, and the body then lands in Poll's string argument.
 */
#include "LoopbackServer.h"
#include "services/HttpDownloader.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace korvant {
namespace {
using namespace test;
using Clock = std::chrono::steady_clock;

class HttpDownloader : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir_ / "plain.txt", "plain body\n");
        THttpDownloader::SetTrustFile(TLoopbackServer::CertificatePath());
    }
    // The trust file is static; clearing it keeps later tests from trusting the loopback
    // certificate.
    void TearDown() override { THttpDownloader::SetTrustFile(""); }
    TTempDir dir_{"http"};
};

// Every case runs over both a plain and a TLS server. The error must contain the expected fragment
// (an empty fragment matches any text), and every failure must set some error. For /short the body
// that is cut short yields nothing, though no fragment is named.
TEST_F(HttpDownloader, BodiesOverHttpAndHttps) {
    struct TCase {
        const char* Path;
        const char* Body;  // empty: a failure
        const char* Error; // part of the error text
    } cases[] = {
        {"/plain.txt", "plain body\n", ""},
        {"/chunked", "Hello, chunked!", ""},
        {"/redirect", "plain body\n", ""},
        {"/loop", "", "redirect"},
        {"/short", "", ""},
        {"/missing", "", "HTTP 404"},
    };
    for (const bool tls : {false, true}) {
        TLoopbackServer server(dir_.Path(), tls);
        ASSERT_TRUE(server.Running());
        for (const TCase& c : cases) {
            SCOPED_TRACE(server.Url(c.Path));
            std::string error;
            EXPECT_EQ(HttpGetText(server.Url(c.Path), 10000, {}, &error), c.Body);
            EXPECT_NE(error.find(c.Error), std::string::npos) << error;
            // An empty expected body is the table's marker of a failure.
            if (*c.Body == 0) {
                EXPECT_FALSE(error.empty());
            }
        }
        // The server's request log must include the client's identifying string after a tab, for
        // plain and TLS alike.
        EXPECT_NE(server.Requests().find("\tKORVANT PLAYER 1.0 (KORVANT)"), std::string::npos);
    }
}

TEST_F(HttpDownloader, CertificatesAndSchemesAreChecked) {
    TLoopbackServer https(dir_.Path(), true);
    std::filesystem::create_directories(dir_ / "h");
    WriteFile(dir_ / "h/plain.txt", "plain body\n");
    TLoopbackServer http(dir_ / "h", false);
    // With no trust file, the loopback certificate is not accepted and the HTTPS fetch fails with
    // an error.
    THttpDownloader::SetTrustFile("");
    std::string error;
    EXPECT_EQ(HttpGetText(https.Url("/plain.txt"), 10000, {}, &error), ""); // not trusted
    EXPECT_FALSE(error.empty());
    THttpDownloader::SetTrustFile(TLoopbackServer::CertificatePath());
    THttpOptions httpsOnly;
    httpsOnly.HttpsOnly = true;
    EXPECT_EQ(HttpGetText(https.Url("/plain.txt"), 10000, httpsOnly), "plain body\n");
    EXPECT_EQ(HttpGetText(http.Url("/plain.txt"), 10000, httpsOnly), "");
    // Nor does a redirect lead from https:// to plain http://.
    EXPECT_EQ(HttpGetText(https.Url("/to-plain?" + std::to_string(http.Port())), 10000, httpsOnly), "");
    // Without HttpsOnly, the same redirect is followed to the plain server.
    EXPECT_EQ(HttpGetText(https.Url("/to-plain?" + std::to_string(http.Port())), 10000), "plain body\n");
    // find and rfind of a tab agree only when the plain server's log holds at most one tab. So
    // neither the HttpsOnly redirect nor the direct http fetch reached it.
    EXPECT_EQ(http.Requests().find("\t"), http.Requests().rfind("\t")); // only the unrestricted one came
    // Schemes other than http and https give no body.
    EXPECT_EQ(HttpGetText("file:///etc/hostname", 10000), "");
}

// A package goes to its file as it arrives; past its cap, or on any failure, nothing is kept.
TEST_F(HttpDownloader, ABodyGoesToItsFileAndNeverPastItsCap) {
    // A cap of 0 means no cap. A cap equal to the size is accepted. One byte less is refused from
    // the announced length, and a streamed body with no length is refused while it arrives.
    const std::string big(300000, 'b');
    WriteFile(dir_ / "big.bin", big);
    TLoopbackServer server(dir_.Path(), false);
    struct TCase {
        const char* Path;
        int64_t MaxBytes;
        size_t Size;       // of the kept file; 0: nothing kept
        const char* Error; // part of the error text
    } cases[] = {
        {"/big.bin", 0, big.size(), ""},
        {"/big.bin", 300000, big.size(), ""},
        {"/big.bin", 299999, 0, "larger than 299999 bytes"}, // the announced length
        {"/stream?300000", 0, 300000, ""},
        {"/stream?300000", 200000, 0, "larger than 200000 bytes"}, // found while it arrives
        {"/missing", 0, 0, "HTTP 404"},
    };
    // A separate folder lets is_empty prove that neither package.zip nor any temporary file
    // remains after a refusal.
    TTempDir downloads("http_files");
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Path) + " cap " + std::to_string(c.MaxBytes));
        THttpOptions options;
        options.MaxBytes = c.MaxBytes;
        options.BodyFile = downloads / "package.zip";
        THttpDownloader downloader(server.Url(c.Path), {}, {}, options);
        // The body starts as "old" to show Poll clears it: with a BodyFile the data goes to the
        // file and the string ends empty.
        std::string body = "old";
        while (!downloader.Poll(body, 20000))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(body, "");
        EXPECT_NE(downloader.Error().find(c.Error), std::string::npos) << downloader.Error();
        // A file is kept exactly when there is no error.
        EXPECT_EQ(downloader.Error().empty(), c.Size > 0);
        if (c.Size > 0) {
            EXPECT_EQ(std::filesystem::file_size(options.BodyFile), c.Size);
            // Removed so the next case starts with an empty folder.
            std::filesystem::remove(options.BodyFile);
        }
        EXPECT_TRUE(std::filesystem::is_empty(downloads.Path())); // no temporary file either
    }
    // A body kept in memory has its cap too.
    std::string error;
    THttpOptions capped;
    capped.MaxBytes = 1000;
    // Without a BodyFile the cap applies to the body held in memory.
    EXPECT_EQ(HttpGetText(server.Url("/stream?300000"), 10000, capped, &error), "");
    EXPECT_NE(error.find("larger than 1000 bytes"), std::string::npos) << error;
}

// /hang never answers. A 700 ms Poll time-out must end the download with an empty body.
TEST_F(HttpDownloader, PollTimeOutEndsASilentDownload) {
    TLoopbackServer server(dir_.Path(), false);
    THttpDownloader downloader(server.Url("/hang"));
    const auto start = Clock::now();
    std::string body = "old";
    while (!downloader.Poll(body, 700))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The lower bound of 650 ms allows for timer slack. The upper bound of 5 s shows that the
    // time-out ended the wait.
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(body, "");
    EXPECT_GE(waited, 650);
    EXPECT_LT(waited, 5000);
    // Without a time-out it is still running.
    EXPECT_FALSE(downloader.Poll(body, -1));
}

// /slow sends 1 MiB. Progress arrives on another thread, so calls is guarded by a mutex, and each
// report's total is -1 or the full size.
TEST_F(HttpDownloader, ProgressIsThrottledAndCancelStopsMidBody) {
    TLoopbackServer server(dir_.Path(), false);
    std::vector<std::pair<int64_t, Clock::time_point>> calls;
    std::mutex mutex;
    std::atomic<bool> done{false};
    std::string delivered;
    {
        // The inner scope destroys this downloader before done and delivered are checked.
        THttpDownloader downloader(
            server.Url("/slow"), [&](const std::string& body) { delivered = body, done = true; },
            [&](int64_t received, int64_t total) {
                std::lock_guard<std::mutex> guard(mutex);
                calls.emplace_back(received, Clock::now());
                EXPECT_TRUE(total == -1 || total == 1 << 20) << total;
            });
        std::string body;
        while (!downloader.Poll(body, 20000))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(body.size(), 1u << 20);
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(delivered.size(), 1u << 20);
    // The final call must report the full 1 MiB. The loop checks every gap except the one before
    // that final call, so the final report escapes the 100 ms throttle.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.back().first, 1 << 20); // the final call
    for (size_t i = 1; i + 1 < calls.size(); ++i)
        EXPECT_GE(calls[i].second - calls[i - 1].second, std::chrono::milliseconds(100));

    // Cancel half-way: it returns at once and no callback follows.
    std::atomic<int> progressAfter{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> doneCalled{false};
    THttpDownloader downloader(
        server.Url("/slow"), [&](const std::string&) { doneCalled = true; },
        [&](int64_t, int64_t) {
            if (cancelled) ++progressAfter;
        });
    // Waiting for 100000 bytes places the cancel mid-body.
    while (downloader.Received() < 100000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = Clock::now();
    downloader.Cancel();
    // The flag is set only after Cancel returns, so progressAfter counts only calls that came
    // after that.
    cancelled = true;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    std::string body = "old";
    // 200 ms gives any late callback time to show before the flags are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(doneCalled);
    EXPECT_EQ(progressAfter, 0);
    EXPECT_LT(downloader.Received(), 1 << 20);
}

} // namespace
} // namespace korvant
