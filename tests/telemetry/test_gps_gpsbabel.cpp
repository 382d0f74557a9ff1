// A track written by gpsbabel as NMEA comes back with every fix in place.
#include "GpsTestSupport.h"
#include "TestSupport.h"

#include "infra/Utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace korvant;
using namespace korvant::test;

namespace {

struct TPoint {
    double Lat, Lon, Ele, Time, SpeedMs, Course; // Time: UTC date-time
};

std::string IsoTime(double time) {
    const auto p = DecodeDateTime(time);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.Year, p.Month, p.Day, p.Hour,
                  p.Minute, p.Second, p.Millisecond);
    return text;
}

std::string Gpx10(const std::vector<TPoint>& points) {
    std::string gpx =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.0\" creator=\"korvant test\" xmlns=\"http://www.topografix.com/GPX/1/0\">\n"
        "<trk><name>drive</name><trkseg>\n";
    for (const auto& p : points) {
        char line[400];
        std::snprintf(line, sizeof line,
                      "<trkpt lat=\"%.10f\" lon=\"%.10f\"><ele>%.1f</ele><time>%s</time><course>%.2f</course>"
                      "<speed>%.3f</speed><fix>3d</fix></trkpt>\n",
                      p.Lat, p.Lon, p.Ele, IsoTime(p.Time).c_str(), p.Course, p.SpeedMs);
        gpx += line;
    }
    return gpx + "</trkseg></trk></gpx>\n";
}

} // namespace

TEST(GpsGpsbabel, NmeaRoundTrip) {
    if (std::system("gpsbabel -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "gpsbabel is not installed";

    // Positions on the 0.001 arc-minute grid that NMEA text carries, in all four quadrants;
    // times every 1.25 s across midnight so the date changes inside the track.
    std::vector<TPoint> points;
    const double start = EncodeDateTime({2024, 3, 5, 23, 59, 30, 0});
    for (int i = 0; i < 40; ++i) {
        const double latMinutes = 55 * 60 + 45.123 + 0.017 * i;
        const double lonMinutes = 37 * 60 + 37.051 + 0.029 * i;
        const double latSign = i % 4 < 2 ? 1 : -1;
        const double lonSign = i % 2 == 0 ? 1 : -1;
        points.push_back({latSign * latMinutes / 60, lonSign * lonMinutes / 60, 100.5 + i,
                          start + i * 1.25 / 86400, 0.75 * i, std::fmod(i * 37.5, 360)});
    }

    TTempDir dir("gpsbabel_nmea");
    WriteFile(dir / "in.gpx", Gpx10(points));
    const std::string command = "gpsbabel -i gpx -f '" + (dir / "in.gpx").string() + "' -o nmea -F '" +
                                (dir / "out.nmea").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string nmea = ReadFile(dir / "out.nmea");
    ASSERT_NE(nmea.find("$GPRMC"), std::string::npos) << nmea.substr(0, 500);

    auto formats = CreateGpsInfoFormats();
    const auto track = LoadText(formats, nmea);
    EXPECT_EQ(track.FormatName, "NMEA");
    ASSERT_EQ(track.Items.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& fix = track.Items[i];
        const auto& point = points[i];
        ASSERT_EQ(fix.Kind, TrackItemGps) << i;
        EXPECT_EQ(fix.FixStatus, 0) << i;
        EXPECT_NEAR(fix.Lat, point.Lat, 1e-5) << i;
        EXPECT_NEAR(fix.Lon, point.Lon, 1e-5) << i;
        // NMEA times are UTC; the reader gives local times.
        EXPECT_NEAR((fix.Time - LocalTimeOffset() - point.Time) * 86400, 0, 0.001) << i;
        // Knots as written, read back with the recorders' factor.
        const double kmh = point.SpeedMs * 3.6;
        EXPECT_NEAR(fix.Speed, kmh, kmh * 0.001 + 0.02) << i;
        EXPECT_NEAR(fix.Course, point.Course, 0.01) << i;
        // gpsbabel writes GGA after RMC, so each fix carries the altitude of the point before it.
        EXPECT_NEAR(fix.Alt, i == 0 ? 0 : points[i - 1].Ele, 1e-6) << i;
    }
}
