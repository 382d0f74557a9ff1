/*
 * Maps registry-style key paths onto INI files under the user's config folder, and reads and
 * writes single string values through QSettings. A key path is split on backslashes and a leading
 * "Software" is dropped. Each remaining part is checked, and the last one becomes "<part>.ini".
 * Every call opens a fresh QSettings on that file, so nothing is held between calls. The setting
 * helpers fix the key to ProgramKeyPath and add int, float and bool text formats on top of
 * ReadSetting and WriteSetting.
 */
#include "infra/Reg.h"

#include "infra/UtilsStr.h"

#include <QDir>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace korvant {

namespace {

constexpr std::string_view productFolder = "KORVANT PLAYER";

// Empty parts from doubled, leading or trailing backslashes are dropped: "\Software\KORVANT
// PLAYER\" gives {"Software", "KORVANT PLAYER"}.
std::vector<std::string_view> KeyPathParts(std::string_view keyPath) {
    std::vector<std::string_view> parts;
    while (!keyPath.empty()) {
        const size_t slash = keyPath.find('\\');
        const std::string_view part = keyPath.substr(0, slash);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string_view::npos) break;
        keyPath.remove_prefix(slash + 1);
    }
    return parts;
}

// Refuses parts that could step out of the settings folder or be cut short as a path: ".", "..",
// any forward slash, or an embedded NUL (hence the two-character view).
bool IsSafePart(std::string_view part) {
    return part != "." && part != ".." &&
           part.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One QSettings per call on the key's file; it is synced (written atomically under the lock
// file) when it goes out of scope. Null when the key path names no file.
std::unique_ptr<QSettings> OpenKey(TRegRoot root, std::string_view keyPath) {
    const auto file = RegistryKeyFile(root, keyPath);
    if (!file) return nullptr;
    return std::make_unique<QSettings>(QString::fromStdString(file->string()), QSettings::IniFormat);
}

// QSettings treats "/" as a group separator, so names with either slash are refused rather than
// reaching a subgroup.
bool IsValidName(std::string_view name) {
    return !name.empty() && name.find_first_of("/\\") == std::string_view::npos;
}

// Surrounding spaces and tabs and one leading '+' are stripped because from_chars accepts neither.
// Anything left unparsed rejects the text: " +42 " gives 42, while "42x" and "" give nullopt.
std::optional<int64_t> ParseInteger(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::filesystem::path SettingsFolder() {
    // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    // XDG_CONFIG_HOME is used only when absolute. Otherwise the base is HOME, or QDir::homePath()
    // when HOME is unset or empty, with ".config" appended.
    if (configHome != nullptr && std::filesystem::path(configHome).is_absolute()) {
        base = configHome;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr && *home != '\0' ? std::string(home)
                                                                      : QDir::homePath().toStdString()) /
               ".config";
    }
    return base / productFolder;
}

std::optional<std::filesystem::path> RegistryKeyFile(TRegRoot /*root*/, std::string_view keyPath) {
    auto parts = KeyPathParts(keyPath);
    // The "software" match ignores case. A path of only "\Software\" leaves no parts and so names
    // no file.
    if (!parts.empty() && LowerCaseAscii(parts.front()) == "software") parts.erase(parts.begin());
    if (parts.empty()) return std::nullopt;
    std::filesystem::path file = SettingsFolder();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!IsSafePart(parts[i])) return std::nullopt;
        // Every part but the last becomes a folder and the last gets ".ini": "\A\B\" gives
        // SettingsFolder()/A/B.ini.
        file /= i + 1 < parts.size() ? std::string(parts[i]) : std::string(parts[i]) + ".ini";
    }
    return file;
}

std::string ReadRegistryString(TRegRoot root, std::string_view keyPath, std::string_view name,
                               std::string_view def) {
    if (!IsValidName(name)) return std::string(def);
    auto settings = OpenKey(root, keyPath);
    // A file that cannot be read or parsed counts as empty; reading never writes it.
    if (!settings || settings->status() != QSettings::NoError) return std::string(def);
    const QVariant value = settings->value(ToQString(name));
    std::string text;
    if (value.typeId() == QMetaType::QString)
        text = value.toString().toStdString();
    else if (value.typeId() == QMetaType::QStringList) // an unquoted value with commas, edited by hand
        text = value.toStringList().join(QLatin1Char(',')).toStdString();
    else // missing, or stored as another type
        return std::string(def);
    // A stored empty string also gives def, so it cannot be told apart from a missing value.
    return text.empty() ? std::string(def) : text;
}

void WriteRegistryString(TRegRoot root, std::string_view keyPath, std::string_view name,
                         std::string_view value) {
    if (!IsValidName(name)) return;
    auto settings = OpenKey(root, keyPath);
    if (!settings) return;
    settings->setValue(ToQString(name), ToQString(value));
    settings->sync();
}

void DeleteRegistryValue(TRegRoot root, std::string_view keyPath, std::string_view name) {
    if (!IsValidName(name)) return;
    auto settings = OpenKey(root, keyPath);
    // An absent value returns before remove and sync.
    if (!settings || !settings->contains(ToQString(name))) return;
    settings->remove(ToQString(name));
    settings->sync();
}

std::string ReadSetting(std::string_view name, std::string_view def) {
    return ReadRegistryString(TRegRoot::CurrentUser, ProgramKeyPath, name, def);
}

void WriteSetting(std::string_view name, std::string_view value) {
    WriteRegistryString(TRegRoot::CurrentUser, ProgramKeyPath, name, value);
}

void WriteSettingBool(std::string_view name, bool flag) {
    WriteSetting(name, flag ? "true" : "false");
}

void WriteSettingInt(std::string_view name, int64_t number) {
    WriteSetting(name, std::to_string(number));
}

void DeleteSetting(std::string_view name) {
    DeleteRegistryValue(TRegRoot::CurrentUser, ProgramKeyPath, name);
}

int ReadSettingInt(std::string_view name, int def) {
    const auto value = ParseInteger(ReadSetting(name));
    // The text is parsed as int64 first, so an out-of-range number such as "3000000000" parses but
    // still gives def.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return def;
    return static_cast<int>(*value);
}

double ReadSettingFloat(std::string_view name, double def) {
    return StrToFloatAny(ReadSetting(name), def);
}

bool ReadSettingBool(std::string_view name, bool def) {
    const std::string text = ReadSetting(name);
    // The comparison is exact and case-sensitive, so "True" or "1" gives def.
    if (text == "true") return true;
    if (text == "false") return false;
    return def;
}

void ClearSettings() {
    // Only the program's own key file is cleared; the earlier edition's file is left alone.
    auto settings = OpenKey(TRegRoot::CurrentUser, ProgramKeyPath);
    if (!settings) return;
    settings->clear();
    settings->sync();
}

std::string LoadInstallationId() {
    // The earlier edition's identifier takes precedence and is copied into this program's key when
    // it differs there.
    std::string earlier = ReadRegistryString(TRegRoot::CurrentUser, EarlierEditionKeyPath, "id");
    if (!earlier.empty()) {
        if (ReadSetting("id") != earlier) WriteSetting("id", earlier);
        return earlier;
    }
    std::string id = ReadSetting("id");
    if (!id.empty()) return id;

    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> letter(0, 51);
    for (int i = 0; i < 11; ++i) {
        const int n = letter(random);
        // Each n in 0..51 maps to a letter: values below 26 map to 'A'+n, and the rest to lower
        // case, so n=27 gives 'b'.
        id += static_cast<char>(n < 26 ? 'A' + n : 'a' + n - 26);
    }
    WriteSetting("id", id);
    // The value is read back instead of returning id, so a failed write yields the empty default.
    return ReadSetting("id");
}

void RunBrowserFixOnce() {
    // Writes only when the marker is missing; any existing value, whatever it is, is kept.
    if (ReadSetting("IEFix").empty()) WriteSetting("IEFix", "done");
}

} // namespace korvant
