// Number and text helpers whose output never depends on the user's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvant {

// "." as decimal separator whatever the locale; fixed = exactly `decimals` decimals,
// otherwise at most `decimals` with trailing zeros dropped.
std::string FormatFixed(double value, int decimals, bool fixed = true);

// Fixed-point or general (shortest, up to 15 significant digits) text with a ".";
// more than `digits` characters after the point are cut off, not rounded.
std::string FloatToStrDot(double value, int digits, bool fixed);

// Reads "12.5" and "12,5" alike; a text that is not a number (or has both separators) gives `def`.
double StrToFloatAny(std::string_view text, double def);

// Decimal text left-padded with "0" to `width` (at most 14 padding zeros).
std::string IntToStrZero(int64_t value, int width);

std::string UpperCaseAscii(std::string_view text);
std::string LowerCaseAscii(std::string_view text);

// Double-quoted JSON string literal of UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string JsonQuote(std::string_view text);

// UTF-8 of text that begins with a UTF-16 byte-order mark (either byte order), the mark left out;
// unpaired surrogates become U+FFFD. False, and `out` untouched, without the mark.
bool DecodeUtf16WithBom(std::string_view bytes, std::string& out);

} // namespace korvant
