// The recorder settings file "setup.cfg" in a card's root: bytes read and written whole, of
// which five are edited (frame size, clock time zone, G-sensor sensitivity of three axes). Every
// other byte is written back as it was read.
#pragma once

#include "infra/Result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvant {

struct TFrameSizePreset {
    const char* Text;
    uint8_t Code;
};
inline constexpr std::array<TFrameSizePreset, 7> FrameSizePresets = {{
    {"1080P   1920x1080   30fps", 5},
    {"1080P   1440x1080   30fps", 11},
    {" 720P   1280x720    30fps", 17},
    {" WVGA    848x480    60fps", 25},
    {" WVGA    848x480    30fps", 27},
    {"  VGA    640x480    30fps", 29},
    {" QVGA    320x240    30fps", 31},
}};
// The list item after the presets: any other code.
inline constexpr int SpecialFrameSizeItem = static_cast<int>(FrameSizePresets.size());

// Offsets of the edited bytes; a usable file holds at least MinSetupConfigSize bytes.
inline constexpr size_t FrameSizeOffset = 6, TimeZoneOffset = 7, GSensorOffset = 8, MinSetupConfigSize = 11;

// The 128-byte file offered for a card without one.
std::string DefaultSetupConfig();

// The list item shown for a stored frame-size code: the first preset whose code equals it or is
// one above it, else the special item.
int FrameSizeItemForCode(uint8_t code);
// The time-zone list item (hours + 12) for the stored byte; GMT+0 outside -12..+12.
int TimeZoneItemForByte(uint8_t stored);
// "GMT-12" … "GMT+0" … "GMT+12".
std::string TimeZoneText(int item);

struct TSetupValues {
    uint8_t FrameSize = 5;        // code
    int TimeZone = 0;             // hours, -12..12
    std::array<int, 3> GSensor{}; // 0..10
};
// The values shown for a file (frame size already the shown preset's code, sensors limited).
TSetupValues ReadSetupValues(const std::string& config);
// The file with the values written into their bytes.
std::string WithSetupValues(std::string config, const TSetupValues& values);

// The settings file of a card root.
std::filesystem::path SetupConfigPath(const std::string& cardRoot);
// The file's bytes; nullopt when it is missing, unreadable or too short to hold the settings.
std::optional<std::string> ReadSetupConfig(const std::filesystem::path& path);
// Replaces the file whole (temporary file, flush, rename); the old file stays on failure.
TResult WriteSetupConfig(const std::filesystem::path& path, const std::string& config);

// A connected recorder card.
struct TRecorderCard {
    std::string Root; // mount point, ending in "/"
    std::string Label;
    uint64_t TotalBytes = 0;
    uint64_t FreeBytes = 0;
};
// The recorder cards (IsRecorderDrive) whose size can be read; `root` replaces "/" in tests.
std::vector<TRecorderCard> ListRecorderCards(const std::string& root = "");
// "ROOT   16Gb  (3.2 Gb free)   LABEL", with the texts of "Gb" and "disk_free".
std::string RecorderCardText(const TRecorderCard& card);

} // namespace korvant
