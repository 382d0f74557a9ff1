// The command line leaves the desktop program's settings as they were.
#include "CliSupport.h"
#include "infra/Reg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

using namespace korvant;
using namespace korvant::test;

namespace {
// Every file below the settings folder with its bytes.
std::map<std::string, std::string> SettingsFiles() {
    std::map<std::string, std::string> files;
    const char* home = std::getenv("XDG_CONFIG_HOME");
    if (home == nullptr) return files;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home, error))
        if (entry.is_regular_file()) files[entry.path().string()] = ReadFile(entry.path());
    return files;
}

std::string Rmc(int second) {
    char body[128];
    std::snprintf(body, sizeof body, "GPRMC,1200%02d.000,A,5545.1234,N,03737.1234,E,10.0,90.0,010124,,,A",
                  second);
    unsigned char sum = 0;
    for (const char* c = body; *c != '\0'; ++c)
        sum ^= static_cast<unsigned char>(*c);
    char line[160];
    std::snprintf(line, sizeof line, "$%s*%02X\r\n", body, sum);
    return line;
}
} // namespace

TEST(CliSettings, TelemetryAndCutStoreNothing) {
    TTempDir dir("cli_settings");
    // Values a load and a cut used to change: the seen formats and the copy folder.
    WriteSetting("gps", "Mio");
    WriteSetting("copyFolder", "/home/user/Videos");
    const auto before = SettingsFiles();
    ASSERT_FALSE(before.empty());

    const std::string log = (dir / "FILE0001.nmea").string();
    WriteFile(log, Rmc(0) + Rmc(1) + Rmc(2));
    const auto telemetry = RunKorvant("telemetry " + ShellQuote(log));
    ASSERT_EQ(telemetry.Status, 0) << telemetry.Err;

    // An output without a folder, as typed in a terminal.
    const auto cut = RunShell("cd " + ShellQuote(dir.Path().string()) + " && " +
                              ShellQuote((BinDir() / "korvant").string()) + " cut " +
                              ShellQuote(Fixture("clip_0001.mov").string()) + " -o part.mp4 2>&1");
    ASSERT_EQ(cut.Status, 0) << cut.Out;
    EXPECT_TRUE(std::filesystem::exists(dir / "part.mp4"));

    EXPECT_EQ(SettingsFiles(), before);
}
