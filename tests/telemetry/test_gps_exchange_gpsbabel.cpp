// gpsbabel as the independent reader and writer of GPX, KML and OziExplorer files: it reads what
// we write, we read what it writes, and a track name full of markup stays well-formed XML.
#include "GpsTestSupport.h"
#include "GpxSchema.h"
#include "TestSupport.h"

#include "infra/Utils.h"
#include "infra/UtilsStr.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/formats/Gps_GPX.h"
#include "telemetry/formats/Gps_KML.h"
#include "telemetry/formats/Gps_PLT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

using namespace korvant;
using namespace korvant::test;

namespace {

// The readers return UTC plus this offset, so comparisons with gpsbabel's UTC values take it off.
const double Off = LocalTimeOffset();

// gpsbabel counts as installed when its version command exits with status 0; its output is
// discarded.
bool HaveGpsbabel() {
    return std::system("gpsbabel -V > /dev/null 2>&1") == 0;
}

// The single quotes keep a path with spaces as one shell word.
std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// Discards the command's output and returns the raw status from system, which the tests compare
// with 0.
int Shell(const std::string& command) {
    return std::system((command + " > /dev/null 2>&1").c_str());
}

// Rows of a unicsv file as column name -> text.
std::vector<std::map<std::string, std::string>> ReadUnicsv(const std::filesystem::path& path) {
    // The first line gives the column names, and each later line becomes a row keyed by them. A
    // trailing CR is dropped and cells are split at every comma. Cells past the last name are
    // ignored, so a missing cell has no key and reads as empty through operator[].
    std::istringstream in(ReadFile(path));
    std::string line;
    std::vector<std::string> columns;
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> cells;
        std::stringstream cellStream(line);
        std::string cell;
        while (std::getline(cellStream, cell, ','))
            cells.push_back(cell);
        if (columns.empty()) {
            columns = cells;
            continue;
        }
        auto& row = rows.emplace_back();
        for (size_t i = 0; i < cells.size() && i < columns.size(); ++i)
            row[columns[i]] = cells[i];
    }
    return rows;
}

// 40 fixes a second apart (or `step` seconds) across midnight in all four quadrants, with more
// digits than the writers keep; every seventh fix is void and must not be written.
TTrackInfo DriveTrack(double step = 1) {
    TTrackInfo track;
    track.Name = "drive";
    // Starts 15 steps before midnight UTC on 2024-03-06, so fix 15 falls exactly at midnight and
    // the track crosses the date. Off puts the time in the readers' convention.
    track.StartTime = EncodeDateTime({2024, 3, 6, 0, 0, 0, 0}) - 15 * step * OneSecond + Off;
    track.EndTime = track.StartTime + 39 * step * OneSecond;
    for (int i = 0; i < 40; ++i) {
        TTrackItem fix;
        fix.Kind = TrackItemGps;
        fix.Time = track.StartTime + i * step * OneSecond;
        // Latitude is positive when i mod 4 is 0 or 1 and negative for 2 or 3, while longitude
        // alternates sign. So every four fixes visit all four quadrants.
        fix.Lat = (i % 4 < 2 ? 1 : -1) * (55.7512345678 + i * 0.000123);
        fix.Lon = (i % 2 == 0 ? 1 : -1) * (37.6187654321 + i * 0.000231);
        fix.Alt = 100.25 + i * 3.5;
        fix.Course = i * 9;
        fix.Speed = 36 + i;
        // Status 2 at i = 6, 13, 20, 27 and 34 makes five void fixes, leaving 35 valid.
        fix.FixStatus = i % 7 == 6 ? 2 : 0;
        track.Items.push_back(fix);
        track.MinLat = std::min(track.MinLat, fix.Lat);
        track.MaxLat = std::max(track.MaxLat, fix.Lat);
        track.MinLon = std::min(track.MinLon, fix.Lon);
        track.MaxLon = std::max(track.MaxLon, fix.Lon);
    }
    return track;
}

// Returns pointers into track.Items in list order. They are valid only while that track lives and
// its list is unchanged.
std::vector<const TTrackItem*> ValidFixes(const TTrackInfo& track) {
    std::vector<const TTrackItem*> fixes;
    for (const auto& item : track.Items)
        if (item.Kind == TrackItemGps && item.FixStatus == 0) fixes.push_back(&item);
    return fixes;
}

// A unicsv date and time ("2024/03/05", "23:59:45.417") as a UTC date-time; 0 when malformed.
double UnicsvTime(const std::string& date, const std::string& time) {
    TDateTimeParts p;
    double seconds = 0;
    // If either field fails to give three numbers, the result is 0. The seconds may carry a
    // fraction, which is added as a part of a day.
    if (std::sscanf(date.c_str(), "%d/%d/%d", &p.Year, &p.Month, &p.Day) != 3 ||
        std::sscanf(time.c_str(), "%d:%d:%lf", &p.Hour, &p.Minute, &seconds) != 3)
        return 0;
    return EncodeDateTime(p) + seconds / SecondsPerDay;
}

} // namespace

TEST(ExchangeGpsbabel, ReadsOurFiles) {
    if (!HaveGpsbabel()) GTEST_SKIP() << "gpsbabel is not installed";
    TTempDir dir("exchange_ours");
    const TTrackInfo second = DriveTrack(), fifth = DriveTrack(0.2);
    // The PLT altitude tolerance is half a foot plus 0.1 m, because altitudes are written in whole
    // feet.
    const struct {
        std::unique_ptr<IGpsInfoFormat> format;
        const char* gpsbabelFormat;
        bool allPoints;       // of a 5 Hz track, else the 1 Hz one as exported by default
        double timeTolerance; // seconds; < 0: no point times
        double altitudeTolerance;
    } cases[] = {
        {std::make_unique<TGpsFormat_GPX>(), "gpx", false, 0, 0.1},
        {std::make_unique<TGpsFormat_KML>(), "kml", false, -1, 0.1}, // a line without point times
        // Whole feet; gpsbabel reads day fractions only to about a second.
        {std::make_unique<TGpsFormat_PLT>(), "ozi", false, 1, 0.3048 / 2 + 0.1},
        // Every fix, to the millisecond.
        {std::make_unique<TGpsFormat_GPX>(), "gpx", true, 0, 0.1},
        {std::make_unique<TGpsFormat_KML>(), "kml", true, 0, 0.1},
    };
    for (const auto& c : cases) {
        const TTrackInfo& track = c.allPoints ? fifth : second;
        const auto fixes = ValidFixes(track);
        // 40 fixes less the 5 void ones. The row check below then shows that the void fixes were
        // not written.
        ASSERT_EQ(fixes.size(), 35u);
        const std::string what = c.format->Extension + (c.allPoints ? " all points" : "");
        const auto ours = dir / ("drive" + std::string(c.allPoints ? "-all." : ".") + c.format->Extension);
        WriteFile(ours, ExportTrackText(*c.format, track, {.AllPoints = c.allPoints}));
        // Our GPX is also checked against the schema when xmllint is installed.
        if (c.format->Extension == "gpx" && HaveXmllint()) {
            EXPECT_EQ(GpxSchemaErrors(ours), "") << what;
        }
        const auto csv = dir / (c.format->Extension + ".csv");
        // TZ=UTC and utc=0 make gpsbabel print times in UTC. The transform turns the track points
        // into waypoints, one unicsv row each.
        ASSERT_EQ(Shell("TZ=UTC gpsbabel -i " + std::string(c.gpsbabelFormat) + " -f " + Quoted(ours) +
                        " -x transform,wpt=trk -o unicsv,utc=0 -F " + Quoted(csv)),
                  0)
            << what;
        const auto rows = ReadUnicsv(csv);
        ASSERT_EQ(rows.size(), fixes.size()) << what << "\n" << ReadFile(csv);
        for (size_t i = 0; i < rows.size(); ++i) {
            auto row = rows[i];
            const TTrackItem& fix = *fixes[i];
            // Coordinates must equal ours rounded to six decimals, so the file kept at least six.
            EXPECT_EQ(row["Latitude"], FormatFixed(fix.Lat, 6)) << what << " " << i;
            EXPECT_EQ(row["Longitude"], FormatFixed(fix.Lon, 6)) << what << " " << i;
            EXPECT_NEAR(StrToFloatAny(row["Altitude"], -1e9), fix.Alt, c.altitudeTolerance)
                << what << " " << i;
            if (c.timeTolerance >= 0) {
                // fix.Time - Off is the UTC time; the extra 1e-4 s allows for the conversions
                // between days and seconds.
                EXPECT_NEAR((UnicsvTime(row["Date"], row["Time"]) - (fix.Time - Off)) * SecondsPerDay, 0,
                            c.timeTolerance + 1e-4)
                    << what << " " << i << ": " << row["Date"] << " " << row["Time"];
            }
        }
    }
}

TEST(ExchangeGpsbabel, WeReadItsFiles) {
    if (!HaveGpsbabel()) GTEST_SKIP() << "gpsbabel is not installed";
    TTempDir dir("exchange_theirs");
    // The source track, 2.5 fixes a second, in gpsbabel's hands from here on.
    const double start = EncodeDateTime({2024, 3, 5, 23, 59, 50, 0}); // UTC
    std::string gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.0\" creator=\"test\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/0\"><trk><name>drive</name><trkseg>\n";
    struct TPoint {
        double lat, lon, ele, time;
    };
    std::vector<TPoint> points;
    for (int i = 0; i < 25; ++i) {
        // Latitude is negative when i is a multiple of 3, and longitude when i is odd. Points are
        // 0.4 s apart, with altitude rising one metre each.
        const TPoint p{(i % 3 ? 1 : -1) * (55.123456 + i * 0.000101),
                       (i % 2 ? -1 : 1) * (37.654321 + i * 0.000202), 120.5 + i, start + i * 0.4 * OneSecond};
        points.push_back(p);
        const auto t = DecodeDateTime(p.time);
        char line[300];
        std::snprintf(
            line, sizeof line,
            "<trkpt lat=\"%.6f\" lon=\"%.6f\"><ele>%.1f</ele><time>%04d-%02d-%02dT%02d:%02d:%02d.%03dZ"
            "</time><fix>3d</fix></trkpt>\n",
            p.lat, p.lon, p.ele, t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Millisecond);
        gpx += line;
    }
    WriteFile(dir / "source.gpx", gpx + "</trkseg></trk></gpx>\n");
    // GPX output must keep altitude exactly; the KML outputs are allowed 1 cm of altitude and half
    // a millisecond of time.
    const struct {
        const char* output;
        const char* file;
        double timeTolerance; // seconds
        double altitudeTolerance;
    } cases[] = {
        {"gpx", "out11.gpx", 0.0005, 1e-9},
        {"gpx,gpxver=1.0", "out10.gpx", 0.0005, 1e-9},
        // The same track as a gx:Track, as placemarks with time stamps and as a line: each read once.
        {"kml,track=1", "track.kml", 0.0005, 0.01},
        {"kml", "points.kml", 0.0005, 0.01},
        {"kml,points=0", "line.kml", 0.0005, 0.01}, // the line spread over its time span
        {"ozi", "out.plt", 0.005, 0.05},            // feet with one decimal, days with seven
    };
    for (const auto& c : cases) {
        const auto path = dir / c.file;
        ASSERT_EQ(Shell("TZ=UTC gpsbabel -i gpx -f " + Quoted(dir / "source.gpx") + " -o " + c.output +
                        " -F " + Quoted(path)),
                  0)
            << c.output;
        TTrackInfo track;
        track.Name = path.string();
        // LoadFromText chooses the reader by the content, with the name set to the file's path.
        ASSERT_TRUE(GpsInfoManager().LoadFromText(ReadFile(path), track)) << c.output;
        // The reader chosen must match the extension (".kml" gives "kml"), so each KML layout goes
        // to the KML reader.
        EXPECT_EQ(track.FormatName, std::filesystem::path(c.file).extension().string().substr(1));
        // Every layout must give exactly one item per source point.
        ASSERT_EQ(track.Items.size(), points.size()) << c.output;
        for (size_t i = 0; i < points.size(); ++i) {
            const TTrackItem& item = track.Items[i];
            EXPECT_NEAR(item.Lat, points[i].lat, 1e-9) << c.output << " " << i;
            EXPECT_NEAR(item.Lon, points[i].lon, 1e-9) << c.output << " " << i;
            EXPECT_NEAR(item.Alt, points[i].ele, c.altitudeTolerance) << c.output << " " << i;
            // The item's time less the offset is UTC and is compared in seconds.
            EXPECT_NEAR((item.Time - Off - points[i].time) * SecondsPerDay, 0, c.timeTolerance)
                << c.output << " " << i;
        }
    }
}

TEST(ExchangeGpsbabel, MarkupInNamesStaysWellFormed) {
    TTempDir dir("exchange_xml");
    TTrackInfo track = DriveTrack();
    // The name and description carry every markup character, quotes included.
    track.Name = "A&B <1>";
    track.Description = "Duration: 0:00:39. \"Length\": 3 > 2 & 'more'";
    // Each check runs only where its tool is installed, and the test is skipped only when both are
    // missing.
    const bool python = std::system("python3 -c 'import xml.etree.ElementTree' > /dev/null 2>&1") == 0;
    const bool gpsbabel = HaveGpsbabel();
    if (!python && !gpsbabel) GTEST_SKIP() << "neither python3 nor gpsbabel is installed";
    TGpsFormat_GPX gpxFormat;
    TGpsFormat_KML kmlFormat;
    for (IGpsInfoFormat* format :
         {static_cast<IGpsInfoFormat*>(&gpxFormat), static_cast<IGpsInfoFormat*>(&kmlFormat)}) {
        const auto path = dir / ("named." + format->Extension);
        WriteFile(path, ExportTrackText(*format, track));
        if (python) {
            // The parser gives back the name exactly.
            const auto name = dir / "name.txt";
            // The script parses the file and writes the text of the first element whose tag ends
            // in }name. That is a name element in a namespace, since ElementTree spells such tags
            // with the namespace in braces.
            const std::string script = "import sys, xml.etree.ElementTree as E\n"
                                       "root = E.parse(sys.argv[1]).getroot()\n"
                                       "names = [e.text for e in root.iter() if e.tag.endswith('}name')]\n"
                                       "open(sys.argv[2], 'w').write(names[0])\n";
            WriteFile(dir / "check.py", script);
            ASSERT_EQ(Shell("python3 " + Quoted(dir / "check.py") + " " + Quoted(path) + " " + Quoted(name)),
                      0)
                << format->Extension << "\n"
                << ReadFile(path).substr(0, 600);
            // Unescaped by the parser, the name must come back exactly.
            EXPECT_EQ(ReadFile(name), "A&B <1>");
        }
        if (gpsbabel) {
            const auto out = dir / ("back." + format->Extension);
            // gpsbabel reads our file and writes it again as GPX, where the name must appear with
            // each markup character escaped once.
            ASSERT_EQ(Shell("gpsbabel -i " + format->Extension + " -f " + Quoted(path) + " -o gpx -F " +
                            Quoted(out)),
                      0)
                << format->Extension;
            EXPECT_NE(ReadFile(out).find("<name>A&amp;B &lt;1&gt;</name>"), std::string::npos)
                << format->Extension;
        }
    }
}
