// korvant play: the headless check of whether recordings decode, as users and scripts run it.
#include "app/CliSupport.h"

#include <gtest/gtest.h>

namespace korvant {
namespace {

using test::Fixture;
using test::RunKorvant;

// Builds the file part of a command line: each fixture path is quoted for the shell and gets a
// leading space, so the result can follow an option directly, as in "--null" + Files(...). An
// empty list gives an empty string.
std::string Files(std::initializer_list<const char*> names) {
    std::string out;
    for (const char* name : names)
        out += " " + test::ShellQuote(Fixture(name).string());
    return out;
}

TEST(CliPlay, PlaysFilesAsOneRecording) {
    // Each case holds the arguments after "play" and pieces of text that must each appear in
    // standard output. A piece is matched as a substring, so ": 100 frames ..." checks the counts
    // without naming the stream before it.
    const struct {
        std::string Args;
        std::vector<std::string> Lines;
    } cases[] = {
        {"--null" + Files({"clip_0001.mov", "clip_0002.mov"}),
         {"video: Video: AVC1", ": 100 frames 320x240, first 0.000 s, last 3.960 s", "audio: Audio: aac",
          "Hz 1 ch, first 0.000 s", "position: 4.0"}},
        {Files({"clip_0001.mov", "clip_0002.mov"}) + " --null --from 2.5",
         {"seek: 2.500 s -> 2.000 s, first picture after",
          ": 50 frames 320x240, first 2.000 s, last 3.960 s"}},
        {"--null --frames 10" + Files({"h264_aac.mov"}),
         {": 10 frames 320x240, first 0.000 s, last 0.360 s"}},
        {"--null --speed 1/4" + Files({"mjpeg.mov"}),
         {": 50 frames 320x240, first 0.000 s, last 7.840 s", "position: 8.000 s of 8.000 s"}},
        {"--null" + Files({"pcm_sowt.mov"}), {"audio: Audio: PCM: 132300 samples 44100 Hz 2 ch"}},
        {"--null" + Files({"hevc_aac.mov"}),
         {"video: Video: HVC1: 100 frames 320x240, first 0.000 s, last 3.960 s"}},
    };
    // Every case must exit with status 0; on failure the error stream is printed beside the
    // arguments to show why.
    for (const auto& c : cases) {
        const auto run = RunKorvant("play " + c.Args);
        EXPECT_EQ(run.Status, 0) << c.Args << "\n" << run.Err;
        // Each expected line is searched for on its own, so their order in the output is not
        // checked.
        for (const std::string& line : c.Lines)
            EXPECT_NE(run.Out.find(line), std::string::npos) << c.Args << ": no \"" << line << "\" in\n"
                                                             << run.Out;
    }
}

TEST(CliPlay, FilesThatCannotBePlayedGetTheCannotOpenMessage) {
    // Status 1 marks a file that was given but cannot be played. Status 2 marks a bad option value
    // or no file at all. Words are searched for in standard error only.
    const struct {
        std::string Args;
        int Status;
        std::vector<std::string> Words;
    } cases[] = {
        // No decoder for AV1 here: the element to install and its package are named.
        {Files({"av1.mp4"}),
         1,
         {"Cannot open video file", "Codec not found. Video: AV01", "dav1ddec", "gstreamer1.0-plugins-bad",
          "The file looks correct"}},
        // Subtitles alone: no picture or sound to play.
        {Files({"text_only.mp4"}), 1, {"Cannot open video file", "This file is not a video recording"}},
        {Files({"cut_mid_mdat.mov"}), 1, {"Cannot open video file", "Most likely, the file is broken"}},
        {"/nonexistent/clip.mov", 1, {"The file does not exist"}},
        {Files({"h264_aac.mov", "mjpeg.mov"}), 1, {"Files only with same formats can be joined"}},
        {"--speed fast" + Files({"h264_aac.mov"}), 2, {"--speed takes a factor"}},
        {"--frames 0" + Files({"h264_aac.mov"}), 2, {"--frames takes"}},
        {"", 2, {"usage: korvant play"}},
    };
    for (const auto& c : cases) {
        // "--null" goes in front of every case, so the empty case runs "play --null" with no file
        // and must answer with the usage text.
        const auto run = RunKorvant("play --null " + c.Args);
        EXPECT_EQ(run.Status, c.Status) << c.Args;
        for (const std::string& word : c.Words)
            EXPECT_NE(run.Err.find(word), std::string::npos) << c.Args << ": no \"" << word << "\" in\n"
                                                             << run.Err;
        // Whatever the status, no run may leave a CRITICAL line on standard error.
        EXPECT_EQ(run.Err.find("CRITICAL"), std::string::npos) << run.Err;
    }
}

// Files that are no recording say what they are in plain words, without blaming a splitter or a
// codec and without sending the user to repair them.
TEST(CliPlay, FilesThatAreNoRecordingSaySo) {
    test::TTempDir dir("cli_play_no_recording");
    // Both files get an .MP4 extension, so the name suggests a recording and only the content can
    // tell it is none.
    test::WriteFile(dir / "empty.MP4", "");
    test::WriteFile(dir / "notes.MP4", "These are my notes, not a recording.\n");
    const struct {
        const char* File;
        const char* Says;
    } cases[] = {
        {"empty.MP4", "The file is empty: it is not a video recording."},
        {"notes.MP4", "This file is not a video recording."},
    };
    for (const auto& c : cases) {
        const auto run = RunKorvant("play --null " + test::ShellQuote((dir / c.File).string()));
        EXPECT_EQ(run.Status, 1) << c.File;
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
        // The search is case-sensitive: the capitalised words and "repair" must be absent from
        // standard error in each case.
        for (const char* blamed : {"Splitter", "Codec", "repair"})
            EXPECT_EQ(run.Err.find(blamed), std::string::npos) << blamed << " in " << run.Err;
    }
}

} // namespace
} // namespace korvant
