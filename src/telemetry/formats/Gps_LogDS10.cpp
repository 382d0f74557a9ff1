/*
 * Recognizes content by the "$GPS0" or "$G_sensor0" records near its start and cuts it at each "$"
 * into raw items. Each item is then read number by number: its leading counter, times TimeStep and
 * added to the track's current end time, gives the sample's time. A position record is followed by
 * latitude and longitude with their hemisphere letters, and a G-sensor record by three axis
 * values.
 */
#include "telemetry/formats/Gps_LogDS10.h"

#include "infra/UtilsStr.h"

#include <optional>

namespace korvant {

TGpsFormat_LogDS10::TGpsFormat_LogDS10()
    : IGpsInfoFormat(TGpsFormatSetup{.Description = "DS 10",
                                     .Extension = "log",
                                     .ShortName = "logDS10",
                                     .RequiredContentChars = TCharSet("$G"),
                                     .ForbiddenChars = TCharSet("\t\n\r,;<>[]")}) {}

bool TGpsFormat_LogDS10::IsLog(std::string_view content) const {
    if (!CheckChars(*this, content, RequiredContentChars)) return false;
    // Only the first 2000 characters are searched, so content whose first such record lies further
    // in is not recognized.
    const std::string_view head = content.substr(0, 2000);
    return head.find("$GPS0") != std::string_view::npos || head.find("$G_sensor0") != std::string_view::npos;
}

bool TGpsFormat_LogDS10::DetectContent(TGPSLoadContext& ctx) {
    return IsLog(ctx.Content);
}

bool TGpsFormat_LogDS10::SplitRawItems(const std::string& data, TGPSRawItems& rawItems) {
    if (!IsLog(data)) return false;
    TArrayString pieces;
    static const TCharSet dollar("$");
    // Each piece must keep its leading "$", because AcceptRawItem's tag checks look for it.
    const int count = SplitFields(data, dollar, SplitLeadingDelimiter, pieces);
    rawItems.assign(static_cast<size_t>(count), TGPSRawItem{});
    for (int i = 0; i < count; ++i)
        rawItems[static_cast<size_t>(i)].Text = std::move(pieces[static_cast<size_t>(i)]);
    // Content with no pieces counts as not split.
    return count > 0;
}

namespace {
bool IsDigitAt(std::string_view text, size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// Numbers in a record: the longest run of sign, point and digit characters, then one separator
// character (a hemisphere letter after a coordinate).
class TNumberTokens {
public:
    TNumberTokens(std::string_view text, size_t position) : text_(text), pos_(position) {}

    std::optional<double> Next() {
        // A position past the end is clamped, so calls after the text runs out give an empty run
        // and no value.
        const size_t start = pos_ < text_.size() ? pos_ : text_.size();
        size_t end = start;
        while (end < text_.size() &&
               std::string_view("+-.0123456789").find(text_[end]) != std::string_view::npos)
            ++end;
        // For example, with text "12,34.5N" the first call gives 12 with separator ",", and the
        // second gives 34.5 with separator "N".
        separator_ = end < text_.size() ? text_.substr(end, 1) : std::string_view();
        pos_ = end + 1;
        // An empty or unreadable run returns Invalid, which is turned into no value.
        const double value = StrToFloatAny(text_.substr(start, end - start), Invalid);
        if (value == Invalid) return std::nullopt;
        return value;
    }
    // The character skipped after the last token.
    std::string_view Separator() const { return separator_; }

private:
    static constexpr double Invalid = -1e300;
    std::string_view text_;
    size_t pos_;
    std::string_view separator_;
};
} // namespace

bool TGpsFormat_LogDS10::AcceptRawItem(TGPSLoadContext& ctx) {
    const std::string& text = ctx.RawItem->Text;
    // A digit must follow each tag directly: at index 4 after "$GPS", and at index 9 after the
    // nine characters of "$G_sensor".
    if (!((text.starts_with("$GPS") && IsDigitAt(text, 4)) ||
          (text.starts_with("$G_s") && IsDigitAt(text, 9))))
        return false;
    return IGpsInfoFormat::AcceptRawItem(ctx);
}

bool TGpsFormat_LogDS10::ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) {
    const std::string& text = ctx.RawItem->Text;
    // A field that is not a number makes the record unreadable rather than a made-up sample.
    if (text.starts_with("$GPS")) {
        TNumberTokens tokens(text, 4);
        const auto counter = tokens.Next();
        const auto lat = tokens.Next();
        const std::string latHemisphere(tokens.Separator());
        const auto lon = tokens.Next();
        const std::string lonHemisphere(tokens.Separator());
        if (!counter || !lat || !lon) return false;
        item.Kind = TrackItemGps;
        // The counter is measured from the track's end time as it stands when this record is
        // parsed.
        item.Time = *counter * TimeStep + ctx.Track.EndTime;
        // Scaling by 100 gives the NMEA ddmm form: 34.3000 becomes 3430.00, which is 34 degrees 30
        // minutes, or 34.5.
        item.Lat = NmeaCoordValueToDegrees(*lat * 100); // written as dd.mmmm
        ApplyLatHemisphere(item.Lat, latHemisphere);
        item.Lon = NmeaCoordValueToDegrees(*lon * 100);
        ApplyLonHemisphere(item.Lon, lonHemisphere);
        item.Course = -1;
        item.Speed = -1;
        return true;
    }
    if (text.starts_with("$G_sensor")) {
        TNumberTokens tokens(text, 9);
        const auto counter = tokens.Next();
        const auto x = tokens.Next();
        const auto y = tokens.Next();
        const auto z = tokens.Next();
        if (!counter || !x || !y || !z) return false;
        item.Kind = TrackItemGSensor;
        item.Time = *counter * TimeStep + ctx.Track.EndTime;
        // Each axis value is divided by 100 and offset by 1, so a raw 0 gives 1.0 and a raw -100
        // gives 0.0.
        item.X = *x / 100 + 1;
        item.Y = *y / 100 + 1;
        item.Z = *z / 100 + 1;
        return true;
    }
    return false;
}

} // namespace korvant
