/*
 * Runs the korvant binary's telemetry and convert commands end to end and checks their text, JSON,
 * error lines and exit codes. MakeNmeaLog writes a ten-point GPX track and has gpsbabel turn it
 * into an NMEA log in a temporary folder. The tests feed that log, movies that ffmpeg builds
 * around it, and fixtures to RunKorvant. Both tools are run through std::system, so they must be
 * on the path. The last two tests put logs and recordings side by side to check which log the
 * command takes for a recording.
 */
#include "CliSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace korvant::test;

namespace {
// A 10-point track northwards, one fix a second, written as NMEA by gpsbabel.
std::string MakeNmeaLog(const TTempDir& dir) {
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"test\"><trk><trkseg>\n";
    // Point i lies i·0.0001° north of 55.75 at 12:00:i, so the last one (i = 9) is at 55.7509 and
    // 12:00:09, the line the first test looks for.
    for (int i = 0; i < 10; ++i) {
        char point[200];
        std::snprintf(point, sizeof point,
                      "<trkpt lat=\"%.6f\" lon=\"37.610000\"><time>2024-01-01T12:00:%02dZ</time>"
                      "<fix>3d</fix><speed>10</speed></trkpt>\n",
                      55.75 + i * 0.0001, i);
        gpx += point;
    }
    gpx += "</trkseg></trk></gpx>\n";
    WriteFile(dir / "track.gpx", gpx);
    const std::string log = (dir / "track.nmea").string();
    const std::string command = "gpsbabel -i gpx -f " + (dir / "track.gpx").string() + " -o nmea -F " + log;
    // An empty path means gpsbabel failed or is missing; every caller asserts on it before using
    // the log.
    return std::system(command.c_str()) == 0 ? log : std::string();
}
} // namespace

TEST(CliTelemetry, PrintsTheTrackOfALogAndOfARecordingWithATextTrack) {
    TTempDir dir("cli_telemetry");
    const std::string log = MakeNmeaLog(dir);
    ASSERT_FALSE(log.empty());
    // The options come before the path here and after it in the JSON run below, so both orders are
    // tried.
    auto run = RunKorvant("telemetry --points " + log);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("format: NMEA\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("points: 10\n"), std::string::npos) << run.Out;
    // The leading newline ties the match to the start of a point line; the time is printed with
    // milliseconds.
    EXPECT_NE(run.Out.find("\n2024-01-01T12:00:09.000\t55.7509"), std::string::npos) << run.Out;

    run = RunKorvant("telemetry " + log + " --json --points");
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Each fragment is searched on its own, so field order is only fixed where a fragment spans
    // two fields.
    for (const char* field : {"{\"file\":", "\"format\":\"NMEA\"", "\"summary\":{\"points\":10,",
                              "\"points\":[{\"time\":", "\"lat\":55.75,", "\"fix\":0}", "\"samples\":[]"})
        EXPECT_NE(run.Out.find(field), std::string::npos) << field << "\n" << run.Out;

    // The same fixes as subtitles of the recording's text track.
    std::string srt;
    // Each $GPRMC sentence becomes a half-second cue: cue 1 runs from 00:00:00,000 to
    // 00:00:00,500, cue 2 starts at one second, and so on.
    const std::string nmea = ReadFile(log);
    size_t start = 0;
    int cue = 0;
    while (start < nmea.size()) {
        const size_t end = nmea.find('\n', start);
        std::string line = nmea.substr(start, end - start);
        // When no newline is left, end is npos: substr takes the rest and start jumps to the end,
        // which ends the loop.
        start = end == std::string::npos ? nmea.size() : end + 1;
        // rfind with position 0 tests only the start of the line; other sentence kinds that
        // gpsbabel writes are left out.
        if (line.rfind("$GPRMC", 0) != 0) continue;
        // A CRLF log would otherwise leave a carriage return inside the cue text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        char timing[64];
        std::snprintf(timing, sizeof timing, "%d\n00:00:%02d,000 --> 00:00:%02d,500\n", cue + 1, cue, cue);
        srt += timing + line + "\n\n";
        ++cue;
    }
    // gpsbabel writes one RMC sentence per point, so the ten points give ten cues.
    ASSERT_EQ(cue, 10);
    WriteFile(dir / "track.srt", srt);
    const std::string movie = (dir / "drive.mov").string();
    // A 10 s, 5 fps blank video is joined with the SRT, which is stored as a mov_text track; the
    // command must find the NMEA in that text track and name the format movNMEA.
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i color=size=64x64:rate=5 "
        "-i " +
        (dir / "track.srt").string() + " -t 10 -c:v libx264 -preset ultrafast -c:s mov_text " + movie;
    ASSERT_EQ(std::system(command.c_str()), 0);
    run = RunKorvant("telemetry " + movie);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("format: movNMEA\n"), std::string::npos) << run.Out;

    // Nothing found: one clear line and exit code 1.
    run = RunKorvant("telemetry " + Fixture("mjpeg.mov").string());
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("no telemetry found"), std::string::npos);
}

TEST(CliTelemetry, SaysWhyAFileGivesNoTrack) {
    TTempDir dir("cli_telemetry_none");
    const std::string log = MakeNmeaLog(dir); // track.nmea beside track.gpx
    ASSERT_FALSE(log.empty());
    std::string voidLog;
    for (int i = 0; i < 5; ++i)
        voidLog += NmeaSentence("GPRMC,12000" + std::to_string(i) + ".000,V,,,,,,,010124,,,N") + "\r\n";
    WriteFile(dir / "nofix.nmea", voidLog);
    // A table without positions is no track, and the GPX of the same name beside it is not its track.
    WriteFile(dir / "track.csv", "time,speed\n2024-01-01 12:00:00,5\n");

    const struct {
        const char* file;
        const char* args;
        const char* message;
    } cases[] = {
        {"nofix.nmea", "", "No GPS fix found"},
        {"nofix.nmea", "--to gpx", "No GPS fix found"},
        {"track.csv", "", "The file is not a GPS log that can be read"},
        {"missing.nmea", "", "The file does not exist"},
        {"missing.nmea", "--to kml", "The file does not exist"},
    };
    for (const auto& c : cases) {
        const std::string path = (dir / c.file).string();
        auto run = RunKorvant("telemetry " + path + " " + c.args);
        EXPECT_EQ(run.Status, 1) << c.file << " " << c.args;
        EXPECT_EQ(run.Out, "") << c.file << " " << c.args;
        // Errors go to stderr only, as one line "korvant telemetry: <path>: <message>", and stdout
        // stays empty.
        EXPECT_EQ(run.Err, "korvant telemetry: " + path + ": " + c.message + "\n") << c.file << " " << c.args;
        // Only the cases without extra options are repeated with --json.
        if (*c.args != '\0') continue;
        // One file, one JSON document, also when it says what went wrong.
        run = RunKorvant("telemetry --json " + path);
        EXPECT_EQ(run.Status, 1) << c.file;
        EXPECT_EQ(run.Out, "{\"file\":\"" + path + "\",\"error\":\"" + c.message + "\"}\n") << c.file;
    }

    // Several files: a document for each, in order.
    auto run = RunKorvant("telemetry --json " + log + " " + (dir / "missing.nmea").string());
    EXPECT_EQ(run.Status, 1);
    // rfind with position 0 is a starts-with test: the array opens with the first file's document.
    EXPECT_EQ(run.Out.rfind("[{\"file\":\"" + log + "\",", 0), 0u) << run.Out;
    EXPECT_NE(run.Out.find(",\n{\"file\":\"" + (dir / "missing.nmea").string() +
                           "\",\"error\":\"The file does not exist\"}]"),
              std::string::npos)
        << run.Out;

    // A recording without telemetry of its own still takes the log beside it.
    std::filesystem::copy_file(Fixture("mjpeg.mov"), dir / "track.mov");
    run = RunKorvant("telemetry " + (dir / "track.mov").string());
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("telemetry file: " + (dir / "track.").string()), std::string::npos) << run.Out;
}

// Converting a clip's log beside it leaves the clip's telemetry with the recorder's log: the
// G-sensor readings only it carries stay.
TEST(CliTelemetry, ConvertedTracksBesideAClipDoNotHideItsLog) {
    TTempDir dir("cli_telemetry_converted");
    const std::filesystem::path card = BuildDir() / "sample-card";
    std::filesystem::path clip;
    // The smallest path is taken, so the same clip is chosen whatever order the directory walk
    // gives.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(card))
        if (entry.path().extension() == ".MP4" && (clip.empty() || entry.path() < clip)) clip = entry.path();
    ASSERT_FALSE(clip.empty());
    const std::filesystem::path log = std::filesystem::path(clip).replace_extension(".NMEA");
    // cp -p copies the clip and its log together and keeps their times, so the copies sit side by
    // side as they did on the card.
    ASSERT_EQ(
        std::system(
            ("cp -p '" + clip.string() + "' '" + log.string() + "' '" + dir.Path().string() + "'").c_str()),
        0);
    const std::string video = (dir / clip.filename().string()).string();
    const std::string copy = (dir / log.filename().string()).string();
    // Five converted tracks now share the log's stem beside the clip.
    auto run = RunKorvant("convert '" + copy + "' --to gpx,kml,plt,csv,srt");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find(std::filesystem::path(copy).replace_extension(".gpx").string()),
              std::string::npos);

    run = RunKorvant("telemetry '" + video + "'");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("telemetry file: " + copy + "\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("format: NMEA\n"), std::string::npos) << run.Out;
    // The line must not report zero sensor samples.
    EXPECT_EQ(run.Out.find("sensor samples: 0\n"), std::string::npos) << run.Out;
}
