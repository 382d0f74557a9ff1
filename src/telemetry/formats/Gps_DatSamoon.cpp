/*
 * Decodes a ".dat" log whose bytes are all raised by a per-file shift. Calls must run in line
 * order after BeginLoad, because shift_ carries from one line to the next. An all-digit header
 * line picks the shift from a table; otherwise FindShift guesses it from the line itself. Each
 * decoded line must start with three plausible G-sensor numbers. When the text after them is long
 * enough, it is split as a GGA or RMC sentence into a fix.
 */
#include "telemetry/formats/Gps_DatSamoon.h"

#include "infra/Utils.h"
#include "infra/UtilsStr.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace korvant {

TGpsFormat_DatSamoon::TGpsFormat_DatSamoon()
    : IGpsInfoFormat(TGpsFormatSetup{.Description = "Samoon",
                                     .Extension = "dat",
                                     .ShortName = "datSM",
                                     .ForbiddenChars = TCharSet("\t,.")}) {}

namespace {
constexpr int32_t MaxShift = 128;
// Divided by 1000 this gives -1000 g, which fails the under-100 check, so a line lacking any of
// its three numbers yields no G-sensor item.
constexpr double MissingNumber = -1000000;

// Header lines name the shift of the lines that follow.
constexpr std::array<std::pair<int64_t, int32_t>, 5> HeaderShifts{
    {{545946117, 40}, {559683543, 57}, {723954862, 55}, {726111317, 24}, {783213529, 34}}};

const TCharSet& LogChars() {
    // These are the characters a decoded line may hold.
    static const TCharSet set = TCharSet("\t$*,-.").AddRange('0', '9').AddRange('A', 'Z');
    return set;
}

bool AllDigits(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

// Subtracts in 8-bit arithmetic, so a byte below the shift wraps around.
std::string Unshift(std::string_view line, int32_t shift) {
    std::string out(line);
    for (char& c : out)
        c = static_cast<char>(static_cast<unsigned char>(c) - shift);
    return out;
}

// Three TAB-terminated numbers at the start of `text`, in thousandths of g; `rest` is what follows.
std::array<double, 3> LeadingNumbers(std::string_view text, std::string_view& rest) {
    std::array<double, 3> values{MissingNumber, MissingNumber, MissingNumber};
    for (double& value : values) {
        const size_t tab = text.find('\t');
        // With fewer than three TABs, the remaining values stay MissingNumber and `rest` keeps the
        // text after the last TAB found.
        if (tab == std::string_view::npos) break;
        value = StrToFloatAny(text.substr(0, tab), MissingNumber);
        text.remove_prefix(tab + 1);
    }
    rest = text;
    return values;
}
} // namespace

void TGpsFormat_DatSamoon::BeginLoad(TGPSLoadContext& /*ctx*/) {
    shift_ = 0;
}

int32_t TGpsFormat_DatSamoon::FindShift(std::string_view line) {
    if (line.empty()) return 0;
    int32_t smallest = 256;
    for (const char c : line)
        smallest = std::min<int32_t>(smallest, static_cast<unsigned char>(c));
    // s stays below the smallest byte so that no decoded code goes negative; a line whose smallest
    // byte is 0x30 tries shifts 0 to 47.
    for (int32_t s = 0; s <= MaxShift && s < smallest; ++s) {
        bool fits = true;
        bool tab = false;
        for (const char c : line) {
            const int32_t code = static_cast<unsigned char>(c) - s;
            if (!LogChars().Contains(static_cast<char>(code))) {
                fits = false;
                break;
            }
            tab = tab || code == '\t';
        }
        if (fits && tab) return s;
    }
    return 0;
}

bool TGpsFormat_DatSamoon::ParseGgaFields(std::span<const std::string> fields, TTrackItem& item,
                                          std::string_view date) {
    if (fields.size() <= 9 || !NmeaChecksumOk(fields)) return false;
    item.Time = NmeaDateTime(date, fields[1]);
    item.Lat = NmeaCoordToDegrees(fields[2], 0);
    ApplyLatHemisphere(item.Lat, fields[3]);
    item.Lon = NmeaCoordToDegrees(fields[4], 0);
    ApplyLonHemisphere(item.Lon, fields[5]);
    item.Alt = StrToFloatAny(fields[9], 0);
    // GGA carries no speed or course, so both are set to -1.
    item.Course = -1;
    item.Speed = -1;
    return true;
}

void TGpsFormat_DatSamoon::ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB,
                                            bool& okA, bool& okB) {
    std::string_view line = ctx.RawItem->Text;
    if (!line.empty() && line.front() == '\0') line.remove_prefix(1);
    // A header number missing from the table also resets shift_ to 0, so the next line's shift is
    // guessed.
    if (line.size() <= 10 && AllDigits(line)) {
        const int64_t header = StrToIntDef(line, -1);
        shift_ = 0;
        for (const auto& [number, shift] : HeaderShifts)
            if (number == header) shift_ = shift;
        return;
    }
    if (shift_ == 0) shift_ = FindShift(line);
    std::string decoded;
    std::string_view rest;
    while (shift_ != 0) {
        decoded = Unshift(line, shift_);
        const auto values = LeadingNumbers(decoded, rest);
        itemB.Kind = TrackItemGSensor;
        itemB.Time = 0;
        itemB.X = values[0] / 1000;
        itemB.Y = values[1] / 1000;
        itemB.Z = values[2] / 1000;
        if (std::fabs(itemB.X) < 100 && std::fabs(itemB.Y) < 100 && std::fabs(itemB.Z) < 100) {
            okB = true;
            break;
        }
        // The shift in use does not fit this line: look for the line's own.
        const int32_t again = FindShift(line);
        // Giving up when the guess repeats keeps the loop from retrying the same failing shift
        // forever.
        const bool giveUp = again == 0 || again == shift_;
        shift_ = again;
        if (giveUp) break;
    }
    // A line without a G-sensor reading gives no fix either.
    if (!okB || rest.size() <= 10) return;

    // Empty fields keep their place: the checksum covers every comma, and GGA's altitude is field 9.
    static const TCharSet comma(",");
    const int count = SplitFields(rest, comma, SplitKeepEmpty, ctx.Fields);
    if (count <= 10) return;
    const auto fields = FieldsOf(ctx.Fields, count);
    bool read = false;
    if (fields[0] == "$GPGGA") {
        const TDateTimeParts end = DecodeDateTime(ctx.Track.EndTime); // the log's own day
        // Day, month and year modulo 100 are each padded to two digits: day 7, month 3 of a year
        // ending in 21 gives "070321".
        const std::string date =
            IntToStrZero(end.Day, 2) + IntToStrZero(end.Month, 2) + IntToStrZero(end.Year % 100, 2);
        read = ParseGgaFields(fields, itemA, date);
    } else if (fields[0] == "$GPRMC") {
        read = ParseRmcFields(fields, itemA, true);
    }
    // Fixes whose time fails HasDate are dropped.
    if (read && HasDate(itemA.Time)) {
        itemA.Kind = TrackItemGps;
        okA = true;
    }
}

} // namespace korvant
