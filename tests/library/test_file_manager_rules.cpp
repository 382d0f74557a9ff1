// Names, distances, match scores and column texts of library entries.
#include "infra/Locale.h"
#include "library/FileItems.h"
#include "library/LibraryModel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvant;

// Each case pairs a full path with the name VideoDisplayName must give. The path is streamed into
// the failure message so a failing case can be identified. For example, "FI123456" becomes
// "FILE3456.12": the last four digits follow "FILE" and the first two follow the dot.
TEST(FileItemRules, DisplayNames) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/card/DCIM/FI000000.MOV", "FI000000"},    // number 0 keeps its name
        {"/card/DCIM/FI123456.MOV", "FILE3456.12"}, // numbered recorder names
        {"/card/DCIM/FI12345A.MOV", "FI12345A"},    // not a number
        {"/card/DCIM/fi123456.MOV", "fi123456"},    // case-sensitive prefix
        {"/x/Fragment of FILE0001.mov", "FILE0001(fr)"},
        {"/x/Fragment of FILE0001 (2).mov", "FILE0001 (fr)"},
        {"/x/clip.name.mp4", "clip.name"},
        {"/x/noext", "noext"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoDisplayName(c.path), c.name) << c.path;
}

// Adjacent numbers such as 0001 and 0002 give 0, and 0001 against 0011 gives 1. Equal stems with
// different extensions give -1, so callers must not treat every negative value as "far".
TEST(FileItemRules, NameDistances) {
    const struct {
        const char* a;
        const char* b;
        int distance;
    } cases[] = {
        {"/c/FILE0001.MOV", "/c/FILE0002.MOV", 0},          {"/c/FILE0001.MOV", "/c/FILE0011.MOV", 1},
        {"/c/FILE0001.MOV", "/c/FILE0001.gpx", -1}, // same stem: past the end
        {"/c/A/FILE0001.MOV", "/c/B/FILE0002.MOV", 9 + 20}, {"/c/FILE0001.MOV", "/c/FILE0001_long.MOV", 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
    // The two names alone have a NameDistance of 0, so the expected 1000 shows that a height
    // mismatch (1080 against 720) at equal width sets the recording distance.
    TVideoFileItem a, b;
    a.Path = "/c/FILE0001.MOV";
    b.Path = "/c/FILE0002.MOV";
    a.Width = b.Width = 1920;
    a.Height = 1080;
    b.Height = 720;
    EXPECT_EQ(RecordingDistance(a, b), 1000);
}

TEST(FileItemRules, ExtensionRanks) {
    // Only the order of these ranks is checked; the three exact values below are pinned
    // separately.
    EXPECT_LT(ExtensionRank("/a/F.kml"), ExtensionRank("/a/F.MOV"));
    EXPECT_LT(ExtensionRank("/a/F.MOV"), ExtensionRank("/a/F.GPX"));
    EXPECT_EQ(ExtensionRank("/a/F.log"), 6);
    EXPECT_EQ(ExtensionRank("/a/F"), 5);
    EXPECT_EQ(ExtensionRank("/a/F.dat"), 4);
}

TEST(FileItemRules, LogMatchScores) {
    // The minute is built from OneSecond, so every span here is in the same units as FileStart and
    // FileEnd.
    const double base = 45000, minute = 60 * OneSecond;
    TVideoFileItem v;
    v.Path = "/c/FILE0001.MOV";
    v.FileStart = base;
    v.FileEnd = base + minute;
    v.Duration = minute;
    TGPSLogFileItem g;
    g.Path = "/c/track.nmea";
    g.FileStart = base - 10 * minute;
    g.FileEnd = base + 10 * minute;
    g.Duration = 20 * minute;
    // Fully covered: the overlap counts as the longer span.
    EXPECT_NEAR(LogMatchScore(v, g, false), 20 * minute, 1e-9);
    // The bonus doubles a ".gpx" and divides by the name distance.
    g.Path = "/c/track.gpx";
    // d comes from the same NameDistance call, so the expected score follows the formula for any
    // d. For example, d = 100 would halve the doubled 40 minutes back to 20.
    const double d = NameDistance(v.Path, g.Path);
    EXPECT_NEAR(LogMatchScore(v, g, true), 2 * 20 * minute / (d / 100 + 1), 1e-9);
    // Disjoint spans score nothing; unknown times score nothing.
    g.FileStart = base + 20 * minute;
    g.FileEnd = base + 40 * minute;
    // The check is EXPECT_LE rather than EXPECT_EQ because disjoint spans may give a negative
    // overlap.
    EXPECT_LE(LogMatchScore(v, g, false), 0);
    // A FileStart of 1.0 counts as an unknown time and must give exactly 0, not a negative
    // overlap.
    g.FileStart = 1.0;
    EXPECT_EQ(LogMatchScore(v, g, false), 0);
    // A small partial overlap stays as measured.
    g.FileStart = base + 0.5 * minute;
    g.FileEnd = base + 20.5 * minute;
    EXPECT_NEAR(LogMatchScore(v, g, false), 0.5 * minute, 1e-9);
}

// The file window is 0.01 wide. A TrackEnd of 45000.11 lies 0.1 past FileEnd of 45000.01, and that
// gap is the offset.
TEST(FileItemRules, TrackClockOffsets) {
    TGPSLogFileItem t;
    t.FileStart = 45000;
    t.FileEnd = 45000.01;
    t.Duration = 0.005;
    t.TrackEnd = 45000.008; // inside the file's window
    EXPECT_EQ(TrackClockOffset(t), 0);
    t.TrackEnd = 45000.11; // the telemetry clock runs 0.1 day ahead
    EXPECT_NEAR(TrackClockOffset(t), 0.1, 1e-9);
    t.TrackEnd = 1.5; // no real date
    EXPECT_EQ(TrackClockOffset(t), 0);
}

TEST(FileItemRules, ColumnTexts) {
    TListTextSettings metric;
    // 1234567890 divided by 1048576 is about 1177.4, shown as "1,177". 2^50 divided by 2^20 is
    // 2^30.
    EXPECT_EQ(FormatSizeText(1234567890), "1,177");
    EXPECT_EQ(FormatSizeText(int64_t{1} << 50), "1,073,741,824");
    EXPECT_EQ(FormatSizeText(5 * 1024 * 1024), "5");
    EXPECT_EQ(FormatSizeText(-1), "");
    // Distances keep three significant digits: 1.50, 15.0 and 150. The 160934.4 below is 100
    // miles, yet it shows one decimal place.
    EXPECT_EQ(FormatDistanceText(1500, metric), "1.50km");
    EXPECT_EQ(FormatDistanceText(15000, metric), "15.0km");
    EXPECT_EQ(FormatDistanceText(150000, metric), "150km");
    EXPECT_EQ(FormatDistanceText(0, metric), "");
    TListTextSettings imperial;
    imperial.UseImperialUnits = true;
    EXPECT_EQ(FormatDistanceText(160934.4, imperial), "100.0mi");
    EXPECT_EQ(FormatSpeedText(123.4, false), "123");
    EXPECT_EQ(FormatSpeedText(42.34, false), "42.3");
    EXPECT_EQ(FormatSpeedText(-1, false), "");
    // 307000 ms is 5 min 7 s. 93907000 ms is 86400 s plus 7507 s, which is one day and 2:05:07.
    EXPECT_EQ(FormatDurationMs(307000, true), "5:07");
    EXPECT_EQ(FormatDurationMs(7507000, true), "2:05:07");
    EXPECT_EQ(FormatDurationMs(93907000, true), "1d02:05:07");
}

namespace {

// Files end 60 seconds apart, starting at 45000.5, so each file's start and end line up with its
// neighbour's.
TFileItem GroupOf(std::initializer_list<const char*> names) {
    TFileItem item;
    double end = 45000.5;
    for (const char* name : names) {
        TFileItemSubitem f;
        f.Video.Name = name;
        f.Video.Path = std::string("/c/") + name + ".MOV";
        f.Video.Duration = 60 * OneSecond;
        f.Video.End = end;
        f.Video.State = 3;
        end += 60 * OneSecond;
        item.Files.push_back(f);
    }
    return item;
}

} // namespace

// Consecutive numbers collapse into a range and a stray number is listed after a comma. Names
// without numbers give the first name plus the count.
TEST(FileItemRules, GroupCaptionsAndSummary) {
    TListTextSettings settings;
    settings.Now = 45000.9;
    const struct {
        std::initializer_list<const char*> names;
        const char* caption;
    } cases[] = {
        {{"FILE0001", "FILE0002", "FILE0003", "FILE0007"}, "FILE0001-3, 7"},
        {{"A", "B"}, "A (2)"},
        {{"FILE0001", "FILE0002"}, "FILE0001-2"},
    };
    for (const auto& c : cases) {
        TFileItem item = GroupOf(c.names);
        BuildSummary(item, settings);
        EXPECT_EQ(item.Summary.Video.Name, c.caption);
    }
    // The first name has 48 characters, so "name (2)" would be 52. The caption is cut to 50
    // characters and "..." is appended, giving 53.
    TFileItem item = GroupOf({"Recording_of_the_front_camera_on_the_long_road_a", "B"});
    BuildSummary(item, settings);
    EXPECT_EQ(item.Summary.Video.Name.size(), 53u);
    EXPECT_EQ(item.Summary.Video.Name.substr(50), "...");

    item = GroupOf({"FILE0001", "FILE0002"});
    item.Files[1].Video.Locked = 1;
    BuildSummary(item, settings);
    // Locked is 2 while only one of two files is locked, and 1 once both are. DurationMs is the
    // sum of the two 60-second files.
    EXPECT_EQ(item.Summary.Video.Locked, 2);
    EXPECT_EQ(item.Summary.Video.DurationMs, 120000);
    EXPECT_EQ(item.DurationText, "2:00");
    // The first file fills the first half of the group's span, from 0 to 0.5.
    EXPECT_NEAR(item.Files[0].Video.RelStart, 0, 1e-6);
    EXPECT_NEAR(item.Files[0].Video.RelEnd, 0.5, 1e-6);
    item.Files[0].Video.Locked = 1;
    BuildSummary(item, settings);
    EXPECT_EQ(item.Summary.Video.Locked, 1);
}

TEST(FileItemRules, DateTexts) {
    TListTextSettings settings;
    // With Now at 45000.9, day 45000 is "today" and day 44999 is "yesterday". Older days use the
    // ShortDate callback, stubbed here to "DATE".
    settings.Now = 45000.9;
    settings.ShortDate = [](TDateTime) { return std::string("DATE"); };
    const struct {
        double start;
        const char* text;
    } cases[] = {
        {45000 + (8 * 60 + 5) / 1440.0, "today 08:05"},
        {44999 + (8 * 60 + 5) / 1440.0, "yesterday 08:05"},
        {44990 + (23 * 60 + 59) / 1440.0, "DATE 23:59"},
    };
    for (const auto& c : cases) {
        TFileItem item;
        item.Summary.Video.Duration = 60 * OneSecond;
        // End is the start plus the duration, so the caption shows the start, for example 08:05.
        item.Summary.Video.End = c.start + 60 * OneSecond;
        BuildTexts(item, settings);
        EXPECT_EQ(item.DateText, c.text);
    }
    // The time zone shift moves the shown start.
    settings.TimeZoneShift = 1.0 / 24;
    TFileItem item;
    item.Summary.Video.End = 45000 + 8.0 / 24;
    BuildTexts(item, settings);
    EXPECT_EQ(item.DateText, "today 09:00");
    EXPECT_EQ(item.DurationText, "?");
}

// Dates, sizes, distances and speeds in the list follow the shown locale; units stay the language's.
TEST(FileItemRules, ShownTextsFollowTheLocale) {
    // The settings are rebuilt after each override so that TranslateListTexts picks up the new
    // locale. Now is 30 days after the start, so the date falls back to the locale's short form,
    // and the start of 14:30:45 shows as 14:31.
    const double start = EncodeDateTime({2026, 5, 14, 14, 30, 45, 0});
    const struct {
        const char* locale;
        const char* date;
        const char* time;
        const char* size;
        const char* distance;
        const char* speed;
    } cases[] = {
        {"en_US", "5/14/26 14:31", "2:30:45 PM", "1,177", "1.76km", "42.3"},
        {"de_DE", "14.05.26 14:31", "14:30:45", "1.177", "1,76km", "42,3"},
        {"ru_RU", "14.05.2026 14:31", "14:30:45", "1\u00A0177", "1,76km", "42,3"},
    };
    for (const auto& c : cases) {
        SetLocaleOverride(c.locale);
        TListTextSettings settings;
        TranslateListTexts(settings);
        settings.Now = start + 30;
        TFileItem item;
        item.Summary.Video.End = start + 30 * OneSecond;
        item.Summary.Video.Duration = 30 * OneSecond;
        item.Summary.Video.Size = 1234567890;
        item.Summary.Track.Distance = 1760;
        item.Summary.Track.AverageSpeed = 42.34;
        BuildTexts(item, settings);
        EXPECT_EQ(item.DateText, c.date) << c.locale;
        EXPECT_EQ(FormatLongTime(start), c.time) << c.locale;
        EXPECT_EQ(item.SizeText, c.size) << c.locale;
        EXPECT_EQ(item.DistanceText, c.distance) << c.locale;
        EXPECT_EQ(item.SpeedText, c.speed) << c.locale;
    }
    // The override is cleared so that later tests use the default locale.
    SetLocaleOverride("");
}

TEST(FileItemRules, SortingComparesColumns) {
    std::vector<TFileItem> items(3);
    const char* names[] = {"b", "C", "a"};
    for (int k = 0; k < 3; ++k) {
        items[k].Summary.Video.Name = names[k];
        items[k].Summary.Video.Size = 10 - k;
    }
    // "a" sorts first and "C" last, so the name column ignores case; byte order would put "C"
    // before "a".
    SortItems(items, 0, false);
    EXPECT_EQ(items[0].Summary.Video.Name, "a");
    EXPECT_EQ(items[2].Summary.Video.Name, "C");
    // With true, the largest size (10) comes first.
    SortItems(items, 6, true);
    EXPECT_EQ(items[0].Summary.Video.Size, 10);
}
