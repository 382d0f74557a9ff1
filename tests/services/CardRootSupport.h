// A made-up system root (mountinfo and sysfs) with one USB recorder card, for the card list.
#pragma once

#include "TestSupport.h"

#include <string>

namespace korvant::test {

// The card is mounted at media/user/CARD below `root`; returns its folder.
inline std::string MakeCardRoot(const TTempDir& root) {
    std::filesystem::create_directories(root / "proc/self");
    WriteFile(root / "proc/self/mountinfo", "40 22 8:17 / /media/user/CARD rw - vfat /dev/sdb1 rw\n");
    const auto device = root / "sys/devices/pci0000:00/usb1/1-1/block/sdb";
    std::filesystem::create_directories(device);
    WriteFile(device / "removable", "1");
    WriteFile(device / "size", "1000");
    std::filesystem::create_directories(root / "sys/block");
    std::filesystem::create_directory_symlink(device, root / "sys/block/sdb");
    std::filesystem::create_directories(root / "media/user/CARD");
    return (root / "media/user/CARD").string();
}

} // namespace korvant::test
