// The library's records (a recording, its telemetry files, an entry) and the rules that compare,
// match and describe them without touching the manager's state.
#pragma once

#include "infra/Utils.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvant {

class TMovingInfo;

using TArrayString = std::vector<std::string>;

// An entry's identity in its library: given once, kept through sorting and regrouping, never
// reused. An entry that is merged away takes its id with it; a part split off gets a new one.
using TEntryId = uint64_t;
constexpr TEntryId NoEntry = 0;

struct TVideoFileItem {
    std::string Path;
    std::string Name;
    uint8_t Locked = 0; // summary: 0 none, 1 all, 2 some
    int64_t DurationMs = 0;
    uint8_t State = 0; // 0 not read, 1 from file times, 2 not a video, 3 read from the container
    uint8_t InfoRead = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    double FrameRate = 0;
    double BitRate = 0;
    TArrayString Description;
    uint8_t IsH264 = 0;
    std::string Codec; // of the video track ("AVC1", "HVC1", ...); empty until read
    uint8_t HasAacAudio = 0;
    int32_t GopLength = 0;
    TDateTime FileStart = 0;
    TDateTime FileEnd = 0;
    int64_t Size = 0;
    double Duration = 0; // days
    TDateTime End = 0;
    long double RelStart = 0;
    long double RelEnd = 0;
    // The file itself (0, 0 while unknown): the same recording under another path is no new one.
    uint64_t Device = 0;
    uint64_t Inode = 0;
};

struct TGPSLogFileItem {
    std::string Path;
    std::string LowerPath;
    long double Distance = 0; // metres
    long double AverageSpeed = 0;
    uint8_t Processed = 0;
    uint8_t TrackKind = 0;
    int32_t PointCount = 0;
    int32_t SensorCount = 0;
    TDateTime FileStart = 0;
    TDateTime FileEnd = 0;
    int64_t Size = 0;
    double Duration = 0;
    TDateTime TrackEnd = 0;
    long double RelStart = 0;
    long double RelEnd = 0;
};

struct TFileItemSubitem {
    TVideoFileItem Video;
    TGPSLogFileItem Track;
    TGPSLogFileItem Log;
};

struct TFileItem {
    TEntryId Id = NoEntry;
    std::string DateText;
    std::string SizeText;
    std::string DistanceText;
    std::string SpeedText;
    std::string DurationText;
    std::string ResolutionText;
    std::vector<TFileItemSubitem> Files;
    TFileItemSubitem Summary;
};

// What the column texts depend on besides the entry; the window fills it from its settings.
struct TListTextSettings {
    double TimeZoneShift = 0; // days
    bool UseImperialUnits = false;
    std::string DistanceUnit = "km";
    std::string MilesUnit = "mi";
    std::string TodayText = "today";
    std::string YesterdayText = "yesterday";
    std::string TimeSeparator = ":";
    std::string DecimalSeparator = ".";              // of distances and speeds
    std::string GroupSeparator = ",";                // of sizes: thousands of megabytes
    TDateTime Now = 0;                               // 0: the current local time
    std::function<std::string(TDateTime)> ShortDate; // empty: the shown short date format
};

// Display name of a video file from its path (numbered "FI" names, cut fragments).
std::string VideoDisplayName(std::string_view path);

int NameDistance(std::string_view a, std::string_view b);
int RecordingDistance(const TVideoFileItem& a, const TVideoFileItem& b);
double LogMatchScore(const TVideoFileItem& video, const TGPSLogFileItem& log, bool withBonus);
double TrackClockOffset(const TGPSLogFileItem& track);
// Rank of a path's extension in the order in which side files replace each other (1..8).
int ExtensionRank(std::string_view path);

// Corrects the recording's duration and end from its track or log.
void ReconcileTrack(TFileItemSubitem& file);
// Summary and time part of a telemetry record from a moving info.
void FillTrackSummary(TGPSLogFileItem& track, const TMovingInfo& info);
void FillTrackTimes(TGPSLogFileItem& track, const TMovingInfo& info);

std::string FormatDurationMs(int64_t ms, bool withSeconds, std::string_view separator = ":");
std::string FormatSizeText(int64_t size, std::string_view groupSeparator = ",");
std::string FormatDistanceText(long double metres, const TListTextSettings& settings);
std::string FormatSpeedText(long double speed, bool imperial, std::string_view decimalSeparator = ".");
std::string GroupCaption(const std::vector<TFileItemSubitem>& files);

// Span union of (end, duration) A with B.
void SpanUnion(double& end, double& duration, double otherEnd, double otherDuration);

void BuildSummary(TFileItem& item, const TListTextSettings& settings);
void BuildTexts(TFileItem& item, const TListTextSettings& settings);

// The sort key comparison of one list column (0..7): negative, zero or positive.
int CompareItems(const TFileItem& a, const TFileItem& b, int column);
// Stable sort of entries by column and direction.
void SortItems(std::vector<TFileItem>& items, int column, bool descending);

} // namespace korvant
