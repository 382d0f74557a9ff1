/*
 * Small text helpers for the GPX and KML formats. They read and write ISO times at fixed
 * positions, look up values leniently in XML text, round to integers and escape XML.
 */
#include "telemetry/formats/UnitGpsExchange.h"

#include "telemetry/UnitGpsFormat.h"

#include <cmath>
#include <cstdio>

namespace korvant {

std::string FormatIsoTime(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    char text[48];
    std::snprintf(text, sizeof text, "%d-%02d-%02dT%02d:%02d:%02dZ", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                  p.Second);
    return text;
}

TDateTime ParseIsoTime(std::string_view text) {
    if (text.size() <= 18) return 0;
    const auto number = [&](size_t offset, size_t length) {
        // Non-numeric pieces count as 0; the separators at 4, 7, 10, 13 and 16 are not checked.
        return static_cast<int>(StrToIntDef(text.substr(offset, length), 0));
    };
    TDateTimeParts p;
    p.Year = number(0, 4);
    p.Month = number(5, 2);
    p.Day = number(8, 2);
    p.Hour = number(11, 2);
    p.Minute = number(14, 2);
    p.Second = number(17, 2);
    if (p.Year <= 1900 || p.Year >= 2050) return 0;
    return EncodeDateTime(p); // 0 for a month, day or time out of range
}

std::string_view GetXmlValue(std::string_view block, std::string_view name) {
    // The name is matched as plain text, so the first place it occurs anywhere in the block is
    // used.
    const size_t found = block.find(name);
    if (found == std::string_view::npos) return {};
    const auto isMarkup = [](char c) { return c == '"' || c == '<' || c == '=' || c == '>'; };
    // Skipping quotes, '<', '=' and '>' walks from the name to the value: lat="55.5" skips =" and
    // gives 55.5, and <ele>150</ele> skips > and gives 150. The value ends at the next such
    // character.
    size_t start = found + name.size();
    while (start < block.size() && isMarkup(block[start]))
        ++start;
    size_t end = start;
    while (end < block.size() && !isMarkup(block[end]))
        ++end;
    return block.substr(start, end - start);
}

std::string RoundedText(double value) {
    // std::nearbyint follows the current floating-point rounding mode before the cast drops the
    // fraction.
    return std::to_string(static_cast<long long>(std::nearbyint(value)));
}

std::string EscapeXml(std::string_view text) {
    std::string out;
    // Reserving the input length covers text with nothing to escape; entities grow it further.
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            // XML 1.0 has no way to carry other control characters, not even as references.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += ' ';
            else
                out += c;
        }
    }
    return out;
}

} // namespace korvant
