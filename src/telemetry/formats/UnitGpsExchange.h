// Text helpers shared by the exchange formats (GPX, KML): ISO 8601 times, the tolerant XML value
// lookup of the readers and escaping for the writers.
#pragma once

#include "infra/UnitUtils.h"

#include <string>
#include <string_view>

namespace korvant {

// "2019-05-12T10:00:00Z" of a UTC date-time; milliseconds are dropped.
std::string FormatIsoTime(TDateTime value);
// "YYYY-MM-DDThh:mm:ss" at the start of the text (fractions and zone ignored) as it stands, or 0
// when the text is shorter than 19 characters or not a real date between 1901 and 2049.
TDateTime ParseIsoTime(std::string_view text);
// The value after the first occurrence of `name` in the block: attribute (lat="55.5") or element
// (<ele>150</ele>) alike; empty when the name does not occur.
std::string_view GetXmlValue(std::string_view block, std::string_view name);
// The value rounded to the nearest integer (ties to the even one), as a plain decimal integer.
std::string RoundedText(double value);
// Text safe inside an XML element or a double-quoted attribute: & < > " ' as entities, and
// control characters XML cannot carry as spaces.
std::string EscapeXml(std::string_view text);

} // namespace korvant
