/*
 * Reads lines whose characters went through a fixed substitution: AcceptRawItem decodes a line in
 * place once the encoded sentence marker appears, so the inherited RMC parser sees plain text, and
 * ParseRawItemPair also reads three G-sensor values from fixed 9-character columns of the decoded
 * line.
 */
#include "telemetry/formats/Gps_RoadHawk.h"

#include "infra/UtilsStr.h"

#include <algorithm>
#include <array>

namespace korvant {

TGpsFormat_RoadHawk::TGpsFormat_RoadHawk() : TGpsFormat_GPRMC(TGpsFormatSetup{.Description = "RH"}) {}

namespace {
constexpr std::array<char, 256> MakeDecodeTable() {
    std::array<char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<char>(c);
    constexpr std::string_view from = "+-0123:;=>?BDFGHIJLNOPR7";
    constexpr std::string_view to = "-8WRVNA01C29.,M$D345G67P";
    for (size_t i = 0; i < from.size(); ++i)
        table[static_cast<unsigned char>(from[i])] = to[i];
    return table;
}
// Built at compile time; bytes not listed map to themselves.
constexpr auto DecodeTable = MakeDecodeTable();
} // namespace

std::string TGpsFormat_RoadHawk::Decode(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '*') break;
        c = DecodeTable[static_cast<unsigned char>(c)];
    }
    return out;
}

bool TGpsFormat_RoadHawk::AcceptRawItem(TGPSLoadContext& ctx) {
    std::string& text = ctx.RawItem->Text;
    if (text.find("HO71G>") == std::string::npos) return false; // "$GPRMC" written through the substitution
    std::string plain = Decode(text);
    if (plain.find("$GPRMC") == std::string::npos) return false;
    // The decoded text replaces the raw item's text, which ParseRawItem then reads.
    text = std::move(plain);
    return true;
}

void TGpsFormat_RoadHawk::ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB,
                                           bool& okA, bool& okB) {
    const std::string_view text = ctx.RawItem->Text;
    const auto value = [&](size_t from) {
        // Offsets past the end are clamped to an empty slice instead of making substr throw.
        return StrToFloatAny(text.substr(std::min(from, text.size()), 9), -100);
    };
    itemB.Kind = TrackItemGSensor;
    itemB.Time = 0;
    itemB.Y = value(1);
    itemB.X = -value(11);
    itemB.Z = value(21);
    okB = true;
    okA = ParseRawItem(ctx, itemA);
}

} // namespace korvant
