// Writing files that a device or the program itself will trust: the new contents go to a
// temporary name beside the target, are flushed, renamed over it, and the folder is flushed, so
// a crash or a pulled card leaves either the old file or the new one, never half of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace korvant {

// The temporary name used beside `target` (".NAME.part").
std::filesystem::path PartFileFor(const std::filesystem::path& target);
// Writes and flushes `bytes` to a new file (it must not exist); `error` gets the system's text.
bool WriteNewFileFlushed(const std::filesystem::path& path, const std::string& bytes, mode_t mode,
                         std::string& error);
// Flushes the entries of a folder (a rename or a new file in it).
bool FlushFolder(const std::filesystem::path& folder);
// The whole replacement: temporary file, flush, rename, folder flush. The old file stays when
// anything fails.
bool ReplaceFileFlushed(const std::filesystem::path& target, const std::string& bytes, std::string& error,
                        mode_t mode = 0644);
// Reads a whole file; nullopt-like false when it cannot be read. At most `limit` bytes.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes, size_t limit = SIZE_MAX);

// A private folder (owner only) under the system's temporary folder for the files of one
// download; it goes with everything in it.
class TDownloadFolder {
public:
    TDownloadFolder();
    ~TDownloadFolder();
    TDownloadFolder(const TDownloadFolder&) = delete;
    TDownloadFolder& operator=(const TDownloadFolder&) = delete;
    // False when no folder could be made.
    bool Ok() const { return !path_.empty(); }
    std::filesystem::path File(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace korvant
