// Positioned file access for the repair: the broken file is read in windows and written only
// where a repair plans it.
#pragma once

#include "infra/ByteReader.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace korvant {

constexpr int64_t RecoverWindowBytes = int64_t{1024} * 1024;
constexpr int64_t RecoverWindowMargin = 32;

// A file descriptor with positioned reads and writes, closed on scope exit.
class TRecoverFile {
public:
    TRecoverFile(const std::filesystem::path& path, int flags)
        : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {}
    ~TRecoverFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    TRecoverFile(const TRecoverFile&) = delete;
    TRecoverFile& operator=(const TRecoverFile&) = delete;
    bool IsOpen() const { return fd_ >= 0; }
    int64_t Size() const {
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        return end < 0 ? -1 : end;
    }
    int64_t ReadAt(int64_t offset, void* buffer, int64_t length) const {
        int64_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done,
                                      static_cast<size_t>(length - done), static_cast<off_t>(offset + done));
            if (n <= 0) break;
            done += n;
        }
        return done;
    }
    std::string Read(int64_t offset, int64_t length) const {
        std::string out(static_cast<size_t>(std::max<int64_t>(length, 0)), '\0');
        out.resize(static_cast<size_t>(ReadAt(offset, out.data(), length)));
        return out;
    }
    bool WriteAt(int64_t offset, std::string_view bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    bool Truncate(int64_t size) { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }
    bool Sync() { return ::fsync(fd_) == 0; }

private:
    int fd_;
};

// The 1 MiB scanning window over the media data, reloaded when fewer than 32 bytes remain ahead.
class TScanWindow {
public:
    TScanWindow(const TRecoverFile& file, int64_t limit) : file_(file), limit_(limit) {}
    void Ensure(int64_t p, int64_t ahead = RecoverWindowMargin) {
        const int64_t windowEnd = start_ + static_cast<int64_t>(data_.size());
        if (p >= start_ && (p + ahead <= windowEnd || windowEnd >= limit_)) return;
        start_ = p;
        data_.resize(
            static_cast<size_t>(std::clamp<int64_t>(limit_ - p, 0, std::max(ahead, RecoverWindowBytes))));
        data_.resize(static_cast<size_t>(file_.ReadAt(p, data_.data(), static_cast<int64_t>(data_.size()))));
    }
    // Up to `length` bytes from p, fewer only at the end of the media data.
    std::string_view View(int64_t p, int64_t length) {
        Ensure(p, length);
        const auto from = static_cast<size_t>(p - start_);
        return std::string_view(data_).substr(from, static_cast<size_t>(length));
    }
    // Bytes beyond the media data read as zeros.
    uint32_t U32(int64_t p) const {
        if (p < start_) return 0;
        TByteReader r(data_, static_cast<size_t>(p - start_));
        return r.U32BE();
    }
    uint8_t U8(int64_t p) const {
        if (p < start_) return 0;
        TByteReader r(data_, static_cast<size_t>(p - start_));
        return r.U8();
    }

private:
    const TRecoverFile& file_;
    int64_t limit_;
    int64_t start_ = 0;
    std::string data_;
};

// The head of the atom at `pos` among the file's top-level atoms: its type and sizes; an atom of
// size 0 runs to the end of the file. None where no whole head can be read or the size is absurd.
struct TTopLevelAtom {
    std::string Type;
    int64_t Size = 0;
    int64_t HeaderSize = 8;
};
inline std::optional<TTopLevelAtom> ReadTopLevelAtom(const TRecoverFile& file, int64_t pos,
                                                     int64_t fileSize) {
    const std::string head = file.Read(pos, 16);
    TByteReader r(head);
    TTopLevelAtom atom;
    atom.Size = r.U32BE();
    atom.Type = r.Bytes(4);
    if (atom.Size == 1) {
        atom.Size = static_cast<int64_t>(std::min<uint64_t>(r.U64BE(), INT64_MAX / 2));
        atom.HeaderSize = 16;
    } else if (atom.Size == 0) {
        atom.Size = fileSize - pos;
    }
    if (!r.Ok() || atom.Size < atom.HeaderSize) return std::nullopt;
    return atom;
}

} // namespace korvant
