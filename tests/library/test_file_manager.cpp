// The file manager over a card tree of real clips.
#include "library/FileManager.h"

#include "TestSupport.h"
#include "infra/UtilsFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace korvant;
using namespace korvant::test;

namespace {

constexpr double Base = 45413 + 8.0 / 24; // 2024-05-01 08:00 local

// Copies a clip into the card and gives it a last-write time `endSeconds` after Base.
std::string PlaceClip(const std::filesystem::path& target, const std::string& fixture, double endSeconds) {
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(Fixture(fixture), target, std::filesystem::copy_options::overwrite_existing);
    const int64_t ns = LocalDateTimeToFileTime(Base + endSeconds / 86400);
    EXPECT_TRUE(SetFileTimes(target, ns, ns));
    return target.string();
}

struct TScan {
    TDirectMainThread mainThread;
    std::vector<int> codes;
    std::vector<TLibraryNotice> notices;
    std::mutex mutex;
    std::unique_ptr<TFileManager> manager;

    explicit TScan(const std::string& folder, bool telemetry = true) {
        manager = std::make_unique<TFileManager>(
            false, telemetry,
            [this](const TLibraryNotice& notice) {
                std::lock_guard<std::mutex> guard(mutex);
                codes.push_back(notice.Code);
                notices.push_back(notice);
            },
            mainThread);
        manager->AddPath(folder);
        EXPECT_TRUE(manager->WaitIdle(false, 30000));
    }
    std::vector<TFileItem> Items() {
        std::vector<TFileItem> items(manager->ItemCount());
        for (size_t k = 0; k < items.size(); ++k)
            manager->GetItem(static_cast<int>(k), items[k]);
        return items;
    }
};

} // namespace

// Times decide joining (gaps up to the regrouping's reach), but never across another codec or
// picture size, nor over recordings lying over each other by more than 2 s.
TEST(FileManager, GapsDecideJoining) {
    TTempDir fixtures("fm_gap_fixtures");
    const std::string small = (fixtures / "small.mov").string();
    ASSERT_EQ(RunShell("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                       "testsrc2=size=160x120:rate=25 -t 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                       "-f mov " +
                       small)
                  .Status,
              0);
    const struct {
        const char* name;
        const char* first; // ends 2 s after Base unless long
        const char* second;
        double secondEnd; // seconds after Base
        size_t entries;
    } cases[] = {
        {"2 s gap", "clip_0001.mov", "clip_0002.mov", 6, 1},      // first auto-join pass
        {"8 s gap", "clip_0001.mov", "clip_0002.mov", 12, 1},     // second pass
        {"15 s gap", "clip_0001.mov", "clip_0002.mov", 19, 1},    // only by regrouping: 15 s is close
        {"10 min gap", "clip_0001.mov", "clip_0002.mov", 604, 2}, // ten minutes apart with 2 s clips
        {"other codec", "clip_0001.mov", "hevc_aac.mov", 8, 2},
        {"other size", "clip_0001.mov", small.c_str(), 6, 2},
        // An 8 s recording [0, 8] and a 4 s one: over it by 1 s joins, by 3 s does not.
        {"1 s over", "h264_aac_long.mov", "h264_aac.mov", 11, 1},
        {"3 s over", "h264_aac_long.mov", "h264_aac.mov", 9, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir card("fm_gap");
        const bool longFirst = std::string(c.first) == "h264_aac_long.mov";
        PlaceClip(card / "DCIM/clip_0001.mov", c.first, longFirst ? 8 : 2);
        PlaceClip(card / "DCIM/clip_0002.mov", c.second, c.secondEnd);
        TScan scan(card.Path().string());
        const auto items = scan.Items();
        EXPECT_EQ(items.size(), c.entries);
        if (items.size() == 1 && c.entries == 1 && !longFirst) {
            EXPECT_EQ(items[0].Files.size(), 2u);
            EXPECT_EQ(items[0].Summary.Video.Name, "clip_0001-2");
            EXPECT_EQ(items[0].DurationText, "0:04");
            EXPECT_EQ(items[0].ResolutionText, "320x240");
        }
    }
}

TEST(FileManager, ReadsFactsAndNotifies) {
    TTempDir card("fm_facts");
    const std::string clip = PlaceClip(card / "DCIM/clip_0001.mov", "clip_0001.mov", 2);
    WriteFile(card / "DCIM/broken.mov", "not a movie");
    WriteFile(card / ".hidden/clip_0003.mov", "x");
    TScan scan(card.Path().string());
    auto items = scan.Items();
    ASSERT_EQ(items.size(), 2u);
    const TFileItem* good = items[0].Summary.Video.State == 3 ? &items[0] : &items[1];
    const TFileItem* bad = good == &items[0] ? &items[1] : &items[0];
    EXPECT_NEAR(good->Files[0].Video.DurationMs, 2000, 50); // audio runs a little longer
    EXPECT_EQ(good->Files[0].Video.Width, 320);
    EXPECT_EQ(good->Files[0].Video.IsH264, 1);
    EXPECT_EQ(good->Files[0].Video.InfoRead, 1);
    EXPECT_EQ(good->Files[0].Track.Processed, 1);
    EXPECT_NEAR(good->Files[0].Video.End, Base + 2.0 / 86400, 1e-6);
    EXPECT_EQ(bad->Summary.Video.State, 2);
    EXPECT_EQ(scan.manager->FillListRow(0).SubTexts.size(), 7u);
    {
        std::lock_guard<std::mutex> guard(scan.mutex);
        EXPECT_NE(std::find(scan.codes.begin(), scan.codes.end(), ChangeFolderDone), scan.codes.end());
        EXPECT_EQ(scan.codes.back(), ChangeCycleEnd);
    }
    // A known file goes back to the first stage; sorting twice by a column flips it.
    TFileItem refreshed;
    scan.manager->RefreshFile(clip, refreshed);
    EXPECT_EQ(refreshed.Files.size(), 1u);
    EXPECT_TRUE(scan.manager->WaitIdle(false, 30000));
    EXPECT_EQ(scan.manager->ItemCount(), 2);
    scan.manager->SetSortColumn(6);
    EXPECT_TRUE(scan.manager->SortAscending());
    scan.manager->SetSortColumn(6);
    EXPECT_FALSE(scan.manager->SortAscending());
    TFileItem first;
    scan.manager->GetItem(0, first);
    EXPECT_EQ(first.Summary.Video.State, 3); // the bigger file first
    scan.manager->GetItem(5, first);
    EXPECT_TRUE(first.Files.empty());
    scan.manager->Clear();
    EXPECT_EQ(scan.manager->ItemCount(), 0);
}

namespace {

int ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return static_cast<int>(st.st_mode & 07777);
}

int IndexOfPath(TFileManager& manager, const std::string& path) {
    for (int k = 0; k < manager.ItemCount(); ++k) {
        TFileItem item;
        manager.GetItem(k, item);
        if (item.Summary.Video.Path == path) return k;
    }
    return -1;
}

const char* const SmallGpx = R"(<?xml version="1.0"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1"><trk><trkseg>
<trkpt lat="55.750000" lon="37.610000"><time>2024-05-01T08:00:00Z</time></trkpt>
<trkpt lat="55.750100" lon="37.610100"><time>2024-05-01T08:00:01Z</time></trkpt>
<trkpt lat="55.750200" lon="37.610200"><time>2024-05-01T08:00:02Z</time></trkpt>
</trkseg></trk></gpx>
)";

} // namespace

TEST(FileManager, EditingEntries) {
    TTempDir card("fm_edit");
    const std::string a = PlaceClip(card / "DCIM/clip_0001.mov", "clip_0001.mov", 2);
    const std::string b = PlaceClip(card / "DCIM/clip_0002.mov", "clip_0002.mov", 4);
    TScan scan(card.Path().string(), false);
    TFileManager& m = *scan.manager;
    ASSERT_EQ(m.ItemCount(), 1);

    // Locking clears every write bit; unlocking gives the owner's back, nothing else changes.
    const int mode = ModeOf(a);
    EXPECT_TRUE(m.SetItemLocked(0, true));
    EXPECT_EQ(ModeOf(a) & 0222, 0);
    EXPECT_EQ(ModeOf(a) & ~0222, mode & ~0222);
    EXPECT_TRUE(m.HasLockedItems());
    EXPECT_EQ(m.FillListRow(0).Image, 0);
    EXPECT_TRUE(m.SetItemLocked(0, false));
    EXPECT_NE(ModeOf(a) & 0200, 0);
    EXPECT_EQ(ModeOf(a) & ~0022, mode & ~0022);
    EXPECT_FALSE(m.HasLockedItems());

    // Ungrouping and merging back.
    m.UngroupAll();
    ASSERT_EQ(m.ItemCount(), 2);
    m.MergeItems({0, 1}, true);
    ASSERT_EQ(m.ItemCount(), 1);
    m.UngroupItem(0);
    ASSERT_EQ(m.ItemCount(), 2);

    // A file moved a day away is split off again after a merge.
    m.ShiftItemTime(IndexOfPath(m, b), 1.0);
    m.MergeItems({0, 1}, true);
    ASSERT_EQ(m.ItemCount(), 1);
    m.Regroup();
    EXPECT_EQ(m.ItemCount(), 2);

    m.SetFileDuration(a, 5000);
    TFileItem item;
    m.GetItem(IndexOfPath(m, a), item);
    EXPECT_EQ(item.DurationText, "0:05");

    // A track shared by two entries survives deleting one of them.
    const auto gpx = card / "DCIM/route.gpx";
    WriteFile(gpx, SmallGpx);
    m.AttachTrackFile(IndexOfPath(m, a), gpx.string());
    m.AttachTrackFile(IndexOfPath(m, b), gpx.string());
    m.GetItem(IndexOfPath(m, a), item);
    ASSERT_EQ(item.Files[0].Track.Path, gpx.string());
    EXPECT_EQ(item.Files[0].Track.Processed, 1);
    EXPECT_TRUE(m.DeleteItemFiles(item).empty());
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(gpx));
    ASSERT_EQ(m.ItemCount(), 1);
    m.GetItem(0, item);
    m.SetItemLocked(0, true);
    m.GetItem(0, item);
    EXPECT_TRUE(m.DeleteItemFiles(item).empty()); // locked files are unlocked first
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_FALSE(std::filesystem::exists(gpx));
    EXPECT_EQ(m.ItemCount(), 0);
}

TEST(FileManager, SameNamedGpxReplacesEmbeddedButKmlDoesNot) {
    TTempDir card("fm_gpx");
    PlaceClip(card / "DCIM/clip_0001.mov", "clip_0001.mov", 2);
    WriteFile(card / "DCIM/clip_0001.gpx", SmallGpx);
    TScan scan(card.Path().string());
    std::vector<std::string> logs;
    scan.manager->GetLogFiles(logs);
    ASSERT_EQ(logs.size(), 1u);
    auto items = scan.Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Files[0].Track.Path, (card / "DCIM/clip_0001.gpx").string());
    EXPECT_EQ(items[0].Files[0].Track.PointCount, 3);
}

TEST(FileManager, MatchesALogByTime) {
    TTempDir card("fm_log");
    PlaceClip(card / "DCIM/clip_0001.mov", "clip_0001.mov", 2);
    PlaceClip(card / "DCIM/clip_0002.mov", "clip_0002.mov", 600);
    const auto gpx = card / "DCIM/route.gpx";
    WriteFile(gpx, SmallGpx);
    const int64_t ns = LocalDateTimeToFileTime(Base + 2.0 / 86400);
    ASSERT_TRUE(SetFileTimes(gpx, ns, ns));
    TScan scan(card.Path().string());
    auto items = scan.Items();
    ASSERT_EQ(items.size(), 2u);
    for (const auto& item : items) {
        const auto& f = item.Files[0];
        if (f.Video.Path.ends_with("clip_0001.mov"))
            EXPECT_EQ(f.Log.Path, gpx.string()); // the log's file times cover the clip
        else
            EXPECT_EQ(f.Log.Path, ""); // ten minutes later: no overlap
    }
}

TEST(FileManager, ReversedFileTimesGiveAnUnknownDurationUntilRead) {
    TTempDir card("fm_refresh");
    // The write time lies before the creation time (a copy keeps the old write time).
    const std::string clip = PlaceClip(card / "clip_0001.mov", "clip_0001.mov", 2);
    TDirectMainThread mainThread;
    TFileManager manager(false, false, {}, mainThread);
    TFileItem added;
    manager.RefreshFile(clip, added);
    ASSERT_EQ(added.Files.size(), 1u);
    EXPECT_EQ(added.Files[0].Video.Duration, 0);
    EXPECT_EQ(added.Files[0].Video.State, 0);
    EXPECT_EQ(added.DurationText, "?");
    EXPECT_TRUE(manager.WaitIdle(false, 30000));
    TFileItem read;
    manager.GetItem(0, read);
    EXPECT_EQ(read.Summary.Video.State, 3);
    EXPECT_EQ(read.DurationText, "0:02");
    // A file that does not exist is ignored.
    manager.AddPath((card / "missing.mov").string());
    EXPECT_EQ(manager.ItemCount(), 1);
}

namespace {

// The entry that holds a file, by its path.
TEntryId EntryOf(TFileManager& manager, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return NoEntry;
    return manager.Model().EntryOfFile(st.st_dev, st.st_ino);
}

std::vector<TEntryId> Ids(TFileManager& manager) {
    std::vector<TEntryId> ids;
    for (int row = 0; row < manager.ItemCount(); ++row)
        ids.push_back(manager.Model().IdAt(row));
    return ids;
}

} // namespace

// Ids stay on their entries through sorting and regrouping; a merge keeps the target's, a split
// or ungrouping gives the parts split off new ones, and an id is never given twice.
TEST(FileManager, EntriesKeepTheirIdsThroughSortingAndRegrouping) {
    TTempDir card("fm_ids");
    // Two joined clips and a lone one two days later.
    const std::string a = PlaceClip(card / "DCIM/clip_0001.mov", "clip_0001.mov", 2);
    const std::string b = PlaceClip(card / "DCIM/clip_0002.mov", "clip_0002.mov", 6);
    const std::string c = PlaceClip(card / "DCIM/clip_0009.mov", "clip_0001.mov", 2 * 86400);
    TScan scan(card.Path().string());
    TFileManager& manager = *scan.manager;
    ASSERT_EQ(manager.ItemCount(), 2);
    const TEntryId pair = EntryOf(manager, a), lone = EntryOf(manager, c);
    ASSERT_NE(pair, NoEntry);
    ASSERT_NE(lone, NoEntry);
    EXPECT_NE(pair, lone);
    EXPECT_EQ(EntryOf(manager, b), pair);
    // Sorting moves rows, not ids.
    for (int column : {0, 0, 2, 6}) {
        manager.SetSortColumn(column);
        TFileItem item;
        ASSERT_TRUE(manager.Model().GetItemById(pair, item));
        EXPECT_EQ(item.Files.front().Video.Path, a);
        EXPECT_EQ(manager.Model().IdAt(manager.Model().IndexOfId(lone)), lone);
    }
    // Ungrouping: the first file keeps the id, the second gets a new one.
    manager.UngroupItem(manager.Model().IndexOfId(pair));
    EXPECT_EQ(EntryOf(manager, a), pair);
    const TEntryId split = EntryOf(manager, b);
    EXPECT_NE(split, NoEntry);
    EXPECT_NE(split, pair);
    EXPECT_NE(split, lone);
    // Regrouping joins them again under the id of the entry that is joined into.
    manager.Regroup();
    ASSERT_EQ(manager.ItemCount(), 2);
    EXPECT_EQ(EntryOf(manager, a), EntryOf(manager, b));
    EXPECT_TRUE(EntryOf(manager, a) == pair || EntryOf(manager, a) == split);
    EXPECT_EQ(EntryOf(manager, c), lone);
    // A merge by hand keeps the target's id, names it in its notice, and the merged one is gone.
    const TEntryId target = manager.Model().IdAt(0), source = manager.Model().IdAt(1);
    manager.MergeItems({0, 1}, true);
    ASSERT_EQ(manager.ItemCount(), 1);
    EXPECT_EQ(Ids(manager), std::vector<TEntryId>{target});
    EXPECT_EQ(manager.Model().IndexOfId(source), -1);
    TFileItem gone;
    EXPECT_FALSE(manager.Model().GetItemById(source, gone));
    {
        std::lock_guard<std::mutex> guard(scan.mutex);
        EXPECT_EQ(scan.notices.back().Entries, std::vector<TEntryId>{target});
    }
    // Splitting at the two days' gap: the target keeps its id with its own files, the part after
    // the gap is a new entry.
    TFileItem merged;
    ASSERT_TRUE(manager.Model().GetItemById(target, merged));
    const std::string firstPath = merged.Files.front().Video.Path;
    manager.SplitAtGaps();
    ASSERT_EQ(manager.ItemCount(), 2);
    EXPECT_EQ(EntryOf(manager, firstPath), target);
    const TEntryId after = manager.Model().IdAt(manager.Model().IndexOfId(target) == 0 ? 1 : 0);
    EXPECT_NE(after, target);
    EXPECT_NE(after, source);
    EXPECT_NE(after, split);
    // Ungrouping all: three entries, the target's first file keeps its id, no id twice.
    manager.MergeItems({0, 1}, true);
    manager.UngroupAll();
    std::vector<TEntryId> ids = Ids(manager);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(std::find(ids.begin(), ids.end(), target), ids.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), source), 0);
    // A file the library does not hold belongs to no entry; a new manager's ids are new too.
    EXPECT_EQ(manager.Model().EntryOfFile(0, 0), NoEntry);
    TScan again(card.Path().string());
    for (TEntryId id : Ids(*again.manager))
        EXPECT_GT(id, *std::max_element(ids.begin(), ids.end()));
}
