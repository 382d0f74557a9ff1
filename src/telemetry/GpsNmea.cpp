// Pieces of NMEA sentences shared by the recorder log readers.
#include "telemetry/GpsFormat.h"

#include "infra/Utils.h"
#include "infra/UtilsStr.h"

#include <cmath>
#include <cstdlib>

namespace korvant {

double NmeaCoordValueToDegrees(double value) {
    if (!std::isfinite(value) || std::fabs(value) > 36000) value = 0;
    const double whole = std::trunc(value);
    const double fraction = value - whole;
    // dddmm: whole degrees and minutes, both truncated toward zero so the sign is kept.
    const auto d = static_cast<int64_t>(whole);
    const int64_t degrees = d / 100;
    const int64_t minutes = d % 100;
    return (fraction + static_cast<double>(minutes)) / 60 + static_cast<double>(degrees);
}

double NmeaCoordToDegrees(std::string_view text, double def) {
    return NmeaCoordValueToDegrees(StrToFloatAny(text, def * 100));
}

void ApplyLatHemisphere(double& value, std::string_view letter) {
    if (letter == "S" || letter == "s")
        value = -value;
    else if (letter != "N" && letter != "n")
        value = 0;
}

void ApplyLonHemisphere(double& value, std::string_view letter) {
    if (letter == "W" || letter == "w")
        value = -value;
    else if (letter != "E" && letter != "e")
        value = 0;
}

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

bool AllDigits(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

int TwoDigits(std::string_view text, size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}
} // namespace

bool NmeaChecksumOk(std::span<const std::string> fields) {
    unsigned sum = 0;
    for (size_t f = 0; f < fields.size(); ++f) {
        const std::string& field = fields[f];
        if (f > 0) sum ^= ',';
        for (size_t i = (f == 0 ? 1 : 0); i < field.size(); ++i) {
            if (field[i] == '*') {
                if (field.size() - i - 1 < 2) return false;
                const unsigned given = HexDigit(field[i + 1]) * 16 + HexDigit(field[i + 2]);
                return given == sum;
            }
            sum ^= static_cast<unsigned char>(field[i]);
        }
    }
    return false;
}

namespace {
// hhmmss[.f…]: the fraction may have any number of digits (".5" of a 2 Hz receiver is half a
// second); the first three digits are the milliseconds, the rest a part of the last one.
bool ParseNmeaTime(std::string_view time, TDateTimeParts& parts, double& subMillisecond) {
    if (time.size() < 6 || !AllDigits(time.substr(0, 6))) return false;
    parts.Hour = TwoDigits(time, 0);
    parts.Minute = TwoDigits(time, 2);
    parts.Second = TwoDigits(time, 4);
    parts.Millisecond = 0;
    subMillisecond = 0;
    if (time.size() == 6 || time[6] != '.') return true;
    const std::string_view rest = time.substr(7);
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    // A point followed by something that is no number is a damaged time; a zone letter after
    // the digits is not.
    if (digits == 0 && !rest.empty()) return false;
    for (size_t i = 0; i < 3; ++i)
        parts.Millisecond = parts.Millisecond * 10 + (i < digits ? rest[i] - '0' : 0);
    double scale = 0.1;
    for (size_t i = 3; i < digits; ++i, scale /= 10)
        subMillisecond += (rest[i] - '0') * scale;
    return IsValidTime(parts.Hour, parts.Minute, parts.Second, parts.Millisecond);
}
} // namespace

double NmeaDateTime(std::string_view date, std::string_view time) {
    if (date.size() < 6 || !AllDigits(date.substr(0, 6))) return 0;
    TDateTimeParts parts;
    double subMillisecond = 0;
    if (!ParseNmeaTime(time, parts, subMillisecond)) return 0;
    parts.Day = TwoDigits(date, 0);
    parts.Month = TwoDigits(date, 2);
    const int year = TwoDigits(date, 4);
    parts.Year = (year >= 81 ? 1900 : 2000) + year;
    if (parts.Year < 1901 || parts.Year > 2049) return 0;
    const double value = EncodeDateTime(parts);
    return value > 0 ? value + subMillisecond * OneMillisecond + LocalTimeOffset() : 0;
}

double NmeaTimeOfDay(std::string_view time) {
    TDateTimeParts parts;
    double subMillisecond = 0;
    if (!ParseNmeaTime(time, parts, subMillisecond)) return -1;
    return MsToDays(TimeOfDayMs(parts.Hour, parts.Minute, parts.Second, parts.Millisecond) + subMillisecond);
}

bool ParseRmcFields(std::span<const std::string> fields, TTrackItem& item, bool checkChecksum) {
    item.Time = 0;
    const size_t n = fields.size();
    // A bare mode letter as the last field means the sentence carries no checksum at all.
    if ((n == 13 || (n > 13 && fields[13].empty())) && fields[12].size() == 1 &&
        std::string_view("ADEN").find(fields[12][0]) != std::string_view::npos)
        checkChecksum = false;
    if (n < 10) return false;
    if (checkChecksum && !NmeaChecksumOk(fields)) return false;
    item.Time = NmeaDateTime(fields[9], fields[1]);
    item.FixStatus = fields[2] == "A" ? 0 : 2;
    item.Lat = NmeaCoordToDegrees(fields[3], 0);
    ApplyLatHemisphere(item.Lat, fields[4]);
    item.Lon = NmeaCoordToDegrees(fields[5], 0);
    ApplyLonHemisphere(item.Lon, fields[6]);
    item.Alt = 0;
    item.Speed = StrToFloatAny(fields[7], -1);
    if (item.Speed > 0) item.Speed *= KnotsToKmh;
    item.Course = StrToFloatAny(fields[8], -1);
    return true;
}

} // namespace korvant
