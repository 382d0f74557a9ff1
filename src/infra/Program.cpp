/*
 * Keeps the installation identifier and the list of met telemetry formats in memory behind one
 * mutex, and an atomic flag that asks for another update check. LoadProgramIdentity fills both
 * strings from the settings at start-up. RememberDevice appends to the list, writes it to the
 * "gps" setting and raises the flag. ClearSettingsKeepingIdentity wipes the settings and writes
 * both values back under the same lock, so in this process a RememberDevice cannot write "gps"
 * between the clear and the rewrite.
 */
#include "infra/Program.h"

#include "infra/ProgramVersion.h"
#include "infra/Reg.h"
#include "infra/UtilsStr.h"

#include <atomic>
#include <filesystem>
#include <mutex>

namespace korvant {

namespace {
std::mutex identityLock;
std::string installationId; // guarded by identityLock
std::string seenGpsFormats; // guarded by identityLock
// Kept outside the mutex as an atomic, so the flag can be read and set without taking
// identityLock.
std::atomic<bool> updateCheckAfterScan{false};
} // namespace

std::string ProgramVersion() {
    return std::to_string(version::Major) + "." + std::to_string(version::Minor);
}

std::string ProgramVersionFull() {
    return ProgramVersion() + "." + std::to_string(version::Release) + "." + std::to_string(version::Build);
}

std::string InstallationId() {
    std::lock_guard lock(identityLock);
    return installationId;
}

void SetInstallationId(std::string id) {
    std::lock_guard lock(identityLock);
    installationId = std::move(id);
}

std::string SeenGpsFormats() {
    std::lock_guard lock(identityLock);
    return seenGpsFormats;
}

void SetSeenGpsFormats(std::string formats) {
    std::lock_guard lock(identityLock);
    seenGpsFormats = std::move(formats);
}

void RememberDevice(std::string_view name) {
    std::lock_guard lock(identityLock);
    // An empty name occurs in every list, so it is never added.
    if (LowerCaseAscii(seenGpsFormats).find(LowerCaseAscii(name)) != std::string::npos) return;
    // The comma goes only between names: "" plus "A" gives "A", then adding "B" gives "A,B".
    if (!seenGpsFormats.empty()) seenGpsFormats += ',';
    seenGpsFormats += name;
    // The setting is written while the lock is held, so concurrent adders write their lists in the
    // order they built them.
    WriteSetting("gps", seenGpsFormats);
    updateCheckAfterScan.store(true);
}

void RememberDevices(const std::vector<std::string>& names) {
    for (const auto& name : names)
        RememberDevice(name);
}

void RememberCopyFolder(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code error;
    // Relative folders resolve against the current working directory, and lexically_normal removes
    // "." and ".." without touching the disk.
    std::filesystem::path absolute = std::filesystem::absolute(folder, error).lexically_normal();
    // Normalizing "/a/b/." leaves "/a/b/" with an empty filename, which is trimmed to "/a/b". The
    // root "/" has no relative path and is kept as it is.
    if (!absolute.has_filename() && absolute.has_relative_path())
        absolute = absolute.parent_path(); // "/a/b/."
    // If absolute reports an error, the folder is stored exactly as given.
    WriteSetting("copyFolder", error ? folder : absolute.string());
}

bool UpdateCheckAfterScan() {
    return updateCheckAfterScan.load();
}
void SetUpdateCheckAfterScan(bool value) {
    updateCheckAfterScan.store(value);
}

void LoadProgramIdentity() {
    // Both values are read before the lock is taken, so the settings file access does not hold
    // identityLock.
    std::string id = LoadInstallationId();
    std::string formats = ReadSetting("gps");
    {
        std::lock_guard lock(identityLock);
        installationId = std::move(id);
        seenGpsFormats = std::move(formats);
    }
    updateCheckAfterScan.store(false);
}

void ClearSettingsKeepingIdentity() {
    std::lock_guard lock(identityLock);
    ClearSettings();
    // Empty values are not rewritten, so an identity that was never loaded leaves "id" and "gps"
    // absent after the clear.
    if (!installationId.empty()) WriteSetting("id", installationId);
    if (!seenGpsFormats.empty()) WriteSetting("gps", seenGpsFormats);
}

} // namespace korvant
