// The player starts wherever it is started: as root without the browser's sandbox the window
// stays up with the map off and says why; with --no-sandbox, and as an ordinary user with the
// sandbox, the map's browser runs; without the browser's helper program the window stays up.
#include "TestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvant;
namespace fs = std::filesystem;

namespace {

struct TPlayerRun {
    int Status = -1;         // 124: still running when the time was up
    std::string Errors;      // what it printed on stderr
    std::string BrowserArgs; // the command lines of the browser processes it started
};

// Runs the player on the sample card under an X server for a few seconds, as root or as
// `nobody`, with a fresh home, and looks at its child processes while it runs.
TPlayerRun RunPlayer(const std::string& extraArguments, const std::string& environment, bool asNobody,
                     const std::string& settings = {}) {
    const fs::path home = fs::temp_directory_path() / ("korvant-start-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "config" / "KORVANT PLAYER");
    if (!settings.empty())
        std::ofstream(home / "config" / "KORVANT PLAYER" / "KORVANT PLAYER.ini") << settings;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        fs::permissions(entry.path(), fs::perms::all);
    fs::permissions(home, fs::perms::all);
    const std::string q = test::ShellQuote(home.string());
    const std::string player = test::ShellQuote((test::BinDir() / "korvant-player").string());
    const std::string card = test::ShellQuote((test::BuildDir() / "sample-card").string());
    const std::string user = asNobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string script =
        "cd " + q +
        " && descendants() { for c in $(pgrep -P \"$1\"); do echo \"$c\"; descendants \"$c\"; done; }; "
        "( " +
        user + "env -u QTWEBENGINE_CHROMIUM_FLAGS -u QTWEBENGINE_DISABLE_SANDBOX HOME=" + q +
        " XDG_CONFIG_HOME=" + q + "/config XDG_CACHE_HOME=" + q + "/cache QT_QPA_PLATFORM=xcb " +
        environment + " xvfb-run -a -s '-screen 0 1280x900x24' timeout 14 " + player + " " + extraArguments +
        " " + card + " >/dev/null 2>" + q + "/errors.txt; echo $? >" + q +
        "/status.txt ) & "
        "sleep 10; for p in $(descendants $!); do tr '\\0' ' ' </proc/$p/cmdline 2>/dev/null; echo; done "
        "| grep QtWebEngineProcess >" +
        q + "/browser.txt; wait";
    test::RunShell("bash -c " + test::ShellQuote(script));
    TPlayerRun run;
    const std::string status = test::ReadFile(home / "status.txt");
    if (!status.empty()) run.Status = std::stoi(status);
    run.Errors = test::ReadFile(home / "errors.txt");
    run.BrowserArgs = test::ReadFile(home / "browser.txt");
    fs::remove_all(home);
    return run;
}

bool CanRunUnderX() {
    return test::RunShell("command -v xvfb-run >/dev/null 2>&1").Status == 0;
}

} // namespace

TEST(PlayerStart, AsRootTheWindowStaysUpAndTheMapNeedsTheSwitch) {
    if (!CanRunUnderX()) GTEST_SKIP() << "xvfb-run is missing (Debian package xvfb)";
    if (::geteuid() != 0) GTEST_SKIP() << "runs as root only";
    const TPlayerRun plain = RunPlayer("", "", false);
    EXPECT_EQ(plain.Status, 124) << plain.Errors;
    EXPECT_EQ(plain.BrowserArgs, "");
    EXPECT_NE(plain.Errors.find("--no-sandbox"), std::string::npos) << plain.Errors;

    const TPlayerRun unsandboxed = RunPlayer("--no-sandbox", "", false);
    EXPECT_EQ(unsandboxed.Status, 124) << unsandboxed.Errors;
    EXPECT_NE(unsandboxed.BrowserArgs.find("--no-sandbox"), std::string::npos) << unsandboxed.Errors;
}

TEST(PlayerStart, AnOrdinaryUserKeepsTheSandbox) {
    if (!CanRunUnderX()) GTEST_SKIP() << "xvfb-run is missing (Debian package xvfb)";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the player as nobody";
    if (test::RunShell("setpriv --reuid=65534 --regid=65534 --clear-groups test -x " +
                       test::ShellQuote((test::BinDir() / "korvant-player").string()))
            .Status != 0)
        GTEST_SKIP() << "the build folder is not readable by nobody";
    if (test::RunShell("setpriv --reuid=65534 --regid=65534 --clear-groups unshare -U true 2>/dev/null")
            .Status != 0)
        GTEST_SKIP() << "this machine gives ordinary users no user namespaces";
    const TPlayerRun run = RunPlayer("", "", true);
    EXPECT_EQ(run.Status, 124) << run.Errors;
    EXPECT_NE(run.BrowserArgs, "") << run.Errors;
    EXPECT_EQ(run.BrowserArgs.find("--no-sandbox"), std::string::npos) << run.BrowserArgs;
}

TEST(PlayerStart, WithTheMapOffNoBrowserStarts) {
    if (!CanRunUnderX()) GTEST_SKIP() << "xvfb-run is missing (Debian package xvfb)";
    const TPlayerRun run =
        RunPlayer("--no-sandbox", "", false, "[General]\nN_View_NoMaps=true\nN_View_OpenStreetMaps2=false\n");
    EXPECT_EQ(run.Status, 124) << run.Errors;
    EXPECT_EQ(run.BrowserArgs, "");
}

TEST(PlayerStart, WithoutTheBrowserHelperTheWindowStaysUp) {
    if (!CanRunUnderX()) GTEST_SKIP() << "xvfb-run is missing (Debian package xvfb)";
    const TPlayerRun run =
        RunPlayer("--no-sandbox", "QTWEBENGINEPROCESS_PATH=/nonexistent/QtWebEngineProcess", false);
    EXPECT_EQ(run.Status, 124) << run.Errors;
    EXPECT_EQ(run.BrowserArgs, "");
    EXPECT_NE(run.Errors.find("QtWebEngineProcess"), std::string::npos) << run.Errors;
}
