// Reads a zip archive held in memory: its file and folder entries and the contents of stored and
// deflated files. Everything an archive says is checked against the archive itself: directory and
// data outside it are rejected, and an entry may not inflate to more than 100 times its packed
// size or above 256 MiB, so a damaged or hostile archive gives an empty result, never a crash
// or gigabytes of memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvant {

struct TZipFileItem {
    int32_t LocalHeaderOffset = 0;
    int32_t Size = 0; // uncompressed, from the central directory
    std::string Name; // UTF-8
    std::string Data; // contents once kept by Extract
    bool Cached = false;
};

struct TZipFileDir {
    std::string Name; // with the trailing "/"
    int32_t FirstChild = -1;
    int32_t NextSibling = -1;
};

class TZipFile {
public:
    // True when the archive holds at least one file entry.
    bool LoadFromString(std::string bytes);
    int Count() const { return static_cast<int>(items_.size()); }
    std::string FileName(int index) const;
    int64_t FileSize(int index) const; // -1 for a bad index
    // The contents; empty for a bad index, an unknown method or any damage.
    std::string Extract(int index, bool keep = false);
    const std::vector<TZipFileDir>& Dirs() const { return dirs_; }

    static constexpr int64_t MaxDirectorySize = 104857600;
    static constexpr int64_t MaxEntrySize = 256ll << 20;
    static constexpr int64_t MaxRatio = 100;

private:
    std::string bytes_;
    std::vector<TZipFileItem> items_;
    std::vector<TZipFileDir> dirs_;
};

// An entry name as written by old archivers (code page 866), in UTF-8 with the Cyrillic letters
// kept; the archiver's UTF-8 names are taken as they are.
std::string ZipNameToUtf8(const std::string& raw, bool utf8Flag);

} // namespace korvant
