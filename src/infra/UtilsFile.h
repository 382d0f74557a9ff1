// File helpers: a shared read-only stream, file times, folder creation and output targets.
#pragma once

#include "infra/Result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace korvant {

// A file opened read-only; reads are positioned (pread), so one stream can serve several
// readers that each keep their own position.
class TFileStream {
public:
    static std::unique_ptr<TFileStream> OpenRead(const std::filesystem::path& path);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Reads up to `length` bytes at `offset`; returns the count read (0 at or past the end or on error).
    int64_t ReadAt(int64_t offset, void* buffer, int64_t length) const;
    int64_t Size() const;
    // The open file, for copies the kernel makes from file to file.
    int Handle() const { return fd_; }

private:
    explicit TFileStream(int fd) : fd_(fd) {}
    int fd_;
};

// File times as nanoseconds since 1970-01-01 UTC.
struct TFileTimes {
    int64_t CreationNs = 0; // birth time where the file system keeps it, else the write time
    int64_t AccessNs = 0;
    int64_t WriteNs = 0;
    bool HasBirthTime = false;
};

std::optional<TFileTimes> GetFileTimes(const std::filesystem::path& path);
// A file time as a local date-time (days since 1899-12-30), with the current zone offset.
double FileTimeToLocalDateTime(int64_t nanoseconds);
// The inverse: a local date-time as a file time.
int64_t LocalDateTimeToFileTime(double localDateTime);
// Sets access and write times; creation times cannot be set on Linux.
bool SetFileTimes(const std::filesystem::path& path, int64_t accessNs, int64_t writeNs);
// Copies access and write times from source to target; false when either side fails.
bool CopyFileTimes(const std::filesystem::path& source, const std::filesystem::path& target);

// Creates the folder and every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::filesystem::path& folder);

bool FileExists(const std::filesystem::path& path);
int64_t FileSize(const std::filesystem::path& path); // -1 when missing

// Whether a finished output may be renamed over `target`: true when nothing is there or a regular
// file is (a symbolic link counts as what it points to; one pointing nowhere is replaced as
// before). A folder, device, pipe or socket is never replaced: the rename would put a plain file
// in its place, even over a device node such as /dev/null.
bool ReplaceableByOutput(const std::filesystem::path& target);
// The same as a message naming the target ("Mes_NotRegularFile"); success when replaceable.
TResult CheckOutputTarget(const std::filesystem::path& target);

} // namespace korvant
