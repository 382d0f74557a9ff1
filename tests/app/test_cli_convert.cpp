// korvant convert and korvant telemetry --to: outputs, refusals and exit codes.
#include "CliSupport.h"
#include "GpxSchema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace korvant::test;
namespace fs = std::filesystem;

namespace {

// Five fixes a second apart from hh:mm:00 UTC.
void WriteLog(const fs::path& path, int hour, int minute) {
    // Each fix is i seconds after hh:mm:00 and 0.0050 minute of latitude further north: i=2 at
    // 14:05 gives time 140502.000 and latitude 5545.1100. The date field 120513 is 12 May 2013 in
    // RMC's day-month-year order, and 19.44 knots is about 36 km/h.
    std::string log;
    for (int i = 0; i < 5; ++i) {
        char body[160];
        std::snprintf(body, sizeof body,
                      "GPRMC,%02d%02d%02d.000,A,5545.%04d,N,03736.6000,E,19.44,10.00,120513,,", hour, minute,
                      i, 1000 + i * 50);
        log += NmeaSentence(body) + "\r\n";
    }
    WriteFile(path, log);
}

// Single quotes keep a path with spaces as one shell argument when it is pasted into the command
// line.
std::string Q(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Each search restarts one character after the last hit, so overlapping matches count: "aa" occurs
// 3 times in "aaaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(CliConvert, ConvertsLogsBesideThemOrMerged) {
    TTempDir dir("cli_convert");
    WriteLog(dir / "a.log", 14, 5);
    WriteLog(dir / "b.nmea", 14, 10);
    // With no -o, each output is written beside its input under the input's stem, so a.log gives
    // a.gpx and a.plt.
    auto run = RunKorvant("convert " + Q(dir / "a.log") + " " + Q(dir / "b.nmea") + " --to gpx,plt");
    ASSERT_EQ(run.Status, 0) << run.Err;
    // The expected listing has plt before gpx for each input even though --to names gpx first, so
    // the printed order is not the order of --to.
    EXPECT_EQ(run.Out, (dir / "a.plt").string() + "\n" + (dir / "a.gpx").string() + "\n" +
                           (dir / "b.plt").string() + "\n" + (dir / "b.gpx").string() + "\n");
    // Five fixes a second apart give five track points.
    EXPECT_EQ(Count(ReadFile(dir / "a.gpx"), "<trkpt "), 5u);

    // Again: nothing replaced without --force, each refusal named, exit code 1.
    WriteFile(dir / "a.gpx", "mine");
    // All four outputs exist from the first run, so each one is refused, not only the a.gpx that
    // was overwritten with other text.
    run = RunKorvant("convert " + Q(dir / "a.log") + " " + Q(dir / "b.nmea") + " --to gpx,plt");
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(Count(run.Err, ": exists (--force replaces it)\n"), 4u) << run.Err;
    EXPECT_EQ(ReadFile(dir / "a.gpx"), "mine");
    // With --force only the gpx named by --to is written, which restores a.gpx from the log.
    run = RunKorvant("convert --force " + Q(dir / "a.log") + " --to gpx");
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Count(ReadFile(dir / "a.gpx"), "<trkpt "), 5u);

    // Merged into one track in another folder; a file without a track fails alone.
    WriteFile(dir / "junk.log", "not a log");
    // junk.log sits between the two good logs; the run still writes the merged outputs for them
    // and ends with status 1.
    run = RunKorvant("convert --join -o " + Q(dir / "out") + " " + Q(dir / "b.nmea") + " " +
                     Q(dir / "junk.log") + " " + Q(dir / "a.log") + " --to kml,srt");
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find((dir / "junk.log").string() + ": no GPS track found"), std::string::npos)
        << run.Err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // There are exactly two files, one per --to format; after sorting, the first is checked as the
    // kml and the second is read as the subtitles.
    ASSERT_EQ(names.size(), 2u);
    // The name starts with the fixes' date, 2013.05.1, which comes from the RMC date 120513.
    EXPECT_TRUE(names[0].starts_with("Track 2013.05.1") && names[0].ends_with(".kml")) << names[0];
    // Ten cues means five fixes from each log, so both logs went into one track and junk.log added
    // none.
    EXPECT_EQ(Count(ReadFile(dir / "out" / names[1]), " --> "), 10u);
    // 19.44 knots × 1.852 ≈ 36.0 km/h, the speed that every fix carries.
    EXPECT_NE(ReadFile(dir / "out" / names[1]).find("Speed: 36km/h"), std::string::npos); // translated texts

    // Usage errors.
    for (const std::string& args :
         {"convert " + Q(dir / "a.log"), "convert " + Q(dir / "a.log") + " --to gpx,nmea",
          "convert " + Q(dir / "a.log") + " --to csv,csv-gps", std::string("convert --to gpx")}) {
        run = RunKorvant(args);
        EXPECT_EQ(run.Status, 2) << args;
        EXPECT_FALSE(run.Err.empty()) << args;
    }
}

TEST(CliConvert, TelemetryExportsOneTrack) {
    TTempDir dir("cli_export");
    WriteLog(dir / "a.log", 14, 5);
    // Without -o the single export goes to stdout, beginning with the XML declaration and a CRLF
    // line end.
    auto run = RunKorvant("telemetry " + Q(dir / "a.log") + " --to kml");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(run.Out.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml ")) << run.Out;
    const std::string kml = run.Out;

    // The upper-case format name is accepted, and folder x, absent before, holds the file, which
    // must equal the stdout export byte for byte.
    run = RunKorvant("telemetry " + Q(dir / "a.log") + " --to KML -o " + Q(dir / "x" / "a.kml"));
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(ReadFile(dir / "x" / "a.kml"), kml);
    // The log carries only RMC fixes, so the g-sensor table is just its header.
    run = RunKorvant("telemetry " + Q(dir / "a.log") + " --to csv-gsensor");
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, "Date,Time,ms,X,Y,Z\r\n");

    // Writing over the input is refused with status 1, and the log still holds its sentences.
    run = RunKorvant("telemetry " + Q(dir / "a.log") + " --to gpx -o " + Q(dir / "a.log"));
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(ReadFile(dir / "a.log").find("$GPRMC"), std::string::npos);
    // An unknown format and a second input are usage errors, while a missing file is a run error
    // with status 1.
    EXPECT_EQ(RunKorvant("telemetry " + Q(dir / "a.log") + " --to gpx2").Status, 2);
    EXPECT_EQ(RunKorvant("telemetry " + Q(dir / "a.log") + " " + Q(dir / "a.log") + " --to gpx").Status, 2);
    run = RunKorvant("telemetry " + Q(dir / "missing.log") + " --to gpx");
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("The file does not exist"), std::string::npos);
}

namespace {

// Ten seconds of a 5 Hz receiver from 14:05:00.000 UTC, moving north-east.
void WriteFastLog(const fs::path& path) {
    // Fix i is at second i/5 and millisecond i%5*200, with each coordinate 0.0006 minute more:
    // i=49 gives 140509.800, 5545.1294 N, 03736.6294 E. Course 45.00 matches the north-east drift.
    std::string log;
    for (int i = 0; i < 50; ++i) {
        char body[160];
        std::snprintf(body, sizeof body,
                      "GPRMC,1405%02d.%03d,A,5545.%04d,N,03736.%04d,E,19.44,45.00,120513,,", i / 5,
                      i % 5 * 200, 1000 + i * 6, 6000 + i * 6);
        log += NmeaSentence(body) + "\r\n";
    }
    WriteFile(path, log);
}

// The rows of `korvant telemetry --points`: time, lat, lon.
std::vector<std::vector<std::string>> PointRows(const fs::path& file) {
    // Rows follow the tab-separated header line time, lat, lon; without that header the list stays
    // empty, as it does when the run fails.
    const TRun run = RunKorvant("telemetry --points " + Q(file));
    std::vector<std::vector<std::string>> rows;
    size_t at = run.Out.find("time\tlat\tlon");
    if (at == std::string::npos) return rows;
    at = run.Out.find('\n', at) + 1;
    while (at < run.Out.size()) {
        const size_t end = run.Out.find('\n', at);
        std::vector<std::string> cells;
        std::string line = run.Out.substr(at, end - at);
        // A row has at most three cells: any later column is dropped, and a line with fewer tabs
        // gives fewer cells, so "t\t1" gives two.
        for (size_t start = 0; cells.size() < 3;) {
            const size_t tab = line.find('\t', start);
            cells.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        rows.push_back(cells);
        // A last line without a newline ends the scan at the end of the output.
        at = end == std::string::npos ? run.Out.size() : end + 1;
    }
    return rows;
}

} // namespace

TEST(CliConvert, AllPointsKeepEveryFixWithItsTime) {
    TTempDir dir("cli_all_points");
    WriteFastLog(dir / "fast.log");
    // One fix a second by default, every fix on request; both GPX valid.
    auto run = RunKorvant("convert " + Q(dir / "fast.log") + " --to gpx,kml");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Count(ReadFile(dir / "fast.gpx"), "<trkpt "), 10u);
    // The schema check runs only where xmllint is installed.
    if (HaveXmllint()) {
        EXPECT_EQ(GpxSchemaErrors(dir / "fast.gpx"), "");
    }
    run =
        RunKorvant("convert --all-points -o " + Q(dir / "all") + " " + Q(dir / "fast.log") + " --to gpx,kml");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Count(ReadFile(dir / "all" / "fast.gpx"), "<trkpt "), 50u);
    EXPECT_EQ(Count(ReadFile(dir / "all" / "fast.kml"), "<gx:coord>"), 50u);
    if (HaveXmllint()) {
        EXPECT_EQ(GpxSchemaErrors(dir / "all" / "fast.gpx"), "");
    }
    run = RunKorvant("telemetry " + Q(dir / "fast.log") + " --to gpx --all-points");
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Count(run.Out, "<trkpt "), 50u);
    // --all-points without --to is a usage error.
    EXPECT_EQ(RunKorvant("telemetry " + Q(dir / "fast.log") + " --all-points").Status, 2);

    // Our own readers give back the log's points and times.
    const auto log = PointRows(dir / "fast.log");
    ASSERT_EQ(log.size(), 50u);
    // Reading the outputs back with korvant must give the log's times exactly and its coordinates
    // within 1e-6 degree.
    for (const char* name : {"fast.gpx", "fast.kml"}) {
        const auto back = PointRows(dir / "all" / name);
        ASSERT_EQ(back.size(), log.size()) << name;
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(back[i][0], log[i][0]) << name << " " << i;
            EXPECT_NEAR(std::stod(back[i][1]), std::stod(log[i][1]), 1e-6) << name << " " << i;
            EXPECT_NEAR(std::stod(back[i][2]), std::stod(log[i][2]), 1e-6) << name << " " << i;
        }
    }

    // And so does gpsbabel, to the millisecond.
    if (RunShell("gpsbabel -V > /dev/null 2>&1").Status != 0) GTEST_SKIP() << "gpsbabel is not installed";
    for (const char* name : {"fast.gpx", "fast.kml"}) {
        const fs::path csv = dir / (std::string(name) + ".csv");
        // The input format is the extension without its dot; transform,wpt=trk turns each track
        // point into a waypoint, so unicsv writes one row per fix with UTC times.
        ASSERT_EQ(RunShell("gpsbabel -i " + fs::path(name).extension().string().substr(1) + " -f " +
                           Q(dir / "all" / name) + " -x transform,wpt=trk -o unicsv,utc=0 -F " + Q(csv) +
                           " 2>&1")
                      .Status,
                  0)
            << name;
        const std::string text = ReadFile(csv);
        EXPECT_EQ(Count(text, "\n"), 51u) << name << "\n" << text; // a header and a row per fix
        // The first and last fixes in degrees are 55+45.1000/60 = 55.751667 and 37+36.6000/60 =
        // 37.610000, then 55+45.1294/60 = 55.752157 and 37+36.6294/60 = 37.610490.
        EXPECT_NE(text.find(",55.751667,37.610000,"), std::string::npos) << name << "\n" << text;
        EXPECT_NE(text.find(",55.752157,37.610490,"), std::string::npos) << name;
        EXPECT_NE(text.find("2013/05/12,14:05:00"), std::string::npos) << name;
        // The last fix, i=49, at 14:05:09.800 shows that milliseconds survive.
        EXPECT_NE(text.find("2013/05/12,14:05:09.800"), std::string::npos) << name;
    }
}

namespace {

// A recorded track of ten fixes (a second apart, with milliseconds) followed by a planned route
// of six points without times, each 0.1 degree further north: the layout of exports that merge
// both. Without the recorded part, a route alone.
void WriteMixedGpx(const fs::path& path, bool withTrack) {
    // Both segments sit in one trk: the timed one at latitude 55.5 + 0.0001 i with time
    // 10:00:0i.250Z, then the untimed one at 56.05 + 0.1 i, ending at 56.55.
    std::string gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>mixed</name>\n";
    if (withTrack) {
        gpx += "<trkseg>\n";
        for (int i = 0; i < 10; ++i) {
            char point[200];
            std::snprintf(point, sizeof point,
                          "<trkpt lat=\"%.6f\" lon=\"37.600000\"><ele>150</ele>"
                          "<time>2024-03-05T10:00:%02d.250Z</time></trkpt>\n",
                          55.5 + i * 0.0001, i);
            gpx += point;
        }
        gpx += "</trkseg>\n";
    }
    gpx += "<trkseg>\n";
    for (int i = 0; i < 6; ++i) {
        char point[120];
        std::snprintf(point, sizeof point, "<trkpt lat=\"%.6f\" lon=\"37.700000\"></trkpt>\n",
                      56.05 + i * 0.1);
        gpx += point;
    }
    WriteFile(path, gpx + "</trkseg></trk></gpx>\n");
}

} // namespace

TEST(CliConvert, UntimedPointsStayUntimedAndTimedOnesExact) {
    TTempDir dir("cli_untimed");
    WriteMixedGpx(dir / "mixed.gpx", true);
    WriteMixedGpx(dir / "route.gpx", false);

    // Printed without a time; the length is the route's geometry (5 legs of 0.1 degree).
    auto run = RunKorvant("telemetry --json --points " + Q(dir / "route.gpx"));
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Count(run.Out, "{\"time\":null,"), 6u) << run.Out;
    run = RunKorvant("telemetry " + Q(dir / "route.gpx"));
    EXPECT_NE(run.Out.find("points: 6\n"), std::string::npos) << run.Out;
    // Five legs of 0.1 degree of latitude make half a degree, about 55.6 km; only the leading
    // digits 5559 are compared.
    EXPECT_NE(run.Out.find("length: 5559"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("1899"), std::string::npos) << run.Out;
    const auto mixed = PointRows(dir / "mixed.gpx");
    ASSERT_EQ(mixed.size(), 16u);
    // Times keep their milliseconds and print without the trailing Z.
    EXPECT_EQ(mixed[0][0], "2024-03-05T10:00:00.250") << "times exactly as the file says (TZ=UTC)";
    EXPECT_EQ(mixed[9][0], "2024-03-05T10:00:09.250");
    // Rows 10 to 15 are the route points, with an empty time; the last lies at 56.05 + 5×0.1 =
    // 56.55.
    EXPECT_EQ(mixed[10][0], "");
    EXPECT_EQ(mixed[15][1], "56.55");

    // Subtitles have no place for an untimed point, and say so.
    run = RunKorvant("convert " + Q(dir / "mixed.gpx") + " -o " + Q(dir / "srt") + " --to srt");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Count(ReadFile(dir / "srt" / "mixed.srt"), " --> "), 10u);
    EXPECT_NE(run.Err.find("6 points without a time are not in the subtitles"), std::string::npos) << run.Err;

    const bool gpsbabel = RunShell("gpsbabel -V > /dev/null 2>&1").Status == 0;
    // An empty options string selects folder default, and --all-points selects folder all.
    for (const char* options : {"", "--all-points"}) {
        const fs::path out = dir / (*options ? "all" : "default");
        run = RunKorvant("convert " + std::string(options) + " -o " + Q(out) + " " + Q(dir / "mixed.gpx") +
                         " " + Q(dir / "route.gpx") + " --to gpx,kml");
        ASSERT_EQ(run.Status, 0) << options << run.Err;
        for (const char* name : {"mixed", "route"}) {
            const fs::path gpx = out / (std::string(name) + ".gpx");
            // Both modes keep every point, because the timed ones are already a second apart and
            // the untimed ones are kept as well.
            const size_t points = std::string(name) == "mixed" ? 16 : 6;
            EXPECT_EQ(Count(ReadFile(gpx), "<trkpt "), points) << options << name;
            if (HaveXmllint()) {
                EXPECT_EQ(GpxSchemaErrors(gpx), "") << options << name;
            }
            if (!gpsbabel) continue;
            const fs::path csv = out / (std::string(name) + ".csv");
            // -t reads only tracks from the gpx.
            ASSERT_EQ(RunShell("gpsbabel -t -i gpx -f " + Q(gpx) + " -o unicsv,utc=0 -F " + Q(csv) + " 2>&1")
                          .Status,
                      0);
            std::string text = ReadFile(csv);
            // Carriage returns are dropped so that the line count and the "\n1," search work
            // whatever line ends gpsbabel writes.
            std::erase(text, '\r');
            EXPECT_EQ(Count(text, "\n"), points + 1) << options << name << "\n" << text;
            // The last route point must survive.
            EXPECT_NE(text.find(",56.550000,37.700000"), std::string::npos) << options << name << "\n"
                                                                            << text;
            if (std::string(name) == "route") continue;
            // The timed points exactly as the file says (to the second by default).
            EXPECT_NE(text.find("\n1,55.500000,37.600000,150.0,"), std::string::npos) << options << text;
            // Default output gives whole seconds, while --all-points keeps the .250 milliseconds.
            EXPECT_NE(text.find(*options ? ",2024/03/05,10:00:00.250\n" : ",2024/03/05,10:00:00\n"),
                      std::string::npos)
                << options << "\n"
                << text;
            EXPECT_NE(text.find(*options ? ",2024/03/05,10:00:09.250\n" : ",2024/03/05,10:00:09\n"),
                      std::string::npos)
                << options << "\n"
                << text;
        }
    }
}

// Written files and JSON are the same under any locale: the shown formats never reach them. The
// subtitle words follow the language, so that format is compared with the language kept.
TEST(CliConvert, OutputsAreTheSameUnderEveryLocale) {
    TTempDir dir("cli_locale");
    WriteLog(dir / "a.log", 14, 5);
    const std::string log = Q(dir / "a.log");
    // Under the given environment, this collects each command's exit code and merged stdout and
    // stderr, plus the written files, as one text to compare.
    const auto outputs = [&](const std::string& environment, bool withSubtitles) {
        const fs::path out = dir / "out";
        // env sets the variables for this korvant run only.
        const std::string korvant = "env " + environment + " " + (BinDir() / "korvant").string() + " ";
        std::string all;
        const auto add = [&](const std::string& args) {
            const TShellRun run = RunShell(korvant + args + " 2>&1");
            all += "$ " + args + " (" + std::to_string(run.Status) + ")\n" + run.Out;
        };
        add("telemetry --json " + log);
        add("telemetry --json --points " + log);
        // --force is needed because every call of outputs writes into the same folder.
        add("convert --force " + log + " -o " + Q(out) + " --to gpx,kml,plt,csv");
        for (const char* ext : {"gpx", "kml", "plt", "csv"})
            all += ReadFile(out / (std::string("a.") + ext));
        for (const char* format : {"gpx", "kml", "plt", "csv", "csv-gps", "csv-gsensor"})
            add("telemetry " + log + " --to " + format);
        if (withSubtitles) add("telemetry " + log + " --to srt");
        return all;
    };
    for (const bool withSubtitles : {false, true}) {
        // The C locale output is the reference, and it must contain track points so that an empty
        // transcript cannot pass.
        const std::string reference = outputs("LC_ALL=C", withSubtitles);
        EXPECT_NE(reference.find("<trkpt "), std::string::npos) << reference;
        for (const char* locale : {"de_DE.UTF-8", "ru_RU.UTF-8"}) {
            // LC_ALL is emptied so the per-category settings take effect: LANG=C keeps the
            // language while dates and numbers follow the locale.
            const std::string formats =
                std::string("LC_ALL= LANG=C LC_TIME=") + locale + " LC_NUMERIC=" + locale;
            EXPECT_EQ(outputs(formats, withSubtitles), reference) << formats;
            if (!withSubtitles) {
                // With LC_ALL set to the locale the language changes too, so this comparison
                // leaves the subtitles out.
                EXPECT_EQ(outputs(std::string("LC_ALL=") + locale, false), reference) << locale;
            }
        }
    }
}
