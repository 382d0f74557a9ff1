/*
 * Reads G-sensor samples from 68-byte binary records whose first 32-bit word is zero and whose
 * second is not. Three floats at byte 44 give X, Z and a negated Y.
 */
#include "telemetry/formats/Gps_Eagle.h"

#include "infra/ByteReader.h"

namespace korvant {

namespace {
constexpr size_t RecordSize = 68;
}

TGpsFormat_Eagle::TGpsFormat_Eagle() : IGpsInfoFormat(TGpsFormatSetup{.Description = "Eag"}) {}

bool TGpsFormat_Eagle::DetectContent(TGPSLoadContext& /*ctx*/) {
    return false; // found only inside recordings
}

bool TGpsFormat_Eagle::AcceptRawItem(TGPSLoadContext& ctx) {
    const std::string& text = ctx.RawItem->Text;
    if (text.size() != RecordSize) return false;
    TByteReader reader(text);
    return reader.I32LE() == 0 && reader.I32LE() != 0;
}

bool TGpsFormat_Eagle::ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) {
    TByteReader reader(ctx.RawItem->Text, 44);
    const double x = reader.F32LE();
    const double z = reader.F32LE();
    const double minusY = reader.F32LE();
    // Fails when the reader ran out of bytes before the three floats.
    if (!reader.Ok()) return false;
    item.Kind = TrackItemGSensor;
    item.Time = 0;
    item.X = x;
    item.Y = -minusY;
    item.Z = z;
    return true;
}

} // namespace korvant
