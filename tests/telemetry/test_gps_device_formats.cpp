// The recorder-specific readers and the program's own embedded records: each reads records built
// from its own grammar, whole logs are claimed by the right format when every format is tried, the
// writers' output reads back, and the records recorders keep in text tracks load through the manager.
#include "GpsTestSupport.h"
#include "TestSupport.h"

#include "infra/ByteReader.h"
#include "infra/Utils.h"
#include "media/Sources.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/formats/Gps_DatDOD.h"
#include "telemetry/formats/Gps_DatSamoon.h"
#include "telemetry/formats/Gps_Eagle.h"
#include "telemetry/formats/Gps_Kovd.h"
#include "telemetry/formats/Gps_LB.h"
#include "telemetry/formats/Gps_LogDOD.h"
#include "telemetry/formats/Gps_MAP.h"
#include "telemetry/formats/Gps_MAPStr.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <random>

using namespace korvant;
using namespace korvant::test;

namespace {

// Added to the expected times of MAP and Samoon records only; the DatDOD, LogDOD, MAPStr, Kovd and
// LB expectations compare against the times as written.
const double Off = LocalTimeOffset();
// Every record built below is dated 5 March 2024 ("20240305", "2024-03-05", RMC "050324"), so only
// the time of day varies between expectations.
double At(int hour, int minute, int second, int ms = 0) {
    return EncodeDateTime({2024, 3, 5, hour, minute, second, ms});
}

// Positions are compared to 1e-6 degrees, which absorbs the rounding of minute-based coordinates:
// 55°45.1234' is 55 + 45.1234/60 = 55.7520567, within tolerance of 55.752057.
void ExpectFix(const TTrackItem& item, double time, double lat, double lon, const std::string& what) {
    EXPECT_EQ(item.Kind, TrackItemGps) << what;
    EXPECT_NEAR(item.Time, time, 1e-8) << what;
    EXPECT_NEAR(item.Lat, lat, 1e-6) << what;
    EXPECT_NEAR(item.Lon, lon, 1e-6) << what;
}
// Sensor axes use a much tighter tolerance than positions because the readers divide small
// integers (thousandths or hundredths of g) or copy floats, so results should match almost
// exactly.
void ExpectSensor(const TTrackItem& item, double x, double y, double z, const std::string& what) {
    EXPECT_EQ(item.Kind, TrackItemGSensor) << what;
    EXPECT_NEAR(item.X, x, 1e-9) << what;
    EXPECT_NEAR(item.Y, y, 1e-9) << what;
    EXPECT_NEAR(item.Z, z, 1e-9) << what;
}

// --- MAP: 251-byte records (235 when short) ---

struct TMapRecord {
    // Recorder clock as fourteen digits, year through second; the tests set it 3 h ahead of the
    // GPS time to exercise the clock offset.
    std::string Clock = "20240305101112";
    // GPS time in the same fourteen-digit form; the all-zero string used in the tests stands for a
    // record without GPS time, whose fix is then timed from the recorder clock.
    std::string Gps = "20240305101112";
    char Status = 3;
    // The hemisphere letter comes first; "N55451234" reads as 55°45.1234' = 55.752057.
    std::string Lat = "N55451234"; // ddmm.mmmm x 10000
    // Longitude carries three degree digits: "E037370510" is 37°37.0510' = 37 + 37.051/60 =
    // 37.617517.
    std::string Lon = "E037370510";
    // Each entry is twelve characters, three signed three-digit values in hundredths of g, read as
    // X, Z and minus Y: "+012-034+098" gives X 0.12, Z -0.34, Y -0.98.
    std::vector<std::string> Sensor;
    // 251 for a long record, 235 for a short one; triples start at byte 60, so a short record
    // still has room for them, though the tests leave it without any.
    size_t Size = 251;
};
std::string MapRecord(const TMapRecord& r, bool masked = false) {
    // The header fields take 2 + 14 + 1 + 14 + 1 + 9 + 10 = 51 bytes, so the resize below pads
    // them with zeros up to the fixed triple offset.
    std::string b = "\xFE\xFE" + r.Clock + "\x0C" + r.Gps + r.Status + r.Lat + r.Lon;
    b.resize(60, '\0');
    for (const auto& triple : r.Sensor)
        b += triple;
    // Zero padding after the triples is read as zero triples; the reader drops trailing ones, so
    // the padding adds no samples.
    b.resize(r.Size, '\0');
    // Masking XORs every byte with 0xAA, including the 0xFE markers and the zero padding, so a
    // masked record has no plain zero bytes.
    if (masked)
        for (char& c : b)
            c = static_cast<char>(c ^ 0xAA);
    return b;
}

// --- Kovd, LB, Eagle: binary records ---

std::string LbRecord(float z, float x, float y, int year, int month, int day, int hour, int minute,
                     int second) {
    // Layout is the "GSEN" tag, Z, X and Y as little-endian floats, six one-byte date fields and
    // two zero bytes: 4 + 12 + 6 + 2 = 24 bytes, a length the reader requires exactly.
    std::string r = "GSEN";
    for (const float v : {z, x, y})
        PutU32LE(r, std::bit_cast<uint32_t>(v));
    // The year is stored as an offset from 2000 so that it fits one byte; month 2 with day 30, or
    // month 13, make an invalid date that the reader skips.
    for (const int v : {year - 2000, month, day, hour, minute, second})
        r += static_cast<char>(v);
    return r + Zeros(2);
}

// Layout: a zero word, the word 7, 36 zero bytes, the X, Z and minus-Y floats and 12 zero bytes,
// 68 bytes in all; zeroing the low byte of the second word makes the reader yield nothing.
std::string EagleRecord(float x, float z, float minusY) {
    std::string r;
    PutU32LE(r, 0);
    PutU32LE(r, 7);
    r += Zeros(36);
    for (const float v : {x, z, minusY})
        PutU32LE(r, std::bit_cast<uint32_t>(v));
    return r + Zeros(12);
}

// A recording with a video track and a text track whose samples are `records` (each framed with its
// two-byte length, as text samples are) at the given times in milliseconds.
std::string TextTrackMovie(const std::vector<std::string>& records, const std::vector<uint32_t>& timesMs,
                           uint32_t durationMs) {
    const std::string ftyp = Ftyp();
    // The 512 bytes at the start of mdat are the single video sample; text samples follow them, so
    // each text sample's offset is ftyp size + 8-byte mdat header + bytes already in mdat.
    std::string mdat = std::string(512, '\x55');
    const auto videoOffset = static_cast<uint32_t>(ftyp.size() + 8);
    std::string sizes, offsets, deltas;
    for (size_t i = 0; i < records.size(); ++i) {
        offsets += BE32(static_cast<uint32_t>(ftyp.size() + 8 + mdat.size()));
        // Each text sample is a big-endian 16-bit length followed by the record, and stsz gets the
        // framed size, two bytes more than the record.
        const std::string sample = BE16(static_cast<uint16_t>(records[i].size())) + records[i];
        mdat += sample;
        sizes += BE32(static_cast<uint32_t>(sample.size()));
        // Each sample's duration runs to the next sample's time, the last one to durationMs, so
        // timesMs must rise, never exceed durationMs and match records in length; with {0, 1000,
        // 2000} and 3000 every sample lasts 1000 ms.
        const uint32_t next = i + 1 < records.size() ? timesMs[i + 1] : durationMs;
        deltas += BE32(1) + BE32(next - timesMs[i]);
    }
    const auto n = static_cast<uint32_t>(records.size());
    // The video track is one 512-byte sample in one chunk, spanning the whole duration.
    const std::string videoStbl = Stsd(VideoEntry("avc1", 64, 48)) + Stts({1, durationMs}) + Stsc({1, 1, 1}) +
                                  FullAtom("stsz", 0, BE32(512) + BE32(1)) + Stco({videoOffset});
    // An stsz sample size of 0 means per-sample sizes follow, and stsc {1, 1, 1} puts every sample
    // in its own chunk, so stco lists one offset per text sample.
    const std::string textStbl = Stsd(Atom("text", Zeros(8))) + FullAtom("stts", 0, BE32(n) + deltas) +
                                 Stsc({1, 1, 1}) + FullAtom("stsz", 0, BE32(0) + BE32(n) + sizes) +
                                 FullAtom("stco", 0, BE32(n) + offsets);
    // Both tracks and the movie use a timescale of 1000, so timesMs and durationMs are in ticks;
    // moov goes after mdat, so the offsets computed from ftyp and mdat sizes stay right however
    // large moov becomes.
    const std::string moov = Atom(
        "moov", Mvhd(1000, durationMs) +
                    Trak(Tkhd(1, durationMs, 64, 48), Mdhd(1000, durationMs), Hdlr("vide", "V"), videoStbl) +
                    Trak(Tkhd(2, durationMs, 0, 0), Mdhd(1000, durationMs), Hdlr("text", "T"), textStbl));
    return ftyp + Atom("mdat", mdat) + moov;
}

TLoaded WriteAndLoadMovie(const std::filesystem::path& path, const std::string& bytes) {
    WriteFile(path, bytes);
    return LoadMovie(path);
}

std::string ShiftText(std::string_view text, int shift) {
    std::string out(text);
    // The shift wraps modulo 256 through unsigned char, so a shift of 129 takes digits into the
    // high byte range.
    for (char& c : out)
        c = static_cast<char>(static_cast<unsigned char>(c) + shift);
    return out;
}

} // namespace

TEST(DeviceFormats, RegisteredInTheirSlots) {
    struct Slot {
        size_t Index;
        const char* Class;
        const char* Description;
        const char* Extension;
        const char* ShortName;
    } slots[] = {
        {0, "TGpsFormat_Kovd", "Kovidview", "", "Kovd"},
        {3, "TGpsFormat_DOD", "DOD", "", "DOD"},
        {6, "TGpsFormat_MAP", "MAP", "map", "map800"},
        {7, "TGpsFormat_MAPStr", "MAPStr", "", "MAPStr"},
        {9, "TGpsFormat_Eagle", "Eag", "", "Eag"},
        {16, "TGpsFormat_LB", "LB", "", "LB"},
        {17, "TGpsFormat_DatDOD", "GS600, Q3", "dat", "dat600"},
        {22, "TGpsFormat_LogDOD", "GPS Log (DOD GS600, Tervik Q3)", "log", "log600"},
        {26, "TGpsFormat_DatSamoon", "Samoon", "dat", "datSM"},
    };
    // Registrations are indexed by position, so adding or removing a registration before these
    // slots moves every later format and fails here.
    const auto registrations = GpsFormatRegistrations();
    for (const auto& s : slots) {
        const auto& r = registrations[s.Index];
        EXPECT_STREQ(r.ClassName, s.Class);
        ASSERT_NE(r.Create, nullptr) << s.Class;
        const auto format = r.Create();
        EXPECT_EQ(format->Description, s.Description) << s.Class;
        EXPECT_EQ(format->Extension, s.Extension) << s.Class;
        EXPECT_EQ(format->ShortName, s.ShortName) << s.Class;
    }
    // The export list has its own order: DatDOD is in slot 3 there, not 17.
    const auto& dat = ExportFormatRegistrations()[3];
    EXPECT_STREQ(dat.ClassName, "TGpsFormat_DatDOD");
    ASSERT_NE(dat.Create, nullptr);
    EXPECT_EQ(dat.Create()->ShortName, "dat600");
    // MAP claims two extensions while its Extension field holds one; the next test shows plain
    // logs loading as "gmap" and masked ones as "map800".
    EXPECT_EQ(TGpsFormat_MAP().GetExtensions(), (TArrayString{"map", "gmap"}));
}

TEST(MapFormat, PlainAndMaskedRecordsLongAndShort) {
    const TMapRecord fix{.Sensor = {"+012-034+098"}};
    // Without triples the short record gives a fix alone, one second after the long one.
    const TMapRecord shortFix{.Gps = "20240305101113", .Sensor = {}, .Size = 235};
    // A file of short records only keeps its last record too.
    const std::string shorts = MapRecord(shortFix) + MapRecord(shortFix) + MapRecord(shortFix);
    TGpsFormat_MAP map;
    TGPSRawItems raw;
    // Three 235-byte records in 705 bytes must split into three, the last one included.
    ASSERT_TRUE(map.SplitRawItems(shorts, raw));
    EXPECT_EQ(raw.size(), 3u);
    for (const bool masked : {false, true}) {
        // Long, short, short, long: the split finds each record where it starts.
        const std::string log = MapRecord(fix, masked) + MapRecord(shortFix, masked) +
                                MapRecord(shortFix, masked) + MapRecord(fix, masked);
        // Every registered format is offered the log, so this also checks that MAP claims it
        // before any other format.
        auto formats = CreateGpsInfoFormats();
        const TTrackInfo track = LoadText(formats, log);
        EXPECT_EQ(track.FormatName, masked ? "map800" : "gmap");
        // Each long record gives a fix and one sensor sample, each short record a fix: 2 x 2 + 2 x
        // 1 = 6, in the order fix, sensor, fix, fix, fix, sensor.
        ASSERT_EQ(track.Items.size(), 6u) << masked;
        ExpectFix(track.Items[0], At(10, 11, 12) + Off, 55.752057, 37.617517, "long");
        EXPECT_EQ(track.Items[0].FixStatus, 0);
        // The record has no speed field, so Speed stays at -1, the value the tests use for
        // unknown.
        EXPECT_EQ(track.Items[0].Speed, -1);
        ExpectSensor(track.Items[1], 0.12, -0.98, -0.34, "triple: X, Z and minus Y");
        ExpectFix(track.Items[2], At(10, 11, 13) + Off, 55.752057, 37.617517, "short");
        EXPECT_EQ(track.Items[4].Kind, TrackItemGps);
    }
}

TEST(MapFormat, ClockOffsetSensorTriplesAndHemispheres) {
    TGpsFormat_MAP map;
    const std::string invalid = "00000000000000";
    // Only the recorder clock (3 h ahead), then both clocks, then the recorder clock again.
    const auto items =
        ReadRecords(map, {MapRecord({.Clock = "20240305131112",
                                     .Gps = invalid,
                                     .Sensor = {"+010+020+030", "+000+000+000", "-001+000+000",
                                                "+000+000+000", "+000+000+000"}}),
                          MapRecord({.Clock = "20240305131113",
                                     .Gps = "20240305101113",
                                     .Lat = "S55451234",
                                     .Lon = "W037370510",
                                     .Sensor = {}}),
                          MapRecord({.Clock = "20240305131114",
                                     .Gps = invalid,
                                     .Status = 0,
                                     .Sensor = {"+010+020+030", "+01x+000+000", "+050+050+050"}})});
    // Record 1 gives a fix and three sensor samples, record 2 a fix only, record 3 a fix and one
    // sample before the malformed triple: 7 items.
    ASSERT_EQ(items.size(), 7u);
    // Record 1 has only its recorder clock, 13:11:12; record 2's clocks differ by 13:11:13 −
    // 10:11:13 = 3 h, and that offset is taken off record 1's fix after the fact.
    ExpectFix(items[0], At(10, 11, 12) + Off, 55.752057, 37.617517, "moved onto GPS time afterwards");
    // FixStatus is 2 for both fixes without GPS time, whether the status byte is the default 3
    // (here) or 0 (record 3), and 0 for record 2, which has both clocks.
    EXPECT_EQ(items[0].FixStatus, 2);
    ExpectSensor(items[1], 0.1, -0.3, 0.2, "first triple");
    ExpectSensor(items[2], 0, 0, 0, "zero triple between kept");
    ExpectSensor(items[3], -0.01, 0, 0, "last non-zero triple; trailing zeros dropped");
    ExpectFix(items[4], At(10, 11, 13) + Off, -55.752057, -37.617517, "both clocks");
    EXPECT_EQ(items[4].FixStatus, 0);
    // 13:11:14 on the recorder clock less the 3 h offset gives 10:11:14.
    ExpectFix(items[5], At(10, 11, 14) + Off, 55.752057, 37.617517, "recorder clock less the offset");
    EXPECT_EQ(items[5].FixStatus, 2);
    ExpectSensor(items[6], 0.1, -0.3, 0.2, "a malformed value ends the triples");

    // The masked "N" left unmasked by some recorders still reads as north.
    TMapRecord odd;
    odd.Lat[0] = static_cast<char>('N' ^ 0xAA);
    // Only the hemisphere letter is masked; the rest of the record stays plain.
    const auto north = ReadRecords(map, {MapRecord(odd)});
    ASSERT_EQ(north.size(), 1u);
    EXPECT_NEAR(north[0].Lat, 55.752057, 1e-6);
}

TEST(MapStrFormat, RecorderClockAndDegreesMinutesSeconds) {
    const std::string gps1 = "GPS:20240305101112,N55451234E037370510,0000060";
    const std::string gps2 = "GPS:20240305101113,S55451234W037370510,0000072";
    const std::string log = std::string("\x01\x02\x03\xFE\xFE", 5) + gps1 + " G-SENSOR:+001+002+003 " +
                            "RTC:20240305131120 " + gps2 + " RTC:20240305131121 " + gps2;
    auto formats = CreateGpsInfoFormats();
    const TTrackInfo track = LoadText(formats, log);
    // The five leading bytes end in the same 0xFE 0xFE pair as a MAP record, yet the text tokens
    // make MAPStr claim the log.
    EXPECT_EQ(track.FormatName, "MAPStr");
    // The G-SENSOR token yields no item here; the three items are all fixes, one per GPS token.
    ASSERT_EQ(track.Items.size(), 3u);
    // Here the same digits read as degrees, minutes and seconds: 55°45'12.34" = 55 + 45.205667/60
    // = 55.753428, unlike MAP's 55.752057; longitude gives 37 + 37.085/60 = 37.618083.
    const double lat = 55 + (45 + 12.34 / 60) / 60;
    const double lon = 37 + (37 + 5.10 / 60) / 60;
    // Before any RTC record the fix keeps its own time; the first fix after one sets the offset
    // (here 3 h 7 s) for the rest of the load.
    ExpectFix(track.Items[0], At(10, 11, 12), lat, lon, "before RTC");
    // The last field is speed, "0000060" giving 60; there is no course field, so Course stays -1.
    EXPECT_EQ(track.Items[0].Speed, 60);
    EXPECT_EQ(track.Items[0].Course, -1);
    // RTC 13:11:20 against the GPS time 10:11:13 gives the 3 h 7 s offset, which places this fix
    // at the recorder time.
    ExpectFix(track.Items[1], At(13, 11, 20), -lat, -lon, "on the recorder clock");
    EXPECT_EQ(track.Items[1].Speed, 72);
    // The second RTC token, 13:11:21, is ignored: 10:11:13 plus the kept offset is still 13:11:20.
    ExpectFix(track.Items[2], At(13, 11, 20), -lat, -lon, "offset kept, not taken again");
}

TEST(DatDodFormat, ReadsTaggedLinesAndRoundTrips) {
    const std::string log = "[B]\t0\t0\t0\r\n"
                            "[G]\t2024-03-05 10:11:12\tN55.752057\tE37.617517\t45\t91\r\n"
                            "[S]\t12\t-34\t980\r\n"
                            "[G]\t2024-03-05 10:11:13\tS55.752057\tW37.617517\r\n";
    auto formats = CreateGpsInfoFormats();
    const TTrackInfo track = LoadText(formats, log);
    // No Off is added in the expectations below: DatDOD times are compared as written.
    EXPECT_EQ(track.FormatName, "dat600");
    // The [B] line yields no item, leaving two fixes and one sensor sample.
    ASSERT_EQ(track.Items.size(), 3u);
    ExpectFix(track.Items[0], At(10, 11, 12), 55.752057, 37.617517, "local time as written");
    EXPECT_EQ(track.Items[0].Speed, 45);
    EXPECT_EQ(track.Items[0].Course, 91);
    // [S] values are thousandths of g in X, Y, Z order: 12, -34, 980 become 0.012, -0.034, 0.98.
    ExpectSensor(track.Items[1], 0.012, -0.034, 0.98, "sensor");
    ExpectFix(track.Items[2], At(10, 11, 13), -55.752057, -37.617517, "S and W");
    // A [G] line that stops after longitude leaves speed and course at -1.
    EXPECT_EQ(track.Items[2].Speed, -1);
    EXPECT_EQ(track.Items[2].Course, -1);

    // Writing: a void fix is left out, a position-less mark keeps its milliseconds, ties round to
    // even; reading back adds the 1 g the recorders' Z carries.
    TTrackInfo out;
    auto fix = [](double time, double lat, double lon, double speed, double course, uint8_t status) {
        TTrackItem item = GpsFix(time, lat, lon);
        item.Speed = speed;
        item.Course = course;
        item.FixStatus = status;
        return item;
    };
    const TTrackItem sensor = SensorSample(0, 0.012, -0.034, -0.02);
    // The second fix has FixStatus 2 and is the one left out of the text; the last fix sits at 0,
    // 0 with 250 ms.
    out.Items = {fix(At(10, 11, 12), 55.752057, 37.617517, 45.4, 90.5, 0), sensor,
                 fix(At(10, 11, 13), -33.9, -70.1, 10, 180, 2), fix(At(10, 11, 14, 250), 0, 0, 0, 0, 0)};
    TGpsFormat_DatDOD dat;
    const std::string text = ExportTrackText(dat, out);
    // Speed 45.4 is written as 45 and course 90.5 as 90; the sensor's Z of -0.02 is written as
    // 980, that is (Z + 1) x 1000, and X and Y as 12 and -34.
    EXPECT_EQ(text, "[G]\t2024-03-05 10:11:12\tN55.752057\tE37.617517\t45\t90\r\n"
                    "[S]\t12\t-34\t980\r\n"
                    "[G]\t2024-03-05 10:11:14.250\tN0.000000\tE0.000000\t0\t0\r\n");
    const TTrackInfo back = LoadText(formats, text);
    ASSERT_GE(back.Items.size(), 2u);
    // The written 980 reads back as 0.98, so the sensor's Z does not survive the round trip
    // unchanged.
    ExpectSensor(back.Items[1], 0.012, -0.034, 0.98, "1 g added to Z");
}

TEST(LogDodFormat, ReadsTabSeparatedFixes) {
    const std::string log = "2024-03-05 10:11:12\tN55.752057\tE37.617517\t150.5\t45\t90\r\n"
                            "2024-03-05 10:11:13\tS55.752057\tW37.617517\r\n"
                            "2024-03-05 10:11:14\tN55.7\r\n";
    auto formats = CreateGpsInfoFormats();
    const TTrackInfo track = LoadText(formats, log);
    EXPECT_EQ(track.FormatName, "log600");
    // The third line has a latitude only and gives no fix; its presence still does not stop LogDOD
    // from claiming the log.
    ASSERT_EQ(track.Items.size(), 2u);
    ExpectFix(track.Items[0], At(10, 11, 12), 55.752057, 37.617517, "full line");
    // Fields after longitude are altitude, speed and course; when they are absent, Alt stays 0 and
    // Speed -1.
    EXPECT_EQ(track.Items[0].Alt, 150.5);
    EXPECT_EQ(track.Items[0].Speed, 45);
    EXPECT_EQ(track.Items[0].Course, 90);
    ExpectFix(track.Items[1], At(10, 11, 13), -55.752057, -37.617517, "three fields");
    EXPECT_EQ(track.Items[1].Alt, 0);
    EXPECT_EQ(track.Items[1].Speed, -1);
    // A lower-case letter anywhere makes it someone else's log.
    EXPECT_NE(LoadText(formats, log + "x\t-.\r\n").FormatName, "log600");
}

TEST(DatSamoonFormat, ShiftedLinesHeadersAndShiftSearch) {
    // FindShift returns the shift that decodes the line back into digits, tabs and the sentence,
    // or 0 when no shift in its range does; 129 lies outside that range.
    EXPECT_EQ(TGpsFormat_DatSamoon::FindShift(ShiftText("1\t2\t3\t$GPRMC,", 40)), 40);
    EXPECT_EQ(TGpsFormat_DatSamoon::FindShift(ShiftText("1 2 3", 40)), 0) << "no TAB";
    EXPECT_EQ(TGpsFormat_DatSamoon::FindShift(ShiftText("1\t2\tx", 40)), 0) << "lower case";
    EXPECT_EQ(TGpsFormat_DatSamoon::FindShift(ShiftText("1\t2\t3", 129)), 0) << "beyond the search";

    const std::string rmc =
        NmeaSentence("GPRMC,101112.000,A,5545.1234,N,03737.0510,E,24.30,45.50,050324,0.0,E,A");
    const std::string gga =
        NmeaSentence("GPGGA,101113.000,5545.1234,N,03737.0510,E,1,08,1.0,150.5,M,14.0,M,1.0,0000");
    // Empty fields stay in place for the checksum and the field positions.
    const std::string rmcWithEmptyFields =
        NmeaSentence("GPRMC,101114.000,A,5545.1234,N,03737.0510,E,,,050324,,,A");
    // The header names shift 40; the second line is shifted by 57, so the header's shift decodes
    // it into nonsense and the line's own shift is searched.
    const std::string log = "545946117\r\n" + ShiftText("12\t-34\t980\t" + rmc, 40) + "\r\n" +
                            ShiftText("5\t6\t1001\t" + gga, 57) + "\r\n" + ShiftText("7\t8\t999\t", 57) +
                            "\r\n" + ShiftText("123456\t1\t1\t", 57) + "\r\n" +
                            ShiftText("1\t2\t1000\t" + rmcWithEmptyFields, 57) + "\r\n";
    auto formats = CreateGpsInfoFormats();
    // GGA has no date field, so the date for its fix comes from this time passed to the loader;
    // RMC brings its own date.
    const double endOfDay = At(18, 0, 0); // the log's last write gives the GGA date
    const TTrackInfo track = LoadText(formats, log, endOfDay);
    EXPECT_EQ(track.FormatName, "datSM");
    // Items: RMC fix, sensor, GGA fix, sensor, sensor, RMC fix, sensor; a fix comes before the
    // sensor sample of its own line, and the line reading 123.456 g gives nothing.
    ASSERT_EQ(track.Items.size(), 7u);
    ExpectFix(track.Items[0], At(10, 11, 12) + Off, 55.752057, 37.617517, "RMC");
    ExpectSensor(track.Items[1], 0.012, -0.034, 0.98, "first line");
    ExpectFix(track.Items[2], At(10, 11, 13) + Off, 55.752057, 37.617517, "GGA");
    // GGA's altitude field, 150.5, becomes Alt.
    EXPECT_EQ(track.Items[2].Alt, 150.5);
    ExpectSensor(track.Items[3], 0.005, 0.006, 1.001, "second line");
    ExpectSensor(track.Items[4], 0.007, 0.008, 0.999, "third line, shift kept");
    // 123.456 g is no reading: the only shift the line has is tried again and given up.
    ExpectFix(track.Items[5], At(10, 11, 14) + Off, 55.752057, 37.617517, "RMC with empty fields");
    // The empty speed field leaves Speed at -1 instead of reading as 0.
    EXPECT_EQ(track.Items[5].Speed, -1);
    ExpectSensor(track.Items[6], 0.001, 0.002, 1.0, "fourth line");
}

TEST(KovdFormat, WritesRecordsAndReadsThemBack) {
    const double start = At(10, 0, 0);
    TTrackInfo track;
    track.StartTime = start;
    TTrackItem fix;
    fix.Kind = TrackItemGps;
    fix.Time = start + OneSecond;
    fix.Lat = 55.752057;
    fix.Lon = 37.617517;
    fix.Alt = 150.5;
    fix.Speed = 45.26;
    fix.Course = 359;
    TTrackItem sensor;
    sensor.Kind = TrackItemGSensor;
    sensor.Time = start + 1.5 * OneSecond;
    sensor.X = 0.1234;
    sensor.Y = -0.5;
    sensor.Z = 1;
    TTrackItem unknown = fix; // speed and course unknown, void
    unknown.Time = start + 2 * OneSecond;
    unknown.Speed = -1;
    unknown.Course = -1;
    // This fix has FixStatus 2 and unknown speed and course; it is still written, unlike in
    // DatDOD.
    unknown.FixStatus = 2;
    TTrackItem untimed = sensor;
    // A time of -1 makes this sample untimed; it is written at the previous record's offset, 2 s.
    untimed.Time = -1;
    track.Items = {fix, sensor, unknown, untimed};

    TGpsFormat_Kovd kovd;
    TTrackSaveInfo saved;
    kovd.WriteTrackRecords(track, saved);
    // Four items give five records: a 13-byte record at offset 0 first, then 21-byte fixes and
    // 11-byte sensor samples, each ending in 0x0C.
    ASSERT_EQ(saved.Items.size(), 5u);
    const std::vector<std::pair<size_t, double>> expected = {{13, 0}, {21, 1}, {11, 1.5}, {21, 2}, {11, 2}};
    for (size_t i = 0; i < saved.Items.size(); ++i) {
        EXPECT_EQ(saved.Items[i].Data.size(), expected[i].first) << i;
        EXPECT_EQ(saved.Items[i].Data.back(), '\x0C') << i;
        // TimeOffset is counted from StartTime, in the same units as the item times, so
        // multiplying by SecondsPerDay gives 0, 1, 1.5, 2 and 2 seconds.
        EXPECT_NEAR(saved.Items[i].TimeOffset * SecondsPerDay, expected[i].second, 1e-6) << i;
    }
    // Course is stored in one byte at half resolution: 359 / 2 = 179.5, rounded to 180, which
    // reads back as 360 below.
    EXPECT_EQ(static_cast<uint8_t>(saved.Items[1].Data[18]), 180) << "359 / 2 rounded";

    TGPSRawItems raw;
    for (const auto& s : saved.Items)
        raw.push_back(TGPSRawItem{.Time = s.TimeOffset, .Text = s.Data});
    const auto items = ReadRecords(kovd, raw);
    // The 13-byte leading record gives no item, so five records read back as the four items
    // written.
    ASSERT_EQ(items.size(), 4u);
    ExpectFix(items[0], start + OneSecond, 55.752057, 37.617517, "fix");
    EXPECT_FLOAT_EQ(static_cast<float>(items[0].Alt), 150.5f);
    // Speed keeps one decimal: 45.26 reads back as 45.3.
    EXPECT_DOUBLE_EQ(items[0].Speed, 45.3);
    EXPECT_DOUBLE_EQ(items[0].Course, 360);
    // X keeps thousandths: 0.1234 reads back as 0.123, while -0.5 and 1 survive exactly.
    ExpectSensor(items[1], 0.123, -0.5, 1, "sensor");
    EXPECT_NEAR(items[1].Time, start + 1.5 * OneSecond, 1e-9);
    EXPECT_EQ(items[2].FixStatus, 2);
    EXPECT_EQ(items[2].Speed, 0) << "an unknown speed is stored as 0, never wrapped round";
    EXPECT_NEAR(items[3].Time, start + 2 * OneSecond, 1e-9) << "untimed: the previous record's time";

    // Through the manager from the text track of a cut file.
    TTempDir dir("kovd_movie");
    std::vector<std::string> records;
    std::vector<uint32_t> times;
    for (const auto& s : saved.Items) {
        records.push_back(s.Data);
        // Offsets in days become milliseconds: 0, 1000, 1500, 2000 and 2000, all within the 3000
        // ms duration.
        times.push_back(static_cast<uint32_t>(std::lround(s.TimeOffset * MsPerDay)));
    }
    const TLoaded loaded = WriteAndLoadMovie(dir / "cut.mov", TextTrackMovie(records, times, 3000));
    ASSERT_TRUE(loaded.Ok);
    EXPECT_EQ(loaded.Track.FormatName, "movKovd");
    EXPECT_TRUE(loaded.Track.NoPostProcessing);
    std::vector<TTrackItem> fixes;
    // Only fixes with a non-zero latitude are counted, so items at 0, 0 are left out of the check.
    for (const auto& item : loaded.Track.Items)
        if (item.Kind == TrackItemGps && item.Lat != 0) fixes.push_back(item);
    // Both the full fix and the void one with unknown speed survive the load through the text
    // track.
    ASSERT_EQ(fixes.size(), 2u);
    ExpectFix(fixes[0], start + OneSecond, 55.752057, 37.617517, "loaded fix");
    EXPECT_EQ(CountKind(loaded.Track.Items, TrackItemGSensor), 2u);
}

TEST(SensorRecordFormats, LbAndEagleRecordsInTextTracks) {
    TGpsFormat_LB lb;
    // A record dated 30 February gives no sample; it does not cost the records around it.
    auto items = ReadRecords(lb, {LbRecord(0.98f, 0.25f, -0.5f, 2024, 3, 5, 10, 11, 12),
                                  LbRecord(1, 1, 1, 2024, 2, 30, 10, 11, 13),
                                  LbRecord(0.5f, 0.125f, 0.25f, 2024, 3, 5, 10, 11, 14)});
    // The 30 February record is skipped and the records on either side still read, so two samples
    // remain.
    ASSERT_EQ(items.size(), 2u);
    // Floats written in Z, X, Y order come back on their own axes; Z is compared against 0.98f
    // because the float is not exactly 0.98.
    ExpectSensor(items[0], 0.25, -0.5, 0.98f, "LB");
    // LB times are compared without Off, straight from the record's date bytes.
    EXPECT_NEAR(items[0].Time, At(10, 11, 12), 1e-9);
    EXPECT_NEAR(items[1].Time, At(10, 11, 14), 1e-9);
    // Appending one byte makes the record 25 bytes, and any length other than 24 gives nothing.
    EXPECT_TRUE(ReadRecords(lb, {LbRecord(1, 1, 1, 2024, 3, 5, 10, 11, 12) + "x"}).empty()) << "25 bytes";

    TGpsFormat_Eagle eagle;
    items = ReadRecords(eagle, {EagleRecord(0.5f, 1, 0.25f)});
    ASSERT_EQ(items.size(), 1u);
    // The stored minus-Y of 0.25 comes back as Y = -0.25, while X and Z are copied.
    ExpectSensor(items[0], 0.5, -0.25, 1, "Eagle: X, Z, minus Y");
    std::string zeroSecond = EagleRecord(0.5f, 1, 0.25f);
    zeroSecond[4] = 0;
    EXPECT_TRUE(ReadRecords(eagle, {zeroSecond}).empty());

    TTempDir dir("sensor_movie");
    const TLoaded loaded = WriteAndLoadMovie(
        dir / "clip.mov", TextTrackMovie({LbRecord(0.98f, 0.25f, -0.5f, 2024, 3, 5, 10, 11, 12),
                                          LbRecord(1, 1, 1, 2024, 13, 1, 0, 0, 0),
                                          LbRecord(0.5f, 0.125f, 0.25f, 2024, 3, 5, 10, 11, 13)},
                                         {0, 1000, 2000}, 3000));
    // The month-13 record is dropped like the 30 February one, without failing the load.
    ASSERT_TRUE(loaded.Ok) << "one bad date must not fail the load";
    EXPECT_EQ(loaded.Track.FormatName, "movLB");
    EXPECT_EQ(CountKind(loaded.Track.Items, TrackItemGSensor), 2u);
}

// Random bytes, every truncation of each valid record and very long lines: no crash, and nothing
// that was not in the input.
TEST(DeviceFormatsBadInput, GarbageTruncationAndHugeLines) {
    // The fixed seed makes the garbage the same on every run, so a failure can be reproduced.
    std::mt19937 random(11);
    const auto randomBytes = [&](size_t n) {
        std::string s(n, '\0');
        for (char& c : s)
            c = static_cast<char>(random());
        return s;
    };
    std::vector<std::unique_ptr<IGpsInfoFormat>> formats;
    formats.push_back(std::make_unique<TGpsFormat_Kovd>());
    formats.push_back(std::make_unique<TGpsFormat_MAP>());
    formats.push_back(std::make_unique<TGpsFormat_MAPStr>());
    formats.push_back(std::make_unique<TGpsFormat_Eagle>());
    formats.push_back(std::make_unique<TGpsFormat_LB>());
    formats.push_back(std::make_unique<TGpsFormat_DatDOD>());
    formats.push_back(std::make_unique<TGpsFormat_LogDOD>());
    formats.push_back(std::make_unique<TGpsFormat_DatSamoon>());

    std::vector<std::string> garbage;
    // Besides longer blocks, the sizes include each record length the binary readers expect: Kovd
    // 11, 13 and 21, LB 24, Eagle 68 and MAP 235 and 251.
    for (const size_t n : {8, 11, 13, 21, 24, 68, 235, 251, 4096, 65536})
        garbage.push_back(randomBytes(n));
    // A megabyte of digits with no separator, and below a megabyte of DatDOD-like tags with an
    // impossible value and no line break, check that huge lines are handled.
    garbage.push_back(std::string(1 << 20, '9'));
    std::string tabs;
    while (tabs.size() < (1u << 20))
        tabs += "[G]\t99999\t";
    garbage.push_back(tabs);
    for (auto& format : formats) {
        for (const auto& g : garbage) {
            // Every format must read nothing from each garbage block, even one of exactly its own
            // record length.
            const auto result = ReadRecord(*format, g);
            EXPECT_TRUE(result.Items.empty())
                << format->ShortName << " read " << g.size() << " bytes of garbage";
            TGPSRawItems raw;
            // The split result is not checked; the call only has to return.
            format->SplitRawItems(g, raw);
        }
    }
    auto all = CreateGpsInfoFormats();
    for (const auto& g : garbage)
        EXPECT_TRUE(LoadText(all, g).Items.empty()) << g.size();

    // Every prefix of a valid binary record gives either nothing or samples of the whole record.
    const auto same = [](const TTrackItem& a, const TTrackItem& b) {
        // Items are compared by kind, axes and time only; prefixes must give nothing or items
        // equal to the whole record's.
        return a.Kind == b.Kind && a.X == b.X && a.Y == b.Y && a.Z == b.Z && a.Time == b.Time;
    };
    struct Whole {
        IGpsInfoFormat* Format;
        std::string Record;
    };
    TGpsFormat_Kovd kovd;
    TGpsFormat_MAP map;
    TGpsFormat_LB lb;
    TGpsFormat_Eagle eagle;
    TTrackInfo kovdTrack;
    TTrackItem sensor;
    sensor.Kind = TrackItemGSensor;
    sensor.Time = At(10, 0, 0);
    sensor.X = 0.5;
    kovdTrack.Items = {sensor};
    TTrackSaveInfo saved;
    kovd.WriteTrackRecords(kovdTrack, saved);
    // The Kovd entry is saved.Items[1], the 11-byte sensor record, because the 13-byte leading
    // record yields no item.
    const Whole wholes[] = {
        {&map, MapRecord({.Sensor = {"+012-034+098", "+001+002+003"}})},
        {&map, MapRecord({.Sensor = {"+012-034+098"}}, true)},
        {&kovd, saved.Items[1].Data},
        {&lb, LbRecord(0.98f, 0.25f, -0.5f, 2024, 3, 5, 10, 11, 12)},
        {&eagle, EagleRecord(0.5f, 1, 0.25f)},
    };
    for (const auto& w : wholes) {
        const auto full = ReadRecord(*w.Format, w.Record).Items;
        ASSERT_FALSE(full.empty()) << w.Format->ShortName;
        // n runs from 0 to size − 1, so the empty string and every proper prefix are tried, and
        // the whole record is left out.
        for (size_t n = 0; n < w.Record.size(); ++n) {
            for (const auto& item : ReadRecord(*w.Format, w.Record.substr(0, n)).Items) {
                bool known = false;
                for (const auto& f : full)
                    known = known || same(item, f);
                EXPECT_TRUE(known) << w.Format->ShortName << " cut to " << n;
            }
        }
    }
}
