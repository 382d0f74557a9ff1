/*
 * Reads text records that follow a 0xFE 0xFE marker. The data is cut at spaces into pieces, each
 * starting with a known tag. "RTC:" records set the recorder clock, and "GPS:" records give fixes
 * moved onto that clock; "G-SENSOR:" records are accepted but yield nothing. Times are parsed by
 * TGpsFormat_MAP::ParseMapTime. clockTime_ and clockOffset_ are reset by BeginLoad and persist
 * across records, so the offset is set by the first fix after an RTC record.
 */
#include "telemetry/formats/Gps_MAPStr.h"

#include "infra/Time.h"
#include "telemetry/formats/Gps_MAP.h"

#include <array>

namespace korvant {

TGpsFormat_MAPStr::TGpsFormat_MAPStr() : IGpsInfoFormat(TGpsFormatSetup{.Description = "MAPStr"}) {}

namespace {
constexpr std::string_view Marker("\xFE\xFE", 2);
constexpr std::array<std::string_view, 3> Tags{"RTC:", "GPS:", "G-SENSOR:"};

bool IsTag(std::string_view tag) {
    for (const auto t : Tags)
        if (tag == t) return true;
    return false;
}

// The tag that starts at `at`, or empty.
std::string_view TagAt(std::string_view text, size_t at) {
    for (const auto t : Tags)
        if (text.substr(at, t.size()) == t) return t;
    return {};
}

// Up to `count` bytes at `at`; empty past the end.
std::string_view Slice(std::string_view text, size_t at, size_t count) {
    return at < text.size() ? text.substr(at, count) : std::string_view();
}

// DDMMSSss (or DDDMMSSss) digits to degrees.
double DegreesMinutesSeconds(std::string_view digits) {
    // Example: "51301234" is 51 degrees, 30 minutes and 1234 hundredths of a second, so 51 +
    // (12.34/60 + 30)/60 ≈ 51.503428.
    const int64_t v = StrToIntDef(digits, 0);
    const int64_t degrees = v / 1000000;
    const int64_t minutes = v / 10000 % 100;
    const int64_t hundredthsOfSeconds = v % 10000;
    return (static_cast<double>(hundredthsOfSeconds) / 6000 + static_cast<double>(minutes)) / 60 +
           static_cast<double>(degrees);
}
} // namespace

bool TGpsFormat_MAPStr::DetectContent(TGPSLoadContext& ctx) {
    const std::string_view content = ctx.Content;
    const size_t marker = content.substr(0, 100).find(Marker);
    if (marker == std::string_view::npos || marker > 98) return false;
    const std::string_view after = content.substr(marker + Marker.size(), 100);
    const size_t colon = after.find(':');
    // The text from after the marker up to its first colon must be a whole tag, such as "GPS:".
    return colon != std::string_view::npos && IsTag(after.substr(0, colon + 1));
}

bool TGpsFormat_MAPStr::SplitRawItems(const std::string& data, TGPSRawItems& rawItems) {
    const std::string_view text = data;
    if (text.size() <= 50) return false;
    const size_t marker = text.find(Marker);
    if (marker == std::string_view::npos) return false;
    TGPSRawItems items;
    size_t p = marker + Marker.size();
    while (p < text.size()) {
        // Bytes that do not begin a tag are skipped one at a time. A record runs from its tag to
        // the next space or to the end of the data.
        if (TagAt(text, p).empty()) {
            ++p;
            continue;
        }
        const size_t space = text.find(' ', p);
        const size_t end = space == std::string_view::npos ? text.size() : space;
        items.push_back(TGPSRawItem{.Time = 0, .Text = std::string(text.substr(p, end - p))});
        // At the end of the data p becomes size+1, which ends the loop.
        p = end + 1;
    }
    if (items.empty()) return false;
    rawItems = std::move(items);
    return true;
}

bool TGpsFormat_MAPStr::AcceptRawItem(TGPSLoadContext& ctx) {
    const std::string_view text = ctx.RawItem->Text;
    // Nine bytes is the length of the longest tag, "G-SENSOR:".
    const size_t colon = text.substr(0, 9).find(':');
    return colon != std::string_view::npos && IsTag(text.substr(0, colon + 1));
}

void TGpsFormat_MAPStr::BeginLoad(TGPSLoadContext& /*ctx*/) {
    clockTime_ = 0;
    clockOffset_ = 0;
}

bool TGpsFormat_MAPStr::ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) {
    const std::string_view text = ctx.RawItem->Text;
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view tag = text.substr(0, colon + 1);
    const std::string_view rest = text.substr(colon + 1);
    if (tag == "RTC:") {
        // Gives no item; it only updates the clock for later fixes.
        clockTime_ = TGpsFormat_MAP::ParseMapTime(rest, 0, 1970, 2049);
        return false;
    }
    if (tag != "GPS:") return false; // G-sensor lines are known but not read
    item.Kind = TrackItemGps;
    item.Time = TGpsFormat_MAP::ParseMapTime(rest, 0, 1970, 2049);
    if (!HasDate(item.Time)) return false;
    // The recorder's clock is what the video is timed by: put the fixes on it once it is known.
    if (clockOffset_ == 0 && HasDate(clockTime_)) clockOffset_ = clockTime_ - item.Time;
    item.Time += clockOffset_;
    const auto letter = [&](size_t at) { return Slice(rest, at, 1); };
    // Offsets within the text after the tag: latitude hemisphere at 15 with digits at 16 to 23,
    // longitude hemisphere at 24 with digits at 25 to 33, and speed at 39 to 41. Short records
    // give empty slices.
    item.Lat = DegreesMinutesSeconds(Slice(rest, 16, 8));
    ApplyLatHemisphere(item.Lat, letter(15));
    item.Lon = DegreesMinutesSeconds(Slice(rest, 25, 9));
    ApplyLonHemisphere(item.Lon, letter(24));
    item.Alt = 0;
    item.Speed = static_cast<double>(StrToIntDef(Slice(rest, 39, 3), 0));
    item.Course = -1;
    return true;
}

} // namespace korvant
