/*
 * Helpers for the file list's track commands, each independent of the others. They turn a caption
 * into a usable file name, add an extension only when it is missing, name a KML file after a
 * track's start, and build and parse the time-shift text. WriteTrackFile renders the track through
 * ExportTrackText, writes it through QSaveFile, and sets the file's times afterwards.
 */
#include "player/filelist/FileListTracks.h"

#include "infra/Utils.h"
#include "infra/UtilsFile.h"
#include "telemetry/GpsFormat.h"

#include <QSaveFile>
#include <QString>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <vector>

namespace korvant {

std::string SafeFileName(std::string_view name) {
    std::string safe;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        safe += (u < 32 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) ? '_' : c;
    }
    // Leading and trailing spaces and dots are trimmed, so " .x. " gives "x"; a name made only of
    // them leaves an empty string, which returns "Track".
    const auto first = safe.find_first_not_of(" .");
    const auto last = safe.find_last_not_of(" .");
    safe = first == std::string::npos ? std::string() : safe.substr(first, last - first + 1);
    return safe.empty() ? "Track" : safe;
}

std::string WithExtension(const std::string& path, std::string_view extension) {
    const std::string suffix = "." + std::string(extension);
    if (path.size() >= suffix.size()) {
        bool same = true;
        // Compares byte by byte, ignoring letter case: "clip.KML" with "kml" is returned
        // unchanged, while "clip.gpx" becomes "clip.gpx.kml".
        for (size_t i = 0; i < suffix.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(path[path.size() - suffix.size() + i])) ==
                   std::tolower(static_cast<unsigned char>(suffix[i]));
        if (same) return path;
    }
    return path + suffix;
}

std::string KmlTrackFileName(double startTime) {
    // The time is rounded to the second before it is split into the date and time parts of the
    // name.
    const TDateTimeParts t = DecodeDateTime(RoundToSecond(startTime));
    char name[64];
    std::snprintf(name, sizeof name, "Track %04d-%02d-%02d %02d-%02d-%02d.kml", t.Year, t.Month, t.Day,
                  t.Hour, t.Minute, t.Second);
    return name;
}

std::string ShiftTimePreset(std::string_view separator) {
    const std::string sep(separator);
    return "00" + sep + "00" + sep + "00";
}

double ParseShiftTime(std::string_view text, std::string_view separator) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    double sign = 1;
    // The sign is taken before splitting, so it applies to the whole value: "-1:30" gives minus 90
    // minutes.
    if (!text.empty() && text.front() == '-') {
        sign = -1;
        text.remove_prefix(1);
    }
    if (separator.empty() || text.empty()) return 0;
    std::vector<int> parts;
    while (true) {
        const size_t end = text.find(separator);
        const std::string_view field = text.substr(0, end);
        int value = -1;
        const auto [ptr, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        // An empty field, a non-number or trailing characters reject the whole text, so "1::2" and
        // "1:x" both give 0.
        if (field.empty() || error != std::errc() || ptr != field.data() + field.size()) return 0;
        parts.push_back(value);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + separator.size());
    }
    // Two fields mean hours and minutes, with seconds set to 0: "01:30" gives {1,30,0}, which is
    // 5400 s, returned as that part of a day.
    if (parts.size() < 2 || parts.size() > 3) return 0;
    parts.resize(3, 0);
    if (!IsValidTime(parts[0], parts[1], parts[2], 0)) return 0;
    return SecondsToDays(sign * (parts[0] * 3600.0 + parts[1] * 60.0 + parts[2]));
}

bool WriteTrackFile(const std::string& path, IGpsInfoFormat& format, const TTrackInfo& track) {
    const std::string text = ExportTrackText(format, track);
    QSaveFile file(QString::fromStdString(path));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an existing
    // file stays as it was when writing fails.
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        // Cancelling first makes sure the partly written temporary file is never committed.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) return false;
    // Access time from the track's start, write time from its end (Linux keeps no settable birth time).
    if (track.StartTime > 0 && track.EndTime > 0)
        SetFileTimes(path, LocalDateTimeToFileTime(track.StartTime), LocalDateTimeToFileTime(track.EndTime));
    return true;
}

} // namespace korvant
