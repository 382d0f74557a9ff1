/*
 * Reads recorder lines that may hold a "$GS:" accelerometer reading and a "$G:" dated position,
 * giving up to two track items per raw record. AcceptRawItem only filters records.
 * ParseRawItemPair fills itemA from the first tag and itemB from the second, and sets okA or okB
 * only when that part was read.
 */
#include "telemetry/formats/Gps_HDW.h"

#include "infra/Utils.h"
#include "infra/UtilsStr.h"

namespace korvant {

TGpsFormat_HDW::TGpsFormat_HDW() : IGpsInfoFormat(TGpsFormatSetup{.Description = "HDW"}) {}

bool TGpsFormat_HDW::AcceptRawItem(TGPSLoadContext& ctx) {
    // "$GS:" or "$G:" anywhere: one look at each "$" rather than two searches of the line.
    const std::string_view text = ctx.RawItem->Text;
    for (size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
        const std::string_view rest = text.substr(at + 1);
        if (rest.starts_with("GS:") || rest.starts_with("G:")) return true;
    }
    return false;
}

namespace {
std::string_view Piece(std::string_view text, size_t from, size_t count) {
    // A start at or past the end gives an empty view, where substr would throw for a start past
    // the end.
    return from < text.size() ? text.substr(from, count) : std::string_view();
}
} // namespace

void TGpsFormat_HDW::ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                                      bool& okB) {
    const std::string_view text = ctx.RawItem->Text;
    if (const size_t p = text.find("$GS:"); p != std::string_view::npos) {
        static const TCharSet delimiters(" $,_");
        // Only the 16 characters after the tag are split. With fewer than three fields, itemA
        // stays untouched.
        const int count = SplitFields(Piece(text, p + 4, 16), delimiters, 0, ctx.Fields);
        if (count > 2) {
            // Milli-g integers; anything else reads as 99.999 g, which the validity rule drops.
            itemA.Kind = TrackItemGSensor;
            itemA.Time = 0;
            // The fields come in Z, X, Y order: "1023" becomes 1.023 g.
            itemA.Z = static_cast<double>(StrToIntDef(ctx.Fields[0], 99999)) / 1000;
            itemA.X = static_cast<double>(StrToIntDef(ctx.Fields[1], 99999)) / 1000;
            itemA.Y = static_cast<double>(StrToIntDef(ctx.Fields[2], 99999)) / 1000;
            okA = true;
        }
    }
    if (const size_t q = text.find("$G:"); q != std::string_view::npos) {
        // "$G:20yy-mm-dd hh:mm:ss " with one separator after each part.
        const auto two = [&](size_t at) { return std::string(Piece(text, q + at, 2)); };
        // After "$G:20", offsets 5, 8 and 11 hold year, month and day. They are reassembled in
        // day, month, year order.
        const std::string date = two(11) + two(8) + two(5);
        const std::string time = two(14) + two(17) + two(20);
        itemB.Kind = TrackItemGps;
        itemB.Time = NmeaDateTime(date, time);
        if (HasDate(itemB.Time)) {
            static const TCharSet delimiters(" $,-_");
            // Position fields start 23 characters after the tag, just past the time.
            const int count = SplitFields(Piece(text, q + 23, 40), delimiters, 0, ctx.Fields);
            if (count > 2) {
                const auto& f = ctx.Fields;
                itemB.Time -= LocalTimeOffset(); // the recorder writes local time already
                // Each field begins with a letter, the hemisphere here. It is cut off before the
                // number is read and then applied separately.
                itemB.Lat = StrToFloatAny(std::string_view(f[0]).substr(1), 0);
                ApplyLatHemisphere(itemB.Lat, f[0].substr(0, 1));
                itemB.Lon = StrToFloatAny(std::string_view(f[1]).substr(1), 0);
                ApplyLonHemisphere(itemB.Lon, f[1].substr(0, 1));
                itemB.Speed = StrToFloatAny(std::string_view(f[2]).substr(1), -1); // km/h
                itemB.Course = -1;
                okB = true;
            }
        }
    }
}

} // namespace korvant
