#include "TestSupport.h"

#include <gtest/gtest.h>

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
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.Out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Err = ReadFile(dir / "stderr");
    return run;
}
} // namespace

TEST(CliInfo, DescribesOneFile) {
    const auto run = RunKorvant("info " + Fixture("h264_aac.mov").string());
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out.rfind("MOV / MP4 / 3GPP2   04s\n", 0), 0u) << run.Out;
    EXPECT_NE(run.Out.find(": Video: AVC1, "), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("fps, 320x240, gop25 - "), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(": Audio: MP4A, "), std::string::npos) << run.Out;
}
