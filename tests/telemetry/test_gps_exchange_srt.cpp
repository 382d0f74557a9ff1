// SubRip subtitles as telemetry: cue search, the subtitle-text parser, the per-load filter and a
// track written as subtitles and read back.
#include "GpsTestSupport.h"
#include "TestSupport.h"

#include "infra/StringBuffer.h"
#include "infra/Translate.h"
#include "infra/Utils.h"
#include "telemetry/formats/Gps_SRT.h"

#include <gtest/gtest.h>

using namespace korvant;
using namespace korvant::test;

namespace {

// Builds a timestamp in days, the unit every track time in these tests uses; multiplying by
// SecondsPerDay turns it back into seconds, as the cue checks do.
double Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return EncodeDateTime({y, mo, d, h, mi, s, ms});
}

// Converts a span in seconds to the day unit, so adding Seconds(4) to a date moves it four
// seconds.
double Seconds(double s) {
    return s / SecondsPerDay;
}

// Holds both outputs of one subtitle parse: A is the position when Gps is set, B the sensor sample
// when Sensor is set, the two flags coming from separate results of the parser.
struct TParsed {
    bool Gps = false;
    bool Sensor = false;
    TTrackItem A, B;
};

// The fallback is the time a fix gets when its text carries no date and time, so with the default
// -1 such fixes come back with Time -1; passing 0 makes an undated fix fail instead.
TParsed Parse(const std::string& text, double fallback = -1) {
    TParsed p;
    p.Gps = TGpsFormat_SRT::ParseSubtitleTelemetry(text, p.A, p.Sensor, p.B, fallback);
    return p;
}

// Produces one complete cue with CR LF breaks and the blank line that closes it, so several calls
// can simply be concatenated into a file.
std::string Cue(int number, const std::string& start, const std::string& end, const std::string& text) {
    return std::to_string(number) + "\r\n" + start + " --> " + end + "\r\n" + text + "\r\n\r\n";
}

} // namespace

TEST(SrtFormat, FindsCues) {
    const std::string timing = "00:00:01,500 --> 00:00:02,000";
    // Each case gives the text, the byte limit the search may reach and, when a cue is found, the
    // offset of its number and its start in seconds; 01:02:03.004 is 3600 + 120 + 3.004 = 3723.004
    // s, and in "abc 7\n\n2\n…" the 7 has no timing after it, so the cue starts at the 2 at offset
    // 7.
    const struct {
        const char* what;
        std::string text;
        size_t limit;
        bool found;
        size_t start = 0;
        double seconds = 0;
    } cases[] = {
        {"LF without CR, comma", "1\n" + timing + "\nhello", 1000, true, 0, 1.5},
        {"CR LF, dot", "12\r\n01:02:03.004 --> 9:9:9,9\r\n", 1000, true, 0, 3723.004},
        {"text before the cue", "abc 7\n\n2\n" + timing, 1000, true, 7, 1.5},
        {"hour 24", "1\n24:00:01,500 --> 00:00:02,000", 1000, false},
        {"minute 60", "1\n00:60:01,500 --> 00:00:02,000", 1000, false},
        {"millisecond 1000", "1\n00:00:01,1000 --> 00:00:02,000", 1000, false},
        {"number 0", "0\n" + timing, 1000, false},
        {"no line break", "1 " + timing, 1000, false},
        {"short arrow", "1\n00:00:01,500 -> 00:00:02,000", 1000, false},
        {"end time cut off", "1\n00:00:01,500 --> 00:00:", 1000, false},
        {"timing beyond the limit", "1\n" + timing, 20, false},
        {"cue beyond 512 bytes", std::string(520, 'x') + "1\n" + timing, 10000, false},
        {"digits that never end", std::string(5000, '7'), 10000, false},
    };
    // For "timing beyond the limit" the cue needs 2 + 29 = 31 bytes while only 20 may be searched,
    // so nothing is found.
    for (const auto& c : cases) {
        const auto cue = FindCue(c.text, 0, c.limit);
        ASSERT_EQ(cue.has_value(), c.found) << c.what;
        if (!cue) continue;
        EXPECT_EQ(cue->Start, c.start) << c.what;
        EXPECT_NEAR(cue->StartTime * SecondsPerDay, c.seconds, 1e-6) << c.what;
        // After points just past the last digit of the end time, so the text up to it ends in the
        // final 0 of 00:00:02,000 or the 9 of 9:9:9,9; the cue text is taken from there on.
        EXPECT_TRUE(c.text.substr(0, cue->After).ends_with("0") ||
                    c.text.substr(0, cue->After).ends_with("9"))
            << c.what;
    }

    TGpsFormat_SRT srt;
    // Each detection gets a fresh load context, since the context carries the content and the raw
    // and track containers it fills.
    const auto detects = [&](const std::string& content) {
        TGPSRawItems raw;
        TTrackInfo track;
        TGPSLoadContext ctx(raw, track);
        ctx.Content = content;
        return srt.DetectContent(ctx);
    };
    // With the byte-order mark the timing ends at byte 3 + 3 + 29 = 35, inside the detection
    // window; the 30 spaces of the next case push that end to 62.
    EXPECT_TRUE(detects("\xEF\xBB\xBF"
                        "1\r\n" +
                        timing + "\r\n"));
    EXPECT_FALSE(detects(std::string(30, ' ') + "1\r\n" + timing + "\r\n")); // the cue ends after 50 bytes
}

TEST(SrtFormat, ParsesSubtitleTexts) {
    // Degree-minute-second texts are traced as 55 + 45/60 + 30.5/3600 = 55.758472 and 37 + 37/60 +
    // 6/3600 = 37.618333; S or W, as a prefix, a suffix or a label in either case, negates the
    // value, and dates may come as dd.mm.yyyy, yyyy-mm-dd or after the time as dd/mm/yyyy, with
    // other text between.
    const struct {
        const char* text;
        bool gps;
        double lat = 0, lon = 0, time = 0;
    } fixes[] = {
        {"N55\xC2\xB0"
         "45'30.5 E37\xC2\xB0"
         "37'06",
         true, 55.758472, 37.618333, -1},
        {"N55\xB0"
         "45'30.5\" E37\xB0"
         "37'06\"",
         true, 55.758472, 37.618333, -1},
        {"LAT: 55.75 LON: 37.5", true, 55.75, 37.5, -1},
        {"lat:55.75 w:37.5", true, 55.75, -37.5, -1},
        {"S: 33.5 E: 151.25", true, -33.5, 151.25, -1},
        {"33.5S 151.25W", true, -33.5, -151.25, -1},
        {"12.05.2019 14:30:45 N55.75 E37.5", true, 55.75, 37.5, Date(2019, 5, 12, 14, 30, 45)},
        {"2019-05-12 14:30:45\r\nN55.75   E37.5", true, 55.75, 37.5, Date(2019, 5, 12, 14, 30, 45)},
        {"14:30:45 12/05/2019 Speed: 50km/h N55.75 E37.5", true, 55.75, 37.5, Date(2019, 5, 12, 14, 30, 45)},
        {"2019-05-12 N55.75 E37.5", true, 55.75, 37.5, -1}, // midnight has no time of day
        {"N55.75", false},
        {"N200 E37.5", false}, // out of range: no latitude
        {"Track: 1200m    Speed: 36km/h", false},
        {"", false},
    };
    // The expected time -1 of undated fixes is the fallback Parse passes; course and speed are
    // never filled here and stay -1 even when the text holds "Speed: 50km/h".
    for (const auto& f : fixes) {
        const TParsed p = Parse(f.text);
        ASSERT_EQ(p.Gps, f.gps) << f.text;
        EXPECT_FALSE(p.Sensor) << f.text;
        if (!f.gps) continue;
        EXPECT_EQ(p.A.Kind, TrackItemGps);
        EXPECT_NEAR(p.A.Lat, f.lat, 5e-7) << f.text;
        EXPECT_NEAR(p.A.Lon, f.lon, 5e-7) << f.text;
        EXPECT_NEAR(p.A.Time, f.time, 1e-9) << f.text;
        EXPECT_EQ(p.A.Course, -1);
        EXPECT_EQ(p.A.Speed, -1);
    }
    // Without a fallback a fix needs its date and time.
    EXPECT_FALSE(Parse("N55.75 E37.5", 0).Gps);

    // Three labelled axes make a sensor sample instead of a fix, and its time comes back 0.
    const TParsed g = Parse("X:0.12 Y:-0.05 Z:1.01");
    EXPECT_FALSE(g.Gps);
    ASSERT_TRUE(g.Sensor);
    EXPECT_EQ(g.B.Kind, TrackItemGSensor);
    EXPECT_DOUBLE_EQ(g.B.X, 0.12);
    EXPECT_DOUBLE_EQ(g.B.Y, -0.05);
    EXPECT_DOUBLE_EQ(g.B.Z, 1.01);
    EXPECT_EQ(g.B.Time, 0);

    // ParseCoordinateText takes a plain decimal with a dot or a comma, or three parts of degrees,
    // minutes and seconds; rejected text returns 0.
    EXPECT_EQ(TGpsFormat_SRT::ParseCoordinateText("55.5"), 55.5);
    EXPECT_EQ(TGpsFormat_SRT::ParseCoordinateText("55,5"), 55.5);
    EXPECT_EQ(TGpsFormat_SRT::ParseCoordinateText("55'61'0"), 0); // 61 minutes
    EXPECT_EQ(TGpsFormat_SRT::ParseCoordinateText("55'30"), 0);   // two parts only
}

TEST(SrtFormat, KeepsOneFixPerSecondOfSubtitles) {
    auto formats = CreateGpsInfoFormats();
    const std::string day = "2019-05-12 ";
    // Cue 4 carries a fix and an X value in one text and cue 5 only axis values, so the two sensor
    // samples come from them; the fix filter is traced below.
    const std::string srt = Cue(1, "00:00:00,000", "00:00:00,499", day + "10:00:00 N55.7500 E37.5000") +
                            Cue(2, "00:00:00,500", "00:00:00,999", day + "10:00:00 N55.7501 E37.5001") +
                            Cue(3, "00:00:02,000", "00:00:02,999", day + "10:00:02 N55.7502 E37.5000") +
                            Cue(4, "00:00:03,000", "00:00:03,999", day + "10:00:03 N55.7503 E37.5003 X:0.5") +
                            Cue(5, "00:00:04,000", "00:00:04,999", "Y:1 Z:-1");
    const auto track = LoadText(formats, srt);
    EXPECT_EQ(track.FormatName, "srt");
    ASSERT_EQ(CountKind(track.Items, TrackItemGps), 2u);
    // The first cue at 00:00:00 keeps its fix; 0.5 s later is the same second; cue 3 repeats
    // the longitude of the last fix taken.
    EXPECT_DOUBLE_EQ(track.Items[0].Lat, 55.75);
    EXPECT_NEAR(track.Items[0].Time, Date(2019, 5, 12, 10), 1e-9);
    EXPECT_DOUBLE_EQ(track.Items[1].Lat, 55.7503);
    ASSERT_EQ(CountKind(track.Items, TrackItemGSensor), 2u);
    // The last item is cue 5's sample, whose Z of -1 is read from "Z:-1".
    EXPECT_DOUBLE_EQ(track.Items.back().Z, -1);

    // The raw records: one per cue, timed by the cue, text up to the next cue.
    TGpsFormat_SRT reader;
    TGPSRawItems raw;
    // SplitRawItems keeps every cue, unlike the load's filter: five records, each timed from its
    // start stamp (cue 3 at 2 s) and holding the text from just after the end time up to the next
    // cue, which is why raw[4] opens with the CR LF ending the timing line.
    ASSERT_TRUE(reader.SplitRawItems(srt, raw));
    ASSERT_EQ(raw.size(), 5u);
    EXPECT_NEAR(raw[2].Time * SecondsPerDay, 2, 1e-6);
    EXPECT_EQ(raw[4].Text, "\r\nY:1 Z:-1\r\n\r\n");
    raw.clear();
    EXPECT_FALSE(reader.SplitRawItems("no cues here", raw));
}

TEST(SrtFormat, WrittenTrackReadsBack) {
    LoadLanguagesFrom(BuiltInLangResources(), 1033);
    TTrackInfo track;
    // The track starts five seconds before midnight with one fix per second, so the last fix is at
    // 23:59:59, the same instant as EndTime; longitudes are negative, so W is expected, and Trip 0
    // to 40 shows as Track: 0m to 40m.
    track.StartTime = Date(2019, 5, 12, 23, 59, 55);
    track.EndTime = track.StartTime + Seconds(4);
    for (int i = 0; i < 5; ++i) {
        TTrackItem fix;
        fix.Kind = TrackItemGps;
        fix.Time = track.StartTime + Seconds(i);
        fix.Lat = 55.75 + i * 0.0001;
        fix.Lon = -37.5 - i * 0.0002;
        fix.Speed = 36;
        fix.Trip = i * 10;
        track.Items.push_back(fix);
    }
    TGpsFormat_SRT srt;
    TStringBuffer out;
    // Each fix becomes a cue starting at its offset from the track start and, for the first,
    // lasting to 999 ms later; the text opens with a byte-order mark, and each cue holds a date
    // and time line, a position line with hemisphere letters and six decimals, and a trip and
    // speed line.
    srt.WriteTrack(track, out);
    const std::string text = out.Take();
    ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF"
                                 "1\r\n00:00:00,000 --> 00:00:00,999\r\n2019.05.12  23:59:55 \r\n"
                                 "N55.750000   W37.500000 \r\nTrack: 0m    Speed: 36km/h\r\n\r\n2\r\n"))
        << text;
    // The last cue is cut at the track's end, but never ends before it starts.
    EXPECT_TRUE(text.ends_with("5\r\n00:00:04,000 --> 00:00:04,000\r\n2019.05.12  23:59:59 \r\n"
                               "N55.750400   W37.500800 \r\nTrack: 40m    Speed: 36km/h\r\n\r\n"))
        << text;

    auto formats = CreateGpsInfoFormats();
    // Read back through the whole format list, all five positions must return unchanged and their
    // times within 1 ms; the per-second filter keeps them all because each fix is a second apart
    // and moves in longitude.
    const auto back = LoadText(formats, text);
    ASSERT_EQ(back.Items.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(back.Items[i].Lat, track.Items[i].Lat, 1e-9) << i;
        EXPECT_NEAR(back.Items[i].Lon, track.Items[i].Lon, 1e-9) << i;
        EXPECT_NEAR((back.Items[i].Time - track.Items[i].Time) * SecondsPerDay, 0, 1e-3) << i;
    }
}
