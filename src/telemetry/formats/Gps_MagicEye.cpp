/*
 * Accepts two kinds of line. A 15-byte line starting with 'M' becomes a G-sensor sample. A line of
 * 'G' followed by "$GPRMC" becomes a fix through the inherited RMC parser.
 */
#include "telemetry/formats/Gps_MagicEye.h"

namespace korvant {

TGpsFormat_MagicEye::TGpsFormat_MagicEye() : TGpsFormat_GPRMC(TGpsFormatSetup{.Description = "ME"}) {}

bool TGpsFormat_MagicEye::AcceptRawItem(TGPSLoadContext& ctx) {
    const std::string& text = ctx.RawItem->Text;
    return (text.size() == 15 && text[0] == 'M') ||
           (text.starts_with("G") && text.compare(1, 6, "$GPRMC") == 0);
}

bool TGpsFormat_MagicEye::ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) {
    const std::string& text = ctx.RawItem->Text;
    if (text.size() == 15 && text[0] == 'M') {
        // Unsigned bytes centred on 128, 64 per g.
        const auto byte = [&](size_t k) { return static_cast<double>(static_cast<unsigned char>(text[k])); };
        item.Kind = TrackItemGSensor;
        item.Time = 0;
        // Bytes 1, 2 and 3 give Z, Y and X, with X's sign reversed. For example, byte 192 gives X
        // = -1 and Y or Z = +1.
        item.X = (128 - byte(3)) / 64;
        item.Y = (byte(2) - 128) / 64;
        item.Z = (byte(1) - 128) / 64;
        return true;
    }
    if (!text.starts_with("G")) return false;
    std::string_view sentence = text;
    // A '*' in the second-last position is cut off together with the character after it.
    if (sentence.size() >= 2 && sentence[sentence.size() - 2] == '*') sentence.remove_suffix(2);
    return ParseRmcText(ctx, sentence, item);
}

} // namespace korvant
