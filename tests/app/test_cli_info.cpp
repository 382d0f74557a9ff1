#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sys/wait.h>

using namespace korvant::test;

namespace {
struct TRun {
    int Status;
    std::string Out;
    std::string Err;
};

TRun RunKorvant(const std::string& args) {
    TTempDir dir("cli");
    const std::string command =
        (BinDir() / "korvant").string() + " " + args + " 2>" + (dir / "stderr").string();
    TRun run{};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "", ""};
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.Out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Err = ReadFile(dir / "stderr");
    return run;
}
} // namespace

TEST(CliInfo, DescribesOneFileWithItsDescriptionLinesOnly) {
    const auto run = RunKorvant("info " + Fixture("h264_aac.mov").string());
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out.rfind("MOV / MP4 / 3GPP2   04s\n", 0), 0u) << run.Out;
    EXPECT_NE(run.Out.find("\n  1: Video: AVC1, "), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("kbps, 25.0fps, 320x240, gop25 - VideoHandler vide\n"), std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("\n  2: Audio: MP4A, "), std::string::npos) << run.Out;
}

TEST(CliInfo, SeveralFilesBadOnesAndOptionsAnywhere) {
    TTempDir dir("cli_info");
    WriteFile(dir / "junk.mov", "not a recording at all");
    const std::string good = Fixture("h264_aac.mp4").string(), other = Fixture("mjpeg.mov").string();
    const auto run = RunKorvant("info " + good + " " + (dir / "junk.mov").string() + " " + other);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out.rfind(good + "\nMOV / MP4 / 3GPP2   04s\n", 0), 0u) << run.Out;
    EXPECT_NE(run.Out.find(other + "\nMOV / MP4 / 3GPP2   02s\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Err.find("junk.mov"), std::string::npos);
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1);

    const auto json = RunKorvant("info " + good + " --json");
    EXPECT_EQ(json.Status, 0);
    for (const char* field :
         {"\"kind\":\"video\"", "\"codec\":\"AVC1\"", "\"width\":320", "\"gop\":25", "\"kind\":\"audio\"",
          "\"sampleRate\":44100", "\"keyFrames\":4", "\"userDataSize\":", "\"timeScale\":"})
        EXPECT_NE(json.Out.find(field), std::string::npos) << field << "\n" << json.Out;

    EXPECT_EQ(RunKorvant("info --bogus " + good).Status, 2);
    EXPECT_EQ(RunKorvant("info").Status, 2);
}
