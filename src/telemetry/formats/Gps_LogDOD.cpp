/*
 * Parses one tab-separated fix per raw item: a date-time read by the TXT format's parser, then
 * latitude and longitude read by the DatDOD format's hemisphere helper, then optional altitude,
 * speed and course.
 */
#include "telemetry/formats/Gps_LogDOD.h"

#include "infra/UtilsStr.h"
#include "telemetry/formats/Gps_DatDOD.h"
#include "telemetry/formats/Gps_TXT.h"

namespace korvant {

TGpsFormat_LogDOD::TGpsFormat_LogDOD()
    : IGpsInfoFormat(
          TGpsFormatSetup{.Description = "GPS Log (DOD GS600, Tervik Q3)",
                          .Extension = "log",
                          .ShortName = "log600",
                          .RequiredContentChars = TCharSet("\t-."),
                          .ForbiddenChars = TCharSet(std::string_view("\0,;<>[]", 7)).AddRange('a', 'z')}) {}

bool TGpsFormat_LogDOD::ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) {
    static const TCharSet tab("\t");
    // Empty fields are kept, so a blank altitude still leaves speed in the fifth field.
    const int count = SplitFields(ctx.RawItem->Text, tab, SplitKeepEmpty, ctx.Fields);
    if (count < 3) return false;
    const auto& f = ctx.Fields;
    item.Kind = TrackItemGps;
    item.Time = TGpsFromat_TXT::ParseDateTimeText(f[0]); // local already
    item.Lat = TGpsFormat_DatDOD::HemisphereNumber(f[1], 'N');
    item.Lon = TGpsFormat_DatDOD::HemisphereNumber(f[2], 'E');
    item.Alt = count > 3 ? StrToFloatAny(f[3], 0) : 0;
    // An absent or unreadable speed or course becomes -1 (unknown), while a missing altitude
    // becomes 0.
    item.Speed = count >= 5 ? StrToFloatAny(f[4], -1) : -1;
    item.Course = count >= 6 ? StrToFloatAny(f[5], -1) : -1;
    return true;
}

} // namespace korvant
