/*
 * Reads comma-separated recorder lines of exactly twenty fields into one GPS fix and one G-sensor
 * sample per line. ParseDateTimeText reads the date-time by fixed character positions, using
 * FixedNumber to demand exact digit runs, and also accepts a year that ends a longer leading
 * number.
 */
#include "telemetry/formats/Gps_TXT.h"

#include "infra/Utils.h"
#include "infra/UtilsStr.h"

namespace korvant {

// Forbidden are NUL, tab, angle and square brackets and every letter except 'a' and 'n'.
TGpsFromat_TXT::TGpsFromat_TXT()
    : IGpsInfoFormat(TGpsFormatSetup{
          .Description = "GPS1000A",
          .Extension = "txt",
          .ShortName = "txt",
          .RequiredContentChars = TCharSet(",-./:"),
          .ForbiddenChars =
              TCharSet(std::string_view("\0\t<>[]", 6)).AddRange('A', 'Z').AddRange('a', 'z').Remove("an")}) {
}

namespace {
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A run of digits at [at, at + width) not followed directly by another digit; -1 otherwise.
int FixedNumber(std::string_view text, size_t at, size_t width) {
    // Example: "2019/05" at 0 with width 4 gives 2019, while "20190" gives -1 because a fifth
    // digit follows.
    if (at + width > text.size()) return -1;
    int value = 0;
    for (size_t i = at; i < at + width; ++i) {
        if (!IsDigit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    if (at + width < text.size() && IsDigit(text[at + width])) return -1;
    return value;
}
} // namespace

double TGpsFromat_TXT::ParseDateTimeText(std::string_view text) {
    size_t k = 0;
    // The digit run is scanned from index 2, and k is set so the four digits before its end are
    // the year. "2019/05/12 10:00:00" stops at 4, so p is 5 and k stays 0; "012019/05/12 10:00:00"
    // stops at 6, so k is 2.
    if (text.size() > 18) {
        // Some firmware writes a longer leading number whose last four digits are the year.
        size_t end = 2;
        while (end < text.size() && IsDigit(text[end]))
            ++end;
        const size_t p = end + 1; // position of the first character after the run, counted from 1
        if (p > 5) k = p - 5;
    }
    // All six numbers need 19 characters from k; the separators between them are not checked.
    if (text.size() < k + 19) return 0;
    TDateTimeParts parts;
    parts.Year = FixedNumber(text, k, 4);
    parts.Month = FixedNumber(text, k + 5, 2);
    parts.Day = FixedNumber(text, k + 8, 2);
    parts.Hour = FixedNumber(text, k + 11, 2);
    parts.Minute = FixedNumber(text, k + 14, 2);
    parts.Second = FixedNumber(text, k + 17, 2);
    if (parts.Year < 1901 || parts.Year > 2049 || parts.Month < 0 || parts.Day < 0 || parts.Hour < 0 ||
        parts.Minute < 0 || parts.Second < 0)
        return 0;
    double value = EncodeDateTime(parts);
    // A fraction is read only after a '.' right behind the seconds: ".250" adds 0.25 s.
    if (value > 0 && text.size() >= k + 21 && text[k + 19] == '.') {
        size_t end = k + 20;
        while (end < text.size() && IsDigit(text[end]))
            ++end;
        const double fraction = StrToFloatAny("0." + std::string(text.substr(k + 20, end - k - 20)), 0);
        value += SecondsToDays(fraction);
    }
    return value;
}

void TGpsFromat_TXT::ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                                      bool& okB) {
    static const TCharSet comma(",");
    // SplitKeepEmpty keeps empty fields so positions stay fixed; any count other than 20 leaves
    // both flags as they were.
    const int count = SplitFields(ctx.RawItem->Text, comma, SplitKeepEmpty, ctx.Fields);
    if (count != 20) return;
    const auto& f = ctx.Fields;
    itemA.Kind = TrackItemGps;
    itemA.Time = ParseDateTimeText(f[0]); // local time already
    // okA and okB are only ever set to true here, never cleared.
    if (HasDate(itemA.Time)) {
        okA = true;
        itemA.Lon = StrToFloatAny(f[1], 0);
        itemA.Lat = StrToFloatAny(f[2], 0);
        itemA.Alt = 0;
        itemA.Speed = StrToFloatAny(f[14], -1); // km/h
        itemA.Course = -1;
    }
    if (okA) {
        // Milli-g; an unreadable value becomes 99 g and the sample is dropped.
        itemB.Kind = TrackItemGSensor;
        itemB.Time = 0;
        // Fields 3 to 5 map to Z, X and Y, and Y has its sign flipped, so a missing Y gives -99.
        itemB.Z = StrToFloatAny(f[3], 99000) / 1000;
        itemB.X = StrToFloatAny(f[4], 99000) / 1000;
        itemB.Y = -StrToFloatAny(f[5], 99000) / 1000;
        okB = true;
    }
}

} // namespace korvant
