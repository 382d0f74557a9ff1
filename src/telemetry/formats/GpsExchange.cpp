#include "telemetry/formats/GpsExchange.h"

#include "infra/UtilsStr.h"
#include "telemetry/GpsFormat.h"

#include <cmath>
#include <cstdio>

namespace korvant {

namespace {
// The digits of 0..99 (two) or 0..999 (three) with leading zeros.
char* PutDigits(char* at, int value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10)
        at[i] = static_cast<char>('0' + value % 10);
    return at + width;
}
} // namespace

std::string FormatIsoTime(TDateTime value, bool milliseconds) {
    const TDateTimeParts p = DecodeDateTime(value);
    char text[48];
    const bool withMs = milliseconds && p.Millisecond != 0;
    const bool usual = p.Year >= 1000 && p.Year <= 9999 && p.Month >= 0 && p.Month <= 99 && p.Day >= 0 &&
                       p.Day <= 99 && p.Hour >= 0 && p.Hour <= 99 && p.Minute >= 0 && p.Minute <= 99 &&
                       p.Second >= 0 && p.Second <= 99 && p.Millisecond >= 0 && p.Millisecond <= 999;
    if (usual) {
        // Written by hand: one per exported point, where printf would be most of an export's time.
        char* at = PutDigits(text, p.Year, 4);
        *at++ = '-';
        at = PutDigits(at, p.Month, 2);
        *at++ = '-';
        at = PutDigits(at, p.Day, 2);
        *at++ = 'T';
        at = PutDigits(at, p.Hour, 2);
        *at++ = ':';
        at = PutDigits(at, p.Minute, 2);
        *at++ = ':';
        at = PutDigits(at, p.Second, 2);
        if (withMs) {
            *at++ = '.';
            at = PutDigits(at, p.Millisecond, 3);
        }
        *at++ = 'Z';
        return std::string(text, at);
    }
    if (withMs)
        std::snprintf(text, sizeof text, "%d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.Year, p.Month, p.Day, p.Hour,
                      p.Minute, p.Second, p.Millisecond);
    else
        std::snprintf(text, sizeof text, "%d-%02d-%02dT%02d:%02d:%02dZ", p.Year, p.Month, p.Day, p.Hour,
                      p.Minute, p.Second);
    return text;
}

namespace {
// A number's text written with an exponent ("1e+20"); one pass, where a search for either
// letter looks each byte up with a call of its own.
bool HasExponent(std::string_view text) {
    for (const char c : text)
        if (c == 'e' || c == 'E') return true;
    return false;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Days to subtract for a zone suffix ("+03:00", "-0530", "+03"); 0 for "Z" and anything else.
double ZoneOffset(std::string_view zone) {
    if (zone.size() < 3 || (zone[0] != '+' && zone[0] != '-') || !IsDigit(zone[1]) || !IsDigit(zone[2]))
        return 0;
    const double sign = zone[0] == '-' ? -1 : 1;
    const int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
    std::string_view minutesText = zone.substr(3);
    if (!minutesText.empty() && minutesText[0] == ':') minutesText.remove_prefix(1);
    int minutes = 0;
    if (minutesText.size() >= 2 && IsDigit(minutesText[0]) && IsDigit(minutesText[1]))
        minutes = (minutesText[0] - '0') * 10 + (minutesText[1] - '0');
    if (hours > 14 || minutes > 59) return 0;
    return sign * (hours * 60 + minutes) * 60 * OneSecond;
}
} // namespace

TDateTime ParseIsoTime(std::string_view text) {
    if (text.size() <= 18) return 0;
    const auto number = [&](size_t offset, size_t length) {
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
    TDateTime time = EncodeDateTime(p); // 0 for a month, day or time out of range
    if (time == 0) return 0;
    // Fractions of a second and the zone are read when they are there; anything else is ignored.
    std::string_view rest = text.substr(19);
    if (rest.size() >= 2 && (rest[0] == '.' || rest[0] == ',') && IsDigit(rest[1])) {
        double scale = 0.1, fraction = 0;
        size_t i = 1;
        for (; i < rest.size() && IsDigit(rest[i]); ++i, scale /= 10)
            fraction += (rest[i] - '0') * scale;
        time += fraction * OneSecond;
        rest.remove_prefix(i);
    }
    return time - ZoneOffset(rest);
}

std::string XmlDecimal(double value, int decimals) {
    std::string text = FloatToStrDot(value, decimals, false);
    if (!HasExponent(text)) return text;
    text = FloatToStrDot(value, decimals, true);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

std::string RoundedText(double value) {
    return std::to_string(static_cast<long long>(std::nearbyint(value)));
}

std::string EscapeXml(std::string_view text) {
    std::string out;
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
