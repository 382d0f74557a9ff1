// GoPro recordings: the GPMF metadata track read into fixes and accelerations, checked against
// exiftool reading the same file; the newer per-fix layout, fix status and damaged payloads.
#include "GoProTestSupport.h"
#include "GpsTestSupport.h"

#include "infra/Program.h"
#include "infra/Reg.h"
#include "infra/Utils.h"
#include "telemetry/RecordingTelemetry.h"
#include "telemetry/formats/Gps_GoPro.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <sstream>

using namespace korvant;
using namespace korvant::test;

namespace {

std::vector<TTrackItem> Fixes(const std::vector<TTrackItem>& items) {
    std::vector<TTrackItem> out;
    for (const auto& item : items)
        if (item.Kind == TrackItemGps && (item.Lat != 0 || item.Lon != 0)) out.push_back(item);
    return out;
}

// A record as the format cuts it from the track: its tag, the payload duration in microseconds
// and the payload.
std::string Record(const TGpsFormat_GoPro& format, const std::string& payload) {
    return format.ItemPrefix + BE32(1000000) + payload;
}

// The newer layout: every fix with its own date, time, precision and fix status.
std::string
Gps9Payload(const std::vector<std::array<double, 4>>& fixes /* lat, lon, seconds of 2024-05-01, fix */) {
    std::string data;
    const int days =
        static_cast<int>(EncodeDateTime({2024, 5, 1, 0, 0, 0, 0}) - EncodeDateTime({2000, 1, 1, 0, 0, 0, 0}));
    for (const auto& f : fixes) {
        for (const double v : {f[0] * 1e7, f[1] * 1e7, 120.0 * 1000, 10.0 * 1000, 10.0 * 100})
            data += BE32(static_cast<uint32_t>(std::lround(v)));
        data += BE32(static_cast<uint32_t>(days)) + BE32(static_cast<uint32_t>(std::lround(f[2] * 1000)));
        data += BE16(150) + BE16(static_cast<uint16_t>(f[3]));
    }
    std::string scale;
    for (const uint32_t s : {10000000u, 10000000u, 1000u, 1000u, 100u, 1u, 1000u, 100u, 1u})
        scale += BE32(s);
    return Nest("DEVC", Nest("STRM", Klv("TYPE", 'c', 1, 9, "lllllllSS") + Klv("SCAL", 'L', 4, 9, scale) +
                                         Klv("GPS9", '?', 32, static_cast<uint16_t>(fixes.size()), data)));
}

} // namespace

TEST(GoProRecordings, SameFixesTimesAndAccelerationsAsExiftool) {
    TTempDir dir("gopro_exiftool");
    const int seconds = 6;
    const TGoProDrive drive;
    const auto path = dir / "GH010001.MP4";
    WriteFile(path, GoProMovie(seconds, [&](int i) { return GoProPayload(drive, i); }));

    auto container = OpenSourceFile(path);
    ASSERT_TRUE(container);
    EXPECT_TRUE(GpsInfoManager().HasTelemetry(*container));
    TGpsFormat_GoPro gopro;
    TGPSRawItems raw;
    ASSERT_TRUE(gopro.ReadContainerRawItems(*container, raw));
    ASSERT_EQ(raw.size(), static_cast<size_t>(seconds));
    EXPECT_EQ(raw[0].Text.find("GYRO"), std::string::npos); // streams of no use are not kept

    const TLoaded loaded = LoadMovie(path);
    ASSERT_TRUE(loaded.Ok);
    EXPECT_EQ(loaded.Track.FormatName, "movGoPro");
    const auto fixes = Fixes(loaded.Track.Items);
    ASSERT_EQ(fixes.size(), static_cast<size_t>(seconds * drive.FixesPerSecond));
    std::vector<TTrackItem> samples;
    for (const auto& item : loaded.Track.Items)
        if (item.Kind == TrackItemGSensor) samples.push_back(item);
    ASSERT_EQ(samples.size(), static_cast<size_t>(seconds * drive.AccelPerSecond));

    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool is not installed";
    // exiftool: every fix of a payload, the payload's GPS time once, accelerations in m/s².
    std::map<std::string, std::vector<double>> theirs;
    std::istringstream lines(RunShell("exiftool -ee -a -G3 -s -s -GPSLatitude# -GPSLongitude# -GPSAltitude# "
                                      "-GPSSpeed# -GPSDateTime '" +
                                      path.string() + "' 2>/dev/null")
                                 .Out);
    for (std::string group, tag, value; lines >> group >> tag && std::getline(lines, value);) {
        if (tag.back() == ':') tag.pop_back();
        TDateTimeParts parts; // "2024:05:01 10:00:00.000", UTC
        if (std::sscanf(value.c_str(), " %d:%d:%d %d:%d:%d.%d", &parts.Year, &parts.Month, &parts.Day,
                        &parts.Hour, &parts.Minute, &parts.Second, &parts.Millisecond) == 7)
            theirs[tag].push_back(EncodeDateTime(parts));
        else
            theirs[tag].push_back(std::stod(value));
    }
    ASSERT_EQ(theirs["GPSLatitude"].size(), fixes.size());
    ASSERT_EQ(theirs["GPSDateTime"].size(), static_cast<size_t>(seconds));
    for (size_t i = 0; i < fixes.size(); ++i) {
        const std::string what = "fix " + std::to_string(i);
        // exiftool prints seven decimals of a degree.
        EXPECT_NEAR(fixes[i].Lat, theirs["GPSLatitude"][i], 1e-7) << what;
        EXPECT_NEAR(fixes[i].Lon, theirs["GPSLongitude"][i], 1e-7) << what;
        EXPECT_NEAR(fixes[i].Alt, theirs["GPSAltitude"][i], 1e-9) << what;
        EXPECT_NEAR(fixes[i].Speed, theirs["GPSSpeed"][i] * 3.6, 1e-9) << what; // m/s to km/h
        EXPECT_EQ(fixes[i].FixStatus, 0) << what;
        // The payload's time is its first fix's; the others follow at the receiver's rate.
        const size_t second = i / static_cast<size_t>(drive.FixesPerSecond);
        const double utc = theirs["GPSDateTime"][second];
        const double offset =
            static_cast<double>(i % static_cast<size_t>(drive.FixesPerSecond)) / drive.FixesPerSecond;
        EXPECT_NEAR((fixes[i].Time - LocalTimeOffset() - utc) * SecondsPerDay, offset, 1e-3) << what;
    }
    std::istringstream accel(
        RunShell("exiftool -ee -n -b -p '$Accelerometer' '" + path.string() + "' 2>/dev/null").Out);
    for (size_t k = 0; k < samples.size(); ++k) {
        std::array<double, 3> a{};
        ASSERT_TRUE(accel >> a[0] >> a[1] >> a[2]) << k;
        EXPECT_NEAR(samples[k].Z * 9.80665, a[0], 1e-9) << k;
        EXPECT_NEAR(samples[k].X * 9.80665, a[1], 1e-9) << k;
        EXPECT_NEAR(samples[k].Y * 9.80665, a[2], 1e-9) << k;
    }
}

TEST(GoProRecordings, RouteAndGForcesReachTheModel) {
    TTempDir dir("gopro_model");
    const TGoProDrive drive;
    const auto path = dir / "GH010002.MP4";
    WriteFile(path, GoProMovie(10, [&](int i) { return GoProPayload(drive, i); }));
    const TRecordingTelemetry telemetry = LoadRecordingTelemetry(path.string(), false);
    ASSERT_TRUE(telemetry.Model);
    EXPECT_EQ(telemetry.Format, "movGoPro");
    // Reported to the caller, not stored: the program's seen list is the window's to keep.
    EXPECT_EQ(telemetry.FormatsMet, std::vector<std::string>{"movGoPro"});
    EXPECT_EQ(SeenGpsFormats(), "");
    EXPECT_EQ(ReadSetting("gps"), "");
    const TMovingInfo& model = *telemetry.Model;
    EXPECT_EQ(model.FixQuality, 2);
    EXPECT_GE(model.PointCount(), 10 * drive.FixesPerSecond);
    EXPECT_EQ(model.SensorCount(), 10 * drive.AccelPerSecond);
    // About 15 m a second; the accelerations are spread over the same ten seconds as the fixes.
    EXPECT_NEAR(model.Length(), 9 * 15.0 + 14, 20);
    EXPECT_NEAR((model.Samples.back().Time - model.Samples.front().Time) * SecondsPerDay, 9.9, 0.01);
    EXPECT_LT(std::fabs(model.Samples.front().Time - model.Points[1].Time) * SecondsPerDay, 1.01);
}

// Newer cameras name the order of the accelerometer's channels (ORIN); its 200 samples a second
// reach the views as the mean of each tenth of a second, every one only when asked for.
TEST(GoProRecordings, AxisOrderAndTheRateOfTheViews) {
    TTempDir dir("gopro_orin");
    TGoProDrive drive;
    drive.AccelPerSecond = 200;
    drive.AxisOrder = "YxZ"; // stored Y, -X, Z
    const int seconds = 3;
    const auto path = dir / "GX010001.MP4";
    WriteFile(path, GoProMovie(seconds, [&](int i) { return GoProPayload(drive, i); }));
    const auto samples = [&](bool all) {
        std::vector<TTrackItem> out;
        for (const auto& item : LoadMovie(path, all).Track.Items)
            if (item.Kind == TrackItemGSensor) out.push_back(item);
        return out;
    };
    const auto every = samples(true);
    ASSERT_EQ(every.size(), static_cast<size_t>(seconds * drive.AccelPerSecond));
    const double g = 418 * 9.80665;
    for (size_t i = 0; i < every.size(); ++i) {
        const int s = static_cast<int>(i) / drive.AccelPerSecond,
                  k = static_cast<int>(i) % drive.AccelPerSecond;
        EXPECT_NEAR(every[i].X, -drive.Accel(s, k, 1) / g, 1e-9) << i;
        EXPECT_NEAR(every[i].Y, drive.Accel(s, k, 0) / g, 1e-9) << i;
        EXPECT_NEAR(every[i].Z, drive.Accel(s, k, 2) / g, 1e-9) << i;
    }
    const auto thinned = samples(false);
    ASSERT_EQ(thinned.size(), static_cast<size_t>(seconds * GSensorSamplesPerSecond));
    const size_t perSlot = every.size() / thinned.size();
    for (size_t slot = 0; slot < thinned.size(); ++slot) {
        std::array<double, 3> mean{};
        for (size_t i = slot * perSlot; i < (slot + 1) * perSlot; ++i) {
            mean[0] += every[i].X / static_cast<double>(perSlot);
            mean[1] += every[i].Y / static_cast<double>(perSlot);
            mean[2] += every[i].Z / static_cast<double>(perSlot);
        }
        EXPECT_NEAR(thinned[slot].X, mean[0], 1e-9) << slot;
        EXPECT_NEAR(thinned[slot].Y, mean[1], 1e-9) << slot;
        EXPECT_NEAR(thinned[slot].Z, mean[2], 1e-9) << slot;
        EXPECT_NEAR((thinned[slot].Time - every[slot * perSlot].Time) * SecondsPerDay, 0, 1e-6) << slot;
    }
}

TEST(GoProRecords, FixStatusAndTheNewerLayout) {
    TGpsFormat_GoPro gopro;
    // GPS9: each fix's own time and status.
    auto items = ReadRecords(gopro, {Record(gopro, Gps9Payload({{55.75, 37.61, 36000.1, 3},
                                                                {55.7501, 37.6101, 36000.2, 3},
                                                                {55.7502, 37.6102, 36000.3, 0}}))});
    ASSERT_EQ(items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(items[i].Lat, 55.75 + 0.0001 * static_cast<double>(i), 1e-9);
        EXPECT_NEAR(items[i].Lon, 37.61 + 0.0001 * static_cast<double>(i), 1e-9);
        EXPECT_NEAR(items[i].Alt, 120, 1e-9);
        EXPECT_NEAR(items[i].Speed, 36, 1e-9);
        const double expected =
            EncodeDateTime({2024, 5, 1, 10, 0, 0, 100 * static_cast<int>(i + 1)}) + LocalTimeOffset();
        EXPECT_NEAR((items[i].Time - expected) * SecondsPerDay, 0, 1e-6) << i;
        EXPECT_EQ(items[i].FixStatus, i < 2 ? 0 : 2) << i;
    }

    // GPS5 without a lock (GPSF 0): the fixes are kept as void ones, as a receiver's "V".
    TGoProDrive noLock;
    noLock.GpsFix = 0;
    items = Fixes(ReadRecords(gopro, {Record(gopro, GoProPayload(noLock, 0))}));
    ASSERT_EQ(items.size(), static_cast<size_t>(noLock.FixesPerSecond));
    for (const auto& fix : items)
        EXPECT_EQ(fix.FixStatus, 2);

    // A payload with neither fixes nor accelerations gives nothing, and other formats' records
    // are not taken.
    EXPECT_TRUE(
        TGpsFormat_GoPro::KeepTelemetryStreams(Nest("DEVC", Nest("STRM", Klv("GYRO", 's', 6, 1, Zeros(6)))))
            .empty());
    EXPECT_TRUE(ReadRecords(gopro, {GoProPayload(TGoProDrive{}, 0)}).empty());
}

TEST(GoProRecords, DamagedPayloadsGiveOnlyWhatWasWritten) {
    TGpsFormat_GoPro gopro;
    const TGoProDrive drive;
    const std::string payload = GoProPayload(drive, 0);
    const auto written = [&](const TTrackItem& fix) {
        for (int n = 0; n < drive.FixesPerSecond; ++n)
            if (std::fabs(fix.Lat - drive.Lat(0, n)) < 1e-7 && std::fabs(fix.Lon - drive.Lon(0, n)) < 1e-7)
                return true;
        return false;
    };
    // Cut at every length: the entries before the cut are read, never bytes beyond it.
    for (size_t cut = 0; cut < payload.size(); ++cut)
        for (const auto& fix : Fixes(ReadRecords(gopro, {Record(gopro, payload.substr(0, cut))})))
            EXPECT_TRUE(written(fix)) << "cut at " << cut;
    // Random bytes over the entry headers: lengths that run past the payload stop the walk.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string damaged = payload;
        for (int k = 0; k < 3; ++k)
            damaged[random() % damaged.size()] = static_cast<char>(random());
        const auto items = ReadRecords(gopro, {Record(gopro, damaged)});
        EXPECT_LE(items.size(), static_cast<size_t>(drive.FixesPerSecond + drive.AccelPerSecond + 256))
            << round;
    }
}
