// Date-times and process-wide clock facts shared by every layer.
#pragma once

#include "infra/Time.h"

#include <cstdint>
#include <string>

namespace korvant {

struct TDateTimeParts {
    int Year = 0, Month = 0, Day = 0;
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Whole days from 1899-12-30 to the given date (proleptic Gregorian); no validation.
int64_t DaysFromCivil(int year, int month, int day);
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int millisecond);

// Returns 0 when any part is out of range.
TDateTime EncodeDateTime(const TDateTimeParts& parts);
// Rounds to the nearest millisecond; a time of day that rounds to 24:00 moves to the next day.
TDateTimeParts DecodeDateTime(TDateTime value);

// The date-time at its nearest whole second. Every clock time shown to the user or written into a
// name or a picture's tags goes through this: a recording whose file times put its start at
// 08:29:59.92 began at 08:30:00 by its own clock, and cutting the fraction would show 08:29:59.
TDateTime RoundToSecond(TDateTime value);

// "YYYY-MM-DDTHH:MM:SS.mmm" of a date-time as it stands (no zone conversion); "" for 0.
std::string FormatDateTimeIso(TDateTime value);
// The date ("2019-05-12") and the time of day with seconds ("14:30:45") as files write them,
// whatever the shown locale.
std::string FormatFileDate(TDateTime value);
std::string FormatFileTime(TDateTime value);

// Seconds since 1970-01-01 (no zone applied) and back.
TDateTime UnixSecondsToDateTime(double seconds);
double DateTimeToUnixSeconds(TDateTime value);

// Local time minus UTC for the current moment, in days; computed once per run.
double LocalTimeOffset();

} // namespace korvant
