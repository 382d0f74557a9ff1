/*
 * Free functions over the library's records: they derive display names, score how well recordings
 * and telemetry files belong together by name and time overlap, correct a recording's end from its
 * track, and render list texts. BuildSummary is the main path: it sorts an entry's files by start,
 * folds them into one summary subitem, places each file's span on a bar relative to that summary,
 * then calls BuildTexts for the column texts. Times are TDateTime values and durations are in
 * days. CompareItems and SortItems order whole entries by one column of their summaries.
 */
#include "library/FileItems.h"

#include "infra/FilePath.h"
#include "infra/Locale.h"
#include "infra/Units.h"
#include "infra/UtilsStr.h"
#include "telemetry/MovingInfo.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace korvant {

namespace {

// Under the default rounding mode std::nearbyint sends halves to the even neighbour, so 2.5 gives
// 2 and 3.5 gives 4.
int64_t RoundEven(double value) {
    return static_cast<int64_t>(std::nearbyint(value));
}

// Wall-clock seconds since the Unix epoch as a TDateTime, shifted by the local offset; BuildTexts
// uses it when the settings give no Now.
TDateTime CurrentLocalTime() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const double seconds = std::chrono::duration<double>(now).count();
    return UnixSecondsToDateTime(seconds) + LocalTimeOffset();
}

} // namespace

// An eight-character name of FI plus six digits, not all zero, moves its first two digits to a new
// suffix and FI becomes FILE, so FI123456 turns into FILE3456.12. A name starting with "fragment
// of " in any case loses that prefix and everything from its last opening parenthesis, then ends
// in (fr): "Fragment of Trip (2)" becomes "Trip (fr)".
std::string VideoDisplayName(std::string_view path) {
    std::string name = WithoutExtension(FileNameOf(path));
    if (name.size() == 8 && name.compare(0, 2, "FI") == 0) {
        const std::string digits = name.substr(2);
        const bool allDigits =
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (allDigits && std::atoi(digits.c_str()) >= 1) {
            name += "." + name.substr(2, 2);
            name[2] = 'L';
            name[3] = 'E';
        }
    }
    if (LowerCaseAscii(name.substr(0, 12)) == "fragment of ") {
        name.erase(0, 12);
        const size_t paren = name.rfind('(');
        if (paren != std::string::npos) name.resize(paren);
        name += "(fr)";
    }
    return name;
}

// Stems without their last extension are compared from the first mismatch: the longer stem's
// length minus the common prefix minus one, plus 10 per path separator after the prefix in either
// stem. For dir/clip1.mp4 and dir/clip2.log both stems are 9 long with an 8-character prefix,
// giving 0; identical stems give -1.
int NameDistance(std::string_view a, std::string_view b) {
    const size_t dotA = a.rfind('.'), dotB = b.rfind('.');
    const int la = static_cast<int>(dotA == std::string_view::npos ? a.size() : dotA);
    const int lb = static_cast<int>(dotB == std::string_view::npos ? b.size() : dotB);
    int i = 1;
    while (i <= la && i <= lb && a[i - 1] == b[i - 1])
        ++i;
    const int m = std::max(la, lb);
    int distance = m - i;
    for (int k = i; k <= m - 1; ++k) {
        if (k <= la && IsPathSeparator(a[k - 1])) distance += 10;
        if (k <= lb && IsPathSeparator(b[k - 1])) distance += 10;
    }
    return distance;
}

int RecordingDistance(const TVideoFileItem& a, const TVideoFileItem& b) {
    int distance = NameDistance(a.Path, b.Path);
    // A different frame size adds 1000, so it outweighs any name distance below that.
    if (a.Width != b.Width || a.Height != b.Height) distance += 1000;
    return distance;
}

// The score is the overlap, in days, of the two file time ranges, 0 unless both are dated, ordered
// and have positive durations, and negative when they do not meet. An overlap over six seconds
// covering 90% of the shorter duration counts as the longer duration, which also caps it. The
// bonus doubles a positive score for .log, .gpx or .plt and divides it by 1 + NameDistance/100, so
// a distance of 50 divides by 1.5.
double LogMatchScore(const TVideoFileItem& v, const TGPSLogFileItem& g, bool withBonus) {
    if (!(HasDate(v.FileStart) && v.FileStart < v.FileEnd && HasDate(g.FileStart) &&
          g.FileStart < g.FileEnd && v.Duration > 0 && g.Duration > 0))
        return 0;
    double o = std::min(v.FileEnd, g.FileEnd) - std::max(v.FileStart, g.FileStart);
    if (o > TwoDays)
        o = std::min(v.FileEnd, g.FileEnd) - std::max(v.FileEnd - v.Duration, g.FileEnd - g.Duration);
    if (o > 6 * OneSecond && o > 0.9 * std::min(v.Duration, g.Duration)) o = std::max(v.Duration, g.Duration);
    o = std::min(o, std::max(v.Duration, g.Duration));
    if (withBonus && o > 0) {
        const std::string tail =
            LowerCaseAscii(g.Path.size() >= 4 ? g.Path.substr(g.Path.size() - 4) : g.Path);
        if (tail == ".log" || tail == ".gpx" || tail == ".plt") o *= 2;
        o /= NameDistance(v.Path, g.Path) / 100.0 + 1;
    }
    return o;
}

// The offset is the track's own end minus its file's end. It is 0 when either end is undated, or
// when the track window (TrackEnd minus Duration up to TrackEnd) lies inside the file's range,
// whose start is taken as end minus duration if the file times are shorter than the duration or
// span over two days.
double TrackClockOffset(const TGPSLogFileItem& t) {
    double s = t.FileStart;
    if ((t.Duration > 0 && t.FileEnd - t.FileStart < t.Duration) || t.FileEnd - t.FileStart > TwoDays)
        s = t.FileEnd - t.Duration;
    if (t.FileEnd < NoDateUpTo || t.TrackEnd < NoDateUpTo) return 0;
    if (s <= t.TrackEnd - t.Duration && t.TrackEnd <= t.FileEnd) return 0;
    return t.TrackEnd - t.FileEnd;
}

// .kml ranks 1 and .gpx 8, compared without case; the empty slot, rank 5, also goes to paths
// without a dot and to any extension not listed.
int ExtensionRank(std::string_view path) {
    static const char* const order[] = {".kml", ".srt", ".txt", ".dat", "", ".log", ".plt", ".gpx"};
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return 5;
    const std::string ext = LowerCaseAscii(path.substr(dot));
    for (int k = 0; k < 8; ++k)
        if (k != 4 && ext == order[k]) return k + 1;
    return 5;
}

// The track's duration is taken only when the recording has none and was not read from the
// container; without a duration nothing else changes. The end becomes the file end plus the
// track's clock offset, or the log's without a track. A track matching the video's duration within
// six seconds or about 4 percent (v/(v+t) within 0.49..0.51) pins the end to its own end and takes
// the video's duration; a track whose window does not overlap the video's only pins the end.
void ReconcileTrack(TFileItemSubitem& f) {
    TVideoFileItem& v = f.Video;
    if (v.Duration <= 0 && v.State != 3 && !f.Track.Path.empty() && f.Track.TrackKind != 0 &&
        f.Track.Duration > 0)
        v.Duration = f.Track.Duration;
    if (v.Duration <= 0) return;
    double offset = 0;
    if (!f.Track.Path.empty())
        offset = TrackClockOffset(f.Track);
    else if (!f.Log.Path.empty())
        offset = TrackClockOffset(f.Log);
    v.End = v.FileEnd + offset;
    if (!f.Track.Path.empty() && f.Track.Duration > 0) {
        const double td = f.Track.Duration;
        if (std::fabs(v.Duration - td) < 6 * OneSecond ||
            std::fabs(v.Duration / (td + v.Duration) - 0.5) < 0.01) {
            v.End = f.Track.TrackEnd;
            f.Track.Duration = v.Duration;
        } else if (v.End <= f.Track.TrackEnd - td || f.Track.TrackEnd < v.End - v.Duration) {
            v.End = f.Track.TrackEnd;
        }
    }
}

// The fix quality becomes TrackKind, which BuildSummary needs to be 2 for a track's distance to
// count.
void FillTrackSummary(TGPSLogFileItem& track, const TMovingInfo& info) {
    track.Distance = info.Length();
    track.AverageSpeed = info.AvgSpeed();
    track.TrackKind = info.FixQuality;
    track.PointCount = info.PointCount();
    track.SensorCount = info.SensorCount();
}

// Duration is never negative and is 0 with an undated start; when the file times do not already
// span longer, FileStart is pulled back so the file range covers the track's length.
void FillTrackTimes(TGPSLogFileItem& track, const TMovingInfo& info) {
    track.TrackEnd = info.EndTime;
    track.Duration = HasDate(info.StartTime) ? std::max(0.0, info.EndTime - info.StartTime) : 0;
    if (track.Duration > 0 && !(track.FileEnd - track.FileStart > track.Duration))
        track.FileStart = track.FileEnd - track.Duration;
}

// The leading field is unpadded, later ones take two digits: 90061000 ms with seconds gives
// 1d01:01:01, and 125000 ms gives 2:05.
std::string FormatDurationMs(int64_t ms, bool withSeconds, std::string_view separator) {
    const int64_t s = ms / MsPerSecond, m = s / 60, h = m / 60, d = h / 24;
    std::string text;
    if (d > 0)
        text = std::to_string(d) + "d" + IntToStrZero(h % 24, 2) + std::string(separator) +
               IntToStrZero(m % 60, 2);
    else if (h > 0)
        text = std::to_string(h) + std::string(separator) + IntToStrZero(m % 60, 2);
    else
        text = std::to_string(m);
    if (withSeconds) text += std::string(separator) + IntToStrZero(s % 60, 2);
    return text;
}

namespace {
std::string WithDecimalSeparator(std::string text, std::string_view separator) {
    if (const size_t point = text.find('.'); point != std::string::npos) text.replace(point, 1, separator);
    return text;
}
} // namespace

// Whole megabytes of 1024 x 1024 bytes, grouped by three from the right: 5000000000 bytes is
// 4768.37 MB and prints as 4,768. Negative sizes give an empty text.
std::string FormatSizeText(int64_t size, std::string_view groupSeparator) {
    if (size < 0) return {};
    std::string text = std::to_string(RoundEven(static_cast<double>(size) / 1024 / 1024));
    for (size_t at = text.size(); at > 3; at -= 3)
        text.insert(at - 3, groupSeparator);
    return text;
}

// Above 100 the value is whole, above 2 it has one decimal and above 0 two, so 1500 m takes the
// two-decimal branch; zero or negative distances give an empty text with no unit.
std::string FormatDistanceText(long double metres, const TListTextSettings& settings) {
    double k = static_cast<double>(metres) / 1000;
    if (settings.UseImperialUnits) k /= KilometresPerMile;
    std::string text;
    if (k > 100)
        text = std::to_string(RoundEven(k));
    else if (k > 2)
        text = FormatFixed(k, 1);
    else if (k > 0)
        text = FormatFixed(k, 2);
    if (text.empty()) return text;
    return WithDecimalSeparator(text, settings.DecimalSeparator) +
           (settings.UseImperialUnits ? settings.MilesUnit : settings.DistanceUnit);
}

// Zero and negative speeds, such as the -1 BuildSummary sets when it has no time, give an empty
// text.
std::string FormatSpeedText(long double speed, bool imperial, std::string_view decimalSeparator) {
    double v = static_cast<double>(speed);
    if (imperial) v /= KilometresPerMile;
    if (v >= 100) return std::to_string(RoundEven(v));
    if (v > 0) return WithDecimalSeparator(FormatFixed(v, 1), decimalSeparator);
    return {};
}

namespace {

bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Length of the trailing run of digits, "-" and "." (0 when none or longer than 5).
size_t TrailingRun(const std::string& name) {
    size_t n = 0;
    while (n < name.size() && IsNumberChar(name[name.size() - 1 - n]))
        ++n;
    return n >= 1 && n <= 5 ? n : 0;
}

// Fails without a run or when parsing consumes nothing, as for a lone dot; for a run like 1-2 only
// the leading 1 is read.
bool RunNumber(const std::string& name, double& value) {
    const size_t n = TrailingRun(name);
    if (n == 0) return false;
    const std::string run = name.substr(name.size() - n);
    // Not strtod: under the window's LC_NUMERIC a German desktop would stop at the dot.
    return std::from_chars(run.data(), run.data() + run.size(), value).ptr != run.data();
}

} // namespace

// The caption is the first file's name, then the trailing numbers of the others, with numbers
// within 1.99 of the previous one merged into a range and printed truncated: clip1, clip2, clip3
// and clip5 give clip1-3, 5, while unnumbered a and b give a (2).
std::string GroupCaption(const std::vector<TFileItemSubitem>& files) {
    std::string caption;
    bool hasPrevious = false, pendingRun = false;
    double previous = 0, runEnd = 0;
    const size_t count = files.size();
    for (size_t k = 0; k < count; ++k) {
        const std::string& name = files[k].Video.Name;
        double x = 0;
        bool has = false;
        if (k == 0) {
            has = RunNumber(name, x);
        } else {
            // Names must differ only in the trailing number run after their common prefix.
            const std::string& before = files[k - 1].Video.Name;
            size_t common = 0;
            while (common < name.size() && common < before.size() && name[common] == before[common])
                ++common;
            bool onlyNumbers = true;
            for (size_t i = common; i < name.size(); ++i)
                onlyNumbers = onlyNumbers && IsNumberChar(name[i]);
            for (size_t i = common; i < before.size(); ++i)
                onlyNumbers = onlyNumbers && IsNumberChar(before[i]);
            if (onlyNumbers) has = RunNumber(name, x);
        }
        const bool last = k + 1 == count;
        if (k == 0) {
            caption = name;
        } else if (hasPrevious && has && std::fabs(previous - x) < 1.99) {
            pendingRun = true;
            runEnd = x;
            if (last) caption += "-" + std::to_string(static_cast<int64_t>(x));
        } else {
            if (pendingRun) caption += "-" + std::to_string(static_cast<int64_t>(runEnd));
            pendingRun = false;
            // An unnumbered file adds nothing unless it is the last, which appends the file count.
            if (has)
                caption += ", " + std::to_string(static_cast<int64_t>(x));
            else if (last)
                caption += " (" + std::to_string(count) + ")";
        }
        hasPrevious = has;
        previous = x;
    }
    return caption;
}

// An undated first span is replaced by the other; otherwise the result runs from the earlier start
// to the later end, gaps included: end 10 with duration 2 joined with end 9 and duration 3 gives
// end 10, duration 4.
void SpanUnion(double& end, double& duration, double otherEnd, double otherDuration) {
    if (HasDate(end)) {
        const double oldStart = end - duration;
        end = std::max(end, otherEnd);
        duration = end - std::min(otherEnd - otherDuration, oldStart);
    } else {
        end = otherEnd;
        duration = otherDuration;
    }
}

// Files are ordered by start, ties by path, and get their millisecond durations before any summary
// copies them. Several files fold into a fresh summary whose State starts at 3 and drops to the
// least-read file's, whose spans are unions, sizes and milliseconds sums, and width, height, frame
// rate and bit rate maxima.
void BuildSummary(TFileItem& item, const TListTextSettings& settings) {
    auto& files = item.Files;
    std::stable_sort(files.begin(), files.end(), [](const TFileItemSubitem& a, const TFileItemSubitem& b) {
        const double sa = a.Video.End - a.Video.Duration, sb = b.Video.End - b.Video.Duration;
        if (sa != sb) return sa < sb;
        return a.Video.Path < b.Video.Path;
    });
    for (auto& f : files)
        f.Video.DurationMs = RoundEven(DaysToMs(f.Video.Duration));
    if (files.size() == 1) {
        item.Summary = files[0];
    } else if (!files.empty()) {
        TFileItemSubitem s;
        s.Video.State = 3;
        int locked = 0;
        long double time = 0;
        for (size_t k = 0; k < files.size(); ++k) {
            const TFileItemSubitem& f = files[k];
            s.Video.Path += (k ? ", " : "") + f.Video.Path;
            s.Video.Size += f.Video.Size;
            s.Video.DurationMs += f.Video.DurationMs;
            s.Video.State = std::min(s.Video.State, f.Video.State);
            SpanUnion(s.Video.End, s.Video.Duration, f.Video.End, f.Video.Duration);
            if (f.Video.Locked) ++locked;
            s.Video.Width = std::max(s.Video.Width, f.Video.Width);
            s.Video.Height = std::max(s.Video.Height, f.Video.Height);
            s.Video.FrameRate = std::max(s.Video.FrameRate, f.Video.FrameRate);
            s.Video.BitRate = std::max(s.Video.BitRate, f.Video.BitRate);
            // Only kind 2 tracks add distance, each also adding distance over speed as time, so
            // the summary speed is total distance over total time.
            if (!f.Track.Path.empty() || !f.Log.Path.empty()) {
                if (!s.Track.Path.empty()) s.Track.Path += ", ";
                s.Track.Path += f.Track.Path;
                if (f.Track.TrackKind == 2) {
                    s.Track.Distance += f.Track.Distance;
                    if (f.Track.AverageSpeed > 0) time += f.Track.Distance / f.Track.AverageSpeed;
                }
                s.Track.TrackKind = std::max(s.Track.TrackKind, f.Track.TrackKind);
                SpanUnion(s.Track.TrackEnd, s.Track.Duration, f.Track.TrackEnd, f.Track.Duration);
                s.Track.PointCount += f.Track.PointCount;
                s.Track.SensorCount += f.Track.SensorCount;
            }
        }
        s.Video.Name = GroupCaption(files);
        if (s.Video.Name.size() > 50) s.Video.Name = s.Video.Name.substr(0, 50) + "...";
        s.Video.Locked = locked == 0 ? 0 : (locked == static_cast<int>(files.size()) ? 1 : 2);
        s.Track.AverageSpeed = time > 0 ? s.Track.Distance / time : -1;
        item.Summary = std::move(s);
    }
    // The fallback of 1 keeps an entry without a positive duration from dividing by zero.
    const long double g = item.Summary.Video.Duration > 0 ? item.Summary.Video.Duration : 1.0;
    const long double z = item.Summary.Video.End;
    // With a 2-hour summary, a file ending 30 minutes before its end and lasting 1 hour gets
    // RelEnd 0.75 and RelStart 0.25.
    auto place = [&](long double& relStart, long double& relEnd, double duration, double end) {
        relEnd = 1 - std::clamp<long double>((z - end) / g, 0, 1);
        relStart = relEnd - std::clamp<long double>(duration / g, 0, 1);
    };
    for (auto& f : files) {
        place(f.Video.RelStart, f.Video.RelEnd, f.Video.Duration, f.Video.End);
        place(f.Track.RelStart, f.Track.RelEnd, f.Track.Duration, f.Track.TrackEnd);
        place(f.Log.RelStart, f.Log.RelEnd, f.Log.Duration, f.Log.TrackEnd);
    }
    BuildTexts(item, settings);
}

void BuildTexts(TFileItem& item, const TListTextSettings& settings) {
    const TVideoFileItem& v = item.Summary.Video;
    // The shown start is the end shifted by the settings' time zone, minus the duration when it is
    // known.
    double start = v.End + settings.TimeZoneShift;
    if (v.Duration > 0) start -= v.Duration;
    if (!HasDate(v.End)) start = 0;
    if (HasDate(start)) {
        // 0.75 of a day gives 1080 minutes, shown as 18:00.
        const int64_t m = RoundEven((start - std::floor(start)) * MinutesPerDay);
        const std::string time =
            " " + IntToStrZero(m / 60, 2) + settings.TimeSeparator + IntToStrZero(m % 60, 2);
        const double now = settings.Now > 0 ? settings.Now : CurrentLocalTime();
        const double day = std::floor(start), today = std::floor(now);
        std::string prefix;
        if (day == today)
            prefix = settings.TodayText;
        else if (day == today - 1)
            prefix = settings.YesterdayText;
        else
            prefix = settings.ShortDate ? settings.ShortDate(start) : FormatShortDate(start);
        item.DateText = prefix + time;
    }
    // Unknown or unread durations show ?, durations taken from file times get a ~ prefix.
    if (v.DurationMs <= 0 || v.State == 0)
        item.DurationText = "?";
    else
        item.DurationText =
            (v.State == 1 ? "~" : "") + FormatDurationMs(v.DurationMs, true, settings.TimeSeparator);
    item.SizeText = FormatSizeText(v.Size, settings.GroupSeparator);
    item.ResolutionText =
        v.Width == 0 && v.Height == 0 ? "" : std::to_string(v.Width) + "x" + std::to_string(v.Height);
    item.DistanceText = FormatDistanceText(item.Summary.Track.Distance, settings);
    item.SpeedText = FormatSpeedText(item.Summary.Track.AverageSpeed, settings.UseImperialUnits,
                                     settings.DecimalSeparator);
}

namespace {
template <typename T> int Compare(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

// Names compare without ASCII case; column 7 uses width plus height, so 1920x1080 and 1080x1920
// tie; unknown columns always tie.
int CompareItems(const TFileItem& a, const TFileItem& b, int column) {
    const TVideoFileItem &va = a.Summary.Video, &vb = b.Summary.Video;
    switch (column) {
    case 0:
        return Compare(UpperCaseAscii(va.Name), UpperCaseAscii(vb.Name));
    case 1:
        return Compare(va.DurationMs, vb.DurationMs);
    case 2:
        return Compare(va.End - va.Duration, vb.End - vb.Duration);
    case 3:
        return Compare(a.Summary.Track.Distance, b.Summary.Track.Distance);
    case 4:
        return Compare(a.Summary.Track.AverageSpeed, b.Summary.Track.AverageSpeed);
    case 5:
        return Compare(va.Path, vb.Path);
    case 6:
        return Compare(va.Size, vb.Size);
    case 7:
        return Compare(va.Width + va.Height, vb.Width + vb.Height);
    default:
        return 0;
    }
}

// Descending flips the comparison instead of reversing the result, so ties keep their current
// order either way.
void SortItems(std::vector<TFileItem>& items, int column, bool descending) {
    std::stable_sort(items.begin(), items.end(), [&](const TFileItem& a, const TFileItem& b) {
        const int c = CompareItems(a, b, column);
        return descending ? c > 0 : c < 0;
    });
}

} // namespace korvant
