// NMEA logs as real receivers write them — faster than one fix a second, GGA without RMC, UTF-16
// text — read through the manager and the moving info, compared with the sentences themselves
// and with gpsbabel reading the same file.
#include "GpsTestSupport.h"
#include "TestSupport.h"

#include "infra/Utils.h"
#include "infra/UtilsFile.h"
#include "telemetry/MovingInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>

using namespace korvant;
using namespace korvant::test;

namespace {

const double Off = LocalTimeOffset();
constexpr double Ms = OneMillisecond;

// One fix of a drive north at 15 m/s: its UTC time, position and the sentences' own texts.
struct TFix {
    double Utc;
    double Lat, Lon;
};

// ddmm.mmmmm of a latitude (dddmm.mmmmm of a longitude with width 3).
std::string NmeaCoord(double degrees, int width) {
    const double whole = std::floor(degrees);
    char text[32];
    std::snprintf(text, sizeof text, "%0*d%08.5f", width, static_cast<int>(whole), (degrees - whole) * 60);
    return text;
}

// hhmmss with `digits` fraction digits (none with 0).
std::string NmeaTime(double utc, int digits) {
    const auto p = DecodeDateTime(utc);
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d", p.Hour, p.Minute, p.Second);
    std::string out = text;
    if (digits == 0) return out;
    std::snprintf(text, sizeof text, "%03d0000", p.Millisecond);
    return out + "." + std::string(text, static_cast<size_t>(digits));
}

std::string NmeaDate(double utc) {
    const auto p = DecodeDateTime(utc);
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", p.Day, p.Month, p.Year % 100);
    return text;
}

std::vector<TFix> Drive(double startUtc, double rate, int count) {
    std::vector<TFix> fixes;
    for (int i = 0; i < count; ++i) {
        const double seconds = i / rate;
        fixes.push_back({startUtc + seconds * OneSecond, 55.75 + seconds * 15 / MetresPerDegree, 37.61});
    }
    return fixes;
}

std::string Rmc(const TFix& fix, int digits) {
    return NmeaSentence("GPRMC," + NmeaTime(fix.Utc, digits) + ",A," + NmeaCoord(fix.Lat, 2) + ",N," +
                        NmeaCoord(fix.Lon, 3) + ",E,29.16,0.00," + NmeaDate(fix.Utc) + ",,,A") +
           "\r\n";
}

std::string Gga(const TFix& fix, int digits, const char* quality = "1") {
    return NmeaSentence("GPGGA," + NmeaTime(fix.Utc, digits) + "," + NmeaCoord(fix.Lat, 2) + ",N," +
                        NmeaCoord(fix.Lon, 3) + ",E," + quality + ",08,0.9,150.5,M,14.0,M,,") +
           "\r\n";
}

std::string Zda(const TFix& fix, int digits) {
    const auto p = DecodeDateTime(fix.Utc);
    char date[32];
    std::snprintf(date, sizeof date, ",%02d,%02d,%04d,00,00", p.Day, p.Month, p.Year);
    return NmeaSentence("GPZDA," + NmeaTime(fix.Utc, digits) + date) + "\r\n";
}

// The log loaded as the player loads it; `fileUtc` > 0 sets the file's last write.
std::unique_ptr<TMovingInfo> LoadLog(const std::filesystem::path& path, const std::string& bytes,
                                     double fileUtc = 0) {
    WriteFile(path, bytes);
    if (fileUtc > 0) {
        const auto ns = static_cast<int64_t>(std::llround(DateTimeToUnixSeconds(fileUtc) * 1e9));
        EXPECT_TRUE(SetFileTimes(path, ns, ns));
    }
    TGpsManagerLoader loader(GpsInfoManager());
    return TMovingInfo::LoadFromFile(path.string(), false, 0, 0, loader).Model;
}

void ExpectFixes(const TMovingInfo& m, const std::vector<TFix>& fixes, const std::string& what) {
    ASSERT_EQ(m.Points.size(), fixes.size()) << what;
    for (size_t i = 0; i < fixes.size(); ++i) {
        EXPECT_NEAR(m.Points[i].Time, fixes[i].Utc + Off, 0.5 * Ms) << what << " #" << i;
        EXPECT_NEAR(m.Points[i].Lat, fixes[i].Lat, 1e-6) << what << " #" << i;
        EXPECT_NEAR(m.Points[i].Lon, fixes[i].Lon, 1e-6) << what << " #" << i;
    }
    EXPECT_NEAR(m.StartTime, fixes.front().Utc + Off, 0.5 * Ms) << what;
    EXPECT_NEAR(m.EndTime, fixes.back().Utc + Off, 0.5 * Ms) << what;
}

// "YYYY-MM-DDTHH:MM:SS[.fff]Z" with its fraction, as gpsbabel writes it.
double IsoUtc(const std::string& text) {
    TDateTimeParts p;
    double seconds = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf", &p.Year, &p.Month, &p.Day, &p.Hour, &p.Minute,
                    &seconds) != 6)
        return 0;
    return EncodeDateTime(p) + seconds * OneSecond;
}

bool HaveGpsbabel() {
    return std::system("gpsbabel -V > /dev/null 2>&1") == 0;
}

// The track points gpsbabel reads from an NMEA log, as UTC times and positions.
std::vector<TFix> GpsbabelFixes(const std::filesystem::path& log, const std::string& options = "") {
    const std::filesystem::path gpx = log.string() + ".babel.gpx";
    const std::string command = "gpsbabel -t -i nmea" + options + " -f " + ShellQuote(log.string()) +
                                " -o gpx -F " + ShellQuote(gpx.string()) + " > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string text = ReadFile(gpx);
    static const std::regex point(
        R"re(<trkpt lat="([-0-9.]+)" lon="([-0-9.]+)">\s*(?:<ele>[^<]*</ele>\s*)?)re"
        R"re(<time>([^<]+)</time>)re");
    std::vector<TFix> fixes;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), point); it != std::sregex_iterator(); ++it)
        fixes.push_back({IsoUtc((*it)[3].str()), std::stod((*it)[1].str()), std::stod((*it)[2].str())});
    return fixes;
}

void ExpectSameAsGpsbabel(const TMovingInfo& m, const std::vector<TFix>& babel, const std::string& what) {
    ASSERT_EQ(m.Points.size(), babel.size()) << what;
    for (size_t i = 0; i < babel.size(); ++i) {
        EXPECT_NEAR(m.Points[i].Time, babel[i].Utc + Off, 0.5 * Ms) << what << " #" << i;
        EXPECT_NEAR(m.Points[i].Lat, babel[i].Lat, 1e-5) << what << " #" << i;
        EXPECT_NEAR(m.Points[i].Lon, babel[i].Lon, 1e-5) << what << " #" << i;
    }
}

} // namespace

TEST(NmeaLogs, ReceiversFasterThanOneFixASecondKeepTheirTimes) {
    const struct {
        double rate;
        int digits; // of the seconds' fraction as the receiver writes it
    } cases[] = {{1, 0}, {1, 3}, {2, 1}, {2, 2}, {5, 3}, {10, 4}, {25, 2}, {25, 3}};
    TTempDir dir("nmea_rates");
    const double start = EncodeDateTime({2024, 5, 1, 11, 39, 38, 0});
    for (const auto& c : cases) {
        const std::string what =
            std::to_string(static_cast<int>(c.rate)) + " Hz, " + std::to_string(c.digits) + " digits";
        const auto fixes = Drive(start, c.rate, static_cast<int>(20 * c.rate));
        std::string log;
        for (const auto& fix : fixes)
            log += Gga(fix, c.digits) + Rmc(fix, c.digits); // gpsbabel pairs GGA with the RMC after it
        const auto path = dir / ("rate" + std::to_string(&c - cases) + ".nmea");
        const auto m = LoadLog(path, log);
        ASSERT_TRUE(m) << what;
        ExpectFixes(*m, fixes, what);
        EXPECT_NEAR(m->Length(), 19 * 15 + 15 * (1 - 1 / c.rate), 0.5) << what;
        if (HaveGpsbabel()) ExpectSameAsGpsbabel(*m, GpsbabelFixes(path), what + " against gpsbabel");
    }
}

TEST(NmeaLogs, GgaLogsWithoutRmcAreDatedByZdaOrByTheFile) {
    TTempDir dir("nmea_gga");
    // Across midnight at 2 Hz; ZDA follows GGA in each epoch, so the first fix comes before any date.
    const auto night = Drive(EncodeDateTime({2023, 12, 31, 23, 59, 55, 0}), 2, 20);
    std::string zdaLog = "$GPGSV,1,1,00*79\r\n";
    for (const auto& fix : night)
        zdaLog += Gga(fix, 2) + Zda(fix, 2);
    auto m = LoadLog(dir / "zda.nmea", zdaLog, EncodeDateTime({2024, 6, 1}));
    ASSERT_TRUE(m);
    ExpectFixes(*m, night, "GGA + ZDA");
    EXPECT_NEAR(m->Points[0].Alt, 150.5, 1e-9);
    if (HaveGpsbabel())
        ExpectSameAsGpsbabel(*m, GpsbabelFixes(dir / "zda.nmea"), "GGA + ZDA against gpsbabel");

    // GGA alone: the day comes from the file's last write, a little after the last fix, even
    // when the log began the day before.
    std::string ggaLog;
    for (const auto& fix : night)
        ggaLog += Gga(fix, 1);
    const double written = night.back().Utc + 90 * OneSecond;
    m = LoadLog(dir / "gga.nmea", ggaLog, written);
    ASSERT_TRUE(m);
    ExpectFixes(*m, night, "GGA only");
    if (HaveGpsbabel())
        ExpectSameAsGpsbabel(*m, GpsbabelFixes(dir / "gga.nmea", ",date=20231231"),
                             "GGA only against gpsbabel");
    // A file written hours after the drive still names its day.
    m = LoadLog(dir / "gga.nmea", ggaLog, written + 0.4);
    ASSERT_TRUE(m);
    ExpectFixes(*m, night, "GGA only, written later");

    // Quality 0 is no fix, as RMC's "V"; with RMC in the log GGA only gives the altitude.
    const auto day = Drive(EncodeDateTime({2024, 5, 1, 12, 0, 0, 0}), 1, 4);
    m = LoadLog(dir / "void.nmea", Gga(day[0], 0, "0") + Gga(day[1], 0) + Gga(day[2], 0) + Gga(day[3], 0),
                day[3].Utc);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Points.front().FixStatus, FixVoid);
    EXPECT_EQ(m->Points.back().FixStatus, FixValid);
    m = LoadLog(dir / "both.nmea", Gga(day[0], 0) + Rmc(day[1], 0) + Gga(day[2], 0) + Rmc(day[3], 0));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->Points.size(), 2u);
    EXPECT_NEAR(m->Points[0].Time, day[1].Utc + Off, 0.5 * Ms);
}

TEST(NmeaLogs, Utf16LogsReadAsTheirText) {
    TTempDir dir("nmea_utf16");
    const auto fixes = Drive(EncodeDateTime({2024, 5, 1, 12, 0, 0, 0}), 1, 10);
    std::string log;
    for (const auto& fix : fixes)
        log += Gga(fix, 3) + Rmc(fix, 3);
    for (const bool bigEndian : {false, true}) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char c : log) {
            bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        }
        const auto path = dir / (bigEndian ? "be.nmea" : "le.nmea");
        const auto m = LoadLog(path, bytes);
        ASSERT_TRUE(m) << bigEndian;
        ExpectFixes(*m, fixes, bigEndian ? "UTF-16 BE" : "UTF-16 LE");
        if (HaveGpsbabel() && !bigEndian)
            ExpectSameAsGpsbabel(*m, GpsbabelFixes(path), "UTF-16 against gpsbabel");
    }
}

TEST(NmeaLogs, FixesBeforeTheFirstZdaAndGllFixes) {
    TTempDir dir("nmea_gga_before_zda");
    // A fix every half hour from 08:00 to 21:00, the first ZDA only after the last: the morning
    // is dated back from the evening's ZDA, not a day late.
    const auto day = Drive(EncodeDateTime({2024, 5, 1, 8, 0, 0, 0}), 1.0 / 1800, 27);
    std::string log;
    for (const auto& fix : day)
        log += Gga(fix, 2);
    auto m = LoadLog(dir / "late_zda.nmea", log + Zda(day.back(), 2), EncodeDateTime({2024, 6, 1}));
    ASSERT_TRUE(m);
    ExpectFixes(*m, day, "GGA more than 12 h before the first ZDA");

    // A receiver that writes GLL and ZDA, no RMC or GGA.
    const auto drive = Drive(EncodeDateTime({2024, 5, 1, 23, 59, 58, 0}), 1, 6);
    std::string gll;
    for (const auto& fix : drive)
        gll += NmeaSentence("GPGLL," + NmeaCoord(fix.Lat, 2) + ",N," + NmeaCoord(fix.Lon, 3) + ",E," +
                            NmeaTime(fix.Utc, 2) + ",A,A") +
               "\r\n" + Zda(fix, 2);
    m = LoadLog(dir / "gll.nmea", gll, EncodeDateTime({2024, 6, 1}));
    ASSERT_TRUE(m);
    ExpectFixes(*m, drive, "GLL + ZDA");
    if (HaveGpsbabel())
        ExpectSameAsGpsbabel(*m, GpsbabelFixes(dir / "gll.nmea"), "GLL + ZDA against gpsbabel");
}
