#include "telemetry/formats/Gps_SRT.h"

#include "infra/StringBuffer.h"
#include "infra/Utils.h"
#include "infra/UtilsStr.h"
#include "telemetry/Subtitles.h"
#include "telemetry/formats/GpsExchange.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace korvant {

namespace {
constexpr size_t CueSearchWindow = 512;
constexpr size_t DetectWindow = 50;
// Label markers: the next token gives the value as it is (-200) or negated (-202).
constexpr double Pending = -200;
constexpr double PendingNegated = -202;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads the timing of one cue inside [position, end).
class TCueReader {
public:
    TCueReader(std::string_view text, size_t position, size_t end) : text_(text), pos_(position), end_(end) {}

    // A greedy run of digits; long runs saturate instead of overflowing.
    bool Digits(long long& value) {
        const size_t start = pos_;
        value = 0;
        while (pos_ < end_ && IsDigit(text_[pos_])) {
            if (value < 1000000000LL) value = value * 10 + (text_[pos_] - '0');
            ++pos_;
        }
        return pos_ > start;
    }
    bool Char(char c) {
        if (pos_ >= end_ || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    bool Literal(std::string_view literal) {
        if (end_ - pos_ < literal.size() || text_.substr(pos_, literal.size()) != literal) return false;
        pos_ += literal.size();
        return true;
    }
    bool Time(long long& h, long long& m, long long& s, long long& ms) {
        return Digits(h) && Char(':') && Digits(m) && Char(':') && Digits(s) && (Char(',') || Char('.')) &&
               Digits(ms);
    }
    size_t Position() const { return pos_; }

private:
    std::string_view text_;
    size_t pos_;
    size_t end_;
};

std::optional<TSubtitleCue> ParseCueAt(std::string_view text, size_t at, size_t end) {
    TCueReader r(text, at, end);
    long long number = 0, h = 0, m = 0, s = 0, ms = 0;
    if (!r.Digits(number) || number <= 0) return std::nullopt;
    r.Char('\r');
    if (!r.Char('\n')) return std::nullopt;
    if (!r.Time(h, m, s, ms) || h >= 24 || m >= 60 || s >= 60 || ms >= 1000) return std::nullopt;
    long long h2 = 0, m2 = 0, s2 = 0, ms2 = 0;
    if (!r.Literal(" --> ") || !r.Time(h2, m2, s2, ms2)) return std::nullopt;
    const double seconds = static_cast<double>(h * SecondsPerHour + m * SecondsPerMinute + s) +
                           MsToSeconds(static_cast<double>(ms));
    return TSubtitleCue{at, SecondsToDays(seconds), r.Position()};
}

// Digit groups of a token split at the given separators: at most three, digits only.
bool DigitGroups(std::string_view token, std::string_view separators, std::array<long long, 3>& groups,
                 size_t& count) {
    count = 0;
    size_t start = 0;
    while (true) {
        size_t end = start;
        while (end < token.size() && separators.find(token[end]) == std::string_view::npos)
            ++end;
        if (count == groups.size() || end == start) return false;
        long long value = 0;
        for (size_t i = start; i < end; ++i) {
            if (!IsDigit(token[i])) return false;
            if (value < 1000000000LL) value = value * 10 + (token[i] - '0');
        }
        groups[count++] = value;
        if (end == token.size()) return true;
        start = end + 1;
    }
}

bool IsTokenChar(char c) {
    static const TCharSet tokenChars =
        TCharSet("ALNOTXYZESW0123456789-./\\:,\"'").Add(std::string_view("\xB0\xC2\xF8", 3));
    return tokenChars.Contains(c);
}
} // namespace

std::optional<TSubtitleCue> FindCue(std::string_view text, size_t start, size_t limit) {
    const size_t window = std::min({limit, start + CueSearchWindow, text.size()});
    for (size_t q = start; q < window; ++q) {
        if (!IsDigit(text[q])) continue; // every cue starts with its number
        if (auto cue = ParseCueAt(text, q, window)) return cue;
    }
    return std::nullopt;
}

// Subtitle texts never hold NUL bytes; a record that does is binary data, whose letters and
// digits would otherwise read as positions.
TGpsFormat_SRT::TGpsFormat_SRT()
    : IGpsInfoFormat(TGpsFormatSetup{.Description = "SubRip Subtitles",
                                     .Extension = "srt",
                                     .ForbiddenChars = TCharSet(std::string_view("\0", 1)),
                                     .Exchange = true}) {}

bool TGpsFormat_SRT::SplitRawItems(const std::string& data, TGPSRawItems& rawItems) {
    const size_t end = data.size();
    const auto first = FindCue(data, 0, end);
    if (!first) return false;
    const size_t before = rawItems.size();
    double cueTime = first->StartTime;
    size_t textStart = first->After;
    size_t position = textStart;
    // The text of the last cue runs to the end of the data, also when its blank line ends it.
    while (true) {
        const auto next = position < end ? FindCue(data, position, end) : std::nullopt;
        const size_t nextStart = next ? next->Start : end;
        if (nextStart > textStart) {
            if (rawItems.size() == rawItems.capacity())
                rawItems.reserve(std::max<size_t>(1024, rawItems.size() * 2));
            rawItems.push_back(
                TGPSRawItem{.Time = cueTime, .Text = data.substr(textStart, nextStart - textStart)});
        }
        if (!next) break;
        textStart = next->After;
        // Jump over the cue's text to the blank line that ends it.
        position = textStart;
        while (end - position >= 4) {
            if (data.compare(position, 4, "\r\n\r\n") == 0) {
                position += 4;
                break;
            }
            if (data[position] == '\n' && data[position + 1] == '\n') {
                position += 2;
                break;
            }
            ++position;
        }
        cueTime = next->StartTime;
    }
    return rawItems.size() > before;
}

void TGpsFormat_SRT::BeginLoad(TGPSLoadContext& /*ctx*/) {
    LastCueTime = 0;
    LastLon = 0;
    LastLat = 0;
    hasCue_ = false;
}

bool TGpsFormat_SRT::DetectContent(TGPSLoadContext& ctx) {
    return FindCue(ctx.Content, 0, DetectWindow).has_value();
}

void TGpsFormat_SRT::ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                                      bool& okB) {
    if (ParseLabelledPosition(ctx.RawItem->Text, itemA)) {
        // Cameras and drones write a fix of their own in every cue; only a copy is left out.
        if (itemA.Lon == LastLon && itemA.Lat == LastLat) return;
        LastLon = itemA.Lon;
        LastLat = itemA.Lat;
        okA = true;
        return;
    }
    if (!ParseSubtitleTelemetry(ctx.RawItem->Text, itemA, okB, itemB, -1)) return;
    const double cueTime = ctx.RawItem->Time;
    // Recorders repeat a fix in several cues of the same second. The first fix of a load has
    // nothing to repeat, even in a cue at 00:00:00.
    if (hasCue_ && std::fabs(LastCueTime - cueTime) <= SubtitleSameSecond) return;
    LastCueTime = cueTime;
    hasCue_ = true;
    // A fix that repeats either coordinate of the last one is a stale copy.
    if (itemA.Lon == 0 || itemA.Lon == LastLon || itemA.Lat == 0 || itemA.Lat == LastLat) return;
    LastLon = itemA.Lon;
    LastLat = itemA.Lat;
    okA = true;
}

void TGpsFormat_SRT::WriteTrack(const TTrackInfo& track, TStringBuffer& out,
                                const TExportOptions& /*options*/) {
    out << "\xEF\xBB\xBF" << SubtitleItemsToSrt(BuildSubtitleItems(track, 1, 0));
}

bool TGpsFormat_SRT::ParseSubtitleTelemetry(std::string_view text, TTrackItem& itemA, bool& okB,
                                            TTrackItem& itemB, double fallbackTime) {
    okB = false;
    const std::string upper = UpperCaseAscii(text);
    itemA = TTrackItem{};
    const size_t n = upper.size();
    size_t tokenStart = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && IsTokenChar(upper[i])) {
            // "X:0.12", "LAT:55.7": the label is a token of its own.
            if (i >= 2 && upper[i - 1] == ':' && IsLetter(upper[i - 2]) &&
                (upper[i] == '-' || IsDigit(upper[i]))) {
                if (tokenStart < i)
                    ParseTelemetryToken(std::string_view(upper).substr(tokenStart, i - tokenStart), itemA,
                                        itemB);
                tokenStart = i;
            }
            continue;
        }
        if (tokenStart < i)
            ParseTelemetryToken(std::string_view(upper).substr(tokenStart, i - tokenStart), itemA, itemB);
        tokenStart = i + 1;
    }

    bool gps = HasDate(itemA.Time) && itemA.Time != std::floor(itemA.Time);
    if (!gps && fallbackTime != 0 && itemA.Lon != 0 && itemA.Lat != 0) {
        itemA.Time = fallbackTime;
        gps = true;
    }
    if (gps) {
        itemA.Kind = TrackItemGps;
        itemA.Course = -1;
        itemA.Speed = -1;
    }
    if (itemB.X != 0 || itemB.Y != 0 || itemB.Z != 0) {
        itemB.Kind = TrackItemGSensor;
        okB = true;
    }
    return gps;
}

void TGpsFormat_SRT::ParseTelemetryToken(std::string_view token, TTrackItem& itemA, TTrackItem& itemB) {
    // G-sensor axes.
    const std::pair<double*, std::string_view> axes[] = {
        {&itemB.X, "X:"}, {&itemB.Y, "Y:"}, {&itemB.Z, "Z:"}};
    for (const auto& [axis, label] : axes) {
        if (*axis == Pending) {
            *axis = StrToFloatAny(token, 0);
            return;
        }
        if (token == label) {
            *axis = Pending;
            return;
        }
    }
    if (token.size() < 2) return;

    // Values after a position label, and the labels themselves.
    for (double* coordinate : {&itemA.Lon, &itemA.Lat}) {
        if (*coordinate == Pending || *coordinate == PendingNegated) {
            *coordinate = (*coordinate + 201) * ParseCoordinateText(token);
            return;
        }
    }
    if (token == "LAT:" || token == "N:") {
        itemA.Lat = Pending;
        return;
    }
    if (token == "S:") {
        itemA.Lat = PendingNegated;
        return;
    }
    if (token == "LON:" || token == "E:") {
        itemA.Lon = Pending;
        return;
    }
    if (token == "W:") {
        itemA.Lon = PendingNegated;
        return;
    }

    // A coordinate with its hemisphere letter in front or behind: N55.75, 37.5E.
    const auto hemisphere = [](char c) { return c == 'E' || c == 'N' || c == 'S' || c == 'W'; };
    char letter = 0;
    std::string_view rest = token;
    if (hemisphere(token.front())) {
        letter = token.front();
        rest.remove_prefix(1);
    } else if (hemisphere(token.back())) {
        letter = token.back();
        rest.remove_suffix(1);
    }
    if (letter != 0) {
        const double v = ParseCoordinateText(rest);
        if (v != 0 && v >= -180 && v <= 180) {
            if (letter == 'N') itemA.Lat = v;
            if (letter == 'S') itemA.Lat = -v;
            if (letter == 'E') itemA.Lon = v;
            if (letter == 'W') itemA.Lon = -v;
        }
        return;
    }

    std::array<long long, 3> g{};
    size_t count = 0;
    // Time of day: the date part stays.
    if (DigitGroups(token, "-:", g, count) && count == 3 && g[0] <= 23 && g[1] <= 59 && g[2] <= 59) {
        itemA.Time =
            std::trunc(itemA.Time) +
            SecondsToDays(static_cast<double>(g[0] * SecondsPerHour + g[1] * SecondsPerMinute + g[2]));
        return;
    }
    // Date, day first or year first: the time of day stays.
    if (DigitGroups(token, "-./\\", g, count) && count == 3) {
        double date = 0;
        if (g[0] >= 1 && g[0] <= 31 && g[1] >= 1 && g[1] <= 12 && g[2] >= 1970 && g[2] <= 2080)
            date = EncodeDateTime({static_cast<int>(g[2]), static_cast<int>(g[1]), static_cast<int>(g[0])});
        else if (g[2] >= 1 && g[2] <= 31 && g[1] >= 1 && g[1] <= 12 && g[0] >= 1970 && g[0] <= 2080)
            date = EncodeDateTime({static_cast<int>(g[0]), static_cast<int>(g[1]), static_cast<int>(g[2])});
        if (date != 0) itemA.Time = date + (itemA.Time - std::floor(itemA.Time));
    }
}

namespace {
// The number right after a label ("lat=55.7", "latitude: 55.7", "Lon = 37.6"); nullopt when the
// text has no such label. A label must not be the end of a longer word ("rel_alt" is no "alt").
std::optional<double> LabelledValue(std::string_view lower, std::initializer_list<std::string_view> labels) {
    for (const std::string_view label : labels) {
        for (size_t at = lower.find(label); at != std::string_view::npos; at = lower.find(label, at + 1)) {
            if (at > 0 && (IsLetter(lower[at - 1]) || lower[at - 1] == '_')) continue;
            size_t i = at + label.size();
            while (i < lower.size() && lower[i] == ' ')
                ++i;
            if (i >= lower.size() || (lower[i] != '=' && lower[i] != ':')) continue;
            ++i;
            while (i < lower.size() && lower[i] == ' ')
                ++i;
            size_t end = i;
            while (end < lower.size() &&
                   (IsDigit(lower[end]) || lower[end] == '.' || lower[end] == '-' || lower[end] == '+'))
                ++end;
            if (end == i) continue;
            const double value = StrToFloatAny(lower.substr(i, end - i), 1e9);
            if (value != 1e9) return value;
        }
    }
    return std::nullopt;
}

// The first "YYYY-MM-DD hh:mm:ss[.fff]" (or with "/" or "." in the date, or "T" before the
// time) in the text, as it stands; 0 when there is none.
double CueDateTime(std::string_view text) {
    for (size_t i = 0; i + 19 <= text.size(); ++i) {
        const std::string_view s = text.substr(i);
        const auto digits = [&](size_t from, size_t count) {
            for (size_t k = from; k < from + count; ++k)
                if (!IsDigit(s[k])) return false;
            return true;
        };
        const auto dateSeparator = [](char c) { return c == '-' || c == '/' || c == '.'; };
        if (!digits(0, 4) || !dateSeparator(s[4]) || !digits(5, 2) || s[7] != s[4] || !digits(8, 2) ||
            (s[10] != ' ' && s[10] != 'T') || !digits(11, 2) || s[13] != ':' || !digits(14, 2) ||
            s[16] != ':' || !digits(17, 2))
            continue;
        size_t length = 19;
        while (length < s.size() && length < 32 && (IsDigit(s[length]) || (length == 19 && s[19] == '.')))
            ++length;
        std::string iso(s.substr(0, length));
        iso[4] = iso[7] = '-';
        iso[10] = 'T';
        const double time = ParseIsoTime(iso);
        if (time > 0) return time;
    }
    return 0;
}
} // namespace

bool TGpsFormat_SRT::ParseLabelledPosition(std::string_view text, TTrackItem& item) {
    const std::string lower = LowerCaseAscii(text);
    const auto lat = LabelledValue(lower, {"latitude", "lat"});
    const auto lon = LabelledValue(lower, {"longitude", "lon", "lng"});
    if (!lat || !lon || *lat == 0 || *lon == 0 || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) return false;
    item = TTrackItem{};
    item.Kind = TrackItemGps;
    item.Lat = *lat;
    item.Lon = *lon;
    item.Alt = LabelledValue(lower, {"abs_alt", "altitude", "alt"}).value_or(0);
    item.Course = -1;
    item.Speed = -1;
    // The camera's own clock where the cue shows it; else the cue's place on the timeline.
    const double time = CueDateTime(text);
    item.Time = time > 0 ? time : -1;
    return true;
}

double TGpsFormat_SRT::ParseCoordinateText(std::string_view text) {
    double v = StrToFloatAny(text, 0);
    if (v == 0 && text.find('\'') != std::string_view::npos) {
        static const TCharSet marks(std::string_view("\"'\xB0\xC2\xF8", 5));
        TArrayString fields;
        if (SplitFields(text, marks, 0, fields) >= 3) {
            const double d = StrToFloatAny(fields[0], -1000);
            const double m = StrToFloatAny(fields[1], -1000);
            const double s = StrToFloatAny(fields[2], -1000);
            if (d >= -180 && d <= 180 && m >= 0 && m < 60 && s >= 0 && s < 60) v = d + (m + s / 60) / 60;
        }
    }
    return v;
}

} // namespace korvant
