// The user's persistent settings: named text values, read and written one at a time at the
// moment they change. Every call stands alone and swallows every error: a failed read gives the
// caller's default, a failed write or delete has no effect.
//
// A key path such as "\Software\KORVANT PLAYER\" is one INI file of the current user:
// $XDG_CONFIG_HOME/KORVANT PLAYER/KORVANT PLAYER.ini (default ~/.config); another key path names
// another file in the same folder ("\Software\Kovidar Viewer\" -> "Kovidar Viewer.ini"). Files
// are replaced atomically under a lock file, so threads and running instances may write at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvant {

enum class TRegRoot { CurrentUser };

inline constexpr std::string_view ProgramKeyPath = "\\Software\\KORVANT PLAYER\\";
// The key of the earlier edition, read once for its installation identifier.
inline constexpr std::string_view EarlierEditionKeyPath = "\\Software\\Kovidar Viewer\\";

// The folder of every settings file of this user.
std::filesystem::path SettingsFolder();
// The file that holds a key path; nullopt for a path that names no file.
std::optional<std::filesystem::path> RegistryKeyFile(TRegRoot root, std::string_view keyPath);

// The value, or `def` when it is missing, empty, not a string or unreadable.
std::string ReadRegistryString(TRegRoot root, std::string_view keyPath, std::string_view name,
                               std::string_view def = {});
void WriteRegistryString(TRegRoot root, std::string_view keyPath, std::string_view name,
                         std::string_view value);
void DeleteRegistryValue(TRegRoot root, std::string_view keyPath, std::string_view name);

// The same on the program's own key.
std::string ReadSetting(std::string_view name, std::string_view def = {});
void WriteSetting(std::string_view name, std::string_view value);
void WriteSettingBool(std::string_view name, bool flag); // "true" / "false"
void WriteSettingInt(std::string_view name, int64_t number);
void DeleteSetting(std::string_view name);
// Decimal text; `def` for empty or invalid text or a number outside the int range.
int ReadSettingInt(std::string_view name, int def);
// Text with "." or "," as decimal separator; `def` when it is not a number.
double ReadSettingFloat(std::string_view name, double def);
// Exactly "true" or "false"; any other text gives `def`.
bool ReadSettingBool(std::string_view name, bool def);
// Removes every value of the program's key.
void ClearSettings();

// The installation identifier: taken from the earlier edition's key when it holds one, else the
// stored one, else 11 new random letters (A-Z, a-z) that are stored. Empty only when nothing
// could be stored.
std::string LoadInstallationId();

// Marks the one-time browser fix of the first start as done ("IEFix" = "done"). The embedded
// browser of this platform keeps no script-debugger switch, so the marker is all there is to do.
void RunBrowserFixOnce();

} // namespace korvant
