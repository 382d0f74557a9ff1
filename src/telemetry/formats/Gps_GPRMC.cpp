/*
 * Finds an RMC sentence in a raw record, picking the talker by a fixed preference, and reads it
 * into a GPS track item. ParseRmcText is static and protected, so derived recorder formats reuse
 * it on their own text.
 */
#include "telemetry/formats/Gps_GPRMC.h"

#include <algorithm>

namespace korvant {

TGpsFormat_GPRMC::TGpsFormat_GPRMC() : TGpsFormat_GPRMC(TGpsFormatSetup{.Description = "GPRMC"}) {}

TGpsFormat_GPRMC::TGpsFormat_GPRMC(TGpsFormatSetup setup) : IGpsInfoFormat(std::move(setup)) {}

size_t TGpsFormat_GPRMC::FindRmcStart(std::string_view text) {
    // A single cheap search rejects most records before the three talker searches run.
    if (text.find("RMC,") == std::string_view::npos) return std::string_view::npos;
    // Talkers in a fixed order of preference, not by position.
    for (const char* talker : {"GPRMC,", "GNRMC,", "GLRMC,"}) {
        const size_t at = text.find(talker);
        if (at != std::string_view::npos) return at;
    }
    return std::string_view::npos;
}

bool TGpsFormat_GPRMC::AcceptRawItem(TGPSLoadContext& ctx) {
    return IGpsInfoFormat::AcceptRawItem(ctx) && FindRmcStart(ctx.RawItem->Text) != std::string_view::npos;
}

bool TGpsFormat_GPRMC::ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) {
    return ParseRmcText(ctx, ctx.RawItem->Text, item);
}

bool TGpsFormat_GPRMC::ParseRmcText(TGPSLoadContext& ctx, std::string_view text, TTrackItem& item) {
    const size_t start = FindRmcStart(text);
    if (start == std::string_view::npos) return false;
    const std::string sentence =
        "$" + std::string(TrimText(text.substr(start, std::min<size_t>(text.size(), 100))));
    static const TCharSet comma(",");
    // Empty fields are kept so every value stays at its fixed position.
    const int count = SplitFields(sentence, comma, SplitKeepEmpty, ctx.Fields);
    item.Kind = TrackItemGps;
    ParseRmcFields(FieldsOf(ctx.Fields, count), item, true);
    return item.Time > 0;
}

} // namespace korvant
