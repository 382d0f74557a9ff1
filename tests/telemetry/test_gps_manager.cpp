#include "GpsTestSupport.h"
#include "TestSupport.h"
#include "infra/Reg.h"
#include "infra/UtilsFile.h"
#include "media/Sources.h"
#include "telemetry/GpsInfoManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace korvant;
using namespace korvant::test;

namespace {
std::string Rmc(int second, const char* lat = "5545.1234", const char* lon = "03737.1234") {
    char body[128];
    std::snprintf(body, sizeof body, "GPRMC,1200%02d.000,A,%s,N,%s,E,10.0,90.0,010124,,,A", second, lat, lon);
    return NmeaSentence(body) + "\r\n";
}

// Sets the file's write time `offsetSeconds` from a fixed moment; its range is then the minute
// before it (no birth time can be set here).
void Touch(const std::filesystem::path& path, double offsetSeconds, std::string_view content = "x") {
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path, content);
    const int64_t ns = (1700000000LL + static_cast<int64_t>(offsetSeconds)) * 1000000000LL;
    ASSERT_TRUE(SetFileTimes(path, ns, ns));
}
} // namespace

TEST(GpsManager, SideFilesBySearchOrderAndNeighbourNames) {
    TTempDir dir("gps_side");
    TGpsInfoManager& manager = GpsInfoManager();
    TFileListCache cache;
    const std::string root = dir.Path().string();
    Touch(dir / "DCIM/FILE0001.MOV", 0);
    Touch(dir / "DCIM/FILE0001.nmea", 0);
    Touch(dir / "DCIM/GPS/FILE0001.nmea", 0);
    Touch(dir / "DCIM/GPS/gps0005.log", 0);
    Touch(dir / "DCIM/FILE0005.MOV", 0);
    // The same folder comes first; the GPS folder only in the second pass; the real spelling is kept.
    EXPECT_EQ(manager.FindSideFile(root + "/DCIM/FILE0001.MOV", true, cache, "NMEA"),
              root + "/DCIM/FILE0001.nmea");
    EXPECT_EQ(manager.FindSideFile(root + "/DCIM/FILE0001.MOV", false, cache, "nmea"),
              root + "/DCIM/GPS/FILE0001.nmea");
    // "gps" + the clip name without its first four characters, in the GPS folder.
    EXPECT_EQ(manager.FindSideFile(root + "/DCIM/FILE0005.MOV", false, cache, "log"),
              root + "/DCIM/GPS/gps0005.log");
    const TArrayString files = manager.FindTelemetryFiles(root + "/DCIM/FILE0001.MOV", cache);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], root + "/DCIM/FILE0001.nmea");
    EXPECT_EQ(files[1], root + "/DCIM/GPS/FILE0001.nmea");

    EXPECT_EQ(NeighbourName("a/clip0009.mov", 1, false), "a/clip0010.mov");
    EXPECT_EQ(NeighbourName("a/clip0010.mp4", -1, false), "a/clip0009.mp4");
    EXPECT_EQ(NeighbourName("a/clip.mov", 1, false), "");
    EXPECT_EQ(NeighbourName(root + "/DCIM/FILE0000.MOV", 1, true, &cache), root + "/DCIM/FILE0001.MOV");
    EXPECT_EQ(NeighbourName(root + "/DCIM/FILE0001.MOV", 1, true, &cache), "");
}

// A recorder's own log, even in the GPS folder, comes before any exchange track some program
// wrote beside the clip: ours (gpx, kml, plt, csv, srt) must never hide it.
TEST(GpsManager, DeviceLogsBeforeExchangeTracks) {
    TTempDir dir("gps_side_exchange");
    TFileListCache cache;
    Touch(dir / "DCIM/FILE0001.MOV", 0);
    Touch(dir / "DCIM/GPS/FILE0001.nmea", 0);
    const TGpsInfoManager& manager = GpsInfoManager();
    size_t exchange = 0;
    for (const char* ext : {"gpx", "kml", "plt", "csv", "srt"}) {
        if (std::find(manager.SideFileExtensions.begin(), manager.SideFileExtensions.end(), ext) ==
            manager.SideFileExtensions.end())
            continue; // not read as a side file
        Touch(dir / ("DCIM/FILE0001." + std::string(ext)), 0);
        ++exchange;
    }
    ASSERT_GE(exchange, 4u);
    const TArrayString files =
        GpsInfoManager().FindTelemetryFiles((dir / "DCIM/FILE0001.MOV").string(), cache);
    ASSERT_EQ(files.size(), exchange + 1);
    EXPECT_EQ(files[0], (dir / "DCIM/GPS/FILE0001.nmea").string());
    // The open dialog's list keeps the registration order.
    EXPECT_EQ(manager.Extensions.front(), "gpx");
}

// A log's lines are cut one at a time while they are read; every way of ending and spacing lines
// gives the same sentences, and the 1001-line limit counts the same lines.
TEST(GpsManager, LinesCutWhileReading) {
    const auto body = [](int second) {
        std::string sentence = Rmc(second);
        return sentence.substr(0, sentence.size() - 2);
    };
    const struct {
        const char* Name;
        std::string Text;
    } cases[] = {
        {"CR LF", body(0) + "\r\n" + body(1) + "\r\n" + body(2) + "\r\n"},
        {"LF, no end of last line", body(0) + "\n" + body(1) + "\n" + body(2)},
        {"CR only", body(0) + "\r" + body(1) + "\r" + body(2) + "\r"},
        {"blank and short lines between", "\n\r\n" + body(0) + "\n\n\n" + body(1) + "\r\nshort\n" + body(2)},
    };
    for (const auto& c : cases) {
        TTrackInfo track;
        ASSERT_TRUE(GpsInfoManager().LoadFromText(c.Text, track)) << c.Name;
        ASSERT_EQ(track.Items.size(), 3u) << c.Name;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR((track.Items[i].Time - track.Items[0].Time) * SecondsPerDay, static_cast<double>(i),
                        1e-6)
                << c.Name;
    }
    // Blank lines are not counted towards the limit; short ones are.
    std::string blanks(5000, '\n');
    TTrackInfo track;
    EXPECT_TRUE(GpsInfoManager().LoadFromText(blanks + Rmc(0) + Rmc(1), track));
    std::string shortLines;
    for (int i = 0; i < 1001; ++i)
        shortLines += "x\n";
    EXPECT_FALSE(GpsInfoManager().LoadFromText(shortLines + Rmc(0) + Rmc(1), track));
}

TEST(GpsManager, LogCoveringTheNextClipGoesToIt) {
    TTempDir dir("gps_overlap");
    TGpsInfoManager& manager = GpsInfoManager();
    TFileListCache cache;
    const std::string root = dir.Path().string();
    Touch(dir / "REC0002.MOV", 0);   // [-60, 0]
    Touch(dir / "REC0003.MOV", 60);  // [0, 60]
    Touch(dir / "REC0002.nmea", 59); // [-1, 59]: 1 s with 0002, 59 s with 0003
    EXPECT_EQ(manager.FindSideFile(root + "/REC0002.MOV", true, cache, "nmea"), "");
    EXPECT_EQ(manager.FindSideFile(root + "/REC0003.MOV", true, cache, "nmea"), root + "/REC0002.nmea");
}

TEST(GpsManager, TextLogsAndTheirLimits) {
    TGpsInfoManager& manager = GpsInfoManager();
    TTrackInfo track;
    const std::string log = Rmc(0) + Rmc(1) + Rmc(2);
    ASSERT_TRUE(manager.LoadFromText(log, track));
    ASSERT_EQ(track.Items.size(), 3u);
    EXPECT_NEAR(track.Items[0].Lat, 55.752057, 1e-6);
    EXPECT_FALSE(track.FormatName.empty());

    // 1001 lines without a sample end the load, even when samples would follow.
    std::string late;
    for (int i = 0; i < 1001; ++i)
        late += "this line holds nothing of a track\r\n";
    TTrackInfo none;
    EXPECT_FALSE(manager.LoadFromText(late + log, none));
    std::string early;
    for (int i = 0; i < 1000; ++i)
        early += "this line holds nothing of a track\r\n";
    EXPECT_TRUE(manager.LoadFromText(early + log, none));
    TTrackInfo empty;
    EXPECT_FALSE(manager.LoadFromText("", empty));

    EXPECT_TRUE(manager.IsTelemetryFile("/card/FILE0001.NMEA"));
    EXPECT_FALSE(manager.IsTelemetryFile("/card/nmea"));
    EXPECT_EQ(manager.FilterText().rfind("All files|*.*|All supported formats  ( ", 0), 0u);
}

TEST(GpsManager, PostLoadSteps) {
    // Trailing fixes: the last two far from the rest are dropped, or the last one alone.
    struct Case {
        std::vector<double> seconds;
        int32_t count;
    } cases[] = {
        {{0, 1, 2, 20, 21}, 3},  // c=2, a=20, b=21: a and b dropped
        {{0, 1, 2, 3, 30}, 4},   // c=2, a=3, b=30: b dropped
        {{0, 1, 2, 3, 4}, 5},    // nothing dropped
        {{0, 10, 20, 30, 40}, 5} // no pattern
    };
    for (const auto& c : cases) {
        TTrackInfo track;
        for (const double s : c.seconds) {
            TTrackItem item;
            item.Kind = TrackItemGps;
            item.Time = 45000 + s * OneSecond;
            track.Items.push_back(item);
        }
        int32_t count = static_cast<int32_t>(track.Items.size());
        TrimTrailingFixes(track, count);
        EXPECT_EQ(count, c.count) << c.seconds.back();
    }

    // Records from 5 s to 20 s of a 60 s video: fixes re-timed, marks added at 0 s and 60 s.
    {
        TGPSRawItems raw(2);
        raw[0].Time = 5 * OneSecond;
        raw[1].Time = 20 * OneSecond;
        TTrackInfo aligned;
        aligned.Items.resize(2);
        for (int i = 0; i < 2; ++i) {
            aligned.Items[i].Kind = TrackItemGps;
            aligned.Items[i].Time = 45000 + (100 + 15 * i + (i == 1 ? 2 : 0)) * OneSecond; // 2 s clock error
            raw[i].FirstItem = i;
        }
        TGPSLoadContext ctx(raw, aligned);
        ctx.Count = 2;
        ctx.Duration = 60 * OneSecond;
        ctx.BaseTime = 45000;
        AlignTimes(ctx);
        ASSERT_EQ(ctx.Count, 4);
        EXPECT_NEAR((aligned.Items[2].Time - aligned.Items[1].Time) / OneSecond, 15.0, 1e-6);
        EXPECT_NEAR((aligned.Items[1].Time - aligned.Items[0].Time) / OneSecond, 5.0, 1e-6);
        EXPECT_NEAR((aligned.Items[3].Time - aligned.Items[0].Time) / OneSecond, 60.0, 1e-6);
    }

    // A G-sensor side file of 25 bytes gives two samples, the last one on the last item's time.
    TTempDir dir("gps_3gf");
    const std::string sensor = BE32(1000) + BE16(128) + BE16(256) + BE16(static_cast<uint16_t>(-384)) +
                               BE32(1500) + BE16(0) + BE16(0) + BE16(0) + "12345";
    WriteFile(dir / "clip.3gf", sensor);
    TTrackInfo track;
    track.Name = (dir / "clip.mov").string();
    TTrackItem fix;
    fix.Kind = TrackItemGps;
    fix.Time = 45000.5;
    track.Items = {fix, fix};
    track.Items[1].Kind = TrackItemGSensor; // replaced by the side file's samples
    int32_t count = 2;
    MergeSensorFile(track, count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(track.Items[1].Kind, TrackItemGSensor);
    EXPECT_DOUBLE_EQ(track.Items[1].X, 2.0);
    EXPECT_DOUBLE_EQ(track.Items[1].Y, -3.0);
    EXPECT_DOUBLE_EQ(track.Items[1].Z, 1.0);
    EXPECT_NEAR(track.Items[2].Time, 45000.5, 1e-9);
    EXPECT_NEAR(track.Items[1].Time, 45000.5 - 0.5 * OneSecond, 1e-9);
}

TEST(GpsManager, TrailingFixesAreTrimmedInRecorderLogsOnly) {
    // Fixes at 0, 1, 2, then 20 and 21 s: a recorder repeating its last fix, or a walk's real end.
    const int seconds[] = {0, 1, 2, 20, 21};
    std::string nmea, gpx = "<?xml version=\"1.0\"?><gpx version=\"1.0\" creator=\"t\"><trk><trkseg>";
    for (const int s : seconds) {
        nmea += Rmc(s, ("5545." + std::to_string(1000 + s * 10)).c_str());
        gpx += "<trkpt lat=\"55." + std::to_string(751000 + s * 100) +
               "\" lon=\"37.6\"><time>2024-01-01T12:00:" + (s < 10 ? "0" : "") + std::to_string(s) +
               "Z</time></trkpt>";
    }
    gpx += "</trkseg></trk></gpx>";
    const struct {
        const char* what;
        std::string text;
        bool sideFile;
        size_t points;
    } cases[] = {
        {"a recorder's NMEA log", nmea, false, 3},
        {"a GPX someone kept", gpx, false, 5},
        {"a GPX beside a recording", gpx, true, 3},
    };
    for (const auto& c : cases) {
        TTrackInfo track;
        track.RecorderLog = c.sideFile;
        ASSERT_TRUE(GpsInfoManager().LoadFromText(c.text, track)) << c.what;
        EXPECT_EQ(track.Items.size(), c.points) << c.what;
    }
}

TEST(GpsManager, CoordinateShiftFromSettings) {
    WriteSetting("gm_shiftX", "0.001");
    TTrackInfo track;
    ASSERT_TRUE(GpsInfoManager().LoadFromText(Rmc(0) + Rmc(1), track));
    EXPECT_NEAR(track.Items[0].Lon, 37 + 37.1234 / 60 + 0.001, 1e-9);
    EXPECT_NEAR(track.Items[0].Lat, 55.752057, 1e-6);
    DeleteSetting("gm_shiftX");
}

TEST(GpsManager, TextTrackFixesAreRetimedToTheVideo) {
    TTempDir dir("gps_texttrack");
    // Fixes at 10, 20, 30 and 40 s of a 60 s video; the second one's clock is 3 s off.
    const int clock[] = {0, 13, 20, 30};
    std::string srt;
    for (int i = 0; i < 4; ++i) {
        char cue[96];
        std::snprintf(cue, sizeof cue, "%d\n00:00:%02d,000 --> 00:00:%02d,900\n", i + 1, 10 + 10 * i,
                      10 + 10 * i);
        const std::string rmc = Rmc(clock[i]);
        srt += cue + rmc.substr(0, rmc.size() - 2) + "\n\n";
    }
    WriteFile(dir / "gps.srt", srt);
    const auto movie = dir / "drive.mov";
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i color=size=64x64:rate=5 "
        "-i " +
        (dir / "gps.srt").string() +
        " -t 60 -c:v libx264 -preset ultrafast "
        "-c:s mov_text " +
        movie.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto source = OpenSourceFile(movie);
    ASSERT_TRUE(source);
    EXPECT_TRUE(GpsInfoManager().HasTelemetry(*source));
    TTrackInfo track;
    track.Name = movie.string();
    ASSERT_TRUE(GpsInfoManager().LoadFromContainerTracks(*source, track));
    EXPECT_EQ(track.FormatName.rfind("mov", 0), 0u) << track.FormatName;
    std::vector<double> fixSeconds;
    for (const auto& item : track.Items)
        if (item.Kind == TrackItemGps && item.Lat != 0) fixSeconds.push_back(item.Time / OneSecond);
    ASSERT_EQ(fixSeconds.size(), 4u);
    for (size_t i = 1; i < fixSeconds.size(); ++i)
        EXPECT_NEAR(fixSeconds[i] - fixSeconds[i - 1], 10.0, 0.01) << i;
    // A position-less fix marks the video's end; the text track starts at 0 s (an empty cue fills
    // the gap), so no start mark is needed.
    const TTrackItem& end = track.Items.back();
    EXPECT_EQ(end.Lat, 0);
    EXPECT_NEAR(end.Time / OneSecond - fixSeconds[0], 50.0, 0.01);
    EXPECT_EQ(track.Items.size(), 5u);
}

namespace {
// Two loads meet inside a format: each says it has started and waits, bounded, for the other.
// Loads that waited for each other would meet only after the first one gave up.
struct TLoadMeeting {
    std::mutex Lock;
    std::condition_variable Changed;
    int Started = 0;
    int Met = 0;
    std::set<const void*> Instances; // the format objects the loads used
};
TLoadMeeting meeting;

class TMeetingFormat : public IGpsInfoFormat {
public:
    TMeetingFormat() : IGpsInfoFormat(TGpsFormatSetup{.Description = "meeting"}) {}
    bool DetectContent(TGPSLoadContext&) override {
        std::unique_lock lock(meeting.Lock);
        meeting.Instances.insert(this);
        ++meeting.Started;
        meeting.Changed.notify_all();
        if (meeting.Changed.wait_for(lock, std::chrono::seconds(30), [] { return meeting.Started >= 2; }))
            ++meeting.Met;
        return false;
    }
};

std::unique_ptr<IGpsInfoFormat> MakeMeetingFormat() {
    return std::make_unique<TMeetingFormat>();
}
} // namespace

TEST(GpsManager, LoadsOnTwoThreadsRunAtTheSameTime) {
    const TGpsFormatRegistration registrations[] = {{"TMeetingFormat", &MakeMeetingFormat}};
    TGpsInfoManager manager(registrations);
    const auto load = [&](std::string text) {
        TTrackInfo track;
        manager.LoadFromText(std::move(text), track);
    };
    std::thread first(load, Rmc(0) + Rmc(1));
    std::thread second(load, Rmc(5, "5545.9999") + Rmc(6, "5545.9999"));
    first.join();
    second.join();
    EXPECT_EQ(meeting.Met, 2);               // both were inside a load at once
    EXPECT_EQ(meeting.Instances.size(), 2u); // each with format objects of its own
}

// What a load met is reported in the track; the program's settings are left alone.
TEST(GpsManager, FormatsMetAreReportedNotStored) {
    TTrackInfo track;
    ASSERT_TRUE(GpsInfoManager().LoadFromText(Rmc(0) + Rmc(1) + Rmc(2), track));
    ASSERT_FALSE(track.FormatName.empty());
    EXPECT_EQ(track.FormatsMet, std::vector<std::string>{track.FormatName});
    EXPECT_EQ(ReadSetting("gps"), "");
}
