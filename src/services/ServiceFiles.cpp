/*
 * Writes files so that a crash leaves either the old contents or the new ones. The bytes go to a
 * hidden part file beside the target, are written in full and fsynced, then renamed over the
 * target, and the folder is fsynced to keep the rename. The file also reads whole files up to a
 * limit and owns a temporary download folder.
 */
#include "services/ServiceFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace korvant {

std::filesystem::path PartFileFor(const std::filesystem::path& target) {
    // For "/card/setup.cfg" the part file is "/card/.setup.cfg.part". It sits in the same folder,
    // so the later rename stays on one filesystem.
    return target.parent_path() / ("." + target.filename().string() + ".part");
}

bool WriteNewFileFlushed(const std::filesystem::path& path, const std::string& bytes, mode_t mode,
                         std::string& error) {
    // O_EXCL makes this fail when the file already exists, so callers unlink any leftover first.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        // A zero-byte write counts as a failure, so the loop cannot spin forever.
        if (written <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(written);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (!ok) error = path.string() + ": " + std::strerror(errno ? errno : EIO);
    // A close failure is reported only when every earlier step succeeded, which keeps the first
    // error.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = path.string() + ": " + std::strerror(errno);
    }
    if (!ok) ::unlink(path.c_str());
    return ok;
}

bool FlushFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool ReplaceFileFlushed(const std::filesystem::path& target, const std::string& bytes, std::string& error,
                        mode_t mode) {
    const std::filesystem::path part = PartFileFor(target);
    ::unlink(part.c_str()); // a leftover of an earlier attempt
    if (!WriteNewFileFlushed(part, bytes, mode, error)) return false;
    if (::rename(part.c_str(), target.c_str()) != 0) {
        error = target.string() + ": " + std::strerror(errno);
        ::unlink(part.c_str());
        return false;
    }
    FlushFolder(target.parent_path());
    return true;
}

bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.clear();
    char buffer[65536];
    while (bytes.size() < limit) {
        in.read(buffer, static_cast<std::streamsize>(std::min(sizeof buffer, limit - bytes.size())));
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
        // The stream fails at end of file, and that ends the loop. Only a bad stream counts as a
        // read error, and a file longer than `limit` yields its first `limit` bytes.
        if (!in) break;
    }
    return !in.bad();
}

TDownloadFolder::TDownloadFolder() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "korvant-download-XXXXXX").string();
    // mkdtemp creates the folder with owner-only permissions. On any failure path_ stays empty, so
    // Ok() is false.
    if (!ec && ::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TDownloadFolder::~TDownloadFolder() {
    std::error_code ec;
    if (Ok()) std::filesystem::remove_all(path_, ec);
}

} // namespace korvant
