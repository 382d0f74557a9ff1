// The NMEA-family readers: each reads a record built from its own grammar, refuses the records
// of the others, and whole logs are claimed by the right format when every format is tried.
#include "GpsTestSupport.h"

#include "infra/ByteReader.h"
#include "infra/Utils.h"
#include "telemetry/formats/Gps_CamBox.h"
#include "telemetry/formats/Gps_Chelong.h"
#include "telemetry/formats/Gps_Digma.h"
#include "telemetry/formats/Gps_GPRMC.h"
#include "telemetry/formats/Gps_HDW.h"
#include "telemetry/formats/Gps_LogDS10.h"
#include "telemetry/formats/Gps_LogDVR.h"
#include "telemetry/formats/Gps_Lukas.h"
#include "telemetry/formats/Gps_MagicEye.h"
#include "telemetry/formats/Gps_NMEA.h"
#include "telemetry/formats/Gps_PTEKD.h"
#include "telemetry/formats/Gps_RoadHawk.h"
#include "telemetry/formats/Gps_RoadLine.h"
#include "telemetry/formats/Gps_Samoon.h"
#include "telemetry/formats/Gps_TXT.h"
#include "telemetry/formats/Gps_TxtVIOFO.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <set>

using namespace korvant;
using namespace korvant::test;

namespace {

// NaN marks a field as not checked: ExpectItems tests each expected value with std::isnan and
// skips those that are NaN.
const double Skip = std::nan("");
// Records built from UTC sentences such as RMC are expected at T0 + Off, while HDW, txt and Che
// are expected at T0 itself.
const double Off = LocalTimeOffset();
const double T0 = EncodeDateTime({2024, 3, 5, 10, 11, 12, 0}); // 2024-03-05 10:11:12
// From the sentence's ddmm.mmmm field: 55 + 45.1234 / 60 = 55.7520567, which is within the 1e-6
// tolerance of this value.
const double Lat0 = 55.752057;                                 // 5545.1234 N
// 37 + 37.0510 / 60 = 37.6175167 (dddmm.mmmm with three degree digits).
const double Lon0 = 37.617517;                                 // 03737.0510 E
// Rmc wraps this body with NmeaSentence; RmcSentenceRules flips Rmc's last character and expects
// nothing read, so the result must end in a checked checksum.
const std::string RmcBody = "GPRMC,101112.000,A,5545.1234,N,03737.0510,E,24.30,45.50,050324,,";
const std::string Rmc = NmeaSentence(RmcBody);

// Kind chooses what A, B and C are compared with: Lat, Lon and Alt for GPS items, X, Y and Z
// otherwise. A Speed of Skip or a FixStatus of -1 leaves that field unchecked.
struct TExpect {
    uint8_t Kind;
    double Time;    // Skip = not checked
    double A, B, C; // Lat, Lon, Alt or X, Y, Z (Skip = not checked)
    double Speed = Skip;
    int FixStatus = -1;
};
// The arguments reach the fields in a different order: alt goes to C and speed to Speed, which
// comes after it. FixStatus keeps -1.
TExpect Gps(double time, double lat, double lon, double speed = Skip, double alt = Skip) {
    return {TrackItemGps, time, lat, lon, alt, speed};
}
// time defaults to 0, not Skip, so a G-sensor item built without a time is expected at exactly 0.
TExpect G(double x, double y, double z, double time = 0) {
    return {TrackItemGSensor, time, x, y, z};
}

void ExpectItems(const std::vector<TTrackItem>& items, const std::vector<TExpect>& expected,
                 const std::string& what) {
    // ASSERT_EQ returns from this function on a count mismatch, so the loop below never indexes
    // past either vector.
    ASSERT_EQ(items.size(), expected.size()) << what;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& got = items[i];
        const auto& want = expected[i];
        // Skips the check when the expected value is NaN, so one TExpect can pin some fields and
        // leave others free.
        const auto near = [&](double actual, double value, double tolerance, const char* field) {
            if (!std::isnan(value)) {
                EXPECT_NEAR(actual, value, tolerance) << what << " item " << i << " " << field;
            }
        };
        EXPECT_EQ(got.Kind, want.Kind) << what << " item " << i;
        // Times are in days (half a second is 0.5 / 86400 in the samples), so 1e-8 is about 0.86
        // ms.
        near(got.Time, want.Time, 1e-8, "time");
        if (want.Kind == TrackItemGps) {
            near(got.Lat, want.A, 1e-6, "lat");
            near(got.Lon, want.B, 1e-6, "lon");
            near(got.Alt, want.C, 1e-6, "alt");
        } else {
            near(got.X, want.A, 1e-6, "x");
            near(got.Y, want.B, 1e-6, "y");
            near(got.Z, want.C, 1e-6, "z");
        }
        near(got.Speed, want.Speed, 1e-6, "speed");
        // A FixStatus below zero, the default, means it is not checked.
        if (want.FixStatus >= 0) {
            EXPECT_EQ(got.FixStatus, want.FixStatus) << what << " item " << i;
        }
    }
}

// Four bytes, least significant first, holding the float's IEEE bit pattern unchanged, as the
// binary records store it.
std::string F32(float v) {
    std::string out;
    PutU32LE(out, std::bit_cast<uint32_t>(v));
    return out;
}
// Two bytes, least significant first; a negative value goes in as its two's complement, so -200
// becomes 0xFF38.
std::string I16(int16_t v) {
    std::string out;
    PutU16LE(out, static_cast<uint16_t>(v));
    return out;
}

// The recorder's substitution, inverted: plain text to what the device writes.
std::string RoadHawkEncode(const std::string& plain) {
    // Each character found in `to` is replaced by the character at the same index in `from`, so
    // the two strings must stay the same length. Characters not in `to` pass through unchanged.
    const std::string from = "+-0123:;=>?BDFGHIJLNOPR7";
    const std::string to = "-8WRVNA01C29.,M$D345G67P";
    std::string out = plain;
    for (char& c : out) {
        // Stops at the star, so the checksum after it keeps the characters NmeaSentence wrote.
        if (c == '*') break;
        const size_t at = to.find(c);
        if (at != std::string::npos) c = from[at];
    }
    return out;
}

// 16 zero bytes, then three floats, then the sentence. The samples store 0.1, 0.3, 0.2 and expect
// G(0.1, 0.2, 0.3), so the reader swaps the second and third values.
std::string LukasRecord(const std::string& sentence) {
    return std::string(16, '\0') + F32(0.1f) + F32(0.3f) + F32(0.2f) + sentence;
}

using TFactory = std::function<std::unique_ptr<IGpsInfoFormat>()>;
// Each call builds a new format object, so no read sees state left by an earlier one.
template <typename T> TFactory Factory() {
    return [] { return std::make_unique<T>(); };
}

// Owner is both the key into Factories and the ShortName its format must report.
struct TSample {
    std::string Owner; // short name of the format the record belongs to
    std::string What;
    std::string Text;
    std::vector<TExpect> Expected;
    std::set<std::string> AlsoReadBy = {}; // formats that legitimately read it too
    // Passed to TrackStartingAt. Only the logDS10 and Che samples set it to T0, since their
    // expected times are built from the track's time.
    double StartTime = 0;
};

// Readers of a bare RMC: a sample that embeds a whole Rmc lists them in AlsoReadBy, and each must
// give exactly one GPS item from it.
const std::set<std::string> RmcReaders = {"GPRMC", "NMEA"};

std::vector<TSample> Samples() {
    // The RMC speed field 24.30 (knots in NMEA) times 1.85325 gives 45.033975.
    const double speed = 24.30 * 1.85325;
    // The expected G-sensor item is (-0.987654, -0.012345, -0.123456): the reader exchanges the
    // first two values and negates them.
    const std::string plainRoadHawk = "A-0.012345,00.987654,-0.123456," + Rmc;
    // Worked scalings in the expectations: the GSENSOR values 100, -200, 300 become 0.1, -0.2, 0.3
    // (thousandths). Che's 376175 and 557520 become 37.6175 and 55.752 (divided by 10000). Che's
    // 64, 200, 128 become 0.5, -0.4375, -1, which fits signed bytes over 128, e.g. (200 - 256) /
    // 128. logDS10 times are the record counter 17 times a fixed step past StartTime.
    return {
        {"GPRMC", "RMC sentence", Rmc, {Gps(T0 + Off, Lat0, Lon0, speed, 0)}, {"NMEA"}},
        {"CamBox",
         "RMC, altitude and G-sensor",
         Rmc + ",123.4,0.1,-0.20000000000,+0.30000000000 ",
         {Gps(T0 + Off, Lat0, Lon0, speed, 123.4), G(0.1, 0.2, 0.3)},
         RmcReaders},
        {"digma", "GPSI record", "GPSI" + Rmc, {Gps(T0 + Off, Lat0, Lon0, speed)}, RmcReaders},
        {"digma", "SENS record", "SENS" + F32(0.1f) + F32(0.3f) + F32(0.2f), {G(0.1, 0.2, 0.3)}},
        {"ME", "G record", "G" + Rmc, {Gps(T0 + Off, Lat0, Lon0, speed)}, RmcReaders},
        {"ME", "M record", std::string("M\xC0\x60\x70") + std::string(11, 'x'), {G(0.25, -0.5, 1)}},
        {"RH",
         "substituted line",
         RoadHawkEncode(plainRoadHawk),
         {Gps(T0 + Off, Lat0, Lon0, speed), G(-0.987654, -0.012345, -0.123456)}},
        {"RL",
         "G-sensor and RMC",
         "$BEGINGSENSOR:0.1;0.2;0.3$BEGIN" + Rmc,
         {G(0.1, -0.3, 0.2), Gps(T0 + Off, Lat0, Lon0, speed)},
         {"GPRMC"}},
        {"samn",
         "record",
         "MySaMoOn" + I16(100) + I16(300) + I16(-200) + Rmc + "\n",
         {Gps(T0 + Off, Lat0, Lon0, speed), G(0.1, -0.2, 0.3)},
         RmcReaders},
        {"NMEA", "GSENSOR sentence", "$GSENSOR,100,-200,300", {G(0.1, -0.2, 0.3)}},
        {"logDVR",
         "full line",
         "A,050324,101112.000,5545.1234,N,03737.0510,E,24.30,6.72,-13.44,3.36",
         {Gps(T0 + Off, Lat0, Lon0, speed, 0), G(1, -2, 0.5)}},
        {"logDS10",
         "position record",
         "$GPS17_55.451234N037.370510E",
         {Gps(T0 + 17 * 1.19731776067058e-05, Lat0, Lon0, -1)},
         {},
         T0},
        {"logDS10",
         "G-sensor record",
         "$G_sensor17_-100_-20_-150",
         {G(0, 0.8, -0.5, T0 + 17 * 1.19731776067058e-05)},
         {},
         T0},
        {"Lukas",
         "GA record",
         LukasRecord(NmeaSentence("GA,101112,A,5545.1234,03737.0510,45.5,N,E")),
         {Gps(EncodeDateTime({2012, 1, 1, 10, 11, 12, 0}) + Off, Lat0, Lon0, 45.5), G(0.1, 0.2, 0.3)}},
        {"HDW",
         "G-sensor and position",
         "$GS:0123 -0456_1000$G:2024-03-05 10:11:12 N55.752057 E37.617517 S45.5",
         {G(-0.456, 1, 0.123), Gps(T0, Lat0, Lon0, 45.5)}},
        {"txtVIOFO",
         "line",
         "05.03.24 10:11:12,A,55.451234,N,037.370510,E,0.01,0.98,-0.02",
         {Gps(T0 + Off, Lat0, Lon0, -1), G(0.01, -0.02, 0.98)}},
        {"txt",
         "twenty fields",
         "2024/03/05 10:11:12.5,37.617517,55.752057,980,10,-20,0,0,0,0,0,0,0,0,45.5,0,0,0,0,0",
         {Gps(T0 + 0.5 / 86400, Lat0, Lon0, 45.5), G(0.01, 0.02, 0.98)}},
        {"Che",
         "integer record",
         "$376175,557520,45,90,150,0,0,0,64,200,128$",
         {Gps(T0, 55.752, 37.6175, 45, 150), G(0.5, -0.4375, -1, T0)},
         {},
         T0},
        {"Vico", "PTEKD sentence", NmeaSentence("PTEKD,1,2,3,0.1,0.2,0.3"), {G(0.2, 0.1, 0.3)}},
    };
}

const std::map<std::string, TFactory>& Factories() {
    // Built once on first use. Each key must equal the format's ShortName, which
    // EachFormatReadsItsOwnRecords checks.
    static const std::map<std::string, TFactory> factories = {
        {"GPRMC", Factory<TGpsFormat_GPRMC>()},       {"CamBox", Factory<TGpsFormat_CamBox>()},
        {"digma", Factory<TGpsFormat_Digma>()},       {"ME", Factory<TGpsFormat_MagicEye>()},
        {"RH", Factory<TGpsFormat_RoadHawk>()},       {"RL", Factory<TGpsFormat_RoadLine>()},
        {"samn", Factory<TGpsFormat_Samoon>()},       {"NMEA", Factory<TGpsFormat_NMEA>()},
        {"logDVR", Factory<TGpsFormat_LogDVR>()},     {"logDS10", Factory<TGpsFormat_LogDS10>()},
        {"Lukas", Factory<TGpsFormat_Lukas>()},       {"HDW", Factory<TGpsFormat_HDW>()},
        {"txtVIOFO", Factory<TGpsFormat_TxtVIOFO>()}, {"txt", Factory<TGpsFromat_TXT>()},
        {"Che", Factory<TGpsFormat_Chelong>()},       {"Vico", Factory<TGpsFormat_PTEKD>()},
    };
    return factories;
}

// Start and end are both the given time, so a reader that takes its times from either one gets the
// same value.
TTrackInfo TrackStartingAt(double time) {
    TTrackInfo track;
    track.StartTime = time;
    track.EndTime = time;
    return track;
}

} // namespace

TEST(GpsNmeaFormats, EachFormatReadsItsOwnRecords) {
    for (const auto& sample : Samples()) {
        auto format = Factories().at(sample.Owner)();
        EXPECT_EQ(format->ShortName, sample.Owner);
        // Uses the sample's own StartTime, so only samples that set it get T0 as the track time.
        const auto result = ReadRecord(*format, sample.Text, TrackStartingAt(sample.StartTime));
        EXPECT_TRUE(result.Accepted) << sample.Owner << " " << sample.What;
        ExpectItems(result.Items, sample.Expected, sample.Owner + " " + sample.What);
    }
}

// Every format is tried on every sample it does not own.
TEST(GpsNmeaFormats, FormatsRefuseTheRecordsOfOthers) {
    for (const auto& [name, factory] : Factories()) {
        for (const auto& sample : Samples()) {
            if (sample.Owner == name) continue;
            auto format = factory();
            // Always uses T0 as the track time, whatever the sample's StartTime.
            const auto result = ReadRecord(*format, sample.Text, TrackStartingAt(T0));
            // A legitimate reader must give exactly one GPS item; any other items it returns are
            // not checked.
            if (sample.AlsoReadBy.count(name)) {
                EXPECT_EQ(CountKind(result.Items, TrackItemGps), 1u)
                    << name << " on " << sample.Owner << " " << sample.What;
                continue;
            }
            // Any other format must give no items at all, not merely refuse the record.
            EXPECT_TRUE(result.Items.empty()) << name << " read " << sample.Owner << " " << sample.What;
        }
    }
}

TEST(GpsNmeaFormats, RmcSentenceRules) {
    TGpsFormat_GPRMC rmc;
    const auto read = [&](const std::string& text) { return ReadRecord(rmc, text).Items; };

    // A 'V' status still gives an item; it is marked with FixStatus 2.
    auto items = read(NmeaSentence("GPRMC,101112,V,5545.1234,N,03737.0510,E,0,0,050324,,"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].FixStatus, 2);

    std::string wrong = Rmc;
    // Swaps between '0' and '1', so the last character always changes whatever it was, breaking
    // the checksum.
    wrong[wrong.size() - 1] = wrong.back() == '0' ? '1' : '0';
    EXPECT_TRUE(read(wrong).empty());

    // The talker order decides, not the position: GPRMC is read even after a GNRMC.
    const std::string gn = NmeaSentence("GNRMC,101112,A,1000.0000,N,02000.0000,E,0,0,050324,,");
    items = read(gn + " " + Rmc);
    ASSERT_EQ(items.size(), 1u);
    // Lat0 comes from the GPRMC; the GNRMC's latitude of 10 degrees is not used.
    EXPECT_NEAR(items[0].Lat, Lat0, 1e-6);
    ASSERT_EQ(read(gn).size(), 1u);
    // A GNRMC alone is read, but the GA talker is not one this format accepts.
    EXPECT_TRUE(read(NmeaSentence("GARMC,101112,A,5545.1234,N,03737.0510,E,0,0,050324,,")).empty());

    // Only the first 100 characters are read: a checksum beyond them is lost.
    const std::string longTime = NmeaSentence("GPRMC,101112.000" + std::string(50, '0') +
                                              ",A,5545.1234,N,03737.0510,E,24.30,45.50,050324,,");
    // Guards the premise: the sentence really runs past the 100-character limit, so the empty
    // result comes from the cut checksum.
    ASSERT_GT(longTime.size(), 101u);
    EXPECT_TRUE(read(longTime).empty());
    EXPECT_EQ(read("  " + Rmc + "\t ").size(), 1u); // blanks around the sentence
}

TEST(GpsNmeaFormats, NmeaDialectsAndTrackNames) {
    // All formats, as LoadText tries them; FormatName reports which one claimed the log.
    auto formats = CreateGpsInfoFormats();
    const struct {
        std::string log;
        std::vector<TExpect> expected;
        std::string formatName;
    } cases[] = {
        {"$GSENS,64,-128,128\n" + Rmc, {G(0.5, -1, 1), Gps(T0 + Off, Lat0, Lon0)}, "ifo"},
        {Rmc + "\n$GSENSOR,500,0,0\n$GS,0,0,7x", {Gps(T0 + Off, Lat0, Lon0), G(0.5, 0, 0)}, "NMEA"},
        {NmeaSentence("GPGGA,101111,5545.1234,N,03737.0510,E,1,08,0.9,151.5,M,0,M,,") + "\n" + Rmc + "\n" +
             NmeaSentence("GPRMC,101113,A,5545.1234,N,03737.0510,E,0,0,000000,,"),
         {Gps(T0 + Off, Lat0, Lon0, Skip, 151.5)},
         "NMEA"},
        // A GGA after an RMC gives the next fix its altitude; one cut short of its tenth field, none.
        {Rmc + "\n" + NmeaSentence("GPGGA,101112,5545.1234,N,03737.0510,E,1,08,0.9,151.5,M,0,M,,") + "\n" +
             NmeaSentence("GPRMC,101113.000,A,5545.1234,N,03737.0510,E,24.30,45.50,050324,,") + "\n" +
             NmeaSentence("GPGGA,101113,5545.1234,N,03737.0510,E,1,08,0.9") + "\n" +
             NmeaSentence("GPRMC,101114.000,A,5545.1234,N,03737.0510,E,24.30,45.50,050324,,"),
         {Gps(T0 + Off, Lat0, Lon0, Skip, 0), Gps(T0 + OneSecond + Off, Lat0, Lon0, Skip, 151.5),
          Gps(T0 + 2 * OneSecond + Off, Lat0, Lon0, Skip, 0)},
         "NMEA"},
        {"$A 0.1 0.2 0.3\n" + Rmc, {G(0.2, 0.1, 0.3), Gps(T0 + Off, Lat0, Lon0)}, "Atc"},
        {"$GSENSORD, 0.1 , 0.2,0.3\n" + Rmc, {G(0.2, 0.1, 0.3), Gps(T0 + Off, Lat0, Lon0)}, "Mio"},
        {"[12:00:00]" + Rmc, {Gps(T0 + Off, Lat0, Lon0)}, "gpsBV"},
    };
    // In the cases above, GSENS values are over 128 (64 is 0.5). The NMEA-claimed log yields
    // nothing from "$GS,0,0,7x". The GGA case expects a single fix carrying the GGA's altitude;
    // its second RMC, dated 000000, yields no fix.
    for (const auto& c : cases) {
        const auto track = LoadText(formats, c.log);
        ExpectItems(track.Items, c.expected, c.log);
        EXPECT_EQ(track.FormatName, c.formatName) << c.log;
    }
}

TEST(GpsNmeaFormats, RecordEdgeCases) {
    TGpsFormat_LogDVR dvr;
    // S and W negate the coordinates; with no speed field the expected speed is -1, and 'V' marks
    // FixStatus 2.
    auto items = ReadRecord(dvr, "V,050324,101112,5545.1234,S,03737.0510,W").Items;
    ExpectItems(items, {Gps(T0 + Off, -Lat0, -Lon0, -1)}, "seven-field line");
    EXPECT_EQ(items[0].FixStatus, 2);
    // A ';' after the status field instead of ',' makes the line unreadable.
    EXPECT_TRUE(ReadRecord(dvr, "A;050324,101112,5545.1234,N,03737.0510,E").Items.empty());

    TGpsFormat_CamBox camBox;
    // One malformed G-sensor value drops the whole G-sensor item, while the fix and its altitude
    // are still read.
    items = ReadRecord(camBox, Rmc + ",123.4,0.1,-0.2000000x000,+0.30000000000 ").Items;
    ExpectItems(items, {Gps(T0 + Off, Lat0, Lon0, Skip, 123.4)}, "CamBox with an unreadable value");

    // A plain RMC line is RoadHawk's only after the substitution, never as it stands.
    TGpsFormat_RoadHawk roadHawk;
    EXPECT_FALSE(ReadRecord(roadHawk, "A-0.012345,00.987654,-0.123456," + Rmc).Accepted);
    const std::string plain = "A-0.012345,00.987654,-0.123456," + Rmc;
    // Decode must invert RoadHawkEncode exactly, star and checksum included.
    EXPECT_EQ(TGpsFormat_RoadHawk::Decode(RoadHawkEncode(plain)), plain);

    TGpsFormat_MagicEye magicEye; // a cut checksum is dropped with the star, leaving an unchecked sentence
    EXPECT_TRUE(ReadRecord(magicEye, "G" + Rmc.substr(0, Rmc.size() - 1)).Items.empty());
    // The same 15-byte length as the accepted M sample, so the refusal comes from the first bytes'
    // content, not the length.
    EXPECT_FALSE(ReadRecord(magicEye, "M" + std::string(15, 'x')).Accepted);

    TGpsFormat_Chelong chelong; // the record must be closed by "$"
    EXPECT_FALSE(ReadRecord(chelong, "$376175,557520,45,90,150,0,0,0,64,200,128").Accepted);

    TGpsFromat_TXT txt;
    const struct {
        const char* text;
        double expected;
    } times[] = {
        {"2024/03/05 10:11:12", T0},    {"2024-03-05 10:11:12.25", T0 + 0.25 / 86400},
        {"0012024/03/05 10:11:12", T0}, // the year ends a longer leading number
        {"2024/03/05 10:11:123", 0},    {"2024/3/05 10:11:12", 0},
        {"2024/03/05 10:11:1", 0},      {"2024/13/05 10:11:12", 0},
    };
    // 0 is the result for refused text: three-digit seconds, a one-digit month or second, or month
    // 13. A fraction after the seconds adds that part of a second, e.g. .25 gives 0.25 / 86400.
    for (const auto& t : times)
        EXPECT_NEAR(TGpsFromat_TXT::ParseDateTimeText(t.text), t.expected, 1e-9) << t.text;
}

TEST(GpsNmeaFormats, BinaryLayoutsAreSplitIntoRecords) {
    auto formats = CreateGpsInfoFormats();
    // Chunk stream: TIME, GPSI (128 bytes per record, NUL padded), SENS (12 bytes per record).
    const auto chunk = [](const std::string& tag, const std::string& body) {
        std::string out;
        PutU32BE(out, static_cast<uint32_t>(body.size() + 8));
        return out + tag + body;
    };
    // Each GPSI record is Rmc padded with NULs to 128 bytes, which requires Rmc to fit in 128;
    // doubling it makes two records.
    std::string gps = Rmc + std::string(128 - Rmc.size(), '\0');
    gps += gps;
    // Two 12-byte SENS records, stored second and third swapped against the expected G values.
    const std::string sens = F32(0.1f) + F32(0.3f) + F32(0.2f) + F32(0.4f) + F32(0.6f) + F32(0.5f);
    // An 8-byte TIME body gives both records a time. The 4-byte body below covers only one record,
    // which yields its 2 items.
    const std::string stream = chunk("TIME", std::string(8, '\1')) + chunk("GPSI", gps) + chunk("SENS", sens);
    auto track = LoadText(formats, stream);
    EXPECT_EQ(track.FormatName, "digma");
    ExpectItems(track.Items,
                {Gps(T0 + Off, Lat0, Lon0), G(0.1, 0.2, 0.3), Gps(T0 + Off, Lat0, Lon0), G(0.4, 0.5, 0.6)},
                "chunk stream");
    // A stream with fewer TIME entries than records gives only the records that have all three.
    track = LoadText(formats, chunk("TIME", std::string(4, '\1')) + chunk("GPSI", gps) + chunk("SENS", sens));
    EXPECT_EQ(track.Items.size(), 2u);

    // Fixed layout: TIME 8 bytes, SENS 16, GPSI 132, tags included.
    const std::string fixed = "TIME" + std::string(4, '\0') + "GPSI" + Rmc +
                              std::string(128 - Rmc.size(), '\0') + "SENS" + F32(0.1f) + F32(0.3f) +
                              F32(0.2f);
    // Tag sizes are counted in: TIME 4+4, GPSI 4+128 and SENS 4+12 bytes.
    track = LoadText(formats, fixed);
    ExpectItems(track.Items, {Gps(T0 + Off, Lat0, Lon0), G(0.1, 0.2, 0.3)}, "fixed layout");

    // Samoon: header, then 132-byte records whose text is shifted by 44.
    const auto samoonRecord = [](int16_t a, int16_t b, int16_t c, const std::string& text) {
        std::string shifted = text + "\n";
        // The addition wraps through unsigned char, so bytes near 255 wrap past 0.
        for (char& ch : shifted)
            ch = static_cast<char>(static_cast<unsigned char>(ch) + 44);
        const std::string record = I16(a) + I16(b) + I16(c) + shifted;
        // Padding with 0x2C (44), which is what a zero byte becomes after the shift of 44. The
        // text must leave room within 132 bytes, or the size subtraction underflows.
        return record + std::string(132 - record.size(), '\x2C');
    };
    const std::string samoon = "samoon" + std::string(11, ' ') + samoonRecord(100, 300, -200, Rmc) +
                               samoonRecord(-100, 200, 500, Rmc) + std::string(65, 'x');
    track = LoadText(formats, samoon);
    EXPECT_EQ(track.FormatName, "samn");
    // The stored triples (100, 300, -200) and (-100, 200, 500) come out divided by 1000 with the
    // second and third swapped.
    ExpectItems(track.Items,
                {Gps(T0 + Off, Lat0, Lon0), G(0.1, -0.2, 0.3), Gps(T0 + Off, Lat0, Lon0), G(-0.1, 0.5, 0.2)},
                "samoon");
}

TEST(GpsNmeaFormats, WholeLogsAreClaimedByTheirFormat) {
    auto formats = CreateGpsInfoFormats();
    // The same DS 10 record step used by the logDS10 samples.
    const double step = 1.19731776067058e-05;
    const struct {
        std::string log;
        std::string formatName;
        size_t fixes, sensors;
    } cases[] = {
        {Rmc + "\r\n" + NmeaSentence("GPGGA,101112,5545.1234,N,03737.0510,E,1,08,0.9,151.5,M,0,M,,") +
             "\r\n" + Rmc,
         "NMEA", 2, 0},
        {"A,050324,101112.000,5545.1234,N,03737.0510,E,24.30;6.72;-13.44;3.36\n"
         "A,050324,101113.000,5545.1234,N,03737.0510,E,24.30;6.72;-13.44;3.36\n",
         "logDVR", 2, 2},
        {"$GPS0_55.451234N037.370510E$G_sensor0_-100_-20_-150$GPS1_55.451234N037.370510E", "logDS10", 2, 1},
        {"05.03.24 10:11:12,A,55.451234,N,037.370510,E,0.01,0.98,-0.02\n"
         "05.03.24 10:11:13,A,55.451234,N,037.370510,E,0.01,0.98,-0.02\n",
         "txtVIOFO", 2, 2},
        {"2024/03/05 10:11:12.5,37.617517,55.752057,980,10,-20,0,0,0,0,0,0,0,0,45.5,0,0,0,0,nan\n", "txt", 1,
         1},
        // Line breaks are outside Chelong's characters: as a file only a single record is its own.
        {"$376175,557520,45,90,150,0,0,0,64,200,128$", "Che", 1, 1},
        {NmeaSentence("PTEKD,1,2,3,0.1,0.2,0.3") + "\n" + NmeaSentence("PTEKD,1,2,3,0.1,0.2,0.4"), "Vico", 0,
         2},
        {"$GS:0123 -0456_1000$G:2024-03-05 10:11:12 N55.752057 E37.617517 S45.5\n", "HDW", 1, 1},
        {"$BEGINGSENSOR:0.1;0.2;0.3$BEGIN" + Rmc + "\n", "RL", 1, 1},
        {"G" + Rmc + "\nM\xC0\x60\x70xxxxxxxxxxx\n", "ME", 1, 1},
        {LukasRecord(NmeaSentence("GC,1,050324,0,0,0,0,0")) + "\n" +
             LukasRecord(NmeaSentence("GA,101112,A,5545.1234,03737.0510,45.5,N,E")),
         "Lukas", 1, 2},
    };
    for (const auto& c : cases) {
        // Every case is loaded with T0 as the third argument. In the txt case a trailing "nan"
        // still gives one G-sensor item. The Lukas $GC record gives no fix, but both records give
        // a G-sensor item from their floats.
        const auto track = LoadText(formats, c.log, T0);
        EXPECT_EQ(track.FormatName, c.formatName) << c.log;
        EXPECT_EQ(CountKind(track.Items, TrackItemGps), c.fixes) << c.log;
        EXPECT_EQ(CountKind(track.Items, TrackItemGSensor), c.sensors) << c.log;
    }
    // The DS 10 record counter times the samples from the track's end time.
    const auto ds10 = LoadText(formats, cases[2].log, T0);
    ASSERT_EQ(ds10.Items.size(), 3u);
    // Items 0 and 2 are GPS0 and GPS1, with the G-sensor item between them; counters 0 and 1 put
    // them one step apart.
    EXPECT_NEAR(ds10.Items[2].Time - ds10.Items[0].Time, step, 1e-12);
    // Lukas takes the date of the last $GC sentence.
    const auto lukas = LoadText(formats, cases[10].log);
    ASSERT_EQ(CountKind(lukas.Items, TrackItemGps), 1u);
    // Item 1 is the GA fix, after the first record's G-sensor item. It is dated 050324 by the $GC,
    // where the lone GA sample falls on 2012-01-01.
    EXPECT_NEAR(lukas.Items[1].Time, T0 + Off, 1e-8);
}
