// Text helpers shared by the exchange formats (GPX, KML): ISO 8601 times, coordinates checked
// for range, and escaping for the writers.
#pragma once

#include "infra/Utils.h"

#include <string>
#include <string_view>

namespace korvant {

// "2019-05-12T10:00:00Z" of a UTC date-time; milliseconds are dropped unless asked for and
// not zero ("2019-05-12T10:00:00.250Z").
std::string FormatIsoTime(TDateTime value, bool milliseconds = false);
// "YYYY-MM-DDThh:mm:ss" at the start of the text, with any fraction of a second after it, made
// UTC by a zone suffix ("+03:00", "-0530"; "Z" or none: as it stands); 0 when the text is
// shorter than 19 characters or not a real date between 1901 and 2049.
TDateTime ParseIsoTime(std::string_view text);
// A position inside the latitude and longitude ranges (a damaged file may hold anything).
inline bool IsValidPosition(double lat, double lon) {
    return lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180;
}
// A number for XML, whose decimal types have no exponent: at most `decimals` decimals, cut off
// as FloatToStrDot's general form does, never in exponent notation ("6.25e-05" is "0").
std::string XmlDecimal(double value, int decimals);
// The value rounded to the nearest integer (ties to the even one), as a plain decimal integer.
std::string RoundedText(double value);
// Text safe inside an XML element or a double-quoted attribute: & < > " ' as entities, and
// control characters XML cannot carry as spaces.
std::string EscapeXml(std::string_view text);

} // namespace korvant
