// The file manager over a whole generated recorder card, and its editing operations while the
// previewer is busy.
#include "library/FileManager.h"

#include "../telemetry/GpsTestSupport.h"
#include "TestSupport.h"
#include "infra/Utils.h"
#include "infra/UtilsFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <set>

#include <sys/stat.h>

using namespace korvant;
using namespace korvant::test;
namespace fs = std::filesystem;

namespace {

constexpr double Base = 45413 + 8.0 / 24; // 2024-05-01 08:00 local
constexpr int ClipSeconds = 2;            // both fixture clips last about 2 s

// Copies a fixture clip and gives it a last-write time `endSeconds` after Base.
void PlaceClip(const fs::path& target, const std::string& fixture, int endSeconds) {
    fs::create_directories(target.parent_path());
    fs::copy_file(Fixture(fixture), target, fs::copy_options::overwrite_existing);
    const int64_t ns = LocalDateTimeToFileTime(Base + endSeconds * OneSecond);
    ASSERT_TRUE(SetFileTimes(target, ns, ns));
}

void SetWriteTime(const fs::path& path, int endSeconds) {
    const int64_t ns = LocalDateTimeToFileTime(Base + endSeconds * OneSecond);
    ASSERT_TRUE(SetFileTimes(path, ns, ns));
}

// An NMEA log of fixes one second apart from `fromSeconds` to `toSeconds` (after Base), moving north-east.
void WriteNmeaLog(const fs::path& path, int fromSeconds, int toSeconds) {
    fs::create_directories(path.parent_path());
    WriteFile(path, NmeaTrackText(Base, fromSeconds, toSeconds));
    SetWriteTime(path, toSeconds);
}

// A GPX track with the same kind of fixes.
void WriteGpxLog(const fs::path& path, int fromSeconds, int toSeconds) {
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    for (int s = fromSeconds; s <= toSeconds; ++s) {
        char point[200];
        std::snprintf(point, sizeof point, "<trkpt lat=\"%.6f\" lon=\"%.6f\"><time>%sZ</time></trkpt>\n",
                      55.75 + s * 0.0001, 37.61 + s * 0.0001,
                      FormatDateTimeIso(Base + s * OneSecond - LocalTimeOffset()).substr(0, 19).c_str());
        gpx += point;
    }
    gpx += "</trkseg></trk></gpx>\n";
    WriteFile(path, gpx);
    SetWriteTime(path, toSeconds);
}

std::string ClipName(const std::string& stem, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d.mov", stem.c_str(), number);
    return name;
}

std::unique_ptr<TFileManager> NewManager(TDirectMainThread& mainThread, bool telemetry) {
    return std::make_unique<TFileManager>(false, telemetry, TFileManager::TOnChange{}, mainThread);
}

std::vector<TFileItem> AllItems(TFileManager& manager) {
    std::vector<TFileItem> items(static_cast<size_t>(manager.ItemCount()));
    for (size_t k = 0; k < items.size(); ++k)
        manager.GetItem(static_cast<int>(k), items[k]);
    return items;
}

// The summary of a copied entry agrees with its files: a torn copy (files of one state, summary of
// another) breaks one of these.
void ExpectConsistent(const TFileItem& item) {
    if (item.Files.empty()) return;
    std::string paths;
    int64_t size = 0, durationMs = 0;
    int locked = 0;
    for (const auto& f : item.Files) {
        paths += (paths.empty() ? "" : ", ") + f.Video.Path;
        size += f.Video.Size;
        durationMs += f.Video.DurationMs;
        locked += f.Video.Locked;
    }
    const auto& s = item.Summary.Video;
    EXPECT_EQ(s.Path, paths);
    EXPECT_EQ(s.Size, size);
    EXPECT_EQ(s.DurationMs, durationMs);
    const int summaryLocked = locked == 0 ? 0 : locked == static_cast<int>(item.Files.size()) ? 1 : 2;
    EXPECT_EQ(s.Locked, summaryLocked) << s.Path;
}

} // namespace

TEST(FileManagerCard, GeneratedCard) {
    TTempDir card("fm_card");
    const fs::path dcim = card / "DCIM";
    // Thirty consecutive clips; the last four carry same-named NMEA logs; clip 10 is locked.
    for (int k = 1; k <= 30; ++k)
        PlaceClip(dcim / ClipName("clip_", k), k % 2 ? "clip_0001.mov" : "clip_0002.mov", k * ClipSeconds);
    for (int k = 27; k <= 30; ++k)
        WriteNmeaLog(dcim / ("clip_00" + std::to_string(k) + ".nmea"), (k - 1) * ClipSeconds,
                     k * ClipSeconds);
    ::chmod((dcim / ClipName("clip_", 10)).c_str(), 0444);
    // A separate route log covering clips 12 to 15.
    WriteGpxLog(dcim / "route.gpx", 11 * ClipSeconds, 15 * ClipSeconds);
    // A second camera an hour later keeping its logs in a GPS folder.
    const fs::path rear = card / "Rear";
    for (int k = 1; k <= 3; ++k) {
        PlaceClip(rear / ClipName("FILE", k), "clip_0001.mov", 3600 + k * ClipSeconds);
        WriteNmeaLog(rear / "GPS" / ("FILE000" + std::to_string(k) + ".nmea"), 3600 + (k - 1) * ClipSeconds,
                     3600 + k * ClipSeconds);
    }
    WriteFile(dcim / "thumb.jpg", "not a clip");
    WriteFile(dcim / "broken.mov", std::string(4096, '\x5a'));

    TDirectMainThread mainThread;
    auto manager = NewManager(mainThread, true);
    manager->AddPath(card.Path().string());
    ASSERT_TRUE(manager->WaitIdle(false, 60000));
    const auto items = AllItems(*manager);

    // Entries: the front camera's run, the rear camera's run, the damaged clip.
    ASSERT_EQ(items.size(), 3u);
    std::map<std::string, const TFileItem*> byName;
    for (const auto& item : items) {
        ExpectConsistent(item);
        byName[item.Summary.Video.Name] = &item;
    }
    ASSERT_TRUE(byName.count("clip_0001-30"));
    ASSERT_TRUE(byName.count("FILE0001-3"));
    ASSERT_TRUE(byName.count("broken"));
    const TFileItem& front = *byName["clip_0001-30"];
    const TFileItem& rear3 = *byName["FILE0001-3"];
    const TFileItem& broken = *byName["broken"];
    ASSERT_EQ(front.Files.size(), 30u);
    ASSERT_EQ(rear3.Files.size(), 3u);
    EXPECT_EQ(broken.Summary.Video.State, 2);
    EXPECT_EQ(front.Summary.Video.State, 3);
    EXPECT_EQ(front.Summary.Video.Locked, 2); // some files locked
    EXPECT_EQ(front.Summary.Track.TrackKind, 2);
    EXPECT_EQ(front.ResolutionText, "320x240");

    // Each front clip: its own track, its matched log, its lock state and its place in time.
    struct TExpect {
        std::string track, log;
        int locked = 0;
    };
    std::map<int, TExpect> expected;
    for (int k = 27; k <= 30; ++k)
        expected[k].track = (dcim / ("clip_00" + std::to_string(k) + ".nmea")).string();
    for (int k = 12; k <= 15; ++k)
        expected[k].log = (dcim / "route.gpx").string();
    expected[10].locked = 1;
    for (size_t i = 0; i < front.Files.size(); ++i) {
        const TFileItemSubitem& f = front.Files[i];
        const int k = static_cast<int>(i) + 1; // files are kept in time order
        const TExpect e = expected.count(k) ? expected[k] : TExpect{};
        EXPECT_EQ(f.Video.Path, (dcim / ClipName("clip_", k)).string());
        EXPECT_EQ(f.Track.Path, e.track) << k;
        EXPECT_EQ(f.Log.Path, e.log) << k;
        EXPECT_EQ(f.Video.Locked, e.locked) << k;
        EXPECT_EQ(f.Video.State, 3) << k;
        EXPECT_EQ(f.Track.Processed, 1) << k;
        EXPECT_NEAR(f.Video.End, Base + k * ClipSeconds * OneSecond, 0.1 * OneSecond) << k;
        if (!e.track.empty()) {
            EXPECT_EQ(f.Track.PointCount, 3) << k;
            EXPECT_EQ(f.Track.TrackKind, 2) << k;
        }
        if (!e.log.empty()) {
            EXPECT_GT(f.Log.PointCount, 0) << k;
        }
    }
    for (size_t i = 0; i < rear3.Files.size(); ++i) {
        const TFileItemSubitem& f = rear3.Files[i];
        EXPECT_EQ(f.Track.Path, (rear / "GPS" / ("FILE000" + std::to_string(i + 1) + ".nmea")).string());
        EXPECT_EQ(f.Track.PointCount, 3);
        EXPECT_EQ(f.Log.Path, "");
    }

    // Every log with fixes is kept for the converter; the picture is not a log.
    std::vector<std::string> logs;
    manager->GetLogFiles(logs);
    std::set<std::string> logSet(logs.begin(), logs.end());
    EXPECT_EQ(logs.size(), 8u);
    EXPECT_TRUE(logSet.count((dcim / "route.gpx").string()));
    EXPECT_FALSE(logSet.count((dcim / "thumb.jpg").string()));

    // The list shows the lock and the damaged clip.
    EXPECT_TRUE(manager->HasLockedItems());
    for (int row = 0; row < manager->ItemCount(); ++row) {
        TFileItem item;
        manager->GetItem(row, item);
        const TListRow r = manager->FillListRow(row);
        EXPECT_EQ(r.Image, item.Summary.Video.Locked == 2 ? 1 : item.Summary.Video.Locked == 1 ? 0 : -1);
        EXPECT_EQ(r.DurationImage, item.Summary.Video.State == 2 ? 2 : -1);
    }
}

TEST(FileManagerCard, EditingWhilePreviewing) {
    TTempDir card("fm_busy");
    const fs::path dcim = card / "DCIM";
    fs::create_directories(dcim);
    // One copy, the rest hard links to it where the file system allows.
    const fs::path first = dcim / ClipName("MOVI", 1);
    fs::copy_file(Fixture("clip_0001.mov"), first);
    constexpr int Clips = 150;
    for (int k = 2; k <= Clips; ++k) {
        std::error_code error;
        fs::create_hard_link(first, dcim / ClipName("MOVI", k), error);
        if (error) fs::copy_file(first, dcim / ClipName("MOVI", k));
    }

    TDirectMainThread mainThread;
    auto manager = NewManager(mainThread, true);
    TFileManager& m = *manager;
    m.AddPath(card.Path().string());

    // The editing runs on its own thread so that a deadlock shows as a timeout, not a hung run.
    auto edits = std::async(std::launch::async, [&m] {
        int turns = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!m.WaitIdle(false, 0) && std::chrono::steady_clock::now() < deadline) {
            const int count = m.ItemCount();
            TFileItem item;
            m.GetItem(count > 0 ? turns % count : 0, item);
            ExpectConsistent(item);
            m.FillListRow(turns % std::max(count, 1));
            switch (turns % 6) {
            case 0:
                m.SetSortColumn(turns / 6 % 8);
                break;
            case 1:
                m.SetItemLocked(0, true);
                break;
            case 2:
                m.SetItemLocked(0, false);
                break;
            case 3:
                m.MergeItems({0, 1}, true);
                break;
            case 4:
                m.UngroupItem(0);
                break;
            case 5:
                if (turns % 30 == 5) m.Regroup();
                break;
            }
            ++turns;
        }
        return turns;
    });
    if (edits.wait_for(std::chrono::seconds(180)) != std::future_status::ready) {
        std::fprintf(stderr, "file manager editing did not finish: deadlock\n");
        std::abort();
    }
    EXPECT_GT(edits.get(), 0);
    ASSERT_TRUE(m.WaitIdle(false, 60000));

    // No file lost or doubled by the concurrent edits.
    m.UngroupAll();
    const auto items = AllItems(m);
    std::set<std::string> paths;
    for (const auto& item : items) {
        ASSERT_EQ(item.Files.size(), 1u);
        ExpectConsistent(item);
        EXPECT_EQ(item.Files[0].Video.State, 3);
        paths.insert(item.Files[0].Video.Path);
    }
    EXPECT_EQ(items.size(), static_cast<size_t>(Clips));
    EXPECT_EQ(paths.size(), static_cast<size_t>(Clips));
    m.SetItemLocked(0, false);
}
