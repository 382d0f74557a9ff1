/*
 * Reads one-line integer records framed by "$" signs and turns each into a GPS fix and a G-sensor
 * sample stamped with the same time. AcceptRawItem narrows the base character checks to records
 * that start and end with "$". ParseRawItemPair then reads the fields by position once at least
 * nine are present.
 */
#include "telemetry/formats/Gps_Chelong.h"

#include <algorithm>

namespace korvant {

TGpsFormat_Chelong::TGpsFormat_Chelong()
    : IGpsInfoFormat(TGpsFormatSetup{.Description = "Chelong",
                                     .ShortName = "Che",
                                     .RequiredItemChars = TCharSet("$,"),
                                     .ForbiddenChars = TCharSet::AllExcept(TCharSet("$,0123456789"))}) {}

bool TGpsFormat_Chelong::AcceptRawItem(TGPSLoadContext& ctx) {
    const std::string& text = ctx.RawItem->Text;
    return IGpsInfoFormat::AcceptRawItem(ctx) && text.starts_with("$") && text.ends_with("$");
}

bool TGpsFormat_Chelong::NeedsPostProcessing() {
    return false;
}

void TGpsFormat_Chelong::ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB,
                                          bool& okA, bool& okB) {
    static const TCharSet delimiters("$,");
    const int count = SplitFields(ctx.RawItem->Text, delimiters, SplitKeepEmpty, ctx.Fields);
    // With fewer than nine fields, neither item is marked as read.
    if (count < 9) return;
    const auto& f = ctx.Fields;
    const auto integer = [&](int i) {
        return static_cast<double>(StrToIntDef(f[static_cast<size_t>(i)], 0));
    };
    // A record without a time of its own stands at the start of the recording.
    const double time = ctx.Track.StartTime + std::max(0.0, ctx.RawItem->Time);
    itemA.Kind = TrackItemGps;
    // Degrees are stored times 10000, so "375123" gives 37.5123.
    itemA.Lon = integer(1) / 10000;
    itemA.Lat = integer(2) / 10000;
    // Only records with more than ten fields carry altitude, in field 5.
    itemA.Alt = count > 10 ? integer(5) : 0;
    itemA.Speed = integer(3); // km/h
    itemA.Course = integer(4);
    itemA.Time = time;
    okA = true;
    // G-sensor: the low byte of each of the last three values, signed, 128 per g.
    const auto axis = [&](int i) {
        // Example: 448 keeps its low byte 0xC0, which as a signed byte is -64, giving -0.5 g.
        return static_cast<double>(static_cast<int8_t>(
                   static_cast<uint8_t>(StrToIntDef(f[static_cast<size_t>(i)], 0) & 0xFF))) /
               128;
    };
    itemB.Kind = TrackItemGSensor;
    itemB.Time = time;
    itemB.X = axis(count - 3);
    itemB.Y = axis(count - 2);
    itemB.Z = axis(count - 1);
    okB = true;
}

} // namespace korvant
