#include "infra/UtilsStr.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cmath>
#include <cstdio>

namespace korvant {

namespace {
// A number's text written with an exponent ("1e+20"); one pass, where a search for either
// letter looks each byte up with a call of its own.
bool HasExponent(std::string_view text) {
    for (const char c : text)
        if (c == 'e' || c == 'E') return true;
    return false;
}

// The last resort for what to_chars is not asked to write (infinities, NaNs, texts past the
// buffer): printf, with the desktop's decimal point (the window takes LC_NUMERIC from it) turned
// back into the dot that files, map requests and list texts need.
std::string PrintfDouble(const char* format, int precision, double value) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, precision, value);
    std::string text(buffer, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1) : 0);
    const std::string_view point = std::localeconv()->decimal_point;
    if (!point.empty() && point != ".") {
        const auto at = text.find(point);
        if (at != std::string::npos) text.replace(at, point.size(), ".");
    }
    return text;
}

using TWide = unsigned __int128;

// round(|value| * 10^decimals), ties to even, from the exact binary value: what printf rounds to.
// False for what this does not take on (a value of 2^62 and over, over 17 decimals).
bool ScaledDecimal(double value, int decimals, TWide& scaled) {
    if (!std::isfinite(value) || decimals < 0 || decimals > 17) return false;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent); // [0.5, 1) * 2^exponent
    if (fraction == 0) {
        scaled = 0;
        return true;
    }
    if (exponent > 62) return false;
    const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53)); // exact: 53 bits
    const int shift = 53 - exponent;                                      // value = mantissa / 2^shift
    static constexpr auto powers = [] {
        std::array<uint64_t, 18> p{};
        p[0] = 1;
        for (size_t i = 1; i < p.size(); ++i)
            p[i] = p[i - 1] * 10;
        return p;
    }();
    TWide n = static_cast<TWide>(mantissa) * powers[static_cast<size_t>(decimals)];
    if (shift <= 0) {
        scaled = n << -shift;
        return true;
    }
    if (shift >= 127) { // far below half a unit of the last decimal
        scaled = 0;
        return true;
    }
    TWide q = n >> shift;
    const TWide rest = n - (q << shift);
    const TWide half = TWide{1} << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    scaled = q;
    return true;
}

// The decimal digits of a number, most significant first; returns their count.
int WideDigits(TWide value, char* out) {
    char reversed[48];
    int count = 0;
    if (value <= UINT64_MAX) { // the usual case, without the slow 128-bit division
        auto narrow = static_cast<uint64_t>(value);
        do {
            reversed[count++] = static_cast<char>('0' + narrow % 10);
            narrow /= 10;
        } while (narrow != 0);
        for (int i = 0; i < count; ++i)
            out[i] = reversed[count - 1 - i];
        return count;
    }
    do {
        reversed[count++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < count; ++i)
        out[i] = reversed[count - 1 - i];
    return count;
}

// "%.*f" of a number with printf's exact rounding, written by integer arithmetic; empty when the
// value is out of ScaledDecimal's range.
std::string FixedDigits(double value, int decimals) {
    TWide scaled = 0;
    if (!ScaledDecimal(value, decimals, scaled)) return {};
    char digits[48];
    const int count = WideDigits(scaled, digits);
    char text[72];
    size_t at = 0;
    if (std::signbit(value)) text[at++] = '-';
    const int width = std::max(count, decimals + 1); // at least one digit before the point
    for (int i = 0; i < width; ++i) {
        if (i == width - decimals) text[at++] = '.';
        text[at++] = i < width - count ? '0' : digits[i - (width - count)];
    }
    return std::string(text, at);
}

// "%.15g" of a number from 1 up to 10^13 (the usual metres, speeds and degrees), exactly as printf
// writes it: 15 significant digits, trailing zeros and a bare point dropped. Empty otherwise.
std::string General15Digits(double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1 && magnitude < 1e13)) return {};
    // Digits before the point: the powers of ten up to 10^13 are exact doubles.
    int integerDigits = 1;
    for (double power = 10; magnitude >= power; power *= 10)
        ++integerDigits;
    // Rounded to 15 significant digits; a carry to one more integer digit only adds a zero that
    // is dropped below.
    std::string text = FixedDigits(value, 15 - integerDigits);
    if (text.empty()) return {};
    const size_t point = text.find('.');
    if (point != std::string::npos) {
        size_t end = text.size();
        while (end > point + 1 && text[end - 1] == '0')
            --end;
        if (end == point + 1) --end;
        text.resize(end);
    }
    return text;
}

// "%.*f" (fixed) or "%.*g" (general) of a number: the text printf gives, without its locale and
// stream machinery: integer arithmetic for the usual values, else to_chars; printf stays for what
// to_chars is not asked to write (a text past the buffer, where printf's truncation is kept, and
// infinities and NaNs).
std::string DoubleText(double value, bool fixed, int precision) {
    if (std::isfinite(value)) {
        std::string quick = fixed             ? FixedDigits(value, precision)
                            : precision == 15 ? General15Digits(value)
                                              : "";
        if (!quick.empty()) return quick;
        char buffer[512];
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer - 1, value,
                                                fixed ? std::chars_format::fixed : std::chars_format::general,
                                                precision);
        if (error == std::errc()) return std::string(buffer, end);
    }
    return PrintfDouble(fixed ? "%.*f" : "%.*g", precision, value);
}

void DropTrailingZeros(std::string& text) {
    const auto point = text.find('.');
    if (point == std::string::npos || HasExponent(text)) return;
    size_t end = text.size();
    while (end > point + 1 && text[end - 1] == '0')
        --end;
    if (end == point + 1) --end;
    text.resize(end);
}
} // namespace

std::string FormatFixed(double value, int decimals, bool fixed) {
    std::string text = DoubleText(value, true, decimals < 0 ? 0 : decimals);
    if (!fixed) DropTrailingZeros(text);
    if (text == "-0") text = "0";
    return text;
}

std::string FloatToStrDot(double value, int digits, bool fixed) {
    std::string text =
        fixed ? DoubleText(value, true, digits < 0 ? 0 : digits) : DoubleText(value, false, 15);
    const auto point = text.find('.');
    if (point != std::string::npos && !HasExponent(text)) {
        if (text.size() - point - 1 > static_cast<size_t>(digits))
            text.resize(point + 1 + (digits > 0 ? digits : 0));
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

double StrToFloatAny(std::string_view text, double def) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return def;
    int separators = 0;
    bool comma = false;
    for (const char c : text) {
        if (c == ',' || c == '.') {
            comma = comma || c == ',';
            ++separators;
        }
    }
    if (separators > 1) return def;
    // Copied only to turn a decimal comma into a point.
    char normal[64];
    std::string longCopy;
    const char* first = text.data();
    if (comma) {
        char* to = normal;
        if (text.size() > sizeof normal) {
            longCopy.resize(text.size());
            to = longCopy.data();
        }
        for (size_t i = 0; i < text.size(); ++i)
            to[i] = text[i] == ',' ? '.' : text[i];
        first = to;
    }
    double value = 0;
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || !std::isfinite(value)) return def;
    return value;
}

std::string IntToStrZero(int64_t value, int width) {
    std::string digits = std::to_string(value);
    const int pad = std::min(14, width - static_cast<int>(digits.size()));
    return pad > 0 ? std::string(pad, '0') + digits : digits;
}

std::string UpperCaseAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string LowerCaseAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {
// Length of the valid UTF-8 sequence starting at text[i], or 0.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = lead < 0x80         ? 1
                    : (lead >> 5) == 6  ? 2
                    : (lead >> 4) == 14 ? 3
                    : (lead >> 3) == 30 ? 4
                                        : 0;
    if (length == 0 || i + length > text.size() || (length == 2 && lead < 0xC2)) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    if (length == 3 && ((lead == 0xE0 && byte(i + 1) < 0xA0) || (lead == 0xED && byte(i + 1) >= 0xA0)))
        return 0;
    if (length == 4 &&
        ((lead == 0xF0 && byte(i + 1) < 0x90) || lead > 0xF4 || (lead == 0xF4 && byte(i + 1) >= 0x90)))
        return 0;
    return length;
}
} // namespace

std::string JsonQuote(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            const size_t length = Utf8SequenceLength(text, i);
            if (length == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
                continue;
            }
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        ++i;
    }
    out += '"';
    return out;
}

namespace {
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}
} // namespace

bool DecodeUtf16WithBom(std::string_view bytes, std::string& out) {
    if (bytes.size() < 2) return false;
    const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    bool bigEndian = false;
    if (b0 == 0xFF && b1 == 0xFE)
        bigEndian = false;
    else if (b0 == 0xFE && b1 == 0xFF)
        bigEndian = true;
    else
        return false;
    const auto unit = [&](size_t at) -> uint32_t {
        const auto hi = static_cast<unsigned char>(bytes[bigEndian ? at : at + 1]);
        const auto lo = static_cast<unsigned char>(bytes[bigEndian ? at + 1 : at]);
        return (static_cast<uint32_t>(hi) << 8) | lo;
    };
    std::string text;
    text.reserve(bytes.size() / 2);
    constexpr uint32_t Replacement = 0xFFFD;
    for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
        const uint32_t u = unit(at);
        if (u >= 0xD800 && u < 0xDC00 && at + 3 < bytes.size()) {
            const uint32_t low = unit(at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(text, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        AppendUtf8(text, u >= 0xD800 && u < 0xE000 ? Replacement : u);
    }
    out = std::move(text);
    return true;
}

} // namespace korvant
