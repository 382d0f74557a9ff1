/*
 * Converts between TDateTime, a double counting days from 1899-12-30 with the time of day as its
 * fraction, and calendar parts, and formats such values for files and logs. DaysFromCivil and
 * CivilFromDays do the day counting with 400-year eras of 146097 days, shifted between 1970 and
 * 1899 by UnixEpochDays. EncodeDateTime and DecodeDateTime add or split off the time of day in
 * milliseconds. The formatters decode first, the file ones after rounding to the second.
 * LocalTimeOffset caches one zone offset for the whole run.
 */
#include "infra/Utils.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace korvant {

namespace {
constexpr int64_t UnixEpochWholeDays = static_cast<int64_t>(UnixEpochDays);

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Inverse of DaysFromCivil (H. Hinnant's civil calendar algorithm, relative to 1970).
void CivilFromDays(int64_t daysSince1899, int& year, int& month, int& day) {
    // The shifted count starts at 0000-03-01, so a leap day falls at the end of each year.
    int64_t z = daysSince1899 - UnixEpochWholeDays + 719468;
    // Flooring division, so days before 0000-03-01 land in the era before.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month index counted from March as 0; doy 0 gives mp 0, so day 1 of month 3.
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}
} // namespace

int64_t DaysFromCivil(int year, int month, int day) {
    const int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Example: 2000-03-01 gives y 2000, era 5, yoe 0, doy 0, so 730485 minus 719468, which is
    // 11017 days after 1970.
    const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + UnixEpochWholeDays;
}

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int millisecond) {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           millisecond >= 0 && millisecond < 1000;
}

TDateTime EncodeDateTime(const TDateTimeParts& p) {
    // Midnight of 1899-12-30 also encodes to 0, so callers cannot tell it from a failure.
    if (!IsValidDate(p.Year, p.Month, p.Day) || !IsValidTime(p.Hour, p.Minute, p.Second, p.Millisecond))
        return 0;
    const double days = static_cast<double>(DaysFromCivil(p.Year, p.Month, p.Day));
    const double ms = TimeOfDayMs(p.Hour, p.Minute, p.Second, p.Millisecond);
    // Before 1899-12-30 the time of day still counts forward from midnight (magnitude-wise).
    return days >= 0 ? days + MsToDays(ms) : days - MsToDays(ms);
}

TDateTimeParts DecodeDateTime(TDateTime value) {
    TDateTimeParts p;
    // Truncation toward zero pairs with the magnitude sign rule of EncodeDateTime: -1.5 gives
    // whole -1 and 12:00.
    double whole = std::trunc(value);
    int64_t ms = std::llround(DaysToMs(std::fabs(value - whole)));
    // A fraction such as 0.9999999999 rounds to a full day and carries into the next date.
    if (ms >= static_cast<int64_t>(MsPerDay)) {
        ms -= static_cast<int64_t>(MsPerDay);
        whole += value >= 0 ? 1 : -1;
    }
    CivilFromDays(static_cast<int64_t>(whole), p.Year, p.Month, p.Day);
    p.Millisecond = static_cast<int>(ms % MsPerSecond);
    p.Second = static_cast<int>(ms / MsPerSecond % SecondsPerMinute);
    p.Minute = static_cast<int>(ms / MsPerMinute % 60);
    p.Hour = static_cast<int>(ms / MsPerHour);
    return p;
}

TDateTime RoundToSecond(TDateTime value) {
    return SecondsToDays(std::round(DaysToSeconds(value)));
}

std::string FormatDateTimeIso(TDateTime value) {
    if (value == 0) return {};
    const TDateTimeParts p = DecodeDateTime(value);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", p.Year, p.Month, p.Day, p.Hour,
                  p.Minute, p.Second, p.Millisecond);
    return text;
}

std::string FormatFileDate(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(RoundToSecond(value));
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
    return text;
}

std::string FormatFileTime(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(RoundToSecond(value));
    char text[24];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", p.Hour, p.Minute, p.Second);
    return text;
}

TDateTime UnixSecondsToDateTime(double seconds) {
    return UnixEpochDays + SecondsToDays(seconds);
}

double DateTimeToUnixSeconds(TDateTime value) {
    return DaysToSeconds(value - UnixEpochDays);
}

double LocalTimeOffset() {
    // The offset is read once, so a daylight-saving change during the run is not seen.
    static const double offset = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // tm_gmtoff is seconds east of UTC.
        return SecondsToDays(static_cast<double>(local.tm_gmtoff));
    }();
    return offset;
}

} // namespace korvant
