// Without an update host and with the map off, the player contacts nothing: no connection to an
// Internet address and no name lookup from start-up through opening the sample card. (The
// embedded browser may open an unconnected datagram socket to learn the machine's interfaces.)
#include "TestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvant;
namespace fs = std::filesystem;

TEST(PlayerNetwork, NoConnectionWithoutUpdateHostAndMap) {
    if (test::RunShell("command -v strace").Status != 0) GTEST_SKIP() << "strace is not installed";
    const fs::path config = fs::temp_directory_path() / ("korvant-nonet-" + std::to_string(::getpid()));
    fs::create_directories(config / "KORVANT PLAYER");
    std::ofstream(config / "KORVANT PLAYER" / "KORVANT PLAYER.ini")
        << "[General]\nN_View_NoMaps=true\nN_View_OpenStreetMaps2=false\n";
    const fs::path trace = config / "trace.log";
    const std::string command =
        "XDG_CONFIG_HOME=" + test::ShellQuote(config.string()) +
        " QT_QPA_PLATFORM=offscreen timeout 8 strace -f -qq -e trace=connect,sendto,sendmsg -o " +
        test::ShellQuote(trace.string()) + " " +
        test::ShellQuote((test::BinDir() / "korvant-player").string()) + " " +
        test::ShellQuote((test::BuildDir() / "sample-card").string()) + " >/dev/null 2>&1";
    test::RunShell(command);
    const std::string calls = test::ReadFile(trace);
    ASSERT_FALSE(calls.empty()) << "strace wrote nothing";
    // Local connections (D-Bus, the display) name AF_UNIX; an Internet one or a lookup names AF_INET.
    EXPECT_EQ(calls.find("sa_family=AF_INET"), std::string::npos) << calls.substr(0, 2000);
    EXPECT_EQ(calls.find("htons(53)"), std::string::npos) << calls.substr(0, 2000);
    fs::remove_all(config);
}
