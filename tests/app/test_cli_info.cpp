#include "CliSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace korvant::test;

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
