/*
 * Implements positioned output: the base CopyFrom reads from a file in pieces and passes each one
 * to the virtual WriteAt. The file stream creates a new file, writes with pwrite, and keeps size_
 * as the furthest end written or the size last set. It copies with copy_file_range and falls back
 * to the buffered base copy. It grows with fallocate, or with ftruncate where the storage cannot
 * reserve space. Failures store text through SetError, and Fail adds the errno message. After
 * Close, every operation except a repeated Close reports that the file is closed.
 */
#include "media/OutputStream.h"

#include "infra/UtilsFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvant {

bool TOutputStream::CopyFrom(const TFileStream& source, int64_t sourceOffset, int64_t offset,
                             int64_t length) {
    constexpr int64_t BufferBytes = int64_t{4} * 1024 * 1024;
    // The buffer holds between 1 byte and 4 MiB, so a 10 MiB copy runs as pieces of 4, 4 and 2
    // MiB.
    std::vector<char> buffer(static_cast<size_t>(std::min(std::max<int64_t>(length, 1), BufferBytes)));
    for (int64_t done = 0; done < length;) {
        const int64_t piece = std::min(length - done, static_cast<int64_t>(buffer.size()));
        if (source.ReadAt(sourceOffset + done, buffer.data(), piece) != piece)
            return SetError("Cannot read the recording at offset " + std::to_string(sourceOffset + done));
        if (!WriteAt(offset + done, buffer.data(), piece)) return false;
        done += piece;
    }
    return true;
}

std::unique_ptr<TFileOutputStream> TFileOutputStream::CreateNew(const std::filesystem::path& path,
                                                                std::string& error) {
    // O_EXCL makes creation fail when the path already exists.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<TFileOutputStream>(new TFileOutputStream(fd));
}

TFileOutputStream::~TFileOutputStream() {
    if (fd_ >= 0) ::close(fd_);
}

bool TFileOutputStream::Fail(const char* what) {
    return SetError(std::string(what) + ": " + std::strerror(errno));
}

bool TFileOutputStream::WriteAt(int64_t offset, const void* data, int64_t length) {
    if (fd_ < 0) return SetError("The file is closed");
    const auto* bytes = static_cast<const char*>(data);
    int64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fd_, bytes + done, static_cast<size_t>(length - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail("Cannot write the file");
        // A write that accepts no bytes is reported as a full disk, which keeps the loop from
        // spinning.
        if (n == 0) {
            errno = ENOSPC;
            return Fail("Cannot write the file");
        }
        done += n;
    }
    // Writes inside the current size never shrink size_.
    if (offset + length > size_) size_ = offset + length;
    return true;
}

bool TFileOutputStream::CopyFrom(const TFileStream& source, int64_t sourceOffset, int64_t offset,
                                 int64_t length) {
    if (fd_ < 0) return SetError("The file is closed");
    // copy_file_range advances in and out itself, so the fallback restarts from the offsets plus
    // done.
    loff_t in = sourceOffset, out = offset;
    int64_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::copy_file_range(source.Handle(), &in, fd_, &out, static_cast<size_t>(length - done), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
            // File systems or kernels that cannot copy between these files: through a buffer.
            if (!TOutputStream::CopyFrom(source, sourceOffset + done, offset + done, length - done))
                return false;
            done = length;
            break;
        }
        if (n < 0) return Fail("Cannot copy the recording's data");
        // A return of zero means the source ended before length bytes.
        if (n == 0)
            return SetError("Cannot read the recording at offset " + std::to_string(sourceOffset + done));
        done += n;
    }
    if (offset + length > size_) size_ = offset + length;
    return true;
}

bool TFileOutputStream::Resize(int64_t size) {
    if (fd_ < 0) return SetError("The file is closed");
    // Only growth tries fallocate, over the range from size_ to the new size. A failure with an
    // unsupported-operation error falls through to ftruncate, and so does a shrink.
    if (size > size_) {
        // Claim the blocks now; storage that cannot reserve ahead gets a plain size change.
        int result;
        do {
            result = ::fallocate(fd_, 0, size_, size - size_);
        } while (result != 0 && errno == EINTR);
        if (result != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
            return Fail("Cannot reserve room for the file");
        if (result == 0) {
            size_ = size;
            return true;
        }
    }
    if (::ftruncate(fd_, size) != 0) return Fail("Cannot set the file size");
    size_ = size;
    return true;
}

bool TFileOutputStream::Flush() {
    if (fd_ < 0) return SetError("The file is closed");
    if (::fsync(fd_) != 0) return Fail("Cannot flush the file");
    return true;
}

bool TFileOutputStream::Close() {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    // The descriptor is marked closed even when close fails, so the destructor never closes it
    // again.
    fd_ = -1;
    if (result != 0) return Fail("Cannot close the file");
    return true;
}

} // namespace korvant
