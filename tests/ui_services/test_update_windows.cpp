/*
 * Exercises the program and firmware update windows against a local HTTPS server whose certificate
 * the downloader is told to trust, with dialogs replaced by TAnswers so that messages, opened
 * addresses and started programs are recorded instead of shown. SetUp fills a bin folder with
 * executables holding "old", and each test checks whether they were replaced or survived. TearDown
 * drops the trust file, the public-key setting and the answered flag, so no test leaks into the
 * next. Program archives come with detached signatures checked against a key in the settings.
 * Firmware is found through a card's autorun.inf and a per-model description.
 */
#include "ServiceWindowSupport.h"
#include "infra/Reg.h"
#include "services/HttpDownloader.h"
#include "services/LoopbackServer.h"
#include "services/ProgramUpdate.h"
#include "services/ZipTestSupport.h"
#include "services/ui/FormUpdate.h"
#include "services/ui/FormUpdateFirmware.h"
#include "services/ui/UpdateService.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

namespace korvant {
namespace {
using namespace test;
namespace fs = std::filesystem;

class UpdateWindows : public ::testing::Test {
protected:
    void SetUp() override {
        UseEnglish();
        // Clears the answered flag so each test starts without an answer for the run.
        SetUpdateAnswered(false);
        THttpDownloader::SetTrustFile(TLoopbackServer::CertificatePath());
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "web");
        for (std::string_view name : ProgramExecutables) {
            WriteFile(dir_ / "bin" / std::string(name), "old");
            ::chmod((dir_ / "bin" / std::string(name)).c_str(), 0755);
        }
    }
    void TearDown() override {
        THttpDownloader::SetTrustFile("");
        DeleteSetting("update_public_key");
        SetUpdateAnswered(false);
    }
    template <class T> static T* Child(QWidget& window, const char* name) {
        return window.findChild<T*>(name);
    }

    TTempDir dir_{"update_windows"};
    TAnswers answers_;
};

TEST_F(UpdateWindows, BrowserAndCancelAnswerForTheRun) {
    const TUpdateDescription d = ParseUpdateDescription("version=1.1\ndownloadurl=https://h/p.zip");
    TFormUpdate window(d, dir_ / "bin");
    window.SetDialogs(answers_.Dialogs());
    window.show();
    EXPECT_TRUE(TFormUpdate::Showing());
    EXPECT_EQ(Child<QLabel>(window, "LabelVersion")->text(), "1.1"); // no versiontext: the version
    // No public key set: the browser only.
    EXPECT_FALSE(Child<QPushButton>(window, "ButtonAuto")->isVisible());
    EXPECT_TRUE(Child<QLabel>(window, "LabelNote")->isVisible());
    QTest::mouseClick(Child<QPushButton>(window, "ButtonBrowser"), Qt::LeftButton);
    EXPECT_EQ(answers_.Opened, QStringList{"https://h/p.zip"}); // no downloadweb: the download address
    // Opening the browser counts as this run's answer, so the same description no longer asks for
    // a program update.
    EXPECT_TRUE(UpdateAnswered());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(TFormUpdate::Showing());
    EXPECT_FALSE(ProgramUpdateWanted(d));
}

TEST_F(UpdateWindows, AutomaticUpdateReplacesTheProgramAndRestartsIt) {
    // Makes an Ed25519 key pair with libsodium and stores the public half as hex in the settings;
    // the buffer holds two hex digits per key byte plus the terminating NUL.
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES], secretKey[crypto_sign_SECRETKEYBYTES];
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(publicKey, secretKey);
    char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, publicKey, sizeof publicKey);
    WriteSetting("update_public_key", hex);
    std::vector<TZipEntry> entries;
    // Each executable gets NoisyText(60000) content, so a replaced file differs from "old".
    for (std::string_view name : ProgramExecutables)
        entries.push_back({std::string(name), NoisyText(60000), true});
    const std::string archive = BuildZip(entries);
    // A detached signature over the whole archive, served beside it as p.zip.sig.
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(archive.data()), archive.size(), secretKey);
    WriteFile(dir_ / "web/p.zip", archive);
    WriteFile(dir_ / "web/p.zip.sig", signature);
    TLoopbackServer server(dir_ / "web", true);

    TUpdateService service(nullptr);
    service.SetProgramFolder(dir_ / "bin");
    QSignalSpy hide(&service, &TUpdateService::MainWindowVisibilityRequested);
    QSignalSpy quit(&service, &TUpdateService::QuitRequested);
    QSignalSpy stop(&service, &TUpdateService::StopPlaybackRequested);
    // Handling this description opens the update window, which ProgramUpdateWindow then returns.
    service.HandleDescription(
        ParseUpdateDescription("version=1.1\nversiontext=1.1 (beta)\ndownloadurl=" + server.Url("/p.zip")));
    TFormUpdate* window = service.ProgramUpdateWindow();
    ASSERT_TRUE(window);
    window->SetDialogs(answers_.Dialogs());
    EXPECT_EQ(Child<QLabel>(*window, "LabelVersion")->text(), "1.1 (beta)");
    ASSERT_TRUE(Child<QPushButton>(*window, "ButtonAuto")->isVisible());
    // The automatic path stops playback once and hides the main window (false) first; the program
    // is asked to quit only at the end, and Told is printed if that never happens.
    QTest::mouseClick(Child<QPushButton>(*window, "ButtonAuto"), Qt::LeftButton);
    EXPECT_EQ(stop.count(), 1);
    ASSERT_GE(hide.count(), 1);
    EXPECT_FALSE(hide[0][0].toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return quit.count() == 1; }, 20000))
        << answers_.Told.join("|").toStdString();
    const QString player = QString::fromStdString((dir_ / "bin/korvant-player").string());
    // Restarts the new player with /whatsnew and a /del argument naming the old binary, which is
    // kept beside it with the _v1.0 suffix and still holds "old".
    EXPECT_EQ(answers_.Started, (QStringList{player, "/whatsnew", "/del" + player + "_v1.0"}));
    EXPECT_TRUE(ReadFile(dir_ / "bin/korvant") == entries[1].Data);
    EXPECT_EQ(ReadFile(dir_ / "bin/korvant-player_v1.0"), "old");
}

TEST_F(UpdateWindows, BadSignatureIsReportedAndChangesNothing) {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES], secretKey[crypto_sign_SECRETKEYBYTES];
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(publicKey, secretKey);
    char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, publicKey, sizeof publicKey);
    WriteSetting("update_public_key", hex);
    std::vector<TZipEntry> entries;
    for (std::string_view name : ProgramExecutables)
        entries.push_back({std::string(name), NoisyText(60000), true});
    WriteFile(dir_ / "web/p.zip", BuildZip(entries));
    // Signature bytes of the right length that do not match the archive.
    WriteFile(dir_ / "web/p.zip.sig", std::string(crypto_sign_BYTES, 'x'));
    TLoopbackServer server(dir_ / "web", true);
    TFormUpdate window(ParseUpdateDescription("version=1.1\ndownloadurl=" + server.Url("/p.zip")),
                       dir_ / "bin");
    window.SetDialogs(answers_.Dialogs());
    QSignalSpy visible(&window, &TFormUpdate::MainWindowVisibilityRequested);
    window.show();
    QTest::mouseClick(Child<QPushButton>(window, "ButtonAuto"), Qt::LeftButton);
    // The window closes after one report, and the second visibility request, true, shows the main
    // window again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 20000));
    ASSERT_EQ(answers_.Told.size(), 1);
    EXPECT_TRUE(answers_.Told[0].contains("signature")) << answers_.Told[0].toStdString();
    EXPECT_TRUE(visible.count() == 2 && visible[1][0].toBool());
    EXPECT_TRUE(answers_.Started.isEmpty());
    for (std::string_view name : ProgramExecutables)
        EXPECT_EQ(ReadFile(dir_ / "bin" / std::string(name)), "old");
}

TEST_F(UpdateWindows, FirmwareOfferedDownloadedAndWritten) {
    const std::string card = (dir_ / "card").string() + "/";
    fs::create_directories(card);
    // The card names its model and firmware; the description below is looked up with %model%
    // filled in as G1B.ini and gives a newer version, the package URL and its SHA-256.
    WriteFile(fs::path(card) / "autorun.inf", "label=KORVANT G1\nfirmware=G1B-2.04\n");
    const std::string image = NoisyText(1100000);
    const std::string package = BuildZip({{"G1B.BIN", image, true}});
    WriteFile(dir_ / "web/pkg.zip", package);
    TLoopbackServer server(dir_ / "web", true);
    WriteFile(dir_ / "web/G1B.ini",
              "version=G1B-2.05\nurl=" + server.Url("/pkg.zip") + "\nsha256=" + Sha256Hex(package));

    // Empties the recorder queue, then queues this card; the window appears once the check finds
    // the newer firmware.
    ClearRecorderQueue();
    CheckRecorderCard(card);
    TFormUpdateFirmware window(server.Url("/%model%.ini"));
    window.SetDialogs(answers_.Dialogs());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 20000));
    const QString text = Child<QLabel>(window, "LabelText")->text();
    EXPECT_TRUE(text.contains("KORVANT G1") && text.contains("G1B-2.04") && text.contains("G1B-2.05"))
        << text.toStdString();
    EXPECT_EQ(Child<QPushButton>(window, "ButtonNo")->text(), "Not now");
    QTest::mouseClick(Child<QPushButton>(window, "ButtonYes"), Qt::LeftButton);
    // After Yes, the No button turning into "Ok" marks the end of the download.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Child<QPushButton>(window, "ButtonNo")->text() == "Ok"; }, 20000));
    EXPECT_TRUE(answers_.Told.isEmpty()) << answers_.Told.join("|").toStdString();
    EXPECT_TRUE(ReadFile(fs::path(card) / "G1B.BIN") == image);
    // The image is written under its name from the package, together with a firmware.ready marker.
    EXPECT_TRUE(fs::exists(fs::path(card) / "firmware.ready"));
    EXPECT_TRUE(
        Child<QLabel>(window, "LabelText")->text().startsWith("The new firmware is successfully downloaded"));
}

TEST_F(UpdateWindows, FailedFirmwareDownloadWritesNothing) {
    const std::string card = (dir_ / "card").string() + "/";
    fs::create_directories(card);
    TLoopbackServer server(dir_ / "web", true);
    TFormUpdateFirmware window("https://127.0.0.1/%model%.ini");
    window.SetDialogs(answers_.Dialogs());
    // A missing package, and one larger than its description declares.
    const std::string package = BuildZip({{"G1B.BIN", NoisyText(1100000), true}});
    WriteFile(dir_ / "web/pkg.zip", package);
    // Offers go to the window directly. The first points at a file the server lacks. The second
    // points at the real package with a declared size one byte short, which must fail even though
    // its hash matches.
    const TFirmwareOffer offers[] = {
        {{card, "G1B", "KORVANT G1", "G1B-2.04"},
         "G1B-2.05",
         server.Url("/missing.zip"),
         std::string(64, '0')},
        {{card, "G1B", "KORVANT G1", "G1B-2.04"},
         "G1B-2.05",
         server.Url("/pkg.zip"),
         Sha256Hex(package),
         static_cast<int64_t>(package.size()) - 1},
    };
    for (const TFirmwareOffer& offer : offers) {
        // Cleared each round, so each offer must report exactly one failure.
        answers_.Told.clear();
        window.Offer(offer);
        QTest::mouseClick(Child<QPushButton>(window, "ButtonYes"), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 20000));
        EXPECT_EQ(answers_.Told, QStringList{"Downloading failed"});
        // The card folder stays empty: no partial image and no marker.
        EXPECT_EQ(std::distance(fs::directory_iterator(card), {}), 0);
    }
}

} // namespace
} // namespace korvant
