/*
 * Reads NMEA sentence logs line by line, turning RMC sentences into fixes and several G-sensor
 * dialects into sensor samples. GGA sentences yield no item but store the altitude used by the RMC
 * fixes that follow. The dialect seen last sets a format name on the track, so BeginLoad must
 * reset both before each load.
 */
#include "telemetry/formats/UnitGps_NMEA.h"

#include "infra/UnitUtilsStr.h"

#include <algorithm>

namespace korvant {

TGpsFormat_NMEA::TGpsFormat_NMEA()
    : IGpsInfoFormat(TGpsFormatSetup{.Description = "National Marine Electronics Association",
                                     .Extension = "nmea",
                                     .ShortName = "NMEA",
                                     .RequiredContentChars = TCharSet("$,")}) {}

TArrayString TGpsFormat_NMEA::GetExtensions() {
    return {"nmea", "ifo", "gps", "txt"};
}

bool TGpsFormat_NMEA::DetectContent(TGPSLoadContext& ctx) {
    if (IGpsInfoFormat::DetectContent(ctx)) return true;
    // Some logs put one stray byte before the first sentence.
    if (ctx.Content.size() > 10 && ctx.Content[1] == '$') {
        ctx.Content.erase(0, 1);
        return IGpsInfoFormat::DetectContent(ctx);
    }
    return false;
}

bool TGpsFormat_NMEA::AcceptRawItem(TGPSLoadContext& ctx) {
    const std::string& text = ctx.RawItem->Text;
    // A line passes when it starts with '$' or has a '$' before index 127; npos also counts as too
    // far.
    if (!text.starts_with("$") && text.find('$') >= 127) return false;
    return IGpsInfoFormat::AcceptRawItem(ctx);
}

void TGpsFormat_NMEA::BeginLoad(TGPSLoadContext& /*ctx*/) {
    ggaAltitude_ = 0;
    variant_ = VariantNone;
}

void TGpsFormat_NMEA::EndLoad(TGPSLoadContext& ctx) {
    // Indexed by TVariant, so the order must match the enum; VariantNone has no name.
    static constexpr const char* names[] = {nullptr, "gpsBV", "ifo", "Mio", "Atc"};
    // The variant seen last in the load wins, because each match overwrites variant_.
    if (variant_ != VariantNone && variant_ < std::size(names)) ctx.Track.FormatName = names[variant_];
}

bool TGpsFormat_NMEA::ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) {
    const std::string& text = ctx.RawItem->Text;
    const size_t dollar = text.find('$');
    if (dollar == std::string::npos) return false;
    // A "[...]$" prefix marks the bracketed dialect; text before the '$' is then dropped.
    if (text.starts_with("[") && dollar > 0 && text[dollar - 1] == ']') variant_ = VariantBracketed;
    std::string s(TrimText(std::string_view(text).substr(dollar)));
    if (s.size() < 10 || !s.starts_with("$")) return false;
    // The "$A " dialect separates with spaces, which become commas so that one split serves every
    // sentence.
    if (s.starts_with("$A ")) std::replace(s.begin(), s.end(), ' ', ',');

    static const TCharSet comma(",");
    const int count = SplitFields(s, comma, SplitKeepEmpty, ctx.Fields);
    const auto& f = ctx.Fields;
    if (count >= 4 && (f[0] == "$GSENSOR" || f[0] == "$GS" || f[0] == "$GSENS")) {
        // Integer values count in thousandths, or in 1/128 for $GSENS: "$GSENS,128,-64,0" gives 1,
        // -0.5 and 0. Non-integers become 0.
        double divisor = 1000;
        if (f[0] == "$GSENS") {
            variant_ = VariantGSens;
            divisor = 128;
        }
        item.Kind = TrackItemGSensor;
        item.Time = 0;
        item.X = static_cast<double>(StrToIntDef(f[1], 0)) / divisor;
        item.Y = static_cast<double>(StrToIntDef(f[2], 0)) / divisor;
        item.Z = static_cast<double>(StrToIntDef(f[3], 0)) / divisor;
        return true;
    }
    if (count >= 4 && (f[0] == "$GSENSORD" || f[0] == "$A")) {
        variant_ = f[0] == "$A" ? VariantA : VariantGSensorD;
        item.Kind = TrackItemGSensor;
        item.Time = 0;
        // These dialects give Y first, then X, then Z, as decimals.
        item.Y = StrToFloatAny(TrimText(f[1]), 0);
        item.X = StrToFloatAny(TrimText(f[2]), 0);
        item.Z = StrToFloatAny(TrimText(f[3]), 0);
        return true;
    }
    if (count < 1 || f[0].size() < 2 || !f[0].starts_with("$G")) return false;
    // The sentence type is the three characters after the talker: "$GPRMC" gives "RMC".
    const std::string_view sentence = std::string_view(f[0]).substr(std::min<size_t>(3, f[0].size()), 3);
    if (sentence == "RMC") {
        // A time of 2 or less is rejected along with unreadable fields.
        if (!ParseRmcFields(FieldsOf(f, count), item, true) || item.Time <= 2) return false;
        item.Kind = TrackItemGps;
        // The altitude comes from the last GGA before this RMC, or is 0 if none came since
        // BeginLoad.
        item.Alt = static_cast<double>(ggaAltitude_);
        return true;
    }
    // GGA only stores the altitude from field 9 and yields no item; a short sentence resets it to
    // 0.
    if (sentence == "GGA") ggaAltitude_ = count > 9 ? StrToFloatAny(f[9], 0) : 0;
    return false;
}

} // namespace korvant
