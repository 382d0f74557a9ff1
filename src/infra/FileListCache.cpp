/*
 * Lists folders and caches their listings with lower-case keys beside the real spellings.
 * ListFolder reads entries with readdir, filters them through MatchesMask and GlobMatch, and fills
 * times, size and identity from statx. ResolveFolderCase finds the on-disk spelling of a folder
 * component by component. TFileListCache::FindFolder resolves and lists a folder once per key and
 * sorts its files, so Lookup can binary-search them. LookupPath splits a path at its last
 * separator and joins the two; FindFile, FindFileIn and FindFilePath sit on those lookups.
 */
#include "infra/FileListCache.h"
#include "infra/FilePath.h"
#include "infra/Time.h"
#include "infra/UtilsFile.h"

#include "infra/UtilsStr.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>

namespace korvant {

namespace {

// Folder and mask together may be as long as a path the platform accepts.
constexpr size_t MaxListPatternLength = 4095;

struct TDirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using TDirHandle = std::unique_ptr<DIR, TDirCloser>;

TDateTime ToLocalDateTime(const struct statx_timestamp& t) {
    // Seconds and nanoseconds are combined into one nanosecond count before conversion to local
    // time.
    return FileTimeToLocalDateTime(t.tv_sec * NsPerSecond + t.tv_nsec);
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Greedy matching with one backtrack point: on a mismatch after a "*", the star takes one more
// name character. Mask "a*c" on "abc": 'a' matches, '*' is recorded at name position 1, 'c' fails
// against 'b', the star takes 'b', then 'c' matches and the whole mask is used.
bool GlobMatch(std::string_view name, std::string_view mask) {
    size_t n = 0, m = 0;
    size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || LowerAscii(mask[m]) == LowerAscii(name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc" matches "abc*".
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
    // An empty mask matches nothing, so ListFolder with an empty mask lists nothing.
    if (mask.empty()) return false;
    if (GlobMatch(name, mask)) return true;
    // As on the recorders' home platform, "name.*" also matches a name without any extension.
    if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return GlobMatch(name, mask.substr(0, mask.size() - 2));
    return false;
}

int ListFolder(std::string_view folder, int flags, TFiles& files, std::string_view mask) {
    // Cleared first, so every early return leaves an empty list and 0.
    files.clear();
    std::string dirPath(folder);
    const bool needsSeparator = !dirPath.empty() && dirPath.back() != '/';
    if (dirPath.size() + (needsSeparator ? 1 : 0) + mask.size() > MaxListPatternLength) return 0;

    TDirHandle dir(::opendir(dirPath.empty() ? "." : dirPath.c_str()));
    if (!dir) return 0;
    const int dirFd = ::dirfd(dir.get());
    files.reserve(128);
    // Reading stops at MaxFolderEntries kept entries; those after it are not looked at.
    while (files.size() < static_cast<size_t>(MaxFolderEntries)) {
        const dirent* entry = ::readdir(dir.get());
        if (!entry) break; // the end, or an error: keep what was gathered
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!MatchesMask(name, mask)) continue;

        struct statx sx {};
        const unsigned fields = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME;
        // The first call follows a symbolic link; when its target is missing, the second stats the
        // link itself, so a dangling link is still listed.
        if (::statx(dirFd, entry->d_name, 0, fields, &sx) != 0 &&
            ::statx(dirFd, entry->d_name, AT_SYMLINK_NOFOLLOW, fields, &sx) != 0)
            continue; // vanished while listing
        const bool isFolder = S_ISDIR(sx.stx_mode);
        // Folders need ListFolders and everything else needs ListFiles; flags without either keep
        // nothing.
        if (isFolder ? (flags & ListFolders) == 0 : (flags & ListFiles) == 0) continue;

        TFileEntry& out = files.emplace_back();
        out.Name = name;
        out.Size = static_cast<int64_t>(sx.stx_size);
        out.IsFolder = isFolder;
        out.Attributes = static_cast<int32_t>(sx.stx_mode);
        out.Device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        out.Inode = sx.stx_ino;
        out.Modified = ToLocalDateTime(sx.stx_mtime);
        // Without a birth time the write time stands in: a copy's change time is no recording time.
        out.Created = (sx.stx_mask & STATX_BTIME) ? ToLocalDateTime(sx.stx_btime) : out.Modified;
    }
    files.shrink_to_fit();
    return static_cast<int>(files.size());
}

int ListFolderNames(std::string_view folder, int flags, std::vector<std::string>& names,
                    std::string_view mask) {
    TFiles files;
    ListFolder(folder, flags, files, mask);
    names.clear();
    names.reserve(files.size());
    for (auto& f : files)
        names.push_back(std::move(f.Name));
    return static_cast<int>(names.size());
}

// A path that already exists, or an empty one, is returned as given. Example: "/Home/user/Data"
// where only "/home/user/data" exists: "Home" is missing, so "/" is scanned for a folder whose
// lower-case name is "home"; "user" exists; "Data" becomes "data"; the result is
// "/home/user/data".
std::string ResolveFolderCase(std::string_view folder) {
    std::string path(folder);
    if (path.empty() || IsDirectory(path)) return path;

    const bool trailing = path.back() == '/';
    std::string resolved = path.front() == '/' ? "/" : "";
    size_t pos = resolved.size();
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        // Empty components from "//" or a leading or trailing "/" are skipped, which leaves one
        // separator.
        if (part.empty()) continue;

        std::string candidate = resolved + part;
        // "." and ".." are taken as spelled.
        if (part != "." && part != ".." && !IsDirectory(candidate)) {
            const std::string wanted = LowerCaseAscii(part);
            TDirHandle dir(::opendir(resolved.empty() ? "." : resolved.c_str()));
            std::string match;
            while (dir) {
                const dirent* entry = ::readdir(dir.get());
                if (!entry) break;
                // The first directory entry in readdir order whose lower-case name matches wins
                // when several differ only in case.
                if (LowerCaseAscii(entry->d_name) == wanted && IsDirectory(resolved + entry->d_name)) {
                    match = entry->d_name;
                    break;
                }
            }
            // One unmatched component returns the whole path as given, not a partly resolved one.
            if (match.empty()) return path; // nothing to resolve against; keep the caller's text
            candidate = resolved + match;
        }
        resolved = candidate + "/";
    }
    // The separator added after the last component goes unless the caller had one; "/" alone
    // stays.
    if (!trailing && resolved.size() > 1) resolved.pop_back();
    return resolved;
}

const TFileListCacheFolder& TFileListCache::FindFolder(std::string_view folder) {
    const std::string asked(folder);
    // The key is only lower-cased, so "/a" and "/a/" are cached as two folders.
    const std::string key = LowerCaseAscii(asked);
    for (const auto& cached : folders_)
        if (cached.Folder == key) return cached;

    TFileListCacheFolder& added = folders_.emplace_back();
    added.Folder = key;
    added.RealFolder = ResolveFolderCase(asked);
    if (!added.RealFolder.empty() && added.RealFolder.back() != '/') added.RealFolder += '/';

    TFiles listing;
    // "*.*" matches every name through MatchesMask's ".*" rule, and only files are kept.
    ListFolder(added.RealFolder, ListFiles, listing, "*.*");
    added.Files.reserve(listing.size());
    for (auto& entry : listing) {
        TFileListCacheFile& file = added.Files.emplace_back();
        file.Name = LowerCaseAscii(entry.Name);
        file.RealName = std::move(entry.Name);
        file.Created = entry.Created;
        file.Modified = entry.Modified;
    }
    // Names equal in lower case keep their listing order, and Lookup then finds the first of them.
    std::stable_sort(
        added.Files.begin(), added.Files.end(),
        [](const TFileListCacheFile& a, const TFileListCacheFile& b) { return a.Name < b.Name; });
    return added;
}

const TFileListCacheFile* TFileListCache::Lookup(const TFileListCacheFolder& folder, std::string_view name) {
    const std::string key = LowerCaseAscii(name);
    // Needs Files sorted by Name, as FindFolder leaves it; the key is lower-cased the same way.
    const auto it =
        std::lower_bound(folder.Files.begin(), folder.Files.end(), key,
                         [](const TFileListCacheFile& f, const std::string& k) { return f.Name < k; });
    return it != folder.Files.end() && it->Name == key ? &*it : nullptr;
}

bool TFileListCache::FindFileIn(const TFileListCacheFolder& folder, std::string_view name, TDateTime* created,
                                TDateTime* modified) {
    const TFileListCacheFile* file = Lookup(folder, name);
    if (!file) return false;
    if (created) *created = file->Created;
    if (modified) *modified = file->Modified;
    return true;
}

const TFileListCacheFile* TFileListCache::LookupPath(std::string_view path,
                                                     const TFileListCacheFolder** folder) {
    // cut stops just after the last "/": "/a/B.txt" gives folder "/a/" and name "B.txt"; a path
    // without a separator gives an empty folder, which lists the current folder.
    size_t cut = path.size();
    while (cut > 0 && !IsPathSeparator(path[cut - 1]))
        --cut;
    const TFileListCacheFolder& cached = FindFolder(path.substr(0, cut));
    if (folder) *folder = &cached;
    return Lookup(cached, path.substr(cut));
}

bool TFileListCache::FindFile(std::string_view path, TDateTime* created, TDateTime* modified) {
    const TFileListCacheFile* file = LookupPath(path, nullptr);
    if (!file) return false;
    if (created) *created = file->Created;
    if (modified) *modified = file->Modified;
    return true;
}

std::string TFileListCache::FindFilePath(std::string_view path) {
    const TFileListCacheFolder* folder = nullptr;
    const TFileListCacheFile* file = LookupPath(path, &folder);
    // RealFolder ends in "/" unless empty, so joining needs no separator; for an empty folder the
    // result is the bare on-disk name.
    return file ? folder->RealFolder + file->RealName : std::string();
}

} // namespace korvant
