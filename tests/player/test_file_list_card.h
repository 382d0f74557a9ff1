// A small recorder card for the file list's tests and pictures: a run of three clips with GPS
// logs and one locked clip, a locked clip of its own, a broken file and a clip with a long name.
#pragma once

#include "TestSupport.h"
#include "infra/Utils.h"
#include "infra/UtilsFile.h"
#include "telemetry/GpsTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace korvant::test {

inline constexpr double CardBase = 45413 + 8.0 / 24; // 2024-05-01 08:00 local
inline constexpr int CardClipSeconds = 2;

inline void SetCardTime(const std::filesystem::path& path, int seconds) {
    const int64_t ns = LocalDateTimeToFileTime(CardBase + seconds * OneSecond);
    SetFileTimes(path, ns, ns);
}

// A fixture clip ending `endSeconds` after the card's base time.
inline void PlaceCardClip(const std::filesystem::path& target, const std::string& fixture, int endSeconds) {
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(Fixture(fixture), target, std::filesystem::copy_options::overwrite_existing);
    SetCardTime(target, endSeconds);
}

// An NMEA log of fixes one second apart, moving north-east at about 36 km/h.
inline void WriteCardNmea(const std::filesystem::path& path, int fromSeconds, int toSeconds) {
    WriteFile(path, NmeaTrackText(CardBase, fromSeconds, toSeconds));
    SetCardTime(path, toSeconds);
}

inline void MakeFileListCard(const std::filesystem::path& card) {
    const auto dcim = card / "DCIM";
    for (int k = 1; k <= 3; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "clip_%04d", k);
        PlaceCardClip(dcim / (std::string(name) + ".mov"), k % 2 ? "clip_0001.mov" : "clip_0002.mov",
                      k * CardClipSeconds);
        WriteCardNmea(dcim / (std::string(name) + ".nmea"), (k - 1) * CardClipSeconds, k * CardClipSeconds);
    }
    ::chmod((dcim / "clip_0002.mov").c_str(), 0444);
    PlaceCardClip(dcim / "park_0020.mov", "clip_0001.mov", 3600);
    ::chmod((dcim / "park_0020.mov").c_str(), 0444);
    PlaceCardClip(dcim / "rear_camera_motorway_long_recording_0031.mov", "clip_0002.mov", 7200);
    WriteFile(dcim / "broken.mov", std::string(4096, '\x5a'));
    SetCardTime(dcim / "broken.mov", 10800);
}

} // namespace korvant::test
