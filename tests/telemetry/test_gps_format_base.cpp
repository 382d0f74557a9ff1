// The format base: validity rule, detection defaults, text and NMEA helpers, export thinning and
// the fixed format order.
#include "GpsTestSupport.h"
#include "TestSupport.h"

#include "infra/StringBuffer.h"
#include "infra/Utils.h"
#include "infra/UtilsStr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace korvant;
using namespace korvant::test;

namespace {

// Timestamp in days, as in the other telemetry tests.
double Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return EncodeDateTime({y, mo, d, h, mi, s, ms});
}

// A format configured from the outside, with a scripted parser and writer.
class TTestFormat : public IGpsInfoFormat {
public:
    // The setup is moved into the base, which derives the short name, keywords and extensions from
    // it, as the constructor test shows.
    explicit TTestFormat(TGpsFormatSetup setup = {}) : IGpsInfoFormat(std::move(setup)) {}
    // Indexed by the raw record number through at(), so a record past the script's end throws
    // out_of_range.
    std::vector<std::pair<TTrackItem, TTrackItem>>
        Script; // per record: item A, item B (Kind 0 = not produced)
    bool ThrowAfterFirst = false;

    // Copies the scripted items and raises the ok flags only for those with a nonzero Kind,
    // leaving a and b untouched otherwise; the base decides what is kept.
    void ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& a, TTrackItem& b, bool& okA, bool& okB) override {
        const auto& [wantA, wantB] = Script.at(static_cast<size_t>(ctx.RawIndex));
        if (wantA.Kind != 0) a = wantA, okA = true;
        if (wantB.Kind != 0) b = wantB, okB = true;
    }
    // Writes F for fixes and G for anything else, then the time in seconds with one decimal, so a
    // sample at time 0 gives G0.0; with ThrowAfterFirst the throw comes after the first line is
    // already in out.
    void WriteTrack(const TTrackInfo& track, TStringBuffer& out, const TExportOptions& /*options*/) override {
        for (const auto& item : track.Items) {
            out << (item.Kind == TrackItemGps ? "F" : "G") << FormatFixed(item.Time * SecondsPerDay, 1)
                << "\n";
            if (ThrowAfterFirst) throw std::runtime_error("disk full");
        }
    }
};

} // namespace

TEST(GpsValidity, RulesForFixesAndSensorSamples) {
    // IsValidTrackItem may change the item, so each case also gives its time and FixStatus
    // afterwards.
    struct Case {
        const char* what;
        TTrackItem item;
        bool valid;
        double timeAfter;
        uint8_t fixStatusAfter;
    };
    const double t = Date(2024, 3, 5, 10, 11, 12);
    // Time -1 means untimed and passes, 0 fails, 35000 fails as too early, 69999.5 passes and
    // 70000 fails; the 1970 date is moved forward by 14640 days and then passes; a zero latitude
    // or longitude still passes but sets FixStatus 2, and -90 and 180 are inside the range while
    // 90.0001 and 180.0001 beyond it are not.
    const Case cases[] = {
        {"1970 date moved by the rollover", GpsFix(Date(1970, 1, 5), 55, 37), true, Date(1970, 1, 5) + 14640,
         0},
        {"no time", GpsFix(-1, 55, 37), true, -1, 0},
        {"time 0", GpsFix(0, 55, 37), false, 0, 0},
        {"before 1995-10-28", GpsFix(35000, 55, 37), false, 35000, 0},
        {"latest accepted day", GpsFix(69999.5, 55, 37), true, 69999.5, 0},
        {"after 2091", GpsFix(70000, 55, 37), false, 70000, 0},
        {"latitude 0 kept as void", GpsFix(t, 0, 37), true, t, 2},
        {"longitude 0 kept as void", GpsFix(t, 55, 0), true, t, 2},
        {"longitude beyond 180", GpsFix(t, 55, 180.0001), false, t, 0},
        {"latitude beyond 90", GpsFix(t, -90.0001, 37), false, t, 0},
        {"pole and date line", GpsFix(t, -90, 180), true, t, 0},
        {"not a number", GpsFix(t, std::nan(""), 37), false, t, 0},
    };
    for (const auto& c : cases) {
        TTrackItem item = c.item;
        EXPECT_EQ(IsValidTrackItem(item), c.valid) << c.what;
        EXPECT_DOUBLE_EQ(item.Time, c.timeAfter) << c.what;
        EXPECT_EQ(item.FixStatus, c.fixStatusAfter) << c.what;
    }

    // All three axes zero fails, a component of 10 or -10 fails while 9.99 or -9.99 passes, and
    // NaN fails.
    const struct {
        TTrackItem item;
        bool valid;
    } sensors[] = {
        {SensorSample(0, 0, 0, 0), false},    {SensorSample(0, 0, 0, 9.99), true},
        {SensorSample(0, 0, 0, 10), false},   {SensorSample(0, -10, 0, 1), false},
        {SensorSample(0, 0, -9.99, 0), true}, {SensorSample(0, std::nan(""), 1, 1), false},
    };
    for (const auto& s : sensors) {
        TTrackItem item = s.item;
        EXPECT_EQ(IsValidTrackItem(item), s.valid) << item.X << " " << item.Y << " " << item.Z;
    }
    // A default-constructed item fails.
    TTrackItem empty;
    EXPECT_FALSE(IsValidTrackItem(empty));
}

TEST(GpsText, SplitFields) {
    struct Case {
        const char* text;
        const char* delimiters;
        unsigned flags;
        std::vector<std::string> fields;
    };
    // Without flags empty fields are dropped; SplitKeepEmpty keeps leading and inner empties but
    // not one after a final delimiter ("a,,b," gives a, "", b); SplitLeadingDelimiter keeps the
    // delimiter at the start of each field, SplitTrailingDelimiter at its end; any character of
    // the set splits.
    const Case cases[] = {
        {"a,,b,", ",", 0, {"a", "b"}},
        {"a,,b,", ",", SplitKeepEmpty, {"a", "", "b"}},
        {",a", ",", 0, {"a"}},
        {",a", ",", SplitKeepEmpty, {"", "a"}},
        {"$1,2$", "$,", SplitKeepEmpty, {"", "1", "2"}},
        {"$GPS1x$G_s2y", "$", SplitLeadingDelimiter, {"$GPS1x", "$G_s2y"}},
        {"a,b;c", ",;", SplitTrailingDelimiter, {"a,", "b;", "c"}},
        {"line1\r\n\r\nline2\n", "\r\n", 0, {"line1", "line2"}},
        {"", ",", SplitKeepEmpty, {}},
    };
    for (const auto& c : cases) {
        TArrayString list;
        // The return value, not list.size(), is the number of fields, since the list may hold more
        // entries than were filled.
        const int count = SplitFields(c.text, TCharSet(c.delimiters), c.flags, list);
        EXPECT_EQ(std::vector<std::string>(list.begin(), list.begin() + count), c.fields) << c.text;
    }

    // The list is reused: a shorter split clears the rest but does not shrink it.
    TArrayString list;
    // Nine fields grow the list to at least nine entries; the next split returns 2, blanks the
    // entries from index 2 on and keeps the size.
    SplitFields("1,2,3,4,5,6,7,8,9", TCharSet(","), 0, list);
    const size_t capacity = list.size();
    EXPECT_GE(capacity, 9u);
    EXPECT_EQ(SplitFields("x,y", TCharSet(","), 0, list), 2);
    EXPECT_EQ(list.size(), capacity);
    for (size_t i = 2; i < list.size(); ++i)
        EXPECT_TRUE(list[i].empty());
}

TEST(GpsText, CharacterTestsAndDetectionDefaults) {
    TTestFormat format({.Description = "t",
                        .RequiredItemChars = TCharSet("$,"),
                        .RequiredContentChars = TCharSet(",."),
                        .ForbiddenChars = TCharSet("<>"),
                        .Keywords = {"OZI", "Explorer"},
                        .ContentPrefix = "Head",
                        .ItemPrefix = "$P"});
    // CheckChars passes when every required character occurs and no forbidden one does; NUL bytes
    // at the very end are not counted.
    EXPECT_TRUE(CheckChars(format, std::string("a,b.c\0\0", 7), format.RequiredContentChars));
    EXPECT_FALSE(CheckChars(format, "a,b", format.RequiredContentChars));    // "." missing
    EXPECT_FALSE(CheckChars(format, "a,b.<c", format.RequiredContentChars)); // forbidden
    // Here NUL itself is forbidden, so one inside the text fails the check.
    const TTestFormat noNul({.ForbiddenChars = TCharSet(std::string_view("\0", 1))});
    EXPECT_FALSE(CheckChars(noNul, std::string("a\0b", 3), {}));
    EXPECT_TRUE(CheckChars(noNul, std::string("ab\0\0", 4), {})); // trailing NULs are not text

    TGPSRawItems raw(1);
    TTrackInfo track;
    TGPSLoadContext ctx(raw, track);
    // DetectContent needs the content prefix at the very start in exact case, every keyword
    // anywhere in the first 4096 bytes in any case, and the required content characters; each
    // failing line breaks one of these.
    const auto detect = [&](const std::string& content) {
        ctx.Content = content;
        return format.DetectContent(ctx);
    };
    EXPECT_TRUE(detect("Head, ozi EXPLORER."));
    EXPECT_FALSE(detect("head, ozi explorer."));                             // prefix is case-sensitive
    EXPECT_FALSE(detect("Head, ozi."));                                      // keyword missing
    EXPECT_FALSE(detect("Head, ozi" + std::string(4100, '.') + "explorer")); // beyond the first 4096
    EXPECT_FALSE(detect("Head ozi explorer"));                               // content chars missing

    // AcceptRawItem applies the item rules to the selected record: its text must start with
    // ItemPrefix, contain both $ and a comma and no forbidden character, so "$P1" fails for
    // lacking the comma.
    ctx.SelectRawItem(0);
    const auto accept = [&](const std::string& text) {
        raw[0].Text = text;
        return format.AcceptRawItem(ctx);
    };
    EXPECT_TRUE(accept("$P,1"));
    EXPECT_FALSE(accept("x$P,1"));
    EXPECT_FALSE(accept("$P1"));
    EXPECT_FALSE(accept("$P,<1"));

    // Nothing configured: a candidate for any text.
    TTestFormat open;
    ctx.Content = "anything";
    EXPECT_TRUE(open.DetectContent(ctx));
}

TEST(GpsFormatBase, ConstructorDefaultsExtensionsAndFilterEntries) {
    // The constructor lowercases keywords and takes the short name from the extension, or from the
    // description when there is none; the "(.gpx)" suffix and the filter entry
    // "description|*.ext|" appear only when an extension exists.
    TTestFormat withExtension(
        {.Description = "GPS eXchange Format", .Extension = "gpx", .Keywords = {"<GPX"}});
    EXPECT_EQ(withExtension.ShortName, "gpx");
    EXPECT_EQ(withExtension.Keywords, TArrayString{"<gpx"});
    EXPECT_EQ(withExtension.GetExtensions(), TArrayString{"gpx"});
    EXPECT_EQ(FormatDescription(withExtension), "GPS eXchange Format (.gpx)");
    EXPECT_EQ(FormatFilterEntry(withExtension), "GPS eXchange Format (.gpx)|*.gpx|");

    TTestFormat contentOnly({.Description = "HDW"});
    EXPECT_EQ(contentOnly.ShortName, "HDW");
    EXPECT_TRUE(contentOnly.GetExtensions().empty());
    EXPECT_EQ(FormatFilterEntry(contentOnly), "");

    // An explicit ShortName overrides the one taken from the extension; this setup also reports
    // NeedsPostProcessing.
    TTestFormat named({.Description = "MAP", .Extension = "map", .ShortName = "map800"});
    EXPECT_EQ(named.ShortName, "map800");
    EXPECT_TRUE(named.NeedsPostProcessing());
}

TEST(GpsFormatBase, ReadRawItemKeepsValidSamplesInOrder) {
    const double t = Date(2024, 3, 5, 10, 0, 0);
    TTestFormat format;
    // ReadRawItem stores valid items at ctx.Count and advances it, and an invalid A lets a valid B
    // take its slot, so the first two records fill slots 0, 1 and 2 while the last two add nothing
    // and return false.
    format.Script = {
        {GpsFix(t, 55, 37), SensorSample(0, 0.1, 0.2, 0.3)}, // both
        {GpsFix(0, 55, 37), SensorSample(0, 0.5, 0, 0)},     // A invalid: B moves into A's slot
        {GpsFix(0, 55, 37), SensorSample(0, 0, 0, 0)},       // both invalid
        {TTrackItem{}, TTrackItem{}},                        // nothing parsed
    };
    TGPSRawItems raw(4);
    TTrackInfo track;
    // Thirty pre-sized slots let the reads write in place.
    track.Items.resize(30);
    TGPSLoadContext ctx(raw, track);
    const bool expected[] = {true, true, false, false};
    for (int i = 0; i < 4; ++i) {
        ctx.SelectRawItem(i);
        EXPECT_EQ(format.ReadRawItem(ctx), expected[i]) << i;
    }
    ASSERT_EQ(ctx.Count, 3);
    EXPECT_EQ(track.Items[0].Kind, TrackItemGps);
    EXPECT_DOUBLE_EQ(track.Items[1].X, 0.1);
    EXPECT_DOUBLE_EQ(track.Items[2].X, 0.5);

    // Without free slots the read still stays inside the array.
    TTrackInfo tight;
    // tight has no slots, yet the first record still stores both items, so Count reaches 2.
    TGPSLoadContext tightCtx(raw, tight);
    tightCtx.SelectRawItem(0);
    EXPECT_TRUE(format.ReadRawItem(tightCtx));
    EXPECT_EQ(tightCtx.Count, 2);
}

TEST(GpsNmea, CoordinatesAndHemispheres) {
    // Texts are read as degrees then minutes: 3723.2475 is 37 + 23.2475/60 = 37.387458, and
    // 03737,0510 with a decimal comma is 37 + 37.0510/60 = 37.617517; out-of-range texts such as
    // 99999 and 36001 give 0, and unreadable text gives the default.
    const struct {
        const char* text;
        double def;
        double degrees;
    } coords[] = {
        {"3723.2475", 0, 37.387458},
        {"-3723.2475", 0, -37.387458},
        {"99999", 0, 0},
        {"5545.1234", 0, 55.752057},
        {"03737,0510", 0, 37.617517},
        {"", 0, 0},
        {"x", 12, 12},
        {"18000.0", 0, 180},
        {"36001", 0, 0},
    };
    for (const auto& c : coords)
        EXPECT_NEAR(NmeaCoordToDegrees(c.text, c.def), c.degrees, 1e-6) << c.text;

    // Latitude takes only N or S and longitude only E or W, in either case; S and W negate, N and
    // E keep the value, and an empty, two-letter or other-axis letter sets it to 0, so latitude 5
    // with E becomes 0.
    const struct {
        const char* letter;
        double lat, lon;
    } letters[] = {{"N", 5, 0}, {"n", 5, 0},  {"S", -5, 0}, {"s", -5, 0}, {"E", 0, 5},
                   {"e", 0, 5}, {"W", 0, -5}, {"w", 0, -5}, {"", 0, 0},   {"NS", 0, 0}};
    for (const auto& l : letters) {
        double lat = 5, lon = 5;
        ApplyLatHemisphere(lat, l.letter);
        ApplyLonHemisphere(lon, l.letter);
        EXPECT_EQ(lat, l.lat) << l.letter;
        EXPECT_EQ(lon, l.lon) << l.letter;
    }
}

TEST(GpsNmea, Checksum) {
    // NmeaSentence ends the sentence in a star and two hex digits, which NmeaChecksumOk compares
    // with the split fields.
    const auto ok = [](const std::string& sentence) {
        TArrayString fields;
        const int count = SplitFields(sentence, TCharSet(","), SplitKeepEmpty, fields);
        return NmeaChecksumOk(FieldsOf(fields, count));
    };
    const std::string good = NmeaSentence("GPRMC,101112.000,A,5545.1234,N,03737.0510,E,24.30,45.50,050324,,");
    EXPECT_TRUE(ok(good));
    std::string lower = good;
    // Lowercased hex digits must still pass, so the comparison ignores case.
    for (size_t i = lower.size() - 2; i < lower.size(); ++i)
        lower[i] = static_cast<char>(std::tolower(lower[i]));
    EXPECT_TRUE(ok(lower));
    std::string wrong = good;
    // Index 10 lies inside the time field, so one changed digit changes the computed checksum.
    wrong[10] = '9';
    EXPECT_FALSE(ok(wrong));
    EXPECT_FALSE(ok(good.substr(0, good.size() - 1))); // one hex digit left
    EXPECT_FALSE(ok(good.substr(0, good.size() - 3))); // no star at all
    EXPECT_TRUE(ok(good + ",trailing,fields"));        // reading stops at the star
}

TEST(GpsNmea, DateTime) {
    const double off = LocalTimeOffset();
    // The date is DDMMYY and the time hhmmss with an optional fraction of any length (.1234 is
    // 123.4 ms); 49 maps to 2049, 81 and 99 to 1981 and 1999, 50 and 80 are rejected, as are bad
    // lengths, letters, day 32, 29 February 2023, hour 24 and minute 60; results include the local
    // offset.
    const struct {
        const char* date;
        const char* time;
        double expected; // before the local offset; 0 = rejected
    } cases[] = {
        {"311299", "235959.999", Date(1999, 12, 31, 23, 59, 59, 999)},
        {"010181", "000000", Date(1981, 1, 1)},
        // The fraction is read whatever its number of digits.
        {"050324", "101112.5", Date(2024, 3, 5, 10, 11, 12, 500)},
        {"050324", "101112.50", Date(2024, 3, 5, 10, 11, 12, 500)},
        {"050324", "101112.500Z", Date(2024, 3, 5, 10, 11, 12, 500)},
        {"050324", "101112.5000", Date(2024, 3, 5, 10, 11, 12, 500)},
        {"050324", "101112.77", Date(2024, 3, 5, 10, 11, 12, 770)},
        {"050324", "101112.04", Date(2024, 3, 5, 10, 11, 12, 40)},
        {"050324", "101112.1234", Date(2024, 3, 5, 10, 11, 12, 123) + 0.4 * OneMillisecond},
        {"050324", "101112.", Date(2024, 3, 5, 10, 11, 12)},
        {"010149", "000000", Date(2049, 1, 1)},
        {"010150", "000000", 0}, // 2050: outside the accepted years
        {"010180", "000000", 0}, // 2080 likewise
        {"01018", "000000", 0},
        {"0101a4", "000000", 0},
        {"320124", "000000", 0},
        {"290223", "000000", 0},
        {"010124", "240000", 0},
        {"010124", "126000", 0},
        {"010124", "12000", 0},
        {"010124", "120000.x57", 0},
    };
    for (const auto& c : cases) {
        const double got = NmeaDateTime(c.date, c.time);
        if (c.expected == 0)
            EXPECT_EQ(got, 0) << c.date << " " << c.time;
        else
            EXPECT_NEAR(got, c.expected + off, 1e-9) << c.date << " " << c.time;
    }
}

TEST(GpsNmea, RmcFields) {
    const auto parse = [](const std::string& sentence, TTrackItem& item) {
        TArrayString fields;
        const int count = SplitFields(sentence, TCharSet(","), SplitKeepEmpty, fields);
        return ParseRmcFields(FieldsOf(fields, count), item, true);
    };
    const double off = LocalTimeOffset();
    TTrackItem item;

    // A V status gives FixStatus 2, S and W negate the converted coordinates, speed is the field
    // times 1.85325 (10 gives 18.5325) and course is copied; the time is date and time plus the
    // local offset.
    ASSERT_TRUE(parse(NmeaSentence("GPRMC,101112,V,5545.1234,S,03737.0510,W,10,45.5,050324,,"), item));
    EXPECT_NEAR(item.Time, Date(2024, 3, 5, 10, 11, 12) + off, 1e-9);
    EXPECT_EQ(item.FixStatus, 2);
    EXPECT_NEAR(item.Lat, -55.752057, 1e-6);
    EXPECT_NEAR(item.Lon, -37.617517, 1e-6);
    EXPECT_DOUBLE_EQ(item.Speed, 10 * 1.85325);
    EXPECT_DOUBLE_EQ(item.Course, 45.5);

    // Thirteen fields ending in a bare mode letter carry no checksum.
    const std::string bare = "$GPRMC,101112,A,5545.1234,N,03737.0510,E,,,050324,,,A";
    // With an A status FixStatus is 0, and empty speed and course fields become -1.
    ASSERT_TRUE(parse(bare, item));
    EXPECT_EQ(item.FixStatus, 0);
    EXPECT_EQ(item.Speed, -1);
    EXPECT_EQ(item.Course, -1);
    EXPECT_TRUE(parse(bare + ",", item)); // an empty 14th field changes nothing
    // A checksum that does not match fails the parse and leaves Time 0.
    EXPECT_FALSE(parse(bare + "*00", item));
    EXPECT_EQ(item.Time, 0);
    EXPECT_FALSE(parse(bare.substr(0, bare.find(",050324")), item)); // fewer than ten fields

    // A malformed date still parses, with time 0 (the validity rule drops it later).
    ASSERT_TRUE(parse(NmeaSentence("GPRMC,101112,A,5545.1234,N,03737.0510,E,1,2,990324,,"), item));
    EXPECT_EQ(item.Time, 0);
}

TEST(GpsExport, ThinsFixesToOnePerSecondAndKeepsPartialText) {
    const double day = Date(2024, 3, 5);
    // Builds a time on 5 March in days from hours, minutes, seconds and milliseconds.
    const auto at = [&](int h, int m, int s, int ms) {
        return day + (h * 3600 + m * 60 + s + ms / 1000.0) / SecondsPerDay;
    };
    TTrackInfo track;
    // A fix is written only when it falls in a later second than the last one written: 00.200
    // stays, 00.700 shares its second, 01.100 opens a new one, 01.000 lies in that same second,
    // and 23:59:59 and the next midnight stay; the sample passes through unthinned.
    track.Items = {GpsFix(at(10, 0, 0, 200), 55, 37),
                   SensorSample(0, 0.1, 0, 0),
                   GpsFix(at(10, 0, 0, 700), 55, 37),
                   GpsFix(at(10, 0, 1, 100), 55, 37),
                   GpsFix(at(10, 0, 1, 0), 55, 37),
                   GpsFix(at(23, 59, 59, 0), 55, 37),
                   GpsFix(day + 1, 55, 37)};
    TTestFormat format;
    EXPECT_EQ(ExportTrackText(format, track), "F" + FormatFixed(at(10, 0, 0, 200) * SecondsPerDay, 1) +
                                                  "\nG0.0\nF" +
                                                  FormatFixed(at(10, 0, 1, 100) * SecondsPerDay, 1) + "\nF" +
                                                  FormatFixed(at(23, 59, 59, 0) * SecondsPerDay, 1) + "\nF" +
                                                  FormatFixed((day + 1) * SecondsPerDay, 1) + "\n");
    EXPECT_EQ(track.Items.size(), 7u); // the caller's track is untouched

    format.ThrowAfterFirst = true;
    // When the writer throws, ExportTrackText returns what was written before the throw instead of
    // passing it on.
    EXPECT_EQ(ExportTrackText(format, track), "F" + FormatFixed(at(10, 0, 0, 200) * SecondsPerDay, 1) + "\n");
    auto readers = CreateGpsInfoFormats(); // formats that cannot write give empty text
    EXPECT_EQ(ExportTrackText(*readers.front(), track), "");
}

TEST(GpsFiles, ReadFileToString) {
    // The arguments after the path are length and offset: length 0 reads to the end, (4, 3) gives
    // four bytes from offset 3, a length past the end is cut (89 from offset 8), and an offset at
    // the end, a missing file or a directory give empty text.
    TTempDir dir("gps_read");
    WriteFile(dir / "log.txt", "0123456789");
    EXPECT_EQ(ReadFileToString(dir / "log.txt", 0), "0123456789");
    EXPECT_EQ(ReadFileToString(dir / "log.txt", 4, 3), "3456");
    EXPECT_EQ(ReadFileToString(dir / "log.txt", 100, 8), "89");
    EXPECT_EQ(ReadFileToString(dir / "log.txt", 0, 10), "");
    EXPECT_EQ(ReadFileToString(dir / "missing.txt", 0), "");
    EXPECT_EQ(ReadFileToString(dir.Path(), 0), "");
}

TEST(GpsFormatList, FixedOrderAndNames) {
    // Class, description, extension and short name of every format, in trying order: the thirty
    // recorder formats, then the cameras'.
    const struct {
        const char* className;
        const char* description;
        const char* extension;
        const char* shortName;
    } order[] = {{"TGpsFormat_Kovd", "Kovidview", "", "Kovd"},
                 {"TGpsFormat_GPX", "GPS eXchange Format", "gpx", "gpx"},
                 {"TGpsFormat_KML", "Google Earth", "kml", "kml"},
                 {"TGpsFormat_DOD", "DOD", "", "DOD"},
                 {"TGpsFormat_Panorama", "pan", "", "pan"},
                 {"TGpsFormat_Digma", "digma", "", "digma"},
                 {"TGpsFormat_MAP", "MAP", "map", "map800"},
                 {"TGpsFormat_MAPStr", "MAPStr", "", "MAPStr"},
                 {"TGpsFormat_Samoon", "samn", "", "samn"},
                 {"TGpsFormat_Eagle", "Eag", "", "Eag"},
                 {"TGpsFormat_PTEKD", "Vico", "", "Vico"},
                 {"TGpsFormat_HDW", "HDW", "", "HDW"},
                 {"TGpsFormat_MagicEye", "ME", "", "ME"},
                 {"TGpsFormat_RoadLine", "RL", "", "RL"},
                 {"TGpsFormat_RoadHawk", "RH", "", "RH"},
                 {"TGpsFormat_CamBox", "CamBox", "", "CamBox"},
                 {"TGpsFormat_LB", "LB", "", "LB"},
                 {"TGpsFormat_DatDOD", "GS600, Q3", "dat", "dat600"},
                 {"TGpsFormat_LogDS10", "DS 10", "log", "logDS10"},
                 {"TGpsFormat_Lukas", "Lukas", "", "Lukas"},
                 {"TGpsFormat_Chelong", "Chelong", "", "Che"},
                 {"TGpsFormat_PLT", "Ozi Explorer", "plt", "plt"},
                 {"TGpsFormat_LogDOD", "GPS Log (DOD GS600, Tervik Q3)", "log", "log600"},
                 {"TGpsFormat_LogDVR", "GPS Log (DVR DS103, GPS100)", "log", "logDVR"},
                 {"TGpsFromat_TXT", "GPS1000A", "txt", "txt"},
                 {"TGpsFormat_TxtVIOFO", "VIOFO", "txt", "txtVIOFO"},
                 {"TGpsFormat_DatSamoon", "Samoon", "dat", "datSM"},
                 {"TGpsFormat_NMEA", "National Marine Electronics Association", "nmea", "NMEA"},
                 {"TGpsFormat_GPRMC", "GPRMC", "", "GPRMC"},
                 {"TGpsFormat_SRT", "SubRip Subtitles", "srt", "srt"},
                 {"TGpsFormat_GoPro", "GoPro", "", "GoPro"},
                 {"TGpsFormat_CSV", "Comma Separated Values: GPS and GSensor", "csv", "csv"}};
    // Registrations and created formats are walked together: a registration without Create has no
    // format in the list, so created counts formats on its own and must end equal to their number.
    const auto registrations = GpsFormatRegistrations();
    ASSERT_EQ(registrations.size(), std::size(order));
    auto formats = CreateGpsInfoFormats();
    size_t created = 0;
    for (size_t i = 0; i < registrations.size(); ++i) {
        EXPECT_STREQ(registrations[i].ClassName, order[i].className);
        if (registrations[i].Create == nullptr) continue;
        ASSERT_LT(created, formats.size());
        IGpsInfoFormat& format = *formats[created++];
        EXPECT_EQ(format.Description, order[i].description) << order[i].className;
        EXPECT_EQ(format.Extension, order[i].extension) << order[i].className;
        EXPECT_EQ(format.ShortName, order[i].shortName) << order[i].className;
        // The formats tracks travel in between programs; all others are recorders' own.
        const bool exchange =
            std::string_view("gpx kml plt srt csv").find(format.ShortName) != std::string_view::npos;
        EXPECT_EQ(format.Exchange, exchange) << order[i].className;
        // The NMEA reader also claims ifo, gps and txt files beyond its own extension.
        if (std::string_view(order[i].className) == "TGpsFormat_NMEA") {
            EXPECT_EQ(format.GetExtensions(), (TArrayString{"nmea", "ifo", "gps", "txt"}));
        }
    }
    EXPECT_EQ(created, formats.size());
    // Eight writer registrations; the exchange tests use them by index up to 7.
    EXPECT_EQ(ExportFormatRegistrations().size(), 8u);
}

TEST(StringBuffer, AppendCopyClear) {
    // Starts with room for 4 bytes; appending past that grows the buffer.
    TStringBuffer buffer(4);
    buffer << "abc";
    buffer.Append('d');
    buffer.Append(std::string(1000, 'x'));
    EXPECT_EQ(buffer.Length(), 1004u);
    // Copy(offset, count) clamps the count at the end and yields empty text for an offset past it,
    // so offset 1003 gives the one last x.
    EXPECT_EQ(buffer.Copy(2, 4), "cdxx");
    EXPECT_EQ(buffer.Copy(1003, 10), "x");
    EXPECT_EQ(buffer.Copy(2000, 1), "");
    buffer.Clear();
    EXPECT_TRUE(buffer.Empty());
    // A string_view with an embedded NUL is appended by its length, so all three bytes stay.
    buffer << std::string_view("a\0b", 3);
    EXPECT_EQ(buffer.Text(), std::string("a\0b", 3));
}
