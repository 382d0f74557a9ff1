// Where to look for recordings at start: the current and program folders, a DCIM folder beside
// them and every mounted USB card. Mount points come from /proc/self/mountinfo and the drive
// facts from sysfs, both read below a root folder that tests replace with a fixture tree.
#pragma once

#include <string>
#include <vector>

namespace korvant {

struct TMountPoint {
    std::string MountPoint; // unescaped, as the system sees it
    std::string Source;     // "/dev/sdb1"
    std::string FileSystem;
};

// Mount points of `root`/proc/self/mountinfo, in file order.
std::vector<TMountPoint> ReadMountPoints(const std::string& root = "");

// A removable USB drive that can be listed and has a size: a recorder's card in a reader or the
// recorder itself connected by cable.
bool IsRecorderDrive(const TMountPoint& mount, const std::string& root = "");

struct TSearchPlaces {
    std::string CurrentFolder;
    std::string ProgramFolder;
    std::string Desktop; // empty: none
    std::string Root;    // replaces "/" for mountinfo, sysfs and the mount points
};

// The places of the running program (root "/").
TSearchPlaces CurrentSearchPlaces();

// Candidate folders, each ending in "/", without duplicates (ignoring case) and without those
// that contain the desktop folder. driveRoots, when given, receives the recorder drives' roots
// among them, as they appear there.
std::vector<std::string> DefaultSearchFolders(const TSearchPlaces& places,
                                              std::vector<std::string>* driveRoots = nullptr);

} // namespace korvant
