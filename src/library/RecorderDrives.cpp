/*
 * Builds the list of folders to search for recordings at start. It reads mount points from
 * mountinfo and drive facts from sysfs, both below `root`. It then joins the current folder, the
 * program folder, a DCIM folder on the current folder's mount and each removable USB drive into
 * one ordered, case-insensitively deduplicated list. A separate list of drive roots is returned
 * through an optional out-parameter, so callers can tell which entries are drives.
 */
#include "library/RecorderDrives.h"

#include "infra/UtilsStr.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace korvant {

namespace fs = std::filesystem;

namespace {

// mountinfo escapes space, tab, newline and backslash as octal.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only the first digit is checked before strtol reads three characters as octal, so
        // "a\040b" becomes "a b"; the index then skips the three digits.
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A missing or unreadable file yields an empty string, which callers read as "not 1" or as size 0.
std::string ReadFirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string WithSlash(std::string folder) {
    // An empty folder becomes "/", so prefix tests against mount points still work.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// The whole disk of a partition name: "sdb1" → "sdb", "mmcblk0p1" → "mmcblk0".
std::string DiskOf(const std::string& root, const std::string& name) {
    // A name that sysfs already lists as a whole disk is returned unchanged; only partition names
    // are trimmed.
    if (fs::exists(root + "/sys/block/" + name)) return name;
    std::string disk = name;
    while (!disk.empty() && std::isdigit(static_cast<unsigned char>(disk.back())))
        disk.pop_back();
    // The 'p' separator is removed only when the digit-stripped name is not itself a disk.
    if (!fs::exists(root + "/sys/block/" + disk) && !disk.empty() && disk.back() == 'p') disk.pop_back();
    return disk;
}

} // namespace

// Each mountinfo line holds the mount point as field 5, then optional fields ending in a lone "-",
// then the file system type and the mount source.
std::vector<TMountPoint> ReadMountPoints(const std::string& root) {
    std::vector<TMountPoint> mounts;
    std::ifstream in(root + "/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string field; fields >> field;)
            parts.push_back(field);
        const auto dash = std::find(parts.begin(), parts.end(), "-");
        // Lines too short, or without the separator and two fields after it, are skipped rather
        // than guessed.
        if (parts.size() < 5 || dash == parts.end() || parts.end() - dash < 3) continue;
        // The mount point and source are unescaped, because either may contain spaces; the file
        // system type is kept as read.
        mounts.push_back({Unescape(parts[4]), Unescape(*(dash + 2)), *(dash + 1)});
    }
    return mounts;
}

// Checks run in order and any failure rejects the mount: source under /dev/, sysfs removable flag,
// a USB device path, a positive size, and a listable mount point.
bool IsRecorderDrive(const TMountPoint& mount, const std::string& root) {
    if (mount.Source.rfind("/dev/", 0) != 0) return false;
    const std::string disk = DiskOf(root, fs::path(mount.Source).filename().string());
    if (disk.empty()) return false;
    const std::string block = root + "/sys/block/" + disk;
    if (ReadFirstLine(block + "/removable") != "1") return false;
    std::error_code error;
    // canonical resolves the /sys/block symlink to the real device path, whose components include
    // "/usb" for USB-attached disks.
    const std::string device = fs::canonical(block, error).string();
    if (error || device.find("/usb") == std::string::npos) return false;
    // A size of 0 or an unparsable size file rejects the drive.
    if (std::atoll(ReadFirstLine(block + "/size").c_str()) <= 0) return false;
    // A card that cannot be listed (not ready, no access) is left out.
    fs::directory_iterator listing(root + mount.MountPoint, error);
    return !error;
}

// Any failed lookup leaves its field empty, and Root stays empty, which means "/".
TSearchPlaces CurrentSearchPlaces() {
    TSearchPlaces places;
    std::error_code error;
    places.CurrentFolder = fs::current_path(error).string();
    // With no readable /proc/self/exe link, the path is empty and so is its parent.
    places.ProgramFolder = fs::read_symlink("/proc/self/exe", error).parent_path().string();
    if (const char* home = std::getenv("HOME")) {
        const std::string desktop = std::string(home) + "/Desktop";
        if (fs::is_directory(desktop, error)) places.Desktop = desktop;
    }
    return places;
}

// Candidate order is current folder, program folder, DCIM on the current mount, then drives, and
// the first spelling of a duplicate wins.
std::vector<std::string> DefaultSearchFolders(const TSearchPlaces& places,
                                              std::vector<std::string>* driveRoots) {
    std::vector<std::string> candidates;
    if (!places.CurrentFolder.empty()) candidates.push_back(WithSlash(places.CurrentFolder));
    if (!places.ProgramFolder.empty()) candidates.push_back(WithSlash(places.ProgramFolder));
    const std::vector<TMountPoint> mounts = ReadMountPoints(places.Root);
    // The DCIM folder at the root of the mount that holds the current folder (not on network mounts).
    const TMountPoint* home = nullptr;
    // Both sides get a trailing slash so "/media/a" cannot match "/media/ab"; the longest matching
    // mount point wins, e.g. "/" loses to "/home".
    for (const TMountPoint& m : mounts) {
        const std::string point = WithSlash(m.MountPoint);
        if (WithSlash(places.CurrentFolder).rfind(point, 0) == 0 &&
            (home == nullptr || point.size() > WithSlash(home->MountPoint).size()))
            home = &m;
    }
    static const char* const network[] = {"nfs", "nfs4", "cifs", "smb3", "sshfs", "fuse.sshfs"};
    if (home != nullptr && std::none_of(std::begin(network), std::end(network),
                                        [&](const char* fs) { return home->FileSystem == fs; }))
        candidates.push_back(places.Root + WithSlash(home->MountPoint) + "DCIM/");
    // Candidates at this index and after are the drive roots reported through driveRoots.
    const size_t firstDrive = candidates.size();
    for (const TMountPoint& m : mounts)
        if (IsRecorderDrive(m, places.Root)) candidates.push_back(WithSlash(places.Root + m.MountPoint));
    std::vector<std::string> folders;
    for (size_t k = 0; k < candidates.size(); ++k) {
        const std::string& c = candidates[k];
        // Any candidate whose text contains the desktop path anywhere is dropped, including its
        // subfolders.
        if (!places.Desktop.empty() && c.find(places.Desktop) != std::string::npos) continue;
        const std::string lower = LowerCaseAscii(c);
        const auto same = std::find_if(folders.begin(), folders.end(),
                                       [&](const std::string& f) { return LowerCaseAscii(f) == lower; });
        // A drive already named as another place is scanned under that spelling.
        const std::string folder = same == folders.end() ? c : *same;
        if (same == folders.end()) folders.push_back(c);
        // A drive that duplicates an earlier candidate is still reported, under the earlier
        // spelling that is actually scanned.
        if (driveRoots != nullptr && k >= firstDrive) driveRoots->push_back(folder);
    }
    return folders;
}

} // namespace korvant
