/*
 * Tests folder listing and a cache of listings that finds files whatever the letter case.
 * ListFolder and ListFolderNames read one folder, filtered by flags and a wildcard mask matched
 * without regard to case. TFileListCache keeps one listing per asked folder text and answers
 * lookups with names spelled as on disk; a listing stays as it was first read until Clear. Each
 * test builds its files in its own TTempDir.
 */
#include "infra/FileListCache.h"
#include "infra/UtilsFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

using namespace korvant;
using korvant::test::TTempDir;
using korvant::test::WriteFile;

namespace fs = std::filesystem;

namespace {
// Adds the trailing "/" that the folder arguments here carry; with and without it the cache keeps
// separate keys.
std::string Slash(const fs::path& p) {
    return p.string() + "/";
}
// The same folder with every '/' turned into '\', which on Linux names a different, missing path.
std::string Backslash(const fs::path& p) {
    std::string s = p.string() + "/";
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}
} // namespace

TEST(ListFolder, KeepsFoldersAndFilesByFlagsAndMask) {
    TTempDir dir("list_flags");
    WriteFile(dir / "A.MOV", "12345");
    WriteFile(dir / "b.nmea", "");
    WriteFile(dir / "README", "");
    fs::create_directory(dir / "GPS");

    struct Case {
        int flags;
        const char* mask;
        std::vector<std::string> names;
    } cases[] = {
        {ListFiles, "*.*", {"A.MOV", "README", "b.nmea"}},
        {ListFolders, "*.*", {"GPS"}},
        {ListFiles | ListFolders, "*.*", {"A.MOV", "GPS", "README", "b.nmea"}},
        {ListFiles, "*.mov", {"A.MOV"}},
        {ListFiles, "?.NMEA", {"b.nmea"}},
        {ListFiles, "*.txt", {}},
    };
    // The count returned must equal the number of names; names are sorted because the listing
    // order is not part of the check.
    for (const auto& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(ListFolderNames(dir.Path().string(), c.flags, names, c.mask),
                  static_cast<int>(c.names.size()));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << c.flags << " " << c.mask;
    }

    TFiles files;
    // "\" is a character of a name on Linux, not a separator.
    EXPECT_EQ(ListFolder(Backslash(dir.Path()), ListFiles, files, "a.mov"), 0);
    ASSERT_EQ(ListFolder(Slash(dir.Path()), ListFiles, files, "a.mov"), 1);
    // Size is the byte count: "12345" is 5 bytes.
    EXPECT_EQ(files[0].Size, 5);
    EXPECT_FALSE(files[0].IsFolder);
    const auto times = GetFileTimes(dir / "A.MOV");
    ASSERT_TRUE(times);
    // Write time in nanoseconds, turned into seconds, then into a TDateTime, then shifted by the
    // local offset, since Modified is local time.
    const double expected = UnixSecondsToDateTime(times->WriteNs / 1e9) + LocalTimeOffset();
    // One millisecond, expressed in days.
    EXPECT_NEAR(files[0].Modified, expected, 1e-3 / SecondsPerDay);
}

TEST(ListFolder, MissingFolderAndOverlongPatternAreEmpty) {
    TTempDir dir("list_missing");
    // Starts with one entry to show that ListFolder empties the output before listing.
    TFiles files{TFileEntry{}};
    EXPECT_EQ(ListFolder((dir / "nope").string(), ListFiles, files), 0);
    EXPECT_TRUE(files.empty());
    // A 5000-character path gives 0 like a missing folder.
    EXPECT_EQ(ListFolder(std::string(5000, 'a'), ListFiles, files), 0);
}

TEST(FileListCache, LooksNamesUpCaseInsensitivelyAndAnswersWithTheRealName) {
    TTempDir dir("cache_names");
    WriteFile(dir / "FILE0001.MOV", "v");
    WriteFile(dir / "FILE0001.nmea", "$GPRMC");
    WriteFile(dir / "file0002.MOV", "v");

    TFileListCache cache;
    const std::string folder = Slash(dir.Path());
    struct Case {
        std::string asked;
        std::string real; // empty = not found
    } cases[] = {
        {folder + "FILE0001.nmea", folder + "FILE0001.nmea"},
        {folder + "FILE0001.NMEA", folder + "FILE0001.nmea"},
        {folder + "sub\\file0001.Nmea", ""}, // "\" is a character of the name
        {folder + "FILE0002.MOV", folder + "file0002.MOV"},
        {folder + "FILE0003.MOV", ""},
        {folder + "FILE0001", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cache.FindFilePath(c.asked), c.real) << c.asked;
        EXPECT_EQ(cache.FindFile(c.asked), !c.real.empty()) << c.asked;
        if (!c.real.empty()) {
            // The returned path names a real file.
            EXPECT_TRUE(fs::exists(cache.FindFilePath(c.asked)));
        }
    }
    // Every spelling of the one folder shares its listing.
    EXPECT_EQ(cache.FolderCount(), 1u);

    const auto& cached = cache.FindFolder(folder);
    ASSERT_EQ(cached.Files.size(), 3u);
    // The cached listing is sorted by Name with plain string comparison.
    EXPECT_TRUE(std::is_sorted(cached.Files.begin(), cached.Files.end(),
                               [](const auto& a, const auto& b) { return a.Name < b.Name; }));
}

TEST(FileListCache, OutputsAreTheListedTimesAndUntouchedOnAMiss) {
    TTempDir dir("cache_times");
    WriteFile(dir / "a.gpx", "x");
    // Times are in nanoseconds: creation at 1700000000 s and the write 600 s later.
    ASSERT_TRUE(SetFileTimes(dir / "a.gpx", 1700000000LL * 1000000000LL, 1700000600LL * 1000000000LL));

    TFileListCache cache;
    const auto& folder = cache.FindFolder(Slash(dir.Path()));
    // -5 marks the outputs, so a miss can be seen to leave them untouched.
    TDateTime created = -5, modified = -5;
    EXPECT_FALSE(TFileListCache::FindFileIn(folder, "b.gpx", &created, &modified));
    EXPECT_EQ(created, -5);
    EXPECT_EQ(modified, -5);
    // A null output is skipped: only modified is filled and created keeps its -5.
    ASSERT_TRUE(TFileListCache::FindFileIn(folder, "A.GPX", nullptr, &modified));
    EXPECT_NEAR(modified, UnixSecondsToDateTime(1700000600.0) + LocalTimeOffset(), 1e-9);
    EXPECT_EQ(created, -5);
}

TEST(FileListCache, FolderKeysFollowTheAskedText) {
    TTempDir dir("cache_keys");
    fs::create_directory(dir / "Video");
    WriteFile(dir / "Video" / "a.mov", "");

    TFileListCache cache;
    const std::string base = Slash(dir.Path());
    const auto& first = cache.FindFolder(base + "Video/");
    const auto& second = cache.FindFolder(base + "video/");
    // One entry serves both spellings, and RealFolder keeps the spelling found on disk.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.RealFolder, base + "Video/");
    EXPECT_EQ(cache.FolderCount(), 1u);

    // Without the trailing separator it is another question, though the same folder on disk.
    const auto& third = cache.FindFolder(base + "Video");
    EXPECT_NE(&first, &third);
    EXPECT_EQ(cache.FolderCount(), 2u);
    // The second key still lists the same single file.
    EXPECT_EQ(third.Files.size(), 1u);
}

TEST(FileListCache, ResolvesFolderSpellingOnDisk) {
    TTempDir dir("cache_resolve");
    fs::create_directories(dir / "DCIM" / "gps");
    WriteFile(dir / "DCIM" / "gps" / "Track.Log", "");

    TFileListCache cache;
    const std::string base = Slash(dir.Path());
    // Every folder part and the file name are matched to their spelling on disk.
    EXPECT_EQ(cache.FindFilePath(base + "dcim/GPS/track.log"), base + "DCIM/gps/Track.Log");
    // With backslashes this is one long name in the base folder, so nothing is found.
    EXPECT_EQ(cache.FindFilePath(base + "dcim\\GPS\\track.log"), "");
    WriteFile(dir / "DCIM" / "a\\b.log", "");
    // A file whose name holds a '\' is still matched without regard to case.
    EXPECT_EQ(cache.FindFilePath(base + "dcim/A\\B.log"), base + "DCIM/a\\b.log");
    EXPECT_EQ(ResolveFolderCase(base + "Dcim/GPS"), base + "DCIM/gps");
    // A part that cannot be found leaves the whole text as it was given.
    EXPECT_EQ(ResolveFolderCase(base + "Dcim/none/"), base + "Dcim/none/");
}

TEST(FileListCache, ListingIsKeptUntilClear) {
    TTempDir dir("cache_clear");
    TFileListCache cache;
    const std::string folder = Slash(dir.Path());
    // These misses cache the folder's empty listing, and an empty listing for the folder that does
    // not exist yet, as the later lookups show.
    EXPECT_FALSE(cache.FindFile(folder + "late.nmea"));
    EXPECT_FALSE(cache.FindFile(folder + "missing/late.nmea"));

    WriteFile(dir / "late.nmea", "");
    fs::create_directory(dir / "missing");
    WriteFile(dir / "missing" / "late.nmea", "");
    EXPECT_FALSE(cache.FindFile(folder + "late.nmea"));
    EXPECT_FALSE(cache.FindFile(folder + "missing/late.nmea"));

    cache.Clear();
    EXPECT_EQ(cache.FolderCount(), 0u);
    // Clear drops every listing, so these lookups read both folders again and now find the files.
    EXPECT_TRUE(cache.FindFile(folder + "late.nmea"));
    EXPECT_TRUE(cache.FindFile(folder + "missing/late.nmea"));
}

TEST(FileListCache, HugeFolderKeepsTheFirstEntriesOnly) {
    TTempDir dir("cache_huge");
    // Five entries more than the cap.
    const int total = MaxFolderEntries + 5;
    for (int i = 0; i < total; ++i)
        std::ofstream(dir / ("f" + std::to_string(i) + ".nmea"));

    TFiles files;
    // ListFolder stops at the cap, and the cache keeps no more than that.
    EXPECT_EQ(ListFolder(dir.Path().string(), ListFiles, files), MaxFolderEntries);
    TFileListCache cache;
    EXPECT_EQ(cache.FindFolder(Slash(dir.Path())).Files.size(), static_cast<size_t>(MaxFolderEntries));
}
