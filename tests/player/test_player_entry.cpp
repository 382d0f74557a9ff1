// Opening an entry of the sample card without a media pipeline: one telemetry model per clip,
// values at positions along the drive, and the file under each position.
#include "library/FileManager.h"
#include "player/playback/OpenEntry.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace korvant;

TEST(PlayerEntry, TheSampleCardOpensWithItsDriveInEveryClip) {
    TDirectMainThread mainThread;
    TFileManager manager(false, true, TFileManager::TOnChange{}, mainThread);
    manager.AddPath((test::BuildDir() / "sample-card").string());
    ASSERT_TRUE(manager.WaitIdle(false, 60000));
    ASSERT_EQ(manager.ItemCount(), 1);
    TFileItem item;
    manager.GetItem(0, item);

    const auto opened = LoadOpenEntry(item, &manager);
    const TOpenEntry& entry = *opened;
    ASSERT_EQ(entry.Models.size(), 3u);
    EXPECT_TRUE(entry.HasTelemetry());
    EXPECT_NEAR(entry.TotalDays() * 86400, 180, 2);
    const struct {
        double position;
        int file;
    } cases[] = {{0.0, 0}, {0.2, 0}, {0.5, 1}, {0.9, 2}, {1.0, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(entry.FileIndexAt(c.position), c.file) << c.position;
        const TMovingValue value = entry.ValueAt(c.position);
        EXPECT_TRUE(value.HasPoint()) << c.position;
        EXPECT_TRUE(value.HasSample()) << c.position;
    }
    // An entry without files opens empty, with nothing at any position.
    const auto empty = LoadOpenEntry(TFileItem{}, nullptr);
    EXPECT_FALSE(empty->HasTelemetry());
    EXPECT_FALSE(empty->ValueAt(0.5).HasPoint());
}
