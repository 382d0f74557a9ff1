// GPX, KML, PLT and CSV: what the readers take from a file and what the writers put into one.
#include "GpsTestSupport.h"
#include "GpxSchema.h"
#include "TestSupport.h"

#include "infra/Locale.h"
#include "infra/StringBuffer.h"
#include "infra/Utils.h"
#include "infra/UtilsFile.h"
#include "infra/UtilsStr.h"
#include "telemetry/GpsFormatList.h"
#include "telemetry/MovingInfo.h"
#include "telemetry/formats/GpsExchange.h"
#include "telemetry/formats/Gps_CSV.h"
#include "telemetry/formats/Gps_GPX.h"
#include "telemetry/formats/Gps_KML.h"
#include "telemetry/formats/Gps_PLT.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace korvant;
using namespace korvant::test;

namespace {

// The readers are expected to return times as UTC plus this offset, and the writers to take it off
// again. So every expected value built from a UTC date adds Off, and a track time of Date(...) +
// Off is written as that UTC date with a Z.
const double Off = LocalTimeOffset();
// Times are in days: the tests multiply differences by SecondsPerDay to get seconds, so this is
// one second in day units.
const double Second = OneSecond;

// The hour, minute, second and millisecond default to zero, so Date(2019, 5, 12, 10) is
// 10:00:00.000 on that day.
double Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return EncodeDateTime({y, mo, d, h, mi, s, ms});
}

// Status 0 is a valid fix; the tests use 1 or 2 for void fixes, which the writers leave out. Speed
// is in km/h, as the GPX writer turns the default 36 into 10 m/s.
TTrackItem Fix(double time, double lat, double lon, double alt = 0, double course = 90, double speed = 36,
               uint8_t status = 0) {
    TTrackItem item = GpsFix(time, lat, lon);
    item.Alt = alt;
    item.Course = course;
    item.Speed = speed;
    item.FixStatus = status;
    return item;
}

// Writes with the default options into a buffer that starts with room for 1000 bytes, and returns
// the text.
std::string Written(IGpsInfoFormat& format, const TTrackInfo& track) {
    TStringBuffer out(1000);
    format.WriteTrack(track, out);
    return out.Take();
}

// The whole-content readers (GPX, KML) as the loader calls them.
std::vector<TTrackItem> ReadWhole(IGpsInfoFormat& format, const std::string& content,
                                  bool* detected = nullptr, const std::string& fileName = {}) {
    TGPSRawItems raw;
    TTrackInfo track;
    // The name carries a file path only in the KML test that shows the file's own times are not
    // used.
    track.Name = fileName;
    // The item list starts with 16 default entries, so a check that one point gives one item holds
    // only if the reader sets the list's length instead of appending to it.
    track.Items.resize(16);
    TGPSLoadContext ctx(raw, track);
    ctx.Content = content;
    // When DetectContent refuses the content, nothing is read and the caller gets an empty list.
    // Without the detected flag, that empty list looks the same as a recognized file that holds no
    // points.
    const bool ok = format.DetectContent(ctx);
    if (detected) *detected = ok;
    if (!ok) return {};
    // A format that accepts the content must record itself as the load context's format.
    EXPECT_EQ(ctx.Format, &format);
    return track.Items;
}

// Wraps the given elements in a GPX 1.0 document with one track and one segment, so each test
// point sits where track points belong.
std::string Gpx(const std::string& points) {
    return "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\"><trk><trkseg>\n" + points +
           "</trkseg></trk></gpx>\n";
}

} // namespace

// ParseIsoTime returns 0 for any text it rejects. A zone moves the time to UTC, so 10:00 at +03:00
// is 07:00, and 10:00 at -0530 is 15:30.
TEST(ExchangeHelpers, IsoTimesAndXmlValues) {
    const struct {
        const char* text;
        double expected;
    } times[] = {
        {"2019-05-12T10:00:00Z", Date(2019, 5, 12, 10)},
        {"2019-05-12T10:00:00.750+03:00", Date(2019, 5, 12, 7, 0, 0, 750)}, // fraction and zone
        {"2019-05-12T10:00:00.5-0530", Date(2019, 5, 12, 15, 30, 0, 500)},
        {"2019-05-12T10:00:00.123456Z", Date(2019, 5, 12, 10) + 0.123456 * Second},
        {"2019-05-12T10:00:00", Date(2019, 5, 12, 10)},
        {"2019-05-12T10:00:00 local", Date(2019, 5, 12, 10)}, // other suffixes are ignored
        {"2019-05-12T10:00:0", 0},                            // 18 characters
        {"2050-01-01T00:00:00Z", 0},                          // year out of range
        {"1900-01-01T00:00:00Z", 0},                          //
        {"2019-02-30T10:00:00Z", 0},                          // no such day
        {"2019-05-12T24:00:00Z", 0},                          //
        {"2019-05-12T10:60:00Z", 0},                          //
        {"yyyy-mm-ddThh:mm:ssZ", 0},                          //
        {"", 0},
    };
    // The tolerance is a millionth of a second, fine enough to check all six fraction digits of
    // the fourth case.
    for (const auto& t : times)
        EXPECT_NEAR(ParseIsoTime(t.text), t.expected, 1e-6 * Second) << t.text;
    // Without the second argument the milliseconds are dropped. With it they appear as three
    // digits, but a whole second still gets no fraction.
    EXPECT_EQ(FormatIsoTime(Date(2019, 5, 2, 3, 4, 5, 678)), "2019-05-02T03:04:05Z");
    EXPECT_EQ(FormatIsoTime(Date(2019, 5, 2, 3, 4, 5, 678), true), "2019-05-02T03:04:05.678Z");
    EXPECT_EQ(FormatIsoTime(Date(2019, 5, 2, 3, 4, 5), true), "2019-05-02T03:04:05Z");

    // All five markup characters become entities, both quote kinds included, so the text may go
    // into attributes quoted either way.
    EXPECT_EQ(EscapeXml("A&B <1> \"q\" 'a'"), "A&amp;B &lt;1&gt; &quot;q&quot; &apos;a&apos;");
    // The literal is split so that the hex escape \x01 does not swallow the b. The explicit length
    // 5 keeps a, 0x01, b, tab and c. The control byte becomes a space while the tab stays.
    EXPECT_EQ(EscapeXml(std::string("a\x01"
                                    "b\tc",
                                    5)),
              "a b\tc");
    // UTF-8 text without markup passes through byte for byte.
    EXPECT_EQ(EscapeXml("Трек"), "Трек");
}

TEST(GpxFormat, ReadsTrackPointsOnly) {
    TGpsFormat_GPX gpx;
    // GPX speed is in m/s and is read as km/h, so 10 becomes 36 and 1 becomes 3.6. A missing
    // course, speed or time reads as -1 and a missing altitude as 0. A latitude of 0, positions
    // out of range, unparsable or out-of-range times, waypoints and route points give no item. The
    // character references &#53; and &#x35; stand for 5, which makes 55.5 and 45.
    const struct {
        const char* what;
        std::string point;
        bool taken;
        double lat = 0, lon = 0, alt = 0, time = 0, course = 0, speed = 0;
    } cases[] = {
        {"full point",
         "<trkpt lat=\"55.5\" lon=\"37.25\"><ele>150.5</ele><time>2019-05-12T10:00:00Z</time>"
         "<course>45</course><speed>10</speed></trkpt>",
         true, 55.5, 37.25, 150.5, Date(2019, 5, 12, 10) + Off, 45, 36},
        {"no speed, no course, no altitude",
         "<trkpt lat=\"-33.5\" lon=\"-151.25\"><time>2019-05-12T10:00:01Z</time></trkpt>", true, -33.5,
         -151.25, 0, Date(2019, 5, 12, 10, 0, 1) + Off, -1, -1},
        {"latitude 0", "<trkpt lat=\"0\" lon=\"37.25\"><time>2019-05-12T10:00:00Z</time></trkpt>", false},
        {"no time: untimed", "<trkpt lat=\"55.5\" lon=\"37.25\"></trkpt>", true, 55.5, 37.25, 0, -1, -1, -1},
        {"empty time: untimed", "<trkpt lat=\"55.5\" lon=\"37.25\"><time> </time></trkpt>", true, 55.5, 37.25,
         0, -1, -1, -1},
        {"single quotes, zone, comment",
         "<trkpt lon='37.25' lat='55.5'><!-- <time>x</time> "
         "--><time>2019-05-12T13:00:00.5+03:00</time></trkpt>",
         true, 55.5, 37.25, 0, Date(2019, 5, 12, 10, 0, 0, 500) + Off, -1, -1},
        {"namespace prefix",
         "<g:trkpt xmlns:g=\"http://www.topografix.com/GPX/1/1\" lat=\"55.5\" lon=\"37.25\">"
         "<g:time>2019-05-12T10:00:00Z</g:time><g:speed>1</g:speed></g:trkpt>",
         true, 55.5, 37.25, 0, Date(2019, 5, 12, 10) + Off, -1, 3.6},
        {"CDATA and references",
         "<trkpt lat=\"&#53;5.5\" lon=\"37.25\"><ele><![CDATA[150]]>.5</ele>"
         "<time>\n  2019-05-12T10:00:00Z\n</time><course>4&#x35;</course></trkpt>",
         true, 55.5, 37.25, 150.5, Date(2019, 5, 12, 10) + Off, 45, -1},
        {"an extension's speed is not the point's",
         "<trkpt lat=\"55.5\" lon=\"37.25\"><time>2019-05-12T10:00:00Z</time>"
         "<extensions><x:speed xmlns:x=\"urn:x\">9</x:speed></extensions></trkpt>",
         true, 55.5, 37.25, 0, Date(2019, 5, 12, 10) + Off, -1, -1},
        {"longitude 408", "<trkpt lat=\"55.5\" lon=\"408\"><time>2019-05-12T10:00:00Z</time></trkpt>", false},
        {"broken time", "<trkpt lat=\"55.5\" lon=\"37.25\"><time>yesterday at noon</time></trkpt>", false},
        {"year 2050", "<trkpt lat=\"55.5\" lon=\"37.25\"><time>2050-05-12T10:00:00Z</time></trkpt>", false},
        {"waypoint", "<wpt lat=\"55.5\" lon=\"37.25\"><time>2019-05-12T10:00:00Z</time></wpt>", false},
        {"route point", "<rtept lat=\"55.5\" lon=\"37.25\"><time>2019-05-12T10:00:00Z</time></rtept>", false},
    };
    // Each case is its own one-point document, so the list holds exactly one item or none.
    for (const auto& c : cases) {
        const auto items = ReadWhole(gpx, Gpx(c.point));
        ASSERT_EQ(items.size(), c.taken ? 1u : 0u) << c.what;
        if (!c.taken) continue;
        const TTrackItem& p = items[0];
        // Every taken point is a GPS item with a valid status, whatever the file says.
        EXPECT_EQ(p.Kind, TrackItemGps);
        EXPECT_EQ(p.FixStatus, 0);
        EXPECT_DOUBLE_EQ(p.Lat, c.lat) << c.what;
        EXPECT_DOUBLE_EQ(p.Lon, c.lon) << c.what;
        EXPECT_DOUBLE_EQ(p.Alt, c.alt) << c.what;
        // The tolerance is in days; 1e-9 of a day is under a tenth of a millisecond.
        EXPECT_NEAR(p.Time, c.time, 1e-9) << c.what;
        EXPECT_DOUBLE_EQ(p.Course, c.course) << c.what;
        EXPECT_DOUBLE_EQ(p.Speed, c.speed) << c.what;
    }

    // Many points grow the list; a point that is not taken leaves no gap.
    std::string points;
    // Point i is stamped 10:(i/60):(i%60). Every tenth point (i = 9, 19, ... 99) has latitude 0
    // and is dropped, leaving 90 of the 100.
    for (int i = 0; i < 100; ++i) {
        char p[200];
        std::snprintf(p, sizeof p,
                      "<trkpt lat=\"%s\" lon=\"37.5\"><time>2019-05-12T10:%02d:%02dZ</time></trkpt>\n",
                      i % 10 == 9 ? "0" : "55.5", i / 60, i % 60);
        points += p;
    }
    const auto items = ReadWhole(gpx, Gpx(points));
    ASSERT_EQ(items.size(), 90u);
    // Point 9 is dropped, so item 9 is point 10, stamped 10:00:10: the list closes up with no
    // empty slot.
    EXPECT_NEAR(items[9].Time, Date(2019, 5, 12, 10, 0, 10) + Off, 1e-9);

    // Single quotes throughout.
    EXPECT_EQ(ReadWhole(gpx,
                        "<?xml version='1.0'?><gpx version='1.0'><trk><trkseg><trkpt lat='55.5' lon='37.5'>"
                        "</trkpt></trkseg></trk></gpx>")
                  .size(),
              1u);
    // ReadWhole writes the flag on every call, so starting it at true shows the KML document is
    // really refused. The empty GPX is accepted yet gives no items.
    bool detected = true;
    EXPECT_TRUE(ReadWhole(gpx, "<?xml version=\"1.0\"?><kml></kml>", &detected).empty());
    EXPECT_FALSE(detected);
    EXPECT_TRUE(ReadWhole(gpx, Gpx(""), &detected).empty()); // a GPX without points: no samples
    EXPECT_TRUE(detected);

    // A logger that lost power: the card holds zeros after a point cut in its time.
    size_t whole = 0;
    // Moves whole to just past the 50th newline, the start of point 50.
    for (int i = 0; i < 50; ++i)
        whole = points.find('\n', whole) + 1;
    // The document's opening with no closing tags, as a cut-off file has.
    const std::string head = Gpx("").substr(0, Gpx("").find("</trkseg>"));
    // Points 0 to 49, less the five with latitude 0, give 45. The partial point 50 and the NUL
    // padding add nothing.
    EXPECT_EQ(ReadWhole(gpx, head + points.substr(0, whole + 40) + std::string(4096, '\0')).size(), 45u);
}

TEST(GpxFormat, WritesFixesOfTheTrack) {
    TTrackInfo track;
    track.Name = "drive";
    track.Description = "to work";
    track.StartTime = Date(2019, 5, 12, 10) + Off;
    track.EndTime = track.StartTime + 10 * Second;
    // The bounding box goes into the bounds element with six decimals.
    track.MinLat = 55.5, track.MinLon = 37.25, track.MaxLat = 55.6, track.MaxLon = 37.3;
    // Altitude 150.55 is written as 150.5 and speed 36 km/h as 10 m/s. The second fix has altitude
    // 0 and course and speed -1, so only its time is written. The sensor sample is not a fix and
    // writes nothing.
    track.Items = {Fix(track.StartTime, 55.5, 37.25, 150.55, 44.5, 36),
                   Fix(track.StartTime + Second, 55.55, 37.26, 0, -1, -1),
                   Fix(track.StartTime + 2 * Second, 55.6, 37.3, 0, 10, 10, 2), // void: left out
                   SensorSample(track.StartTime, 0.1, 0.2, 0.3)};
    TGpsFormat_GPX gpx;
    const std::string text = Written(gpx, track);
    // The writer ends lines with CR LF.
    EXPECT_TRUE(
        text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<gpx\r\n version=\"1.0\"\r\n"))
        << text;
    // The document time is the track's StartTime in UTC, the same 10:00:00Z as the first point.
    EXPECT_NE(
        text.find(" xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 "
                  "http://www.topografix.com/GPX/1/0/gpx.xsd\">\r\n<time>2019-05-12T10:00:00Z</time>\r\n"),
        std::string::npos);
    EXPECT_NE(
        text.find("<bounds minlat=\"55.500000\" minlon=\"37.250000\" maxlat=\"55.600000\" "
                  "maxlon=\"37.300000\"/>\r\n<trk>\r\n  <name>drive</name>\r\n  <desc>to work</desc>\r\n"
                  "  <trkseg>\r\n"),
        std::string::npos);
    // In the schema's order; course rounds half to even; speed in m/s; altitude, course and
    // speed only when known.
    EXPECT_NE(text.find("\t<trkpt lat=\"55.500000\" lon=\"37.250000\"><ele>150.5</ele>"
                        "<time>2019-05-12T10:00:00Z</time><course>44</course><speed>10</speed></trkpt>\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\t<trkpt lat=\"55.550000\" lon=\"37.260000\"><time>2019-05-12T10:00:01Z</time>"
                        "</trkpt>\r\n"),
              std::string::npos)
        << text;
    // Only the bounds hold 55.600000, and there it is followed by maxlon, so a match followed by
    // lon could only come from the void fix.
    EXPECT_EQ(text.find("55.600000\" lon"), std::string::npos);
    EXPECT_TRUE(text.ends_with("  </trkseg>\r\n</trk>\r\n</gpx>\r\n"));

    // What the writer wrote, the reader reads.
    const auto items = ReadWhole(gpx, text);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NEAR(items[0].Time, track.StartTime, 1e-9);
    EXPECT_DOUBLE_EQ(items[0].Alt, 150.5);
    EXPECT_DOUBLE_EQ(items[0].Speed, 36);
    EXPECT_DOUBLE_EQ(items[1].Speed, -1);
    EXPECT_DOUBLE_EQ(items[1].Course, -1);

    // Every point keeps its milliseconds when all are asked for; untimed points have no time.
    track.Items = {Fix(track.StartTime + 1.25 * Second, 55.5, 37.25),
                   Fix(track.StartTime + 2 * Second, 55.5, 37.26), Fix(-1, 55.5, 37.27)};
    TStringBuffer out(1000);
    // With AllPoints, a time with milliseconds keeps them (1.25 s gives .250) and a whole second
    // still has none. A point with time -1 gets no time element, so its course follows its
    // position directly.
    gpx.WriteTrack(track, out, {.AllPoints = true});
    const std::string all = out.Take();
    EXPECT_NE(all.find("37.250000\"><time>2019-05-12T10:00:01.250Z</time>"), std::string::npos) << all;
    EXPECT_NE(all.find("37.260000\"><time>2019-05-12T10:00:02Z</time>"), std::string::npos) << all;
    EXPECT_NE(all.find("37.270000\"><course>90</course>"), std::string::npos) << all;
    const auto back = ReadWhole(gpx, all);
    ASSERT_EQ(back.size(), 3u);
    // Converts the day difference to seconds; the quarter second must survive to within a
    // microsecond.
    EXPECT_NEAR((back[0].Time - track.StartTime) * SecondsPerDay, 1.25, 1e-6);
    // The untimed point reads back as -1, not as some date.
    EXPECT_EQ(back[2].Time, -1);
}

TEST(GpxFormat, WrittenFilesValidate) {
    // The check needs the external xmllint program; without it the test is skipped rather than
    // failed.
    if (!HaveXmllint()) GTEST_SKIP() << "xmllint is not installed";
    TTempDir dir("gpx_schema");
    const double t0 = Date(2019, 5, 12, 10) + Off;
    TTrackInfo drive;
    // A name holding markup characters must be escaped for the file to stay valid.
    drive.Name = "A&B <1> \"q\"";
    drive.StartTime = t0;
    drive.EndTime = t0 + 3 * Second;
    // The box reaches the edge of both poles and the date line.
    drive.MinLat = -89.9, drive.MinLon = -180, drive.MaxLat = 90, drive.MaxLon = 180;
    drive.Items = {Fix(t0, 55.5, 37.25, 150.55, 359.6, 36), Fix(t0 + 1.5 * Second, -89.9, -180, -12, -1, -1),
                   Fix(t0 + 2 * Second, 90, 180, 0, 0, 0), Fix(-1, 55.5, 37.25),
                   // A creeping receiver: numbers a schema reads only without an exponent.
                   Fix(t0 + 2.5 * Second, 55.5, 37.25, 1e-7, 10, 6.25e-05 * 3.6),
                   Fix(t0 + 3 * Second, 55.6, 37.3, 0, 10, 10, 2), SensorSample(t0, 0.1, 0.2, 0.3)};
    // A default track, to check that the writer gives valid GPX from no data.
    TTrackInfo empty; // no fixes, no box, no times
    const struct {
        const char* what;
        const TTrackInfo& track;
        bool allPoints;
    } cases[] = {{"drive", drive, false}, {"every point", drive, true}, {"empty", empty, false}};
    TGpsFormat_GPX gpx;
    for (const auto& c : cases) {
        const auto path = dir / (std::string(c.what) + ".gpx");
        // GpxSchemaErrors returns an empty string when the file passes the schema; otherwise the
        // file is printed with the failure.
        WriteFile(path, ExportTrackText(gpx, c.track, {.AllPoints = c.allPoints}));
        EXPECT_EQ(GpxSchemaErrors(path), "") << c.what << "\n" << ReadFile(path);
    }
}

TEST(KmlFormat, ReadsLinesUntimedWithoutASpan) {
    TGpsFormat_KML kml;
    // Builds a document with a single line placemark, so the reader sees a LineString with no time
    // span.
    const auto doc = [](const std::string& coordinates) {
        return "<?xml version=\"1.0\"?><kml><Placemark><LineString><coordinates>" + coordinates +
               "</coordinates></LineString></Placemark></kml>";
    };
    // Tuples are longitude, latitude, altitude. A line carries no speed or course, so both read as
    // -1.
    auto items = ReadWhole(kml, doc("37.5,55.7,120 37.6,55.8,121"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_DOUBLE_EQ(items[0].Lon, 37.5);
    EXPECT_DOUBLE_EQ(items[0].Lat, 55.7);
    EXPECT_DOUBLE_EQ(items[0].Alt, 120);
    EXPECT_DOUBLE_EQ(items[1].Alt, 121);
    EXPECT_DOUBLE_EQ(items[1].Speed, -1);
    EXPECT_DOUBLE_EQ(items[1].Course, -1);
    // The altitude may be left out; four values are no point.
    EXPECT_EQ(ReadWhole(kml, doc("\r\n\t37.5,55.7,120;37.6,55.8,121;;37.7,55.9")).size(), 3u);
    EXPECT_EQ(ReadWhole(kml, doc("37.5,55.7 37.6,55.8,1,2")).size(), 1u);
    // A damaged file: positions outside the ranges are not points.
    items = ReadWhole(kml, doc("408,55.7,1 37.5,95,1 -181,55.7 37.5,55.7,1"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_DOUBLE_EQ(items[0].Lon, 37.5);
    // Cut short: whole tuples before the cut count, the one cut off does not.
    bool detected = false;
    // The document stops inside a tuple with no closing tags at all, and the reader still accepts
    // it.
    const std::string cut = "<kml id=\"a/b\"><Placemark><LineString><coordinates>37.5,55.7,1 37.6,55.8,12";
    EXPECT_EQ(ReadWhole(kml, cut, &detected).size(), 1u);
    EXPECT_TRUE(detected);
    // A space after the last tuple marks it complete, so with the NUL padding after it, it counts:
    // two points.
    EXPECT_EQ(ReadWhole(kml, cut + " " + std::string(600, '\0')).size(), 2u);

    // A line without a span stays untimed: the file's own times change with every copy.
    TTempDir dir("kml_times");
    const auto path = dir / "track.kml";
    WriteFile(path, "x");
    // The file's times are set nine seconds apart, in nanoseconds, and the track name points at
    // the file, yet every point stays at -1.
    ASSERT_TRUE(SetFileTimes(path, 1700000000LL * 1000000000, 1700000009LL * 1000000000));
    items = ReadWhole(kml, doc("37.1,55.7,100 37.2,55.7,100 37.3,55.7,100"), nullptr, path.string());
    ASSERT_EQ(items.size(), 3u);
    for (const auto& item : items)
        EXPECT_EQ(item.Time, -1);
}

TEST(KmlFormat, ReadsEveryLayoutWithItsTimes) {
    const auto kmlDoc = [](const std::string& body) {
        return "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
               "xmlns:gx=\"http://www.google.com/kml/ext/2.2\"><Document>" +
               body + "</Document></kml>\n";
    };
    // The three when elements pair in order with the three gx:coord elements. 13:00:01+03:00 is
    // 10:00:01 UTC, and the last coord has no altitude.
    const std::string track = "<Placemark><gx:Track><when>2024-03-05T10:00:00.250Z</when>"
                              "<when>2024-03-05T13:00:01+03:00</when><when>2024-03-05T10:00:02.750Z</when>"
                              "<gx:coord>37.1 55.1 10</gx:coord><gx:coord>37.2 55.2 11</gx:coord>"
                              "<gx:coord>37.3 55.3</gx:coord></gx:Track></Placemark>";
    std::string points;
    // Three point placemarks at longitudes 37.1, 37.2 and 37.3, stamped 0, 2 and 4 seconds after
    // 10:00.
    for (int i = 0; i < 3; ++i)
        points += "<Placemark><name>p</name><TimeStamp><when>2024-03-05T10:00:0" + std::to_string(i * 2) +
                  "Z</when></TimeStamp><Point><coordinates>37." + std::to_string(i + 1) + ",55.1,1" +
                  "</coordinates></Point></Placemark>";
    // An untimed two-point line, which must give way to the timed layouts in the same file.
    const std::string path = "<Placemark><LineString><coordinates>37.9,55.1,1 37.8,55.1,1</coordinates>"
                             "</LineString></Placemark>";
    // A line's points are spread evenly over its span. A span of 10 to 12 over three points gives
    // 10, 11 and 12; the LookAt's gx:TimeSpan of 20 to 30 over two points gives 20 and 30. A
    // folder's span of 0 to 3 covers the four points of both its lines, one second apart.
    const auto span = [](int begin, int end) {
        return "<TimeSpan><begin>2024-03-05T10:00:" + IntToStrZero(begin, 2) +
               "Z</begin><end>2024-03-05T10:00:" + IntToStrZero(end, 2) + "Z</end></TimeSpan>";
    };
    // Where layouts are combined, the reader takes one of them. A gx:Track is taken over points
    // and a line; timed points are taken over an untimed line; a spanned line of four points is
    // taken over three timed placemarks. A cut-off gx:Track keeps the pairs that are whole.
    const struct {
        const char* what;
        std::string text;
        std::vector<double> lons;
        std::vector<double> seconds; // after 10:00 UTC
    } cases[] = {
        {"gx:Track", kmlDoc(track), {37.1, 37.2, 37.3}, {0.25, 1, 2.75}},
        {"placemarks with points and time stamps", kmlDoc(points), {37.1, 37.2, 37.3}, {0, 2, 4}},
        // As other programs write it: the same track as a gx:Track, as points and as a line.
        {"track, points and line together",
         kmlDoc(points + path + track),
         {37.1, 37.2, 37.3},
         {0.25, 1, 2.75}},
        {"points, then a line", kmlDoc(path + points), {37.1, 37.2, 37.3}, {0, 2, 4}},
        {"a longer line beside timed points",
         kmlDoc("<Placemark>" + span(10, 13) +
                "<LineString><coordinates>37.9,55.1 37.8,55.1 37.7,55.1 37.6,55.1</coordinates></LineString>"
                "</Placemark>" +
                points),
         {37.9, 37.8, 37.7, 37.6},
         {10, 11, 12, 13}},
        {"lines in placemarks with their spans",
         kmlDoc(
             "<Placemark>" + span(10, 12) +
             "<LineString><coordinates>37.1,55.1 37.2,55.1 37.3,55.1</coordinates></LineString></Placemark>"
             "<Placemark><LookAt><gx:TimeSpan><begin>2024-03-05T10:00:20Z</begin><end>2024-03-05T10:00:30Z"
             "</end></gx:TimeSpan></LookAt><LineString><coordinates>37.4,55.1 37.5,55.1</coordinates>"
             "</LineString></Placemark>"),
         {37.1, 37.2, 37.3, 37.4, 37.5},
         {10, 11, 12, 20, 30}},
        {"lines under a folder's span",
         kmlDoc("<Folder>" + span(0, 3) +
                "<Placemark><LineString><coordinates>37.1,55.1 37.2,55.1"
                "</coordinates></LineString></Placemark><Placemark><LineString><coordinates>37.3,55.1 "
                "37.4,55.1</coordinates></LineString></Placemark></Folder>"),
         {37.1, 37.2, 37.3, 37.4},
         {0, 1, 2, 3}},
        {"a track cut off",
         kmlDoc(track).substr(0, kmlDoc(track).find("<gx:coord>37.3")) + "<gx:coord>37.3 5",
         {37.1, 37.2},
         {0.25, 1}},
    };
    TGpsFormat_KML kml;
    // Expected seconds count from 10:00 UTC, which the reader returns shifted by the local offset.
    const double base = Date(2024, 3, 5, 10) + Off;
    for (const auto& c : cases) {
        const auto items = ReadWhole(kml, c.text);
        ASSERT_EQ(items.size(), c.lons.size()) << c.what;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_DOUBLE_EQ(items[i].Lon, c.lons[i]) << c.what << " " << i;
            // A tenth of a millisecond covers the milliseconds in the gx:Track times.
            EXPECT_NEAR((items[i].Time - base) * SecondsPerDay, c.seconds[i], 1e-4) << c.what << " " << i;
        }
    }
}

TEST(KmlFormat, WritesOnePlacemarkWithItsLine) {
    TTrackInfo track;
    track.Name = "drive";
    track.StartTime = Date(2019, 5, 12, 10) + Off;
    track.EndTime = track.StartTime + 60 * Second;
    track.CenterLon = 37.25;
    track.CenterLat = 55.5;
    // The third fix has status 1 and is left out; the first fix's altitude 150.55 is written as
    // 150.5.
    track.Items = {Fix(track.StartTime, 55.5, 37.25, 150.55), Fix(track.StartTime + Second, 55.55, 37.26, 0),
                   Fix(track.StartTime + 2 * Second, 55.6, 37.3, 0, 10, 10, 1)};
    TGpsFormat_KML kml;
    const struct {
        double width, height;
        const char* range;
    } ranges[] = {{100, 50, "200"}, {1000, 10, "1200"}, {10, 1000.4, "1200"}};
    for (const auto& r : ranges) {
        track.WidthM = r.width;
        track.HeightM = r.height;
        const std::string text = Written(kml, track);
        EXPECT_NE(text.find("    <range>" + std::string(r.range) + "</range>\r\n"), std::string::npos)
            << text;
    }
    const std::string text = Written(kml, track);
    EXPECT_TRUE(
        text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml creator=\"KORVANT PLAYER "))
        << text;
    // The LookAt centres on the track's centre with six decimals; an empty description element is
    // still written.
    EXPECT_NE(
        text.find("xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">"
                  "\r\n<Placemark>\r\n  <name>drive</name>\r\n  <description></description>\r\n"
                  "  <LookAt>\r\n    <longitude>37.250000</longitude>\r\n    <latitude>55.500000</latitude>"),
        std::string::npos);
    // The view's span runs from StartTime to EndTime in UTC.
    EXPECT_NE(text.find("      <begin>2019-05-12T10:00:00Z</begin>\r\n      <end>2019-05-12T10:01:00Z</end>"),
              std::string::npos);
    // One longitude, latitude, altitude tuple per line, and the void fix is absent.
    EXPECT_NE(text.find("  <coordinates>\r\n\t37.250000,55.500000,150.5\r\n\t37.260000,55.550000,0\r\n"
                        "  </coordinates>\r\n  </LineString>\r\n</Placemark>\r\n</kml>\r\n"),
              std::string::npos)
        << text;

    // Read back, the line takes the times of the view's span.
    auto items = ReadWhole(kml, text);
    // With two points over the 60-second span, the first point gets StartTime and the second gets
    // EndTime.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_DOUBLE_EQ(items[0].Alt, 150.5);
    EXPECT_NEAR(items[0].Time, track.StartTime, 1e-9);
    EXPECT_NEAR(items[1].Time, track.EndTime, 1e-9);

    // Every point with its own time.
    track.Items[1].Time = track.StartTime + 0.4 * Second;
    TStringBuffer out(1000);
    // With AllPoints the writer uses a gx:Track with one when per point, shows milliseconds only
    // when they are nonzero, and separates coord values with spaces.
    kml.WriteTrack(track, out, {.AllPoints = true});
    const std::string all = out.Take();
    EXPECT_NE(all.find("  <gx:Track>\r\n\t<when>2019-05-12T10:00:00Z</when>\r\n"
                       "\t<when>2019-05-12T10:00:00.400Z</when>\r\n"
                       "\t<gx:coord>37.250000 55.500000 150.5</gx:coord>\r\n"
                       "\t<gx:coord>37.260000 55.550000 0</gx:coord>\r\n  </gx:Track>\r\n</Placemark>"),
              std::string::npos)
        << all;
    items = ReadWhole(kml, all);
    ASSERT_EQ(items.size(), 2u);
    // The time read back is the point's own, not one spread from the span.
    EXPECT_NEAR(items[1].Time, track.Items[1].Time, 1e-9);
}

TEST(PltFormat, ReadsPointsAfterTheHeader) {
    auto formats = CreateGpsInfoFormats();
    // Six header lines, the fifth being the track line; the sixth is a single number.
    const std::string header = "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\n"
                               "Reserved 3\r\n0,2,255,55.7, 37.6, 1, 1000, 43597.4,x,0,0,2,8421376\r\n2\r\n";
    // Point fields are latitude, longitude, a segment flag, altitude in feet and a day value. The
    // first line's -777 reads as altitude 0, and the second line's 1000 feet as 304.8 m. The third
    // line has no day value and gives no item. 43597.4166667 reads as 10:00 UTC on 2019-05-12,
    // shifted by the offset.
    const std::string text = header + " 55.750000, 37.610000,1,-777,43597.4166667,12-May-19,10:00:00\r\n" +
                             "55.750100,37.610100,0,1000,43597.4166782\r\n" + "55.7502,37.6102,0,1000\r\n";
    const auto track = LoadText(formats, text);
    EXPECT_EQ(track.FormatName, "plt");
    ASSERT_EQ(track.Items.size(), 2u); // the track line looks like a point but is a header line
    EXPECT_DOUBLE_EQ(track.Items[0].Lat, 55.75);
    EXPECT_DOUBLE_EQ(track.Items[0].Lon, 37.61);
    EXPECT_DOUBLE_EQ(track.Items[0].Alt, 0);
    EXPECT_NEAR(track.Items[0].Time, Date(2019, 5, 12, 10) + Off, 1e-6);
    EXPECT_DOUBLE_EQ(track.Items[1].Alt, 304.8);
    // A PLT point carries no speed, so it reads as -1.
    EXPECT_DOUBLE_EQ(track.Items[1].Speed, -1);
    // A TAB anywhere is not this format.
    EXPECT_TRUE(LoadText(formats, header + "55.75,\t37.61,1,-777,43597.4166667\r\n").Items.empty());
}

TEST(PltFormat, WritesSegmentsFeetAndDays) {
    TTrackInfo track;
    track.Name = "drive";
    const double t0 = Date(2019, 5, 12, 10) + Off;
    // The sensor sample and the void fix are left out, so three points are written and the count
    // line says 3.
    track.Items = {Fix(t0, 55.75, 37.61, 0, 90, 36.5), SensorSample(t0 + 0.5 * Second, 0.1, 0, 0),
                   Fix(t0 + 1 * Second, 55.7501, 37.6101, 304.8, 90, 37.5),
                   Fix(t0 + 2 * Second, 55.7502, 37.6102, 10, 90, 0, 2),
                   Fix(t0 + 9 * Second, 55.7503, 37.6103, 10, 90, 0)};
    TGpsFormat_PLT plt;
    const std::string text = Written(plt, track);
    // Each point is latitude, longitude, a segment flag, altitude in feet (-777 for 0; 304.8 m
    // gives 1000 and 10 m gives 33), the day value, date, time, and the speed in km/h rounded half
    // to even (36.5 gives 36, 37.5 gives 38), then a trailing comma. The track name goes into the
    // track line.
    const std::string expected =
        "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\n"
        "Reserved 3\r\n0,2,8323327,drive,0,0,2,8421376\r\n3\r\n"
        "55.750000,37.610000,1,-777,43597.4166667,2019-05-12,10:00:00,36,\r\n"
        "55.750100,37.610100,0,1000,43597.4166782,2019-05-12,10:00:01,38,\r\n"
        // 7 s after the void fix before it: a new segment
        "55.750300,37.610300,1,33,43597.4167708,2019-05-12,10:00:09,0,\r\n";
    EXPECT_EQ(text, expected);
    auto formats = CreateGpsInfoFormats();
    const auto items = LoadText(formats, text).Items;
    ASSERT_EQ(items.size(), 3u);
    // The seven-digit day value holds the time to within 1e-7 of a day, about 9 ms.
    EXPECT_NEAR(items[1].Time, t0 + Second, 1e-7);
}

TEST(CsvFormat, OneFormInEveryLocaleAndOlderTablesStillRead) {
    TTrackInfo track;
    const double t = Date(2019, 5, 12, 14, 30, 45, 250);
    // Trip 1234.5 is written as 1234, altitude 150.25 as 150.2, speed 36.6 as 37 and bearing 89.5
    // as 90.
    auto fix = Fix(t, 55.75, 37.61, 150.25, 89.5, 36.6);
    fix.Trip = 1234.5;
    // The void fix is still written, with a ? before each coordinate and empty speed, bearing and
    // trip. Reading back keeps it, as the three items show.
    track.Items = {fix, Fix(t + Second, 55.76, 37.62, 0, 90, 40, 2), SensorSample(t, 0.123, -0.5, 1)};
    // The constructor's flags choose GPS rows, sensor rows or both, and the description names the
    // chosen kinds.
    TGpsFormat_CSV both(true, true), gps(true, false), sensor(false, true);
    EXPECT_EQ(both.Description, "Comma Separated Values: GPS and GSensor");
    EXPECT_EQ(gps.Description, "Comma Separated Values: GPS");

    SetLocaleOverride("de_DE"); // a decimal comma once made the table switch to ";"
    // Even under a German locale the date is ISO with dashes, the fields are split by commas, and
    // milliseconds come as a third field.
    EXPECT_EQ(FormatCsvDateTime(t, ","), "2019-05-12,14:30:45,250");
    const std::string written = Written(both, track);
    // With both kinds written, a Type column tells the rows apart. X and Y are longitude and
    // latitude in GPS rows; in sensor rows they are the first two of three axes, each with three
    // decimals.
    EXPECT_EQ(written, "Type,Date,Time,ms,X,Y,H,Speed,Bearing,Trip\r\n"
                       "[gps],2019-05-12,14:30:45,250,37.610000,55.750000,150.2,37,90,1234,\r\n"
                       "[gps],2019-05-12,14:30:46,250,?37.620000,?55.760000,0,,,,\r\n"
                       "[gsensor],2019-05-12,14:30:45,250,0.123,-0.500,1.000,\r\n");
    // The sensor-only table has no Type column.
    EXPECT_EQ(Written(sensor, track),
              "Date,Time,ms,X,Y,Z\r\n2019-05-12,14:30:45,250,0.123,-0.500,1.000,\r\n");
    auto formats = CreateGpsInfoFormats();
    SetLocaleOverride("en_US");
    // Read under a different locale from the one it was written in, the table still loads all
    // three rows.
    auto items = LoadText(formats, written).Items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_NEAR(items[0].Time, t, 1e-9);
    EXPECT_DOUBLE_EQ(items[2].X, 0.123);

    // Tables of older versions, in the locale they were written in.
    const struct {
        const char* locale;
        std::string text;
    } older[] = {
        {"de_DE", "Type;Date;Time;ms;X;Y;H;Speed;Bearing;Trip\r\n"
                  "[gps];12.05.19;14:30:45;250;37.610000;55.750000;150.2;37;90;1234;\r\n"
                  "[gsensor];12.05.19;14:30:45;250;0,123;-0,500;1,000;\r\n"},
        {"en_US", "Type,Date,Time,ms,X,Y,H,Speed,Bearing,Trip\r\n"
                  "[gps],5/12/19,2:30:45 PM,250,37.610000,55.750000,150.2,37,90,1234,\r\n"
                  "[gsensor],5/12/19,2:30:45 PM,250,0.123,-0.500,1.000,\r\n"},
    };
    for (const auto& c : older) {
        SetLocaleOverride(c.locale);
        items = LoadText(formats, c.text).Items;
        ASSERT_EQ(items.size(), 2u) << c.locale;
        EXPECT_NEAR(items[0].Time, t, 1e-9) << c.locale;
        EXPECT_DOUBLE_EQ(items[0].Lat, 55.75) << c.locale;
        EXPECT_NEAR(items[1].Time, t, 1e-9) << c.locale;
        EXPECT_DOUBLE_EQ(items[1].X, 0.123) << c.locale;
    }
    // Clears the override so later tests run in the default locale.
    SetLocaleOverride("");
}

// Every export format writes the same bytes whatever the shown locale and, where the system has
// the locale, whatever the C library's (the window takes LC_ALL from the desktop).
TEST(ExportFormats, FilesAreTheSameInEveryLocale) {
    TTrackInfo source;
    // Five fixes 1.5 s apart, each followed 0.25 s later by a sensor sample, with fractional
    // values a locale-aware formatter would write with a decimal comma.
    const double t0 = Date(2026, 5, 14, 8, 30, 0, 125);
    for (int i = 0; i < 5; ++i) {
        source.Items.push_back(Fix(t0 + i * 1.5 * Second, 55.75 + i * 0.0001234, 37.61 + i * 0.0002345,
                                   150.25 + i * 0.5, 89.5, 36.6 + i * 1.15));
        source.Items.push_back(SensorSample(t0 + i * 1.5 * Second + 0.25 * Second, 0.125 * i, -0.5, 1.0625));
    }
    // The exported track is the one TMovingInfo builds from the source. So its description holds
    // computed statistics such as AvgSpeed, and those must be formatted the same way too.
    const TMovingInfo model = TMovingInfo::CreateFromTrack(source, "", false);
    TTrackInfo track;
    model.ToTrackInfo(track);
    ASSERT_NE(track.Description.find("AvgSpeed: "), std::string::npos);
    // Each format's text is headed by its description, so a mismatch shows which format differs.
    const auto writeAll = [&] {
        std::vector<std::string> texts;
        for (const auto& format : ExportFormats())
            texts.push_back(format->Description + ":\n" + ExportTrackText(*format, track, {}));
        return texts;
    };
    // The C locale gives the reference bytes.
    SetLocaleOverride("C");
    const std::vector<std::string> reference = writeAll();
    // At least five export formats must be registered.
    ASSERT_GE(reference.size(), 5u);
    for (const char* name : {"de_DE", "ru_RU", "en_US"}) {
        SetLocaleOverride(name);
        // setlocale returns null when the system lacks the locale. Then only the shown locale
        // changes, and the failure message says which case ran.
        const bool withC = std::setlocale(LC_ALL, (std::string(name) + ".UTF-8").c_str()) != nullptr;
        EXPECT_EQ(writeAll(), reference) << name << (withC ? " with its C library locale" : "");
        // Restores the C library locale so it does not carry into the next name or into later
        // tests.
        std::setlocale(LC_ALL, "C");
    }
    SetLocaleOverride("");
}
