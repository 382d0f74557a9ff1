// The user's locale formats (short date, time with seconds, decimal separator) for the texts
// that follow the desktop's settings, and the unit system chosen in the View menu.
#pragma once

#include "infra/UnitUtils.h"

#include <string>
#include <string_view>

namespace korvant {

// Both round to the nearest second (RoundToSecond), so a date and a time shown together agree.
// The date of a local date-time in the user's short date format ("12.05.2019", "5/12/19").
std::string FormatShortDate(TDateTime value);
// Its time of day, with seconds, in the user's time format ("14:30:45", "2:30:45 PM"); never
// with a zone name.
std::string FormatLongTime(TDateTime value);
// The reverse of the two above, for tables written with them: the date as a whole day (0 when the
// text is no date in the user's format; two-digit years fall in 1970-2069) and the time of day as
// a part of a day (-1 when it is no time).
TDateTime ParseShortDate(std::string_view text);
double ParseLongTime(std::string_view text);
// The user's decimal separator, "." or "," in most locales.
std::string DecimalSeparator();

// Uses the named locale ("de_DE", "en_US", "C") instead of the user's from now on; an empty
// name returns to the user's. For tests and tools; call it before other threads format texts.
void SetLocaleOverride(std::string_view name);

// `useImperialUnits`: miles, feet and mph instead of kilometres, metres and km/h. Set by the
// main window's unit menu (and by tools), read by every text that shows a distance or speed.
bool UseImperialUnits();
void SetUseImperialUnits(bool imperial);

} // namespace korvant
