/*
 * Reads text lines split on spaces and commas into one GPS fix and one G-sensor sample per line.
 * The date and time are taken by position from the start of the line, while status, position and
 * sensor values come from split fields 2 to 9.
 */
#include "telemetry/formats/Gps_TxtVIOFO.h"

#include "infra/Time.h"
#include "infra/UtilsStr.h"

namespace korvant {

TGpsFormat_TxtVIOFO::TGpsFormat_TxtVIOFO()
    : IGpsInfoFormat(
          TGpsFormatSetup{.Description = "VIOFO",
                          .Extension = "txt",
                          .ShortName = "txtVIOFO",
                          .RequiredContentChars = TCharSet(" ,.:"),
                          .ForbiddenChars = TCharSet(std::string_view("\0\t/<>[]", 7)).AddRange('a', 'z')}) {}

void TGpsFormat_TxtVIOFO::ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB,
                                           bool& okA, bool& okB) {
    const std::string& text = ctx.RawItem->Text;
    static const TCharSet delimiters(" ,");
    const int count = SplitFields(text, delimiters, 0, ctx.Fields);
    // Fields up to index 9 are read, so ten or more are needed.
    if (count <= 9) return;
    const auto& f = ctx.Fields;
    // "dd.mm.yy hh:mm:ss" at the start of the line, in UTC.
    const auto two = [&](size_t at) { return at + 2 <= text.size() ? text.substr(at, 2) : std::string(); };
    itemA.Kind = TrackItemGps;
    // The pieces are rejoined as NMEA ddmmyy and hhmmss: "12.05.19 10:30:00" gives "120519" and
    // "103000".
    itemA.Time = NmeaDateTime(two(0) + two(3) + two(6), two(9) + two(12) + two(15));
    if (HasDate(itemA.Time)) {
        okA = true;
        // Multiplying by 100 gives the NMEA ddmm.mmmm form: 55.3012 becomes 5530.12, that is 55
        // degrees 30.12 minutes.
        itemA.Lat = NmeaCoordValueToDegrees(StrToFloatAny(f[3], 0) * 100); // written as dd.mmmm
        ApplyLatHemisphere(itemA.Lat, f[4]);
        itemA.Lon = NmeaCoordValueToDegrees(StrToFloatAny(f[5], 0) * 100);
        ApplyLonHemisphere(itemA.Lon, f[6]);
        // FixStatus is 0 only for status "A"; anything else is marked 2.
        itemA.FixStatus = f[2] == "A" ? 0 : 2;
        itemA.Alt = 0;
        itemA.Speed = -1;
        itemA.Course = -1;
    }
    if (okA) {
        itemB.Kind = TrackItemGSensor;
        itemB.Time = 0;
        // Sensor fields 7, 8 and 9 map to X, Z and Y; unreadable ones become 99.
        itemB.X = StrToFloatAny(f[7], 99);
        itemB.Z = StrToFloatAny(f[8], 99);
        itemB.Y = StrToFloatAny(f[9], 99);
        okB = true;
    }
}

} // namespace korvant
