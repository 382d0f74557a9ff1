/*
 * Tests the program update path. It covers parsing the server's key=value description, deciding
 * whether an update is offered, and building the description address from the update_host setting
 * with client info appended. It also covers the background checker that asks only an HTTPS host,
 * and installing a signed zip of new executables. Settings and the trust file are process-wide, so
 * each test resets what it changed. The ProgramUpdate fixture makes a fresh libsodium signing key
 * pair, puts old executables in bin/, and serves a signed archive of new ones from web/.
 */
#include "LoopbackServer.h"
#include "ZipTestSupport.h"
#include "infra/Program.h"
#include "infra/Reg.h"
#include "services/HttpDownloader.h"
#include "services/ProgramUpdate.h"
#include "services/UpdateCheck.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <thread>

namespace korvant {
namespace {
using namespace test;

// Lines end on \r\n, \n or a lone \r, and keys match regardless of case. The noise line is
// skipped. DownloadWeb defaults to DownloadUrl and VersionText to Version, and a size that is not
// all digits gives 0.
TEST(UpdateDescription, KeysDefaultsAndVersions) {
    const TUpdateDescription full =
        ParseUpdateDescription("Version=1.1\r\nversiontext=1.1 "
                               "beta\r\nDOWNLOADURL=https://h/p.zip\nadsurl=x\r firmwareurl=https://h/f\n"
                               "noise\nfirmwareurl=https://h/fw?m=%model%\r\ndownloadsize=123456");
    EXPECT_EQ(full.Version, "1.1");
    EXPECT_EQ(full.VersionText, "1.1 beta");
    EXPECT_EQ(full.DownloadUrl, "https://h/p.zip");
    EXPECT_EQ(full.DownloadWeb, "https://h/p.zip");
    EXPECT_EQ(full.FirmwareUrl, "https://h/fw?m=%model%"); // " firmwareurl" is another key
    EXPECT_EQ(full.DownloadSize, 123456);
    const TUpdateDescription bare = ParseUpdateDescription("version=1.1\ndownloadurl=https://h/p.zip\n"
                                                           "downloadweb=https://h/page");
    EXPECT_EQ(bare.VersionText, "1.1");
    EXPECT_EQ(bare.DownloadWeb, "https://h/page");
    EXPECT_EQ(bare.DownloadSize, 0); // none declared: the default cap
    EXPECT_EQ(ParseUpdateDescription("downloadsize=12x").DownloadSize, 0);
    EXPECT_EQ(ParseUpdateDescription("").Version, "");

    // The version table assumes program version 1.0. An answered update suppresses every offer, as
    // the end of the test shows, so the flag is cleared first and again at the end.
    ASSERT_EQ(ProgramVersion(), "1.0");
    SetUpdateAnswered(false);
    const struct {
        const char* Version;
        bool Offered;
    } versions[] = {{"1.1", true},  {"1.0", false}, {"0.9", false},
                    {"1.00", true}, {"10.0", true}, {"", false}};
    for (const auto& v : versions) {
        TUpdateDescription d = bare;
        d.Version = v.Version;
        EXPECT_EQ(ProgramUpdateWanted(d), v.Offered) << v.Version;
    }
    // An offer also needs a download address.
    TUpdateDescription noAddress = bare;
    noAddress.DownloadUrl.clear();
    EXPECT_FALSE(ProgramUpdateWanted(noAddress));
    SetUpdateAnswered(true);
    EXPECT_FALSE(ProgramUpdateWanted(bare));
    SetUpdateAnswered(false);
}

// Client info goes after ? or & depending on whether the address already has a query. gps and did
// appear only when set.
TEST(UpdateDescription, ClientInfoAndAddress) {
    SetSeenGpsFormats("");
    SetInstallationId("");
    const std::string plain = AddClientInfo("https://h/file/kovidarviewer.ini");
    EXPECT_EQ(plain.rfind("https://h/file/kovidarviewer.ini?version=1.0&langid=", 0), 0u) << plain;
    EXPECT_EQ(plain.find("&gps="), std::string::npos);
    EXPECT_EQ(plain.find("&did="), std::string::npos);
    // The formats are percent-encoded, with a space as %20 and & as %26 while commas stay. The id
    // gets an rw- prefix.
    SetSeenGpsFormats("NMEA,G1B,a b&c");
    SetInstallationId("abcdefghijk");
    const std::string full = AddClientInfo("https://h/x?y=1");
    EXPECT_NE(full.find("https://h/x?y=1&version=1.0&langid="), std::string::npos) << full;
    EXPECT_NE(full.find("&gps=NMEA,G1B,a%20b%26c&did=rw-abcdefghijk"), std::string::npos) << full;
    SetSeenGpsFormats("");
    SetInstallationId("");

    const struct {
        const char* Host;
        const char* Address;
    } hosts[] = {{"", ""},
                 {"updates.example", "https://updates.example/file/kovidarviewer.ini"},
                 {"127.0.0.1:8443/", "https://127.0.0.1:8443/file/kovidarviewer.ini"},
                 {"https://updates.example", "https://updates.example/file/kovidarviewer.ini"},
                 {"http://updates.example", ""},
                 {"ftp://updates.example", ""},
                 {"evil.example/x?", ""}};
    for (const auto& h : hosts) {
        WriteSetting("update_host", h.Host);
        EXPECT_EQ(UpdateDescriptionAddress(), h.Address) << h.Host;
    }
    // Removed so later tests see the default host.
    DeleteSetting("update_host");
}

// Serves a description offering version 9.0 at file/kovidarviewer.ini.
class UpdateServer : public ::testing::Test {
protected:
    void SetUp() override {
        THttpDownloader::SetTrustFile(TLoopbackServer::CertificatePath());
        std::filesystem::create_directories(dir_ / "file");
        WriteFile(dir_ / "file/kovidarviewer.ini", "version=9.0\r\ndownloadurl=https://h/p.zip\r\n");
    }
    void TearDown() override {
        THttpDownloader::SetTrustFile("");
        DeleteSetting("update_host");
    }

    // Runs a checker to its end; true when it handed over a description.
    bool RunChecker(TUpdateDescription& got) {
        std::atomic<bool> called{false};
        // The first argument is the wait before checking; 0 starts at once, while
        // CheckerStopsWhileWaiting uses 60000.
        TAutoUpdateChecker checker(0, [&](const TUpdateDescription& d) {
            got = d;
            called = true;
        });
        // The 20 s deadline lets a checker that never finishes fail the test instead of hanging
        // it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!checker.Finished() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return called;
    }

    TTempDir dir_{"update_server"};
};

TEST_F(UpdateServer, CheckerAsksTheHttpsHostOnly) {
    TLoopbackServer https(dir_.Path(), true);
    TUpdateDescription got;
    // A host without a scheme is reached over https.
    WriteSetting("update_host", "127.0.0.1:" + std::to_string(https.Port()));
    ASSERT_TRUE(RunChecker(got));
    EXPECT_EQ(got.Version, "9.0");
    EXPECT_EQ(CurrentUpdateDescription().DownloadUrl, "https://h/p.zip");
    // The first logged request must be the description path with the client query appended.
    EXPECT_EQ(https.Requests().rfind("/file/kovidarviewer.ini?version=1.0&langid=", 0), 0u)
        << https.Requests();

    // A plain http:// host, or none, is never contacted.
    std::filesystem::create_directories(dir_ / "plain");
    TLoopbackServer http(dir_ / "plain", false);
    for (const std::string& host : {"http://127.0.0.1:" + std::to_string(http.Port()), std::string()}) {
        WriteSetting("update_host", host);
        EXPECT_FALSE(RunChecker(got)) << host;
    }
    // An empty log proves the plain server was never contacted.
    EXPECT_EQ(http.Requests(), "");
}

// Port 1 and a 60 s wait: Stop must end the checker within 2 s without a callback.
TEST_F(UpdateServer, CheckerStopsWhileWaiting) {
    std::atomic<bool> called{false};
    WriteSetting("update_host", "127.0.0.1:1");
    const auto start = std::chrono::steady_clock::now();
    {
        TAutoUpdateChecker checker(60000, [&](const TUpdateDescription&) { called = true; });
        checker.Stop();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(called);
}

// A program folder with the three executables and a signed archive of new ones.
class ProgramUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        // sodium_init returns a negative value on failure, and no crypto call may come before it.
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(publicKey_, secretKey_);
        char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
        // The key text is hex, two characters per key byte.
        sodium_bin2hex(hex, sizeof hex, publicKey_, sizeof publicKey_);
        keyText_ = hex;
        std::filesystem::create_directories(dir_ / "bin");
        std::vector<TZipEntry> entries;
        // Each old executable is made executable. Its archive entry sits under a versioned folder
        // and pads the new content with 60000 noisy bytes, keeping the archive clear of the "too
        // small" refusal.
        for (std::string_view name : ProgramExecutables) {
            const std::string file = (dir_ / "bin" / std::string(name)).string();
            WriteFile(file, "old " + std::string(name));
            ::chmod(file.c_str(), 0755);
            entries.push_back(
                {"korvant-1.1/" + std::string(name), "new " + std::string(name) + NoisyText(60000), true});
        }
        archive_ = BuildZip(entries);
        // A detached signature over the whole archive, served beside it as p.zip.sig.
        signature_ = Sign(archive_);
        std::filesystem::create_directories(dir_ / "web");
        WriteFile(dir_ / "web/p.zip", archive_);
        WriteFile(dir_ / "web/p.zip.sig", signature_);
        THttpDownloader::SetTrustFile(TLoopbackServer::CertificatePath());
    }
    void TearDown() override { THttpDownloader::SetTrustFile(""); }

    std::string Sign(const std::string& data) {
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size(), secretKey_);
        return signature;
    }
    std::filesystem::path Bin() const { return dir_ / "bin"; }
    // The folder's files and contents, to see that nothing changed.
    std::string Snapshot() const {
        std::string all;
        // The first 20 bytes are enough to tell old content from new.
        for (const auto& entry : std::filesystem::directory_iterator(Bin()))
            all += entry.path().filename().string() + "=" + ReadFile(entry.path()).substr(0, 20) + ";";
        return all;
    }

    TTempDir dir_{"program_update"};
    unsigned char publicKey_[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey_[crypto_sign_SECRETKEYBYTES];
    std::string keyText_, archive_, signature_;
};

// After install every executable starts with "new" and stays owner-executable. The old player is
// kept with a _v1.0 suffix while the old korvant gets no backup, so bin holds four entries.
TEST_F(ProgramUpdate, SignedArchiveFromTheServerReplacesAllThree) {
    TLoopbackServer server(dir_ / "web", true);
    TUpdateDescription d;
    d.DownloadUrl = server.Url("/p.zip");
    ASSERT_EQ(AutoUpdateRefusal(d, Bin(), keyText_), TAutoUpdateRefusal::None);
    THttpOptions httpsOnly;
    httpsOnly.HttpsOnly = true;
    const std::string archive = HttpGetText(d.DownloadUrl, 20000, httpsOnly);
    const std::string signature = HttpGetText(d.DownloadUrl + ".sig", 20000, httpsOnly);
    TProgramInstall install;
    const TResult result = InstallProgramUpdate(archive, signature, keyText_, Bin(), &install);
    ASSERT_TRUE(result.Ok()) << RenderResult(result);
    for (std::string_view name : ProgramExecutables) {
        const auto file = Bin() / std::string(name);
        EXPECT_EQ(ReadFile(file).rfind("new " + std::string(name), 0), 0u) << name;
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::owner_exec,
                  std::filesystem::perms::owner_exec);
    }
    EXPECT_EQ(install.OldPlayer, Bin() / "korvant-player_v1.0");
    EXPECT_EQ(ReadFile(install.OldPlayer), "old korvant-player");
    EXPECT_FALSE(std::filesystem::exists(Bin() / "korvant_v1.0"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Bin()), {}), 4);
}

// Flipping one bit mid-archive must break the signature. Every refused case must leave bin
// unchanged.
TEST_F(ProgramUpdate, RefusedUpdatesChangeNothing) {
    const std::string before = Snapshot();
    std::string tampered = archive_;
    tampered[tampered.size() / 2] ^= 1;
    // ENCODED_LEN counts the terminating NUL, which pop_back removes so the string holds only the
    // key text.
    std::string base64(sodium_base64_ENCODED_LEN(crypto_sign_PUBLICKEYBYTES, sodium_base64_VARIANT_ORIGINAL),
                       '\0');
    sodium_bin2base64(base64.data(), base64.size(), publicKey_, sizeof publicKey_,
                      sodium_base64_VARIANT_ORIGINAL);
    base64.pop_back();
    const struct {
        const char* Case;
        std::string Archive, Signature, Key;
    } cases[] = {
        {"tampered archive", tampered, signature_, keyText_},
        {"missing signature", archive_, "", keyText_},
        {"signature of another file", archive_, Sign("other"), keyText_},
        {"no public key", archive_, signature_, ""},
        {"too small", archive_.substr(0, 1000), Sign(archive_.substr(0, 1000)), keyText_},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(InstallProgramUpdate(c.Archive, c.Signature, c.Key, Bin()).Ok()) << c.Case;
        EXPECT_EQ(Snapshot(), before) << c.Case;
    }
    EXPECT_TRUE(VerifyUpdateSignature(archive_, signature_, base64)); // keys may be base64 too

    TUpdateDescription d;
    d.DownloadUrl = "http://127.0.0.1/p.zip";
    EXPECT_EQ(AutoUpdateRefusal(d, Bin(), keyText_), TAutoUpdateRefusal::NotHttps);
    d.DownloadUrl = "https://127.0.0.1/p.zip";
    EXPECT_EQ(AutoUpdateRefusal(d, Bin(), ""), TAutoUpdateRefusal::NoPublicKey);
    // A read-only executable: the package manager's to update.
    ::chmod((Bin() / "korvant").c_str(), 0555);
    // A read-only executable is refused both by AutoUpdateRefusal and by the install itself.
    EXPECT_EQ(AutoUpdateRefusal(d, Bin(), keyText_), TAutoUpdateRefusal::NotWritable);
    EXPECT_FALSE(InstallProgramUpdate(archive_, signature_, keyText_, Bin()).Ok());
    EXPECT_EQ(Snapshot(), before);
}

// A correctly signed archive that lacks any of the three executables is still refused, and bin
// stays unchanged.
TEST_F(ProgramUpdate, ArchiveWithoutAllThreeIsRefused) {
    const std::string before = Snapshot();
    const std::string partial = BuildZip({{"korvant-player", NoisyText(200000), true}});
    EXPECT_FALSE(InstallProgramUpdate(partial, Sign(partial), keyText_, Bin()).Ok());
    EXPECT_EQ(Snapshot(), before);
}

} // namespace
} // namespace korvant
