/*
 * Reads "$PTEKD" G-sensor sentences: AcceptRawItem admits a line only when it holds the marker and
 * passes the base checks, then ParseRawItem splits from the marker on and fills one untimed
 * G-sensor sample.
 */
#include "telemetry/formats/Gps_PTEKD.h"

#include "infra/UtilsStr.h"

namespace korvant {

TGpsFormat_PTEKD::TGpsFormat_PTEKD()
    : IGpsInfoFormat(TGpsFormatSetup{
          .Description = "Vico", .RequiredItemChars = TCharSet("$,.P"), .Keywords = {"$PTEKD"}}) {}

bool TGpsFormat_PTEKD::AcceptRawItem(TGPSLoadContext& ctx) {
    return ctx.RawItem->Text.find("$PTEKD") != std::string::npos && IGpsInfoFormat::AcceptRawItem(ctx);
}

bool TGpsFormat_PTEKD::ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) {
    const std::string_view text = ctx.RawItem->Text;
    const size_t at = text.find("$PTEKD");
    if (at == std::string_view::npos) return false;
    static const TCharSet delimiters("*,");
    // Splitting at "*" as well keeps the checksum out of the last axis field; fields 4 to 6 hold
    // Y, X and Z.
    const int count = SplitFields(text.substr(at), delimiters, 0, ctx.Fields);
    if (count < 7 || ctx.Fields[0] != "$PTEKD") return false;
    item.Kind = TrackItemGSensor;
    item.Time = 0;
    item.Y = StrToFloatAny(ctx.Fields[4], 0);
    item.X = StrToFloatAny(ctx.Fields[5], 0);
    item.Z = StrToFloatAny(ctx.Fields[6], 0);
    return true;
}

} // namespace korvant
