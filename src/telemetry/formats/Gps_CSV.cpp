/*
 * Reads and writes CSV tables of GPS fixes and G-sensor samples. DetectContent reads the first
 * line once, picks the delimiter and maps the header names to column indices in columns_. It must
 * succeed before AcceptRawItem and ParseRawItem, which depend on that state. Each row is split,
 * its time built by RowTime from whichever date and time columns exist, and turned into a GPS item
 * or, in the program's mixed layout, a G-sensor item. WriteTrack writes that layout with X and Y
 * as longitude and latitude and date, time and milliseconds in separate cells.
 */
#include "telemetry/formats/Gps_CSV.h"

#include "infra/Locale.h"
#include "infra/StringBuffer.h"
#include "infra/Units.h"
#include "infra/Utils.h"
#include "infra/UtilsStr.h"
#include "telemetry/formats/GpsExchange.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace korvant {

namespace {
std::string DescriptionOf(bool withGps, bool withSensor) {
    if (withGps && withSensor) return "Comma Separated Values: GPS and GSensor";
    return withGps ? "Comma Separated Values: GPS" : "Comma Separated Values: GSensor";
}
} // namespace

namespace {
// Trims, removes one pair of enclosing double quotes, then trims again, so ` " 12.5 " ` gives
// "12.5".
std::string_view Unquoted(std::string_view text) {
    text = TrimText(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = TrimText(text.substr(1, text.size() - 2));
    return text;
}

// A header cell without its unit and quotes, in lower case: "Speed (km/h)" gives "speed".
std::string ColumnName(std::string_view cell) {
    // Underscores and hyphens become spaces, so "GPS_Time" and "gps-time" both give "gps time".
    std::string name = LowerCaseAscii(Unquoted(cell));
    const size_t unit = name.find_first_of("([");
    if (unit != std::string::npos) name.resize(unit);
    for (char& c : name)
        if (c == '_' || c == '-') c = ' ';
    return std::string(TrimText(name));
}

bool OneOf(const std::string& name, std::initializer_list<std::string_view> names) {
    for (const std::string_view n : names)
        if (name == n) return true;
    return false;
}

bool IsDigitChar(char c) {
    return c >= '0' && c <= '9';
}

// "YYYY/MM/DD" or "YYYY-MM-DD" as a whole day; 0 otherwise.
TDateTime YearFirstDate(std::string_view text) {
    // Only the first and fourth characters are checked for digits and the fifth for a separator;
    // StrToIntDef and IsValidDate reject the rest.
    if (text.size() < 10 || !IsDigitChar(text[0]) || !IsDigitChar(text[3]) ||
        (text[4] != '/' && text[4] != '-' && text[4] != '.'))
        return 0;
    const auto number = [&](size_t offset, size_t length) {
        return static_cast<int>(StrToIntDef(text.substr(offset, length), 0));
    };
    // Both separators must match, so "2019/05-12" is refused while "2019.05.12" is accepted.
    if (text[7] != text[4]) return 0;
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    if (year <= 1900 || year >= 2050 || !IsValidDate(year, month, day)) return 0;
    return EncodeDateTime({year, month, day});
}

// "hh:mm:ss[.fff]" with an optional AM/PM as a part of a day; -1 otherwise.
double ClockTime(std::string_view text) {
    text = TrimText(text);
    double extraHours = 0;
    const std::string lower = LowerCaseAscii(text);
    // Example: "2:30:15 PM" loses its suffix, gives hours 2 and adds 12, ending as 14/24 + 30/1440
    // + 15/86400.
    const bool pm = lower.ends_with("pm"), am = lower.ends_with("am");
    if (pm || am) text = TrimText(text.substr(0, text.size() - 2));
    // Length is checked after the suffix is removed: "1:2:3" is too short, and a long fraction
    // past 16 characters is refused.
    if (text.size() < 7 || text.size() > 16) return -1;
    const size_t first = text.find(':');
    const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) return -1;
    const int64_t hours = StrToIntDef(text.substr(0, first), -1);
    const int64_t minutes = StrToIntDef(text.substr(first + 1, second - first - 1), -1);
    // The seconds may carry a fraction, as in "15.250".
    const double seconds = StrToFloatAny(text.substr(second + 1), -1);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds >= 60) return -1;
    if (pm && hours < 12) extraHours = 12;
    // "12:05:00 AM" is five minutes after midnight.
    if (am && hours == 12) extraHours = -12;
    return (static_cast<double>(hours) + extraHours) / 24 + static_cast<double>(minutes) / 1440 +
           seconds / SecondsPerDay;
}

// Degrees of a cell; nullopt when it is no number. A "?" in front marks a fix the writer had no
// valid position for.
std::optional<double> Degrees(std::string_view cell, bool& voidFix) {
    cell = Unquoted(cell);
    // The mark is recorded even when the rest is no number; voidFix is shared with the caller's
    // other coordinate.
    if (cell.starts_with("?")) {
        voidFix = true;
        cell.remove_prefix(1);
    }
    // 1e9 serves as a no-number sentinel, since no real degree value reaches it.
    const double value = StrToFloatAny(cell, 1e9);
    if (value == 1e9) return std::nullopt;
    return value;
}
} // namespace

TGpsFormat_CSV::TGpsFormat_CSV(bool withGps, bool withSensor)
    : IGpsInfoFormat(TGpsFormatSetup{
          .Description = DescriptionOf(withGps, withSensor), .Extension = "csv", .Exchange = true}),
      WithGps(withGps), WithSensor(withSensor) {}

std::string FormatCsvDateTime(TDateTime value, std::string_view separator) {
    // Milliseconds within the second: 14:30:45.250 is 52245250 ms into the day, and % 1000 leaves
    // 250.
    const auto ms = static_cast<long long>(std::nearbyint(DaysToMs(value - std::floor(value)))) % MsPerSecond;
    // The fraction has its own column: the date and time name the second it falls in.
    const TDateTime second = value - MsToDays(static_cast<double>(ms));
    // The date and time are formatted from the value with those 250 ms taken off, so they name
    // 14:30:45.
    std::string text = FormatFileDate(second);
    text += separator;
    text += FormatFileTime(second);
    text += separator;
    text += IntToStrZero(ms, 3);
    return text;
}

bool TGpsFormat_CSV::DetectContent(TGPSLoadContext& ctx) {
    std::string_view text = ctx.Content;
    // Skips a UTF-8 byte-order mark so it does not become part of the first column's name.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const size_t end = text.find_first_of("\r\n");
    const std::string_view header = text.substr(0, std::min(end, text.size()));
    // A first line over 2000 characters is not taken as a header.
    if (header.empty() || header.size() > 2000) return false;
    // The delimiter is the one that splits the header into the most columns.
    size_t best = 0;
    // Only a strictly larger count wins, so on a tie the earlier candidate stays: "a,b;c" keeps
    // ','.
    for (const char candidate : {',', ';', '\t'}) {
        const auto count = static_cast<size_t>(std::count(header.begin(), header.end(), candidate));
        if (count > best) {
            best = count;
            delimiter_ = candidate;
        }
    }
    if (best == 0) return false;
    TArrayString cells;
    // Empty cells are kept so each index matches the cell's position in every row.
    const int count = SplitFields(header, TCharSet(std::string_view(&delimiter_, 1)), SplitKeepEmpty, cells);
    TColumns c;
    bool hasX = false, hasY = false;
    for (int i = 0; i < count; ++i) {
        // The raw text keeps the unit, which the speed case below reads.
        const std::string raw = LowerCaseAscii(Unquoted(cells[static_cast<size_t>(i)]));
        const std::string name = ColumnName(raw);
        if (OneOf(name, {"lat", "latitude"}))
            c.Lat = i;
        else if (OneOf(name, {"lon", "lng", "long", "longitude"}))
            c.Lon = i;
        else if (name == "x" || name == "y") {
            // The program's own names: X is the longitude, Y the latitude.
            int& column = name == "x" ? c.Lon : c.Lat;
            // A Y or X column never replaces a lat or lon column found earlier, and a later one
            // replaces it, so named columns win whatever their order.
            if (column < 0) column = i;
            (name == "x" ? hasX : hasY) = true;
        } else if (OneOf(name, {"alt", "altitude", "ele", "elevation", "h", "height"}))
            c.Alt = i;
        else if (OneOf(name, {"speed", "spd"})) {
            c.Speed = i;
            // "km" is checked before "kn", so "km/h" is not read as knots; with no unit found the
            // m/s default of 3.6 stays.
            if (raw.find("km") != std::string::npos || raw.find("kph") != std::string::npos)
                c.SpeedToKmh = 1;
            else if (raw.find("mph") != std::string::npos)
                c.SpeedToKmh = KilometresPerMile;
            else if (raw.find("kn") != std::string::npos)
                c.SpeedToKmh = 1.852;
        } else if (OneOf(name, {"course", "bearing", "heading", "cog"}))
            c.Course = i;
        else if (OneOf(name, {"datetime", "date time", "timestamp", "utc", "gps time", "time utc"}))
            c.DateTime = i;
        else if (OneOf(name, {"date", "utc date", "utc d"}))
            c.Date = i;
        else if (OneOf(name, {"time", "utc time", "utc t"}))
            c.Time = i;
        else if (name == "ms")
            c.Ms = i;
        else if (name == "type")
            c.Type = i;
    }
    // Without both coordinates the content is not a track table and other formats may claim it.
    if (c.Lat < 0 || c.Lon < 0) return false;
    // Our own table: X and Y, the milliseconds column, local times, km/h.
    c.OwnLayout = hasX && hasY && c.Ms >= 0;
    if (c.OwnLayout) c.SpeedToKmh = 1;
    columns_ = c;
    // AcceptRawItem refuses every row until this is set.
    header_ = true;
    return true;
}

bool TGpsFormat_CSV::AcceptRawItem(TGPSLoadContext& ctx) {
    // Lines without the delimiter, such as blank ones, are not rows.
    return header_ && ctx.RawItem->Text.find(delimiter_) != std::string::npos;
}

// Returns a day number in local time, or -1 when the row has no usable time.
double TGpsFormat_CSV::RowTime(std::span<const std::string> f) const {
    const auto cell = [&](int column) {
        return column >= 0 && static_cast<size_t>(column) < f.size()
                   ? Unquoted(f[static_cast<size_t>(column)])
                   : std::string_view();
    };
    // Times from other writers are UTC and get the local offset; our own are local already.
    const double offset = columns_.OwnLayout ? 0 : LocalTimeOffset(); // others write UTC
    std::string_view whole = cell(columns_.DateTime);
    // A "time" column that holds the date as well.
    if (whole.empty() && columns_.Date < 0 && cell(columns_.Time).size() >= 19) whole = cell(columns_.Time);
    if (!whole.empty()) {
        const double number = StrToFloatAny(whole, 0);
        // Numbers above 1e12 are taken as Unix milliseconds and those above 1e9 as Unix seconds;
        // both always get the local offset, own layout or not.
        if (number > 1e12) return UnixSecondsToDateTime(number / 1000) + LocalTimeOffset();
        if (number > 1e9) return UnixSecondsToDateTime(number) + LocalTimeOffset();
        const double iso = ParseIsoTime(whole);
        // ISO text that does not parse leaves the row without a time.
        return iso > 0 ? iso + offset : -1;
    }
    const std::string_view dateText = cell(columns_.Date), timeText = cell(columns_.Time);
    if (dateText.empty() || timeText.empty()) return -1;
    TDateTime date = YearFirstDate(dateText);
    // Falls back to the locale's short date when the text is not year-first.
    if (date == 0) date = ParseShortDate(dateText);
    double time = ClockTime(timeText);
    if (time < 0) time = ParseLongTime(timeText);
    if (date == 0 || time < 0) return -1;
    const int64_t ms = StrToIntDef(cell(columns_.Ms), 0);
    // Only 1 to 999 is added; a missing, zero or out-of-range ms cell adds nothing.
    if (ms > 0 && ms < 1000) time += static_cast<double>(ms) * OneMillisecond;
    return date + time + offset;
}

bool TGpsFormat_CSV::ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) {
    const int count = SplitFields(ctx.RawItem->Text, TCharSet(std::string_view(&delimiter_, 1)),
                                  SplitKeepEmpty, ctx.Fields);
    const auto f = FieldsOf(ctx.Fields, count);
    const auto cell = [&](int column) {
        return column >= 0 && column < count ? Unquoted(f[static_cast<size_t>(column)]) : std::string_view();
    };
    const auto number = [&](int column, double def) { return StrToFloatAny(cell(column), def); };
    const double time = RowTime(f);
    // Compared exactly after unquoting, so only the writer's own lower-case tag marks a sample.
    if (columns_.Type >= 0 && cell(columns_.Type) == "[gsensor]") {
        // Our own table with both kinds: a sample's axes stand in the X, Y and H columns.
        item.Kind = TrackItemGSensor;
        item.Time = time;
        // The reader takes X, Y and H back from the Lon, Lat and Alt columns, as WriteTrack writes
        // them.
        item.X = number(columns_.Lon, 0);
        item.Y = number(columns_.Lat, 0);
        item.Z = number(columns_.Alt, 0);
        return true;
    }
    bool voidFix = false;
    const auto lat = Degrees(cell(columns_.Lat), voidFix), lon = Degrees(cell(columns_.Lon), voidFix);
    // A header line repeated in the data is dropped here because its cells are no numbers.
    if (!lat || !lon) return false; // the header, or a row without a position
    item.Kind = TrackItemGps;
    item.Lat = *lat;
    item.Lon = *lon;
    item.Alt = number(columns_.Alt, 0);
    item.Time = time;
    const double speed = number(columns_.Speed, -1);
    // -1 marks a missing speed; a present one is converted with the header's factor.
    item.Speed = speed >= 0 ? speed * columns_.SpeedToKmh : -1;
    item.Course = number(columns_.Course, -1);
    // Any "?" on either coordinate gives a non-zero status, which WriteTrack writes back as "?".
    if (voidFix) item.FixStatus = 2;
    return true;
}

void TGpsFormat_CSV::WriteTrack(const TTrackInfo& track, TStringBuffer& out,
                                const TExportOptions& /*options*/) {
    // One form whatever the shown locale; tables of older versions used ";" and decimal commas
    // under some locales, and the reader still takes those.
    const std::string s = ",";
    const bool both = WithGps && WithSensor;
    // The Type column is only written when both kinds share the table, matching the "[gps]" and
    // "[gsensor]" cells below.
    if (both) out << "Type" << s;
    out << "Date" << s << "Time" << s << "ms" << s;
    if (WithGps)
        out << "X" << s << "Y" << s << "H" << s << "Speed" << s << "Bearing" << s << "Trip";
    else
        out << "X" << s << "Y" << s << "Z";
    out << "\r\n";

    const auto axis = [](double value) { return FloatToStrDot(value, 3, true); };
    for (const auto& item : track.Items) {
        if (item.Kind == TrackItemGps && WithGps) {
            const bool valid = item.FixStatus == 0;
            if (both) out << "[gps]" << s;
            // Without a date the three cells for date, time and ms stay empty so the other columns
            // keep their places.
            out << (HasDate(item.Time) ? FormatCsvDateTime(item.Time, s) : s + s) << s;
            out << (valid ? "" : "?") << FloatToStrDot(item.Lon, 6, true) << s;
            out << (valid ? "" : "?") << FloatToStrDot(item.Lat, 6, true) << s;
            out << FloatToStrDot(item.Alt, 1, false) << s;
            // A fix without a valid status leaves speed, course and trip empty.
            out << (valid && item.Speed >= 0 ? RoundedText(item.Speed) : "") << s;
            out << (valid && item.Course >= 0 ? RoundedText(item.Course) : "") << s;
            // Each row ends with a separator before CRLF, giving one empty cell past the header's
            // last.
            out << (valid ? RoundedText(static_cast<double>(item.Trip)) : "") << s << "\r\n";
        } else if (item.Kind == TrackItemGSensor && WithSensor) {
            if (both) out << "[gsensor]" << s;
            // Sensor rows are written with their date and time without the HasDate check that GPS
            // rows use.
            out << FormatCsvDateTime(item.Time, s) << s << axis(item.X) << s << axis(item.Y) << s
                << axis(item.Z) << s << "\r\n";
        }
    }
}

} // namespace korvant
