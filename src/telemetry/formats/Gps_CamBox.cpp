/*
 * Reads CamBox lines, which are GPRMC sentences extended after the checksum with an altitude and
 * three G-sensor values. It builds on the GPRMC parser. AcceptRawItem recognises a line by fixed
 * comma places near its end. ParseRawItemPair parses the RMC part into itemA and takes the
 * altitude. It then cuts the text down so the remaining "$,gx,gy,gz" gives a G-sensor item in
 * itemB.
 */
#include "telemetry/formats/Gps_CamBox.h"

#include "infra/UtilsStr.h"

namespace korvant {

TGpsFormat_CamBox::TGpsFormat_CamBox() : TGpsFormat_GPRMC(TGpsFormatSetup{.Description = "CamBox"}) {}

namespace {
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
} // namespace

bool TGpsFormat_CamBox::AcceptRawItem(TGPSLoadContext& ctx) {
    // The last two G-sensor values are 14 characters wide and a non-digit ends the line, so the
    // last two commas sit at fixed places.
    const std::string& text = ctx.RawItem->Text;
    const size_t n = text.size();
    // n > 50 keeps n - 31 inside the text; the comma at n - 16 is followed by 14 characters and a
    // final non-digit, and the one at n - 31 by 14 more before it.
    return n > 50 && text[0] == '$' && text[n - 16] == ',' && text[n - 31] == ',' && !IsDigit(text[n - 1]) &&
           IsDigit(text[n - 2]);
}

void TGpsFormat_CamBox::ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB,
                                         bool& okA, bool& okB) {
    std::string text = ctx.RawItem->Text;
    if (text.starts_with("$GPRMC")) {
        okA = ParseRawItem(ctx, itemA);
        // After the checksum: ",altitude,gx,gy,gz".
        const size_t star = text.find('*', 2);
        const size_t altStart = star == std::string::npos ? std::string::npos : text.find(',', star);
        if (altStart != std::string::npos) {
            size_t altEnd = text.find(',', altStart + 1);
            if (altEnd == std::string::npos) altEnd = text.size();
            itemA.Alt = StrToFloatAny(std::string_view(text).substr(altStart + 1, altEnd - altStart - 1), 0);
            // Keeps the '$' and drops everything up to the altitude's end:
            // "$GPRMC,…*hh,12.5,gx,gy,gz" becomes "$,gx,gy,gz".
            text.erase(1, altEnd - 1);
        }
    }
    if (text.starts_with("$,")) {
        static const TCharSet comma(",");
        // Needs the "$" cell plus three values; fewer leaves okB untouched.
        const int count = SplitFields(text, comma, 0, ctx.Fields);
        if (count > 3) {
            const auto& f = ctx.Fields;
            itemB.Kind = TrackItemGSensor;
            itemB.Time = 0;
            // An axis that is no number reads as 10, and the Y axis is stored with its sign
            // flipped.
            itemB.X = StrToFloatAny(f[1], 10);
            itemB.Y = -StrToFloatAny(f[2], 10);
            itemB.Z = StrToFloatAny(f[3], 10);
            okB = true;
        }
    }
}

} // namespace korvant
