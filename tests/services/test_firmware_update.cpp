/*
 * Tests the recorder-card firmware flow. A card is recognised from its autorun.inf and queued once
 * per drive. A server version is judged worth offering, a server description is read into an
 * offer, and a downloaded zip package is installed onto the card. Card builds a card folder in a
 * temp dir, and Listing snapshots a tree so a failed install can be shown to leave no file behind.
 * The FirmwareServer fixture serves a BuildZip package from a loopback TLS server whose
 * certificate is trusted only between SetUp and TearDown; each offer carries the SHA-256 the
 * package must match.
 */
#include "LoopbackServer.h"
#include "ZipTestSupport.h"
#include "infra/Program.h"
#include "services/FirmwareUpdate.h"
#include "services/HttpDownloader.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace korvant {
namespace {
using namespace test;
namespace fs = std::filesystem;

// Writes autorun.inf only when text is given, so an empty string models a card without one.
// Returns the folder with a trailing slash, the same form later compared with a queued entry's
// Drive.
std::string Card(const TTempDir& dir, const std::string& name, const std::string& autorun) {
    const fs::path root = dir / name;
    fs::create_directories(root);
    if (!autorun.empty()) WriteFile(root / "autorun.inf", autorun);
    return root.string() + "/";
}

// Joins every path under folder, at any depth, with ';' so a before and after listing compare as
// plain strings. Any file a case creates in the card, web or download folders changes the result.
std::string Listing(const fs::path& folder) {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        all += entry.path().string() + ";";
    return all;
}

// Each case gets a fresh card folder because recognition reads that folder's autorun.inf. The
// table shows key names and the brand match regardless of case, and the model is found from the
// firmware text and the label. A missing brand, a missing firmware line or an unknown firmware
// prefix yields no disk.
TEST(FirmwareCards, RecognisedFromAutorun) {
    TTempDir dir("fw_cards");
    const struct {
        const char* Autorun;
        const char* Model; // empty: not recognised
    } cases[] = {
        {"[autorun]\r\nlabel = Korvant G1\r\nfirmware = g1b-2.04\r\n", "G1B"},
        {"Description=KORVANT Orbis Pro\nFIRMWARE=9.9.9", "G7P"},
        {"label=korvant-orbis\nfirmware=x", "G7P"},
        {"label=KORVANT Mini\nfirmware=KV1.0.3", "G1U"},
        {"label=KORVANT Mini\nfirmware=G0B-1", ""}, // no such model digit
        {"label=KORVANT Mini\nfirmware=ZZZ-1", ""}, // not in the table
        {"label=Other Cam\nfirmware=G1B-1.0", ""},  // not the brand
        {"label=KORVANT G1\n", ""},                 // no firmware
        {"", ""},                                   // no autorun.inf
    };
    // n numbers the folders so no case reuses another case's autorun.inf.
    int n = 0;
    for (const auto& c : cases) {
        const std::string root = Card(dir, "card" + std::to_string(n++), c.Autorun);
        const auto disk = RecogniseRecorderCard(root);
        // An unrecognised card compares as the empty string, matching the table's empty Model.
        EXPECT_EQ(disk ? disk->Model : "", c.Model) << c.Autorun;
    }
    // A card that already holds an image waiting for the recorder is left alone.
    const std::string waiting = Card(dir, "waiting", "label=KORVANT G1\nfirmware=G1B-2.04");
    // With FW.BIN already in the card root, recognition returns nothing even though the
    // autorun.inf is valid.
    WriteFile(fs::path(waiting) / "FW.BIN", "x");
    EXPECT_FALSE(RecogniseRecorderCard(waiting));
}

// The queue and the seen-GPS-formats setting are process-wide. Both are cleared first and the
// setting is reset at the end, so other tests start from nothing.
TEST(FirmwareCards, QueueKeepsOneEntryPerDrive) {
    TTempDir dir("fw_queue");
    SetSeenGpsFormats("");
    ClearRecorderQueue();
    const std::string a = Card(dir, "a", "label=KORVANT G1\nfirmware=G1B-2.04");
    const std::string b = Card(dir, "b", "label=KORVANT Orbis\nfirmware=ORB-1");
    CheckRecorderCard(a);
    CheckRecorderCard(b);
    // Checking a second time adds no entry, so the size stays 2. Card a keeps its first place:
    // Take yields a, then b, then nothing. The last label comes from this latest check of a.
    CheckRecorderCard(a);
    EXPECT_EQ(RecorderQueueSize(), 2u);
    EXPECT_EQ(LastRecorderLabel(), "KORVANT G1");
    // Checking card b records its model, G7P, among the seen GPS formats.
    EXPECT_NE(SeenGpsFormats().find("G7P"), std::string::npos);
    EXPECT_EQ(TakeQueuedRecorder()->Drive, a);
    EXPECT_EQ(TakeQueuedRecorder()->Drive, b);
    EXPECT_FALSE(TakeQueuedRecorder());
    SetSeenGpsFormats("");
}

// Equal and lower versions such as 2.03 are not offered. The case of 10.0 over 9.9 shows the parts
// compare as numbers rather than as text.
TEST(FirmwareCards, OfferOnlyForAnotherVersion) {
    const struct {
        const char* Server;
        const char* Card;
        bool Offered;
    } cases[] = {{"2.05", "2.04", true},
                 {"2.04", "2.04", false},
                 {"2.03", "2.04", false},
                 {"2.0", "2.04", true},
                 {"10.0", "9.9", true}};
    for (const auto& c : cases)
        EXPECT_EQ(FirmwareOfferWanted(c.Server, c.Card), c.Offered) << c.Server;
}

// Each test gets a card recognised as G1B-2.04 and a package at web/pkg.zip. The package holds a
// readme and a deflated 1.1 MB image under FW/, and the noisy image keeps the packed ratio within
// the archive limit.
class FirmwareServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The trust file is static state; TearDown clears it so later tests do not trust the
        // loopback certificate.
        THttpDownloader::SetTrustFile(TLoopbackServer::CertificatePath());
        card_ = Card(dir_, "card", "label=KORVANT G1\nfirmware=G1B-2.04");
        // Dereferenced unchecked: SetUp relies on this autorun being recognised.
        disk_ = *RecogniseRecorderCard(card_);
        image_ = NoisyText(1100000);
        package_ = BuildZip({{"readme.txt", "read me"}, {"FW/G1B_205.BIN", image_, true}});
        fs::create_directories(dir_ / "web");
        WriteFile(dir_ / "web/pkg.zip", package_);
    }
    void TearDown() override { THttpDownloader::SetTrustFile(""); }

    // The offer expects the hash of whatever bytes are passed. Passing bytes other than those
    // installed builds a hash-mismatch case.
    TFirmwareOffer Offer(const std::string& package) const {
        return {disk_, "G1B-2.05", "https://127.0.0.1/pkg.zip", Sha256Hex(package)};
    }

    TTempDir dir_{"fw_server"};
    std::string card_, image_, package_;
    TKovidarDisk disk_;
};

// Each description is written to web/G1B.ini, with %BASE% and %SHA% replaced by the live server
// address and the package hash. An offer needs a version other than the card's, an https package
// address and a hash.
TEST_F(FirmwareServer, DescriptionFromTheServer) {
    TLoopbackServer server(dir_ / "web", true);
    const std::string sha = Sha256Hex(package_);
    const struct {
        const char* Description;
        bool Offered;
    } cases[] = {
        {"version=G1B-2.05\nurl=%BASE%/pkg.zip\nsha256=%SHA%", true},
        {" VERSION = G1B-2.05 \r\n URL = %BASE%/pkg.zip \r\nSHA256=%SHA%\r\n", true},
        {"version=G1B-2.04\nurl=%BASE%/pkg.zip\nsha256=%SHA%", false},           // the card's own
        {"version=G1B-2.05\nurl=%BASE%/pkg.zip", false},                         // no hash
        {"version=G1B-2.05\nurl=http://127.0.0.1/pkg.zip\nsha256=%SHA%", false}, // plain package address
        {"url=%BASE%/pkg.zip\nsha256=%SHA%", false},
    };
    for (const auto& c : cases) {
        std::string text = c.Description;
        // Each key is replaced at every place it occurs by looping find until none is left.
        for (auto [key, value] :
             {std::pair<std::string, std::string>{"%BASE%", server.Url("")}, {"%SHA%", sha}})
            for (size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, key.size(), value);
        WriteFile(dir_ / "web/G1B.ini", text);
        // The template's %MODEL% is filled with the card's model, so the offered cases can only
        // come from web/G1B.ini.
        const auto offer = CheckFirmwareForCard(disk_, server.Url("/%MODEL%.ini"));
        EXPECT_EQ(offer.has_value(), c.Offered) << text;
        if (offer) {
            EXPECT_EQ(offer->Sha256, sha);
        }
    }
    // A missing description and a plain http:// template offer nothing.
    EXPECT_FALSE(CheckFirmwareForCard(disk_, server.Url("/none/%model%.ini")));
    // The template itself must be https. Over this plain server even an existing description gives
    // no offer.
    TLoopbackServer http(dir_ / "web", false);
    EXPECT_FALSE(CheckFirmwareForCard(disk_, http.Url("/%model%.ini")));
}

// The image is written under its base name without the FW/ folder, and the readme is not written.
// A firmware.ready marker goes beside the image, making three entries with autorun.inf.
TEST_F(FirmwareServer, MatchingPackageIsWrittenWithItsMarker) {
    TLoopbackServer server(dir_ / "web", true);
    THttpOptions httpsOnly;
    httpsOnly.HttpsOnly = true;
    const std::string package = HttpGetText(server.Url("/pkg.zip"), 20000, httpsOnly);
    std::string name;
    const TResult result = InstallFirmware(Offer(package_), package, &name);
    ASSERT_TRUE(result.Ok()) << RenderResult(result);
    EXPECT_EQ(name, "G1B_205.BIN");
    // EXPECT_TRUE on == keeps a failure from printing a megabyte of text.
    EXPECT_TRUE(ReadFile(fs::path(card_) / "G1B_205.BIN") == image_);
    EXPECT_TRUE(fs::exists(fs::path(card_) / "firmware.ready"));
    EXPECT_EQ(std::distance(fs::directory_iterator(card_), {}), 3); // autorun.inf, image, marker
}

// Listing is taken once before any case. Each case must fail with its own key and leave the whole
// temp tree exactly as it was.
TEST_F(FirmwareServer, UnverifiedOrUnsafePackagesWriteNothing) {
    const std::string before = Listing(dir_.Path());
    // An image of exactly 1 MiB is refused, while the fixture's 1.1 MB image installs.
    const std::string small = BuildZip({{"fw.bin", NoisyText(1048576), true}});
    const std::string escaping = BuildZip({{"../../x.bin", image_, true}});
    // 64 MiB of zeros deflates to a tiny entry, far past the hundred-to-one ratio an archive may
    // claim.
    const std::string bomb = BuildZip({{"fw.bin", std::string(64 << 20, '\0'), true}});
    TFirmwareOffer noHash = Offer(package_);
    noHash.Sha256.clear();
    // In the wrong-hash case the offer expects the hash of small while package_ is installed. The
    // failed-download case passes empty bytes.
    const struct {
        const char* Case;
        TFirmwareOffer Offer;
        std::string Package;
        const char* Key;
    } cases[] = {
        {"wrong hash", Offer(small), package_, "UpdateFirmware_BadHash"},
        {"missing hash", noHash, package_, "UpdateFirmware_BadHash"},
        {"failed download", Offer(""), "", "Update_Err_Download"},
        {"image of 1 MiB", Offer(small), small, "Update_Err_Decompress"},
        {"name leaving the card", Offer(escaping), escaping, "Update_Err_Decompress"},
        {"zip bomb", Offer(bomb), bomb, "Update_Err_Decompress"},
    };
    for (const auto& c : cases) {
        const TResult result = InstallFirmware(c.Offer, c.Package);
        EXPECT_EQ(result.Key(), c.Key) << c.Case;
        EXPECT_EQ(Listing(dir_.Path()), before) << c.Case;
    }
}

TEST_F(FirmwareServer, WriteCutShortLeavesNoImage) {
    // The file size limit stops the image half-way, as a full card would.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // SIGXFSZ is ignored so that going past the limit makes the write fail with an error instead
    // of killing the test process. The limit and the handler are both restored before any
    // expectation runs.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit cut = old;
    cut.rlim_cur = 500000;
    ::setrlimit(RLIMIT_FSIZE, &cut);
    // The 500000-byte limit is below the 1.1 MB image, so the write stops part-way. The install
    // must then remove the partial image and write no marker.
    const TResult result = InstallFirmware(Offer(package_), package_);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result.Key(), "UpdateFirmware_NotWritten");
    EXPECT_EQ(std::distance(fs::directory_iterator(card_), {}), 1); // autorun.inf alone
}

} // namespace
} // namespace korvant
