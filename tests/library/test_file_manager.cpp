// The file manager over a card tree of real clips.
#include "library/UnitFileManager.h"

#include "TestSupport.h"
#include "infra/UnitUtilsFile.h"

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
    std::mutex mutex;
    std::unique_ptr<TFileManager> manager;

    explicit TScan(const std::string& folder, bool telemetry = true) {
        manager = std::make_unique<TFileManager>(
            false, telemetry,
            [this](int code) {
                std::lock_guard<std::mutex> guard(mutex);
                codes.push_back(code);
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

TEST(FileManager, GapsDecideJoining) {
    const struct {
        double gapSeconds;
        bool sameFolder;
        size_t entries;
    } cases[] = {
        {2, true, 1},   // first auto-join pass
        {8, true, 1},   // second pass
        {15, true, 1},  // only by regrouping: 15 s is close
        {600, true, 2}, // ten minutes apart with 2 s clips
    };
    for (const auto& c : cases) {
        TTempDir card("fm_gap");
        PlaceClip(card / "DCIM/clip_0001.mov", "clip_0001.mov", 2);
        PlaceClip(card / (c.sameFolder ? "DCIM/clip_0002.mov" : "DCIM2/clip_0002.mov"), "clip_0002.mov",
                  4 + c.gapSeconds);
        TScan scan(card.Path().string());
        const auto items = scan.Items();
        ASSERT_EQ(items.size(), c.entries) << c.gapSeconds;
        if (c.entries == 1) {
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
