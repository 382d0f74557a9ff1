// The formats of shown texts (short date, time with seconds, decimal and group separators) and
// the unit system chosen in the View menu. They follow the locale of the language chosen in the
// window (the desktop's own locale while it speaks that language); files, JSON, settings and
// requests never use them.
#pragma once

#include "infra/Utils.h"

#include <string>
#include <string_view>

namespace korvant {

// Both round to the nearest second (RoundToSecond), so a date and a time shown together agree.
// The date of a local date-time in the shown short date format ("12.05.2019", "5/12/19").
std::string FormatShortDate(TDateTime value);
// Its time of day, with seconds, in the shown time format ("14:30:45", "2:30:45 PM"); never
// with a zone name.
std::string FormatLongTime(TDateTime value);
// The reverse of the two above, for tables written with them: the date as a whole day (0 when the
// text is no date in the shown or the desktop's format; two-digit years fall in 1970-2069) and the
// time of day as a part of a day (-1 when it is no time).
TDateTime ParseShortDate(std::string_view text);
double ParseLongTime(std::string_view text);
// The shown decimal separator, "." or "," in most locales.
std::string DecimalSeparator();
// The shown thousands separator: "," in English, "." in German, a no-break space in Russian.
std::string GroupSeparator();

// Uses the named locale ("de_DE", "en_US", "C") for shown texts from now on; an empty name
// returns to the desktop's. Safe while other threads format texts.
void SetLocaleOverride(std::string_view name);
// The name of the locale shown texts follow ("de_DE", "C").
std::string ShownLocaleName();

// The locale for a language of the tables (its `LangID`: "de", "by", "ua") on a desktop whose
// locale is `desktopLocale` ("de_AT", "C"): the desktop's own when it speaks that language (its
// region stays), otherwise the language's main one ("de_DE", "be_BY", "uk_UA").
std::string LocaleNameForLanguage(std::string_view languageId, std::string_view desktopLocale);
// Shown texts follow the language from now on (see LocaleNameForLanguage).
void SetShownLanguage(std::string_view languageId);

// `useImperialUnits`: miles, feet and mph instead of kilometres, metres and km/h. Set by the
// main window's unit menu (and by tools), read by every text that shows a distance or speed.
bool UseImperialUnits();
void SetUseImperialUnits(bool imperial);

} // namespace korvant
