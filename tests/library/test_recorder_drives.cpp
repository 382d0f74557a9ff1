// Start-up search folders and recorder cards on a fixture tree of mountinfo and sysfs.
#include "library/RecorderDrives.h"

#include "infra/MainThread.h"
#include "library/FileManager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace korvant;
using namespace korvant::test;

namespace {

// A disk in sysfs: its device folder (under a USB bus or not), removable flag and size.
void MakeDisk(const TTempDir& root, const std::string& disk, bool usb, const char* removable,
              const char* size) {
    const auto device =
        root / ("sys/devices/pci0000:00/" + std::string(usb ? "usb1/1-1/" : "ata1/") + "block/" + disk);
    std::filesystem::create_directories(device);
    WriteFile(device / "removable", removable);
    WriteFile(device / "size", size);
    std::filesystem::create_directories(root / "sys/block");
    std::filesystem::create_directory_symlink(device, root / ("sys/block/" + disk));
}

} // namespace

TEST(RecorderDrives, FindsUsbCardsOnly) {
    TTempDir root("drives");
    std::filesystem::create_directories(root / "proc/self");
    WriteFile(root / "proc/self/mountinfo", "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                                            "40 22 8:17 / /media/user/CARD rw - vfat /dev/sdb1 rw\n"
                                            "41 22 8:33 / /media/user/My\\040Card rw - exfat /dev/sdc1 rw\n"
                                            "42 22 8:49 / /media/user/FIXED rw - vfat /dev/sdd1 rw\n"
                                            "43 22 8:65 / /media/user/EMPTY rw - vfat /dev/sde1 rw\n"
                                            "44 22 0:50 / /mnt/share rw - nfs server:/x rw\n"
                                            "45 22 8:81 / /media/user/GONE rw - vfat /dev/sdf1 rw\n");
    MakeDisk(root, "sda", false, "0", "1000");
    MakeDisk(root, "sdb", true, "1", "1000");
    MakeDisk(root, "sdc", true, "1", "1000");
    MakeDisk(root, "sdd", false, "1", "1000"); // removable but not on USB
    MakeDisk(root, "sde", true, "1", "0");     // no medium
    MakeDisk(root, "sdf", true, "1", "1000");  // mount point cannot be listed
    for (const char* folder :
         {"media/user/CARD/DCIM", "media/user/My Card", "media/user/FIXED", "media/user/EMPTY"})
        std::filesystem::create_directories(root / folder);

    const auto mounts = ReadMountPoints(root.Path().string());
    ASSERT_EQ(mounts.size(), 7u);
    EXPECT_EQ(mounts[2].MountPoint, "/media/user/My Card");
    EXPECT_EQ(mounts[2].Source, "/dev/sdc1");
    std::vector<std::string> cards;
    for (const auto& m : mounts)
        if (IsRecorderDrive(m, root.Path().string())) cards.push_back(m.MountPoint);
    EXPECT_EQ(cards, (std::vector<std::string>{"/media/user/CARD", "/media/user/My Card"}));

    TSearchPlaces places;
    places.Root = root.Path().string();
    places.CurrentFolder = "/home/user/work";
    places.ProgramFolder = "/home/user/Desktop/korvant";
    places.Desktop = "/home/user/Desktop";
    const auto folders = DefaultSearchFolders(places);
    const std::string r = root.Path().string();
    EXPECT_EQ(folders, (std::vector<std::string>{"/home/user/work/", r + "/DCIM/", r + "/media/user/CARD/",
                                                 r + "/media/user/My Card/"}));
    // A current folder on a network mount offers no DCIM folder of its own.
    places.CurrentFolder = "/mnt/share/videos";
    EXPECT_EQ(DefaultSearchFolders(places).size(), 3u);
}

// The search at start scans every recorder card and tells its listener each card root once the
// card is scanned; fixed drives and the other start folders are not drive roots.
TEST(RecorderDrives, SearchAtStartReportsScannedCardRoots) {
    TTempDir root("drive_roots");
    std::filesystem::create_directories(root / "proc/self");
    WriteFile(root / "proc/self/mountinfo", "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                                            "40 22 8:17 / /media/user/CARD rw - vfat /dev/sdb1 rw\n"
                                            "41 22 8:33 / /media/user/CAM rw - exfat /dev/sdc1 rw\n"
                                            "42 22 8:49 / /media/user/FIXED rw - vfat /dev/sdd1 rw\n");
    MakeDisk(root, "sda", false, "0", "1000");
    MakeDisk(root, "sdb", true, "1", "1000");
    MakeDisk(root, "sdc", true, "1", "1000");
    MakeDisk(root, "sdd", false, "1", "1000");
    std::filesystem::create_directories(root / "media/user/CARD/DCIM");
    std::filesystem::create_directories(root / "media/user/CAM");
    std::filesystem::create_directories(root / "media/user/FIXED");
    std::filesystem::copy_file(Fixture("clip_0001.mov"), root / "media/user/CARD/DCIM/clip_0001.mov");

    TLibrarySearch search;
    search.Places = TSearchPlaces{};
    search.Places->Root = root.Path().string();
    search.Places->CurrentFolder = (root / "work").string();
    std::mutex mutex;
    std::vector<std::string> roots;
    search.OnDriveRoot = [&](const std::string& r) {
        std::lock_guard<std::mutex> guard(mutex);
        roots.push_back(r);
    };
    TDirectMainThread mainThread;
    TFileManager manager(true, false, {}, mainThread, search);
    ASSERT_TRUE(manager.WaitIdle(false, 20000));
    const std::string r = root.Path().string();
    std::lock_guard<std::mutex> guard(mutex);
    std::sort(roots.begin(), roots.end()); // the queue is not scanned in order
    EXPECT_EQ(roots, (std::vector<std::string>{r + "/media/user/CAM/", r + "/media/user/CARD/"}));
    // The card was scanned before its root was reported.
    ASSERT_EQ(manager.ItemCount(), 1);
    TFileItem item;
    manager.GetItem(0, item);
    EXPECT_EQ(item.Summary.Video.Path, r + "/media/user/CARD/DCIM/clip_0001.mov");
}
