// Facts about this program and installation shared by every layer: its version, the
// installation identifier and the list of telemetry formats and recorder models met so far.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvant {

// "1.0" from version 1.0.x.y: the first two numbers of the project version.
std::string ProgramVersion();
// All four numbers, "1.0.0.0".
std::string ProgramVersionFull();

// `installationId`: identifies this installation to the update service. Set once at start-up
// (from LoadInstallationId) and read by the update requests.
std::string InstallationId();
void SetInstallationId(std::string id);

// `seenGpsFormats`: the comma-separated names of telemetry formats and recorder model codes met
// so far, kept in the setting "gps". Read and written from any thread.
std::string SeenGpsFormats();
void SetSeenGpsFormats(std::string formats);

// Adds `name` to `seenGpsFormats` unless it already occurs in it (a case-insensitive substring
// test), writes the setting "gps" at once and raises the update-check-after-scan flag.
void RememberDevice(std::string_view name);

// What the engine met and reported to the window, kept for the desktop program: every name with
// RememberDevice, in order. The engine itself and the command line store nothing.
void RememberDevices(const std::vector<std::string>& names);
// The folder a cut wrote to, offered again by the copy and save dialogs (setting "copyFolder").
// A relative folder is stored as the absolute one it means now; an empty one is not stored.
void RememberCopyFolder(const std::string& folder);

// The main window's flag: a scan met a new format, so the update check runs again when the
// scan ends. Cleared at start-up and each time the update request is sent.
bool UpdateCheckAfterScan();
void SetUpdateCheckAfterScan(bool value);

// Start-up: the installation identifier (see LoadInstallationId) and `seenGpsFormats` from the
// settings; also clears the update-check-after-scan flag.
void LoadProgramIdentity();

// "Reset All Settings": clears the program's settings and writes back "id" and "gps" from the
// values in memory when they are not empty.
void ClearSettingsKeepingIdentity();

} // namespace korvant
