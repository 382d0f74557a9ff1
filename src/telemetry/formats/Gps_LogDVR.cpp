/*
 * Parses comma- or semicolon-separated log lines, each of which can yield both a fix and a
 * G-sensor sample. The fix needs at least seven fields and the sample at least eleven; each one is
 * reported only through its own ok flag.
 */
#include "telemetry/formats/Gps_LogDVR.h"

#include "infra/UtilsStr.h"

namespace korvant {

TGpsFormat_LogDVR::TGpsFormat_LogDVR()
    : IGpsInfoFormat(TGpsFormatSetup{.Description = "GPS Log (DVR DS103, GPS100)",
                                     .Extension = "log",
                                     .ShortName = "logDVR",
                                     .RequiredContentChars = TCharSet(",.;"),
                                     .ForbiddenChars =
                                         TCharSet(std::string_view("\0\t$:<>[]", 8)).AddRange('a', 'z')}) {}

void TGpsFormat_LogDVR::ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB,
                                         bool& okA, bool& okB) {
    const std::string& text = ctx.RawItem->Text;
    // The first field must be a single character and the second six characters long. Any other
    // line leaves both items and both flags untouched.
    if (text.size() < 11 || text[1] != ',' || text[8] != ',') return;
    static const TCharSet delimiters(",;");
    const int count = SplitFields(text, delimiters, SplitKeepEmpty, ctx.Fields);
    const auto& f = ctx.Fields;
    if (count > 6) {
        itemA.Kind = TrackItemGps;
        itemA.Time = NmeaDateTime(f[1], f[2]);
        itemA.Lat = NmeaCoordToDegrees(f[3], 0);
        // Any hemisphere other than "N" or "E", including an empty one, negates a nonzero
        // coordinate.
        if (itemA.Lat != 0 && f[4] != "N") itemA.Lat = -itemA.Lat;
        itemA.Lon = NmeaCoordToDegrees(f[5], 0);
        if (itemA.Lon != 0 && f[6] != "E") itemA.Lon = -itemA.Lon;
        itemA.Alt = 0;
        itemA.Speed = count < 8 ? -1 : StrToFloatAny(f[7], -1);
        // Knots are converted to km/h; an unknown speed of -1, or a speed of 0, is left as it is.
        if (itemA.Speed > 0) itemA.Speed *= KnotsToKmh;
        // Status "A" gives fix status 0, and any other status gives 2.
        itemA.FixStatus = f[0] == "A" ? 0 : 2;
        itemA.Course = -1;
        okA = true;
    }
    if (count >= 11) {
        // Raw accelerometer counts, 6.72 per g.
        itemB.Kind = TrackItemGSensor;
        itemB.Time = 0;
        itemB.X = StrToFloatAny(f[8], 0) / 6.72;
        itemB.Y = StrToFloatAny(f[9], 0) / 6.72;
        itemB.Z = StrToFloatAny(f[10], 0) / 6.72;
        okB = true;
    }
}

} // namespace korvant
