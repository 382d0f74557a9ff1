/*
 * Reads records made of "$BEGIN" sections: AcceptRawItem takes any line holding the marker, and
 * ParseRawItemPair walks the sections, filling itemA first and itemB with the next recognised
 * section, using the inherited RMC parser for sentences.
 */
#include "telemetry/formats/Gps_RoadLine.h"

#include "infra/UtilsStr.h"

namespace korvant {

TGpsFormat_RoadLine::TGpsFormat_RoadLine() : TGpsFormat_GPRMC(TGpsFormatSetup{.Description = "RL"}) {}

bool TGpsFormat_RoadLine::AcceptRawItem(TGPSLoadContext& ctx) {
    return ctx.RawItem->Text.find("$BEGIN") != std::string::npos;
}

void TGpsFormat_RoadLine::ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB,
                                           bool& okA, bool& okB) {
    static const TCharSet sensorDelimiters("$:;");
    std::string_view rest = ctx.RawItem->Text;
    // The loop stops once both items are filled; a section that fails to parse leaves its slot
    // free for the next one.
    for (size_t at = rest.find("$BEGIN"); at != std::string_view::npos && !(okA && okB);
         at = rest.find("$BEGIN")) {
        rest.remove_prefix(at + 6);
        TTrackItem& target = okA ? itemB : itemA;
        bool& ok = okA ? okB : okA;
        if (rest.starts_with("GSENSOR")) {
            const int count = SplitFields(rest, sensorDelimiters, 0, ctx.Fields);
            if (count >= 4) {
                target.Kind = TrackItemGSensor;
                target.Time = 0;
                target.X = StrToFloatAny(ctx.Fields[1], 0);
                target.Z = StrToFloatAny(ctx.Fields[2], 0);
                // Fields 1 to 3 give X, Z and Y, with Y negated.
                target.Y = -StrToFloatAny(ctx.Fields[3], 0);
                ok = true;
            }
        } else if (rest.starts_with("$GPRMC,")) {
            // The sentence read is the record's first RMC, wherever it stands.
            ok = ParseRawItem(ctx, target);
        }
    }
}

} // namespace korvant
