/*
 * Reads and edits the recorder's settings file and lists the mounted recorder cards.
 * ReadSetupValues and WithSetupValues work on the whole file as a string and touch only the
 * frame-size byte, the time-zone byte and the three G-sensor bytes. ReadSetupConfig and
 * WriteSetupConfig move that string to and from the card, writing by flushed replacement.
 */
#include "services/SetupDevice.h"

#include "infra/Translate.h"
#include "infra/UtilsStr.h"
#include "library/RecorderDrives.h"
#include "services/ServiceFiles.h"

#include <algorithm>
#include <cmath>
#include <sys/statvfs.h>

namespace korvant {
namespace fs = std::filesystem;

std::string DefaultSetupConfig() {
    // Every byte not set from the two tables stays zero, so the G-sensor bytes 8 to 10 read as 0.
    std::string config(128, '\0');
    const uint8_t head[] = {0x0E, 0x01, 0x52, 0x50, 0xF1, 0x01, 0x05, 0x04};
    const uint8_t tail[] = {0x50, 0x0E, 0x05, 0x53};
    std::copy(std::begin(head), std::end(head), config.begin());
    std::copy(std::begin(tail), std::end(tail), config.begin() + 124);
    return config;
}

int FrameSizeItemForCode(uint8_t code) {
    for (size_t i = 0; i < FrameSizePresets.size(); ++i)
        if (FrameSizePresets[i].Code == code || FrameSizePresets[i].Code == code + 1)
            return static_cast<int>(i);
    return SpecialFrameSizeItem;
}

int TimeZoneItemForByte(uint8_t stored) {
    // The byte is a two's-complement hour count. 0xF8 gives -8 and item 4; 0x20 (32) is out of
    // range and gives item 12, which is GMT+0.
    const int hours = static_cast<int8_t>(stored);
    return hours < -12 || hours > 12 ? 12 : hours + 12;
}

std::string TimeZoneText(int item) {
    const int hours = item - 12;
    // to_string supplies the minus sign itself, so only "+" is added; for example, item 4 gives
    // "GMT-8".
    return "GMT" + std::string(hours >= 0 ? "+" : "") + std::to_string(hours);
}

TSetupValues ReadSetupValues(const std::string& config) {
    TSetupValues values;
    // A file that is too short yields the defaults: code 5, GMT+0 and all sensors 0.
    if (config.size() < MinSetupConfigSize) return values;
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(config[at]); };
    const int item = FrameSizeItemForCode(byte(FrameSizeOffset));
    // A stored code one below a preset is shown as that preset's code, e.g. 4 becomes 5. An
    // unknown code is kept as stored.
    values.FrameSize = item == SpecialFrameSizeItem ? byte(FrameSizeOffset) : FrameSizePresets[item].Code;
    values.TimeZone = TimeZoneItemForByte(byte(TimeZoneOffset)) - 12;
    for (int axis = 0; axis < 3; ++axis)
        values.GSensor[axis] = std::min<int>(10, byte(GSensorOffset + axis));
    return values;
}

std::string WithSetupValues(std::string config, const TSetupValues& values) {
    if (config.size() < MinSetupConfigSize) return config;
    config[FrameSizeOffset] = static_cast<char>(values.FrameSize);
    // Out-of-range hours are clamped, e.g. -15 is stored as -12 (0xF4).
    config[TimeZoneOffset] = static_cast<char>(static_cast<int8_t>(std::clamp(values.TimeZone, -12, 12)));
    for (int axis = 0; axis < 3; ++axis)
        config[GSensorOffset + axis] = static_cast<char>(std::clamp(values.GSensor[axis], 0, 10));
    return config;
}

fs::path SetupConfigPath(const std::string& cardRoot) {
    return fs::path(cardRoot) / "setup.cfg";
}

std::optional<std::string> ReadSetupConfig(const fs::path& path) {
    std::string bytes;
    // A settings file is a few hundred bytes; anything huge is not one.
    if (!ReadWholeFile(path, bytes, 1 << 20) || bytes.size() < MinSetupConfigSize) return std::nullopt;
    return bytes;
}

TResult WriteSetupConfig(const fs::path& path, const std::string& config) {
    std::string error;
    if (!ReplaceFileFlushed(path, config, error)) return TResult::Error("SetupDevice_NotWritten", error);
    return {};
}

namespace {

// The volume label from /dev/disk/by-label (whose names escape blanks as "\x20").
std::string VolumeLabel(const TMountPoint& mount, const std::string& root) {
    std::error_code error;
    const fs::path source = fs::weakly_canonical(root + mount.Source, error);
    for (fs::directory_iterator it(root + "/dev/disk/by-label", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code ignored;
        if (fs::weakly_canonical(it->path(), ignored) != source) continue;
        std::string name = it->path().filename().string(), label;
        for (size_t i = 0; i < name.size(); ++i) {
            // An escape such as "\x20" is decoded only when both hex digits are present, that is,
            // when i + 3 is still a valid index. The escape's four characters are then skipped by
            // i += 3 plus the loop step.
            if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size()) {
                label += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                label += name[i];
            }
        }
        return label;
    }
    // With no matching label link, the last component of the mount point is used.
    return fs::path(mount.MountPoint).filename().string();
}

} // namespace

std::vector<TRecorderCard> ListRecorderCards(const std::string& root) {
    std::vector<TRecorderCard> cards;
    for (const TMountPoint& mount : ReadMountPoints(root)) {
        if (!IsRecorderDrive(mount, root)) continue;
        struct statvfs info {};
        const std::string path = root + mount.MountPoint;
        if (::statvfs(path.c_str(), &info) != 0 || info.f_blocks == 0) continue;
        TRecorderCard card;
        card.Root = path.back() == '/' ? path : path + "/";
        card.Label = VolumeLabel(mount, root);
        card.TotalBytes = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
        card.FreeBytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
        cards.push_back(std::move(card));
    }
    return cards;
}

std::string RecorderCardText(const TRecorderCard& card) {
    const double gb = 1024.0 * 1024.0 * 1024.0;
    const std::string unit = Translate("Gb");
    // The total is rounded up to whole GiB, so 14.8 GiB shows as 15; free space keeps one decimal.
    return card.Root + "   " + std::to_string(static_cast<int64_t>(std::ceil(card.TotalBytes / gb))) + unit +
           "  (" + FormatFixed(card.FreeBytes / gb, 1) + unit + " " + Translate("disk_free") + ")   " +
           card.Label;
}

} // namespace korvant
