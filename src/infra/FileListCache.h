// Folder listing and the per-cycle cache of folder listings that side-file searches ask.
//
// Recorders and the older tools name files without regard to case. Linux names are
// case-sensitive, so the cache keys folders and files in lower case but keeps every entry's real
// spelling: a look-up for "FILE0001.NMEA" answers with the on-disk "FILE0001.nmea", and the path
// handed back opens.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "infra/Utils.h"

namespace korvant {

// ListFolder flags.
constexpr int ListFolders = 2;
constexpr int ListFiles = 4;

// A listing keeps at most this many entries.
constexpr int MaxFolderEntries = 29128;

struct TFileEntry {
    std::string Name; // as listed
    int64_t Size = 0;
    bool IsFolder = false;
    int32_t Attributes = 0; // st_mode bits
    TDateTime Created = 0;  // local time
    TDateTime Modified = 0; // local time
    uint64_t Device = 0;    // with Inode: the file itself, whatever path names it
    uint64_t Inode = 0;
};

using TFiles = std::vector<TFileEntry>;

// Lists `folder` (empty = the current folder) keeping folders and/or files by
// `flags`, whose names match `mask` ("*" and "?", case-insensitive; "*.*" matches every name).
// An unreadable folder gives an empty list; a failure midway keeps what was gathered.
int ListFolder(std::string_view folder, int flags, TFiles& files, std::string_view mask = "*.*");
int ListFolderNames(std::string_view folder, int flags, std::vector<std::string>& names,
                    std::string_view mask = "*.*");

// True when `name` matches the listing mask.
bool MatchesMask(std::string_view name, std::string_view mask);

// The on-disk spelling of a folder whose components may differ in case from what exists: each
// component that is missing as spelled is matched case-insensitively in its parent. Components
// that match nothing are kept as given. A trailing separator is kept.
std::string ResolveFolderCase(std::string_view folder);

struct TFileListCacheFile {
    std::string Name;     // lower case, the search key
    std::string RealName; // spelling on disk
    TDateTime Created = 0;
    TDateTime Modified = 0;
};

struct TFileListCacheFolder {
    std::string Folder;                    // lower case, "/" separators, as asked (trailing separator kept)
    std::string RealFolder;                // spelling on disk, always ending in "/" unless empty
    std::vector<TFileListCacheFile> Files; // sorted by Name in byte order
};

// Answers "does this file exist, and what are its times" from one listing per folder. Emptied by
// its owner at the start and end of each processing cycle. No lock: one thread at a time.
class TFileListCache {
public:
    void Clear() { folders_.clear(); }

    // The cached listing of `folder`, listing it on first use. The reference stays valid until
    // the next Clear.
    const TFileListCacheFolder& FindFolder(std::string_view folder);

    // The entry of `name` (case-insensitive) in a cached folder, or null.
    static const TFileListCacheFile* Lookup(const TFileListCacheFolder& folder, std::string_view name);

    // True when the folder holds a file of that name; the outputs are left alone otherwise.
    static bool FindFileIn(const TFileListCacheFolder& folder, std::string_view name,
                           TDateTime* created = nullptr, TDateTime* modified = nullptr);

    // True when `path` names a file in the cached listing of its folder (the text up to its last "/").
    bool FindFile(std::string_view path, TDateTime* created = nullptr, TDateTime* modified = nullptr);

    // The on-disk path of a file found as FindFile finds it; empty when there is none.
    std::string FindFilePath(std::string_view path);

    size_t FolderCount() const { return folders_.size(); }

private:
    const TFileListCacheFile* LookupPath(std::string_view path, const TFileListCacheFolder** folder);

    std::deque<TFileListCacheFolder> folders_; // in the order first asked; deque keeps references stable
};

} // namespace korvant
