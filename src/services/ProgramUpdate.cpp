/*
 * Decides whether a signed program archive may replace the three executables of a folder, and then
 * replaces them. AutoUpdateRefusal and VerifyUpdateSignature both decode the configured key
 * through DecodeKeyText. InstallProgramUpdate repeats the signature and write checks before it
 * touches anything. Installation runs in two passes. First, every new executable is written and
 * flushed to its part file. Only then is each old one renamed aside and its part renamed into
 * place. Every rename is recorded so that a failure can roll them back in reverse order.
 */
#include "services/ProgramUpdate.h"

#include "infra/Program.h"
#include "infra/Reg.h"
#include "services/HttpDownloader.h"
#include "services/ServiceFiles.h"
#include "services/UpdateCheck.h"
#include "services/ZipFile.h"

#include <cstdio>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvant {
namespace fs = std::filesystem;
namespace {

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Text made only of blanks, tabs and line ends gives an empty string.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Raw bytes of a hex or base64 text of exactly `size` bytes; empty when it is neither.
std::string DecodeKeyText(const std::string& textIn, size_t size) {
    const std::string text = Trimmed(textIn);
    std::string bytes(size, '\0');
    size_t length = 0;
    // Hex is tried first. Requiring exactly size * 2 characters means a 32-byte key must be 64 hex
    // digits with nothing else in the text.
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), size, text.data(), text.size(),
                       nullptr, &length, nullptr) == 0 &&
        length == size && text.size() == size * 2)
        return bytes;
    const char* end = nullptr;
    // Base64 uses the padded standard alphabet, in which 32 bytes take 44 characters and 64 bytes
    // take 88. `end` must reach the end of the text, so trailing characters make it fail.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), size, text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
        length == size && end == text.data() + text.size())
        return bytes;
    return {};
}

bool UserMayReplace(const fs::path& folder) {
    // The folder itself must be writable, because the update renames files inside it.
    if (::access(folder.c_str(), W_OK) != 0) return false;
    for (std::string_view name : ProgramExecutables) {
        const fs::path file = folder / std::string(name);
        // A file without write permission is read-only even for the superuser, who passes access().
        struct stat info {};
        // lstat is used rather than stat, so a symbolic link standing in for an executable refuses
        // the update instead of being followed.
        if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0222) == 0 ||
            ::access(file.c_str(), W_OK) != 0)
            return false;
    }
    return true;
}

// NAME_vVERSION beside the executable; a stale one of an earlier update is replaced.
fs::path OldCopyName(const fs::path& executable) {
    const fs::path old =
        executable.parent_path() / (executable.filename().string() + "_v" + ProgramVersion());
    std::error_code ignored;
    // symlink_status also finds a dangling link. Any file or link already at this name is removed
    // first, and errors here are ignored.
    if (fs::exists(fs::symlink_status(old, ignored))) fs::remove(old, ignored);
    return old;
}

} // namespace

std::string UpdatePublicKey() {
    return ReadSetting("update_public_key");
}

TAutoUpdateRefusal AutoUpdateRefusal(const TUpdateDescription& description, const fs::path& folder,
                                     const std::string& publicKey) {
    // The checks run in this order, so an installation without a usable key reports NoPublicKey
    // even when the address or the folder would also fail.
    if (DecodeKeyText(publicKey, crypto_sign_PUBLICKEYBYTES).empty()) return TAutoUpdateRefusal::NoPublicKey;
    if (!IsHttpsAddress(description.DownloadUrl)) return TAutoUpdateRefusal::NotHttps;
    if (!UserMayReplace(folder)) return TAutoUpdateRefusal::NotWritable;
    return TAutoUpdateRefusal::None;
}

bool VerifyUpdateSignature(const std::string& data, const std::string& signature,
                           const std::string& publicKey) {
    // libsodium must be initialised before verifying; if initialisation fails, the signature
    // counts as not verified.
    if (sodium_init() < 0) return false;
    const std::string key = DecodeKeyText(publicKey, crypto_sign_PUBLICKEYBYTES);
    // A signature of exactly 64 bytes is taken as raw bytes. Anything else must decode as hex or
    // base64 text of 64 bytes.
    std::string raw =
        signature.size() == crypto_sign_BYTES ? signature : DecodeKeyText(signature, crypto_sign_BYTES);
    if (key.size() != crypto_sign_PUBLICKEYBYTES || raw.size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(raw.data()),
                                       reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                       reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

TResult InstallProgramUpdate(const std::string& archive, const std::string& signature,
                             const std::string& publicKey, const fs::path& folder, TProgramInstall* install) {
    // An archive under 102400 bytes is refused before the signature check, with its size in the
    // message, e.g. "Missing data (512)".
    if (archive.size() < MinProgramArchiveSize)
        return TResult::Error("Error").Blank().Text("Missing data (" + std::to_string(archive.size()) + ")");
    if (!VerifyUpdateSignature(archive, signature, publicKey)) return TResult::Error("Update_Err_Signature");
    // Writability is checked here too, so a caller that never asked AutoUpdateRefusal is still
    // refused before any file is written.
    if (!UserMayReplace(folder)) return TResult::Error("Update_Err_NotWritable", folder.string());
    // The three new programs, each found by its name anywhere in the archive.
    TZipFile zip;
    zip.LoadFromString(archive);
    std::vector<std::string> programs(ProgramExecutables.size());
    // Folder names inside the archive are ignored. If two entries share a program's name, the
    // first in archive order is used.
    for (int i = 0; i < zip.Count(); ++i) {
        const fs::path entry = zip.FileName(i);
        for (size_t p = 0; p < ProgramExecutables.size(); ++p)
            if (entry.filename() == ProgramExecutables[p] && programs[p].empty())
                programs[p] = zip.Extract(i);
    }
    // An entry missing from the archive, or one that extracts to nothing, leaves its slot empty
    // and stops the update before anything on disk changes.
    for (const std::string& program : programs)
        if (program.empty()) return TResult::Error("Update_Err_Decompress");

    // Every new file is written and flushed beside its executable before any is replaced.
    std::vector<fs::path> parts;
    auto dropParts = [&] {
        for (const fs::path& part : parts)
            ::unlink(part.c_str());
    };
    for (size_t p = 0; p < programs.size(); ++p) {
        const fs::path part = PartFileFor(folder / std::string(ProgramExecutables[p]));
        ::unlink(part.c_str());
        std::string error;
        if (!WriteNewFileFlushed(part, programs[p], 0755, error)) {
            dropParts();
            return TResult::Error("Update_Err_NotWritable", error);
        }
        parts.push_back(part);
    }
    // Then old -> NAME_vVERSION and new -> NAME, undone in reverse on the first failure.
    std::vector<std::pair<fs::path, fs::path>> done; // (from, to)
    // Renames are undone newest first: each new executable goes back to its part name, then each
    // old one goes back to its own name. dropParts then deletes the restored part files.
    auto undo = [&] {
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            std::rename(it->second.c_str(), it->first.c_str());
        dropParts();
    };
    std::vector<fs::path> oldCopies;
    for (size_t p = 0; p < programs.size(); ++p) {
        const fs::path executable = folder / std::string(ProgramExecutables[p]);
        const fs::path old = OldCopyName(executable);
        // The index order of ProgramExecutables is the replacement order, so a failure on the
        // third program also undoes the first two.
        if (std::rename(executable.c_str(), old.c_str()) != 0) {
            undo();
            return TResult::Error("Update_Err_NotWritable", executable.string());
        }
        done.emplace_back(executable, old);
        if (std::rename(parts[p].c_str(), executable.c_str()) != 0) {
            undo();
            return TResult::Error("Update_Err_NotWritable", executable.string());
        }
        done.emplace_back(parts[p], executable);
        oldCopies.push_back(old);
    }
    // The folder is flushed so that the renames themselves survive a crash.
    FlushFolder(folder);
    // The running player removes its own old copy after the restart; the others go now.
    for (size_t p = 1; p < oldCopies.size(); ++p)
        ::unlink(oldCopies[p].c_str());
    if (install) {
        install->OldPlayer = oldCopies[0];
        install->NewPlayer = folder / std::string(ProgramExecutables[0]);
    }
    return {};
}

} // namespace korvant
