/*
 * Thin wrappers over POSIX and std::filesystem calls that report failure by return value.
 * TFileStream owns one descriptor from OpenRead until its destructor closes it. GetFileTimes and
 * SetFileTimes work in nanoseconds since 1970, and the local date-time conversions pass through
 * the helpers of Utils and the cached zone offset.
 */
#include "infra/UtilsFile.h"

#include "infra/Utils.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvant {

std::unique_ptr<TFileStream> TFileStream::OpenRead(const std::filesystem::path& path) {
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // A folder opens read-only too, but cannot be read as a file.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TFileStream>(new TFileStream(fd));
}

TFileStream::~TFileStream() {
    ::close(fd_);
}

int64_t TFileStream::ReadAt(int64_t offset, void* buffer, int64_t length) const {
    if (offset < 0 || length <= 0) return 0;
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < length) {
        // pread leaves the descriptor's offset alone, which is why ReadAt is const and can be
        // shared.
        const ssize_t n = ::pread(fd_, out + done, static_cast<size_t>(length - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        // Zero means end of file; after an error the bytes read so far are still returned.
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Size() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

namespace {
int64_t ToNs(const struct statx_timestamp& t) {
    return t.tv_sec * NsPerSecond + t.tv_nsec;
}
} // namespace

std::optional<TFileTimes> GetFileTimes(const std::filesystem::path& path) {
    struct statx sx {};
    // STATX_BTIME is only a request; stx_mask tells whether the file system filled it in.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_ATIME | STATX_MTIME | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    TFileTimes times;
    times.AccessNs = ToNs(sx.stx_atime);
    times.WriteNs = ToNs(sx.stx_mtime);
    times.HasBirthTime = (sx.stx_mask & STATX_BTIME) != 0;
    // A copy's change time is not a recording time: without a birth time the write time stands in.
    times.CreationNs = times.HasBirthTime ? ToNs(sx.stx_btime) : times.WriteNs;
    return times;
}

double FileTimeToLocalDateTime(int64_t nanoseconds) {
    // Applies today's zone offset, not the one in force at that file time.
    return UnixSecondsToDateTime(NanosecondsToSeconds(nanoseconds)) + LocalTimeOffset();
}

int64_t LocalDateTimeToFileTime(double localDateTime) {
    return static_cast<int64_t>(
        std::llround(SecondsToNanoseconds(DateTimeToUnixSeconds(localDateTime - LocalTimeOffset()))));
}

bool SetFileTimes(const std::filesystem::path& path, int64_t accessNs, int64_t writeNs) {
    struct timespec ts[2];
    ts[0].tv_sec = accessNs / NsPerSecond;
    ts[0].tv_nsec = accessNs % NsPerSecond;
    ts[1].tv_sec = writeNs / NsPerSecond;
    ts[1].tv_nsec = writeNs % NsPerSecond;
    for (auto& t : ts) {
        // Division truncates toward zero, so -1.5 s in nanoseconds gives -1 s and -500000000 ns,
        // which becomes -2 s and 500000000 ns, as utimensat needs.
        if (t.tv_nsec < 0) {
            t.tv_nsec += NsPerSecond;
            t.tv_sec -= 1;
        }
    }
    return ::utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
}

bool CopyFileTimes(const std::filesystem::path& source, const std::filesystem::path& target) {
    const auto times = GetFileTimes(source);
    // The creation time is not copied; the header notes that it cannot be set.
    return times && SetFileTimes(target, times->AccessNs, times->WriteNs);
}

bool ForceDirectories(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // create_directories also fails when the folder already exists, so the result rests on whether
    // it is there.
    return std::filesystem::is_directory(folder, error);
}

bool FileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

int64_t FileSize(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<int64_t>(size);
}

bool ReplaceableByOutput(const std::filesystem::path& target) {
    struct stat st {};
    // Nothing there, or a path that cannot be reached: the write itself reports that.
    if (::lstat(target.c_str(), &st) != 0) return true;
    // After lstat reports a link, stat reads its target into st; a link pointing nowhere gives
    // ENOENT and counts as replaceable.
    if (S_ISLNK(st.st_mode) && ::stat(target.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

TResult CheckOutputTarget(const std::filesystem::path& target) {
    if (ReplaceableByOutput(target)) return {};
    return TResult::Error("Mes_NotRegularFile", ":").Text(target.string());
}

} // namespace korvant
