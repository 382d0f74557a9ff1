// Tables and subtitles of other programs read as tracks: the CSV layouts that loggers, phone apps,
// gpsbabel and our own export write, and cues with labelled positions. None of them takes the
// place of a recorder's own log.
#include "GpsTestSupport.h"
#include "TestSupport.h"

#include "infra/Utils.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/formats/Gps_CSV.h"
#include "telemetry/formats/Gps_SRT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace korvant;
using namespace korvant::test;

namespace {

// Captured once; CSV and export times are expected as UTC plus Off, while the drone subtitles keep
// the camera's printed clock.
const double Off = LocalTimeOffset();
// One millisecond in the day unit, used for the half-millisecond time tolerance.
constexpr double Ms = OneMillisecond;

struct TPoint {
    double Lat, Lon, Alt, Utc;
};

// Five fixes half a second apart across midnight (UTC), with more digits than a table keeps.
std::vector<TPoint> Drive() {
    std::vector<TPoint> points;
    // Starting at 23:59:58.250 with 0.5 s steps gives 58.25, 58.75, 59.25, 59.75 and 00:00:00.250
    // on 6 March, so every reader must carry the date over midnight.
    const double start = EncodeDateTime({2024, 3, 5, 23, 59, 58, 250});
    for (int i = 0; i < 5; ++i)
        points.push_back({55.5 + i * 0.000123, 37.6 + i * 0.000231, 150 + i, start + i * 0.5 * OneSecond});
    return points;
}

std::string Utc(double utc, const char* layout) {
    // The layout receives year, month, day, hour, minute, second and millisecond in that order, so
    // each layout must take exactly those seven integers; anything past 63 characters is cut.
    const auto p = DecodeDateTime(utc);
    char text[64];
    std::snprintf(text, sizeof text, layout, p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second,
                  p.Millisecond);
    return text;
}

bool HaveGpsbabel() {
    // gpsbabel counts as present when its version query exits with 0; its output is discarded.
    return std::system("gpsbabel -V > /dev/null 2>&1") == 0;
}

std::string GpxOf(const std::vector<TPoint>& points) {
    // A minimal GPX 1.0 track with six-decimal coordinates and UTC times ending in Z, the input
    // gpsbabel converts.
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"t\"><trk><trkseg>\n";
    for (const auto& p : points) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "<trkpt lat=\"%.6f\" lon=\"%.6f\"><ele>%.1f</ele><time>%s</time></trkpt>\n", p.Lat,
                      p.Lon, p.Alt, Utc(p.Utc, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ").c_str());
        gpx += line;
    }
    return gpx + "</trkseg></trk></gpx>\n";
}

// What gpsbabel makes of the points as `format`; empty without gpsbabel.
std::string Gpsbabel(const std::vector<TPoint>& points, const std::string& format) {
    if (!HaveGpsbabel()) return {};
    TTempDir dir("tables_gpsbabel");
    WriteFile(dir / "in.gpx", GpxOf(points));
    // TZ=UTC keeps gpsbabel's output times in UTC whatever the machine's zone; both paths are
    // shell-quoted.
    const std::string command = "TZ=UTC gpsbabel -t -i gpx -f " + ShellQuote((dir / "in.gpx").string()) +
                                " -o " + format + " -F " + ShellQuote((dir / "out").string()) +
                                " > /dev/null 2>&1";
    // A failed conversion marks the test failed, but the function still returns whatever the
    // output file holds.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadFile(dir / "out");
}

TTrackInfo Load(const std::string& text) {
    TTrackInfo track;
    // EXPECT rather than ASSERT, so a failed load is reported and the caller still gets the partly
    // filled track.
    EXPECT_TRUE(GpsInfoManager().LoadFromText(text, track));
    return track;
}

} // namespace

TEST(ExchangeTables, CsvLayoutsReadAsTracks) {
    const auto points = Drive();
    // Our own export of the same fixes (local times in the user's formats), with a sample.
    TTrackInfo ours;
    for (const auto& p : points) {
        // The fixes take local time, UTC plus Off, as the track being exported holds.
        TTrackItem fix = GpsFix(p.Utc + Off, p.Lat, p.Lon);
        fix.Alt = p.Alt;
        ours.Items.push_back(fix);
    }
    // The sample goes right after the second fix and carries that fix's time, so the export with
    // samples places one sample row between fixes.
    ours.Items.insert(ours.Items.begin() + 2, SensorSample(points[1].Utc + Off, 0.25, -0.5, 1.125));
    // The two flag pairs give one writer that emits fixes only and one that also emits samples,
    // feeding the first two cases.
    TGpsFormat_CSV gpsOnly(true, false), both(true, true);

    // Three hand-made layouts of the same points: ISO times with milliseconds and Z plus extra
    // columns; quoted headers, semicolons and CR LF; and tabs with longitude first and date and
    // time in separate columns.
    std::string iso = "time,lat,lon,elevation,accuracy\n",
                semicolons = "\"Latitude\";\"Longitude\";\"Time\"\r\n", tabs = "lon\tlat\tdate\ttime\n";
    for (const auto& p : points) {
        char row[200];
        std::snprintf(row, sizeof row, "%s,%.6f,%.6f,%.1f,5\n",
                      Utc(p.Utc, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ").c_str(), p.Lat, p.Lon, p.Alt);
        iso += row;
        std::snprintf(row, sizeof row, "%.6f;%.6f;\"%s\"\r\n", p.Lat, p.Lon,
                      Utc(p.Utc, "%04d-%02d-%02d %02d:%02d:%02d.%03d").c_str());
        // Dots become commas only up to the first quote, so 55.500000;37.600000 turns into
        // 55,500000;37,600000 while the quoted time keeps its dot before the milliseconds.
        for (char* c = row; *c != '\0' && *c != '"'; ++c)
            if (*c == '.') *c = ','; // decimal commas
        semicolons += row;
        std::snprintf(row, sizeof row, "%.6f\t%.6f\t%s\n", p.Lon, p.Lat,
                      Utc(p.Utc, "%04d/%02d/%02d\t%02d:%02d:%02d.%03d").c_str());
        tabs += row;
    }
    const struct {
        const char* what;
        std::string text;
        size_t sensors;
    } cases[] = {
        {"our csv-gps", ExportTrackText(gpsOnly, ours, {.AllPoints = true}), 0},
        {"our csv with samples", ExportTrackText(both, ours, {.AllPoints = true}), 1},
        {"ISO times with a zone", iso, 0},
        {"semicolons, decimal commas, quotes", semicolons, 0},
        {"tabs, columns in another order, date and time apart", tabs, 0},
        {"gpsbabel unicsv", Gpsbabel(points, "unicsv,utc=0"), 0},
    };
    for (const auto& c : cases) {
        // Gpsbabel returns empty text when the tool is missing.
        if (c.text.empty()) continue; // no gpsbabel here
        const TTrackInfo track = Load(c.text);
        EXPECT_EQ(track.FormatName, "csv") << c.what;
        ASSERT_EQ(CountKind(track.Items, TrackItemGps), points.size()) << c.what << "\n" << c.text;
        EXPECT_EQ(CountKind(track.Items, TrackItemGSensor), c.sensors) << c.what;
        size_t k = 0;
        // Fixes are matched to points in order through k, and any other item must be the inserted
        // sample, known by its Z of 1.125; every layout, UTC ones included, must come back at UTC
        // plus Off within half a millisecond.
        for (const auto& item : track.Items) {
            if (item.Kind != TrackItemGps) {
                EXPECT_NEAR(item.Z, 1.125, 1e-9) << c.what;
                continue;
            }
            const TPoint& p = points[k++];
            EXPECT_NEAR(item.Lat, p.Lat, 1e-6) << c.what << " #" << k;
            EXPECT_NEAR(item.Lon, p.Lon, 1e-6) << c.what << " #" << k;
            EXPECT_NEAR(item.Time, p.Utc + Off, 0.5 * Ms) << c.what << " #" << k;
        }
    }
    // A table without positions is no track; a row without a time is an untimed point.
    TTrackInfo none;
    // LoadFromText returns false for a table with no position columns.
    EXPECT_FALSE(GpsInfoManager().LoadFromText("time,speed\n2024-01-01 12:00:00,5\n", none));
    const TTrackInfo untimed = Load("lat,lon\n55.5,37.6\n55.6,37.7\n");
    ASSERT_EQ(untimed.Items.size(), 2u);
    EXPECT_EQ(untimed.Items[1].Time, -1);
}

TEST(ExchangeTables, SubtitlesWithLabelledPositions) {
    const auto points = Drive();
    // A drone's cues: its own clock, labelled position and altitudes.
    std::string drone;
    // Cue i + 1 starts at i/2 s plus 500 ms for odd i and lasts 33 ms, e.g. i = 3 gives
    // 00:00:01,500 --> 00:00:01,533; the printed date holds the point's UTC time with
    // milliseconds, inside font tags.
    for (size_t i = 0; i < points.size(); ++i) {
        const TPoint& p = points[i];
        char cue[400];
        std::snprintf(
            cue, sizeof cue,
            "%zu\n00:00:0%zu,%03zu --> 00:00:0%zu,%03zu\n<font size=\"28\">FrameCnt: %zu, DiffTime: 33ms\n"
            "%s\n[iso: 100] [latitude: %.6f] [longitude: %.6f] [rel_alt: 1.500 abs_alt: %.3f] </font>\n\n",
            i + 1, i / 2, i % 2 * 500, i / 2, i % 2 * 500 + 33, i + 1,
            Utc(p.Utc, "%04d-%02d-%02d %02d:%02d:%02d.%03d").c_str(), p.Lat, p.Lon, p.Alt);
        drone += cue;
    }
    TTrackInfo track = Load(drone);
    EXPECT_EQ(track.FormatName, "srt");
    ASSERT_EQ(track.Items.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(track.Items[i].Lat, points[i].Lat, 1e-9) << i;
        EXPECT_NEAR(track.Items[i].Lon, points[i].Lon, 1e-9) << i;
        // The altitude comes from abs_alt, not rel_alt.
        EXPECT_NEAR(track.Items[i].Alt, points[i].Alt, 1e-9) << i;
        // No local offset is added here: the expected time is the printed time unchanged.
        EXPECT_NEAR(track.Items[i].Time, points[i].Utc, 0.5 * Ms)
            << "the camera's clock as it stands, #" << i;
    }

    // gpsbabel's subtitles: "hh:mm:ss Lat=… Lon=…" under the cue timeline.
    const std::string babel = Gpsbabel(points, "subrip");
    if (babel.empty()) GTEST_SKIP() << "gpsbabel is not installed";
    track = Load(babel);
    EXPECT_EQ(track.FormatName, "srt");
    ASSERT_EQ(track.Items.size(), points.size()) << babel;
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(track.Items[i].Lat, points[i].Lat, 1e-5) << i;
        EXPECT_NEAR(track.Items[i].Lon, points[i].Lon, 1e-5) << i;
        // Only time differences from the first fix are checked, so the test does not depend on
        // which clock the loaded times follow; coordinates get a looser 1e-5.
        EXPECT_NEAR(track.Items[i].Time - track.Items[0].Time, points[i].Utc - points[0].Utc, 0.5 * Ms) << i;
    }
}

TEST(ExchangeTables, RecorderLogsKeepTheirFormatAndTheirPlace) {
    // What our exports of a recorder's track look like, read back: each by its own reader.
    TTrackInfo track;
    // Five fixes one second apart from 10:00:00; each export below must yield all five again.
    track.StartTime = EncodeDateTime({2024, 3, 5, 10, 0, 0, 0});
    track.EndTime = track.StartTime + 4 * OneSecond;
    for (int i = 0; i < 5; ++i)
        track.Items.push_back(GpsFix(track.StartTime + i * OneSecond, 55.5 + i * 1e-4, 37.6 + i * 1e-4));
    const std::string nmea = NmeaTrackText(track.StartTime, 0, 4);
    const struct {
        std::string text;
        const char* format;
    } cases[] = {
        {nmea, "NMEA"},
        {ExportTrackText(*CreateExportFormats()[2], track), "gpx"},
        {ExportTrackText(*CreateExportFormats()[0], track), "kml"},
        {ExportTrackText(*CreateExportFormats()[1], track), "plt"},
        {ExportTrackText(*CreateExportFormats()[5], track), "csv"},
        {ExportTrackText(*CreateExportFormats()[7], track), "srt"},
    };
    for (const auto& c : cases) {
        TTrackInfo loaded;
        // Each text must be recognised from its content alone and claimed by the reader named in
        // the case.
        ASSERT_TRUE(GpsInfoManager().LoadFromText(c.text, loaded)) << c.format;
        EXPECT_EQ(loaded.FormatName, c.format);
        EXPECT_EQ(CountKind(loaded.Items, TrackItemGps), 5u) << c.format << "\n" << c.text;
    }

    // Beside a clip, the recorder's log comes before our csv and srt exports of it.
    TTempDir dir("tables_side");
    // All four files hold the same NMEA text, so the order found cannot depend on content; the
    // .nmea log must come first although clip.csv sorts before it by name.
    for (const char* name : {"clip.mov", "clip.srt", "clip.csv", "clip.nmea"})
        WriteFile(dir / name, nmea);
    TFileListCache cache;
    const auto files = GpsInfoManager().FindTelemetryFiles((dir / "clip.mov").string(), cache);
    ASSERT_GE(files.size(), 3u);
    EXPECT_EQ(std::filesystem::path(files[0]).extension(), ".nmea");
}
