// Small rules of the list's track commands: file names, the time shift text, writing a track.
#pragma once

#include <string>
#include <string_view>

namespace korvant {

class IGpsInfoFormat;
struct TTrackInfo;

// The name with the characters no file name may hold replaced; "Track" when nothing is left.
std::string SafeFileName(std::string_view name);
// The path with "." + extension appended unless it already ends so (any letter case).
std::string WithExtension(const std::string& path, std::string_view extension);
// "Track 2024-05-01 08-00-00.kml" for the track's start.
std::string KmlTrackFileName(double startTime);

// The preset of the time-shift question: zero as hours, minutes and seconds.
std::string ShiftTimePreset(std::string_view separator);
// "[-]h<sep>m[<sep>s]" as a time of day, in days; a bad text gives 0.
double ParseShiftTime(std::string_view text, std::string_view separator);

// Writes the track through the format to a new file that appears only when complete, with the
// file's times set from the track's time range. False when it cannot be written.
bool WriteTrackFile(const std::string& path, IGpsInfoFormat& format, const TTrackInfo& track);

} // namespace korvant
