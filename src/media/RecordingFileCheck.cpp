/*
 * Checks whether a path looks like a recording before it is loaded. It opens the file without
 * blocking, reads its size and its first 8 bytes, and maps failures to message keys: missing,
 * unreadable with a reason, empty, or not a recording. BeginsLikeRecording then tests those bytes
 * as an atom header.
 */
#include "media/RecordingFileCheck.h"

#include "infra/ByteReader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace korvant {

namespace {
constexpr size_t AtomHeaderSize = 8;

bool IsAtomTypeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '-' || c == '_';
}

TResult Unreadable(int code) {
    if (code == EACCES || code == EPERM)
        return TResult::Error("Mes_FileUnreadable", " (").Append("Mes_PermissionDenied", ")");
    return TResult::Error("Mes_FileUnreadable", ": " + std::generic_category().message(code));
}
} // namespace

bool BeginsLikeRecording(std::string_view head, int64_t fileSize) {
    if (head.size() < AtomHeaderSize) return false;
    if (std::all_of(head.begin(), head.begin() + AtomHeaderSize, [](char c) { return c == 0; })) return true;
    const uint32_t size = TByteReader(head).U32BE();
    // Sizes 0 and 1 pass, since they mean "to the end" and "64-bit size follows". Any other size
    // must lie between 8 and the file size, so a size of 32 in a 20-byte file fails.
    const bool sizeFits = size == 0 || size == 1 || (size >= AtomHeaderSize && size <= fileSize);
    return sizeFits && std::all_of(head.begin() + 4, head.begin() + AtomHeaderSize, IsAtomTypeChar);
}

TResult CheckRecordingFile(const std::filesystem::path& fileName) {
    // O_NONBLOCK keeps the open of a pipe from waiting for a writer.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? TResult::Error("Mes_FileNotExists") : Unreadable(errno);
    struct stat info {};
    std::string head(AtomHeaderSize, '\0');
    ssize_t got = -1;
    int code = 0;
    if (::fstat(fd, &info) != 0) {
        code = errno;
    } else if (info.st_size > 0 || !S_ISREG(info.st_mode)) {
        got = ::pread(fd, head.data(), head.size(), 0);
        if (got < 0) code = errno;
    }
    ::close(fd);
    if (code != 0) return Unreadable(code);
    if (S_ISREG(info.st_mode) && info.st_size == 0) return TResult::Error("Mes_FileEmpty");
    // A failed or short read leaves fewer than 8 bytes, which BeginsLikeRecording rejects.
    head.resize(static_cast<size_t>(std::max<ssize_t>(got, 0)));
    if (!BeginsLikeRecording(head, info.st_size)) return TResult::Error("Mes_NotARecording");
    return {};
}

} // namespace korvant
