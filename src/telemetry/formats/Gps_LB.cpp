/*
 * Turns each 24-byte "GSEN" record into one G-sensor sample. After the tag come three
 * little-endian floats, stored in Z, X, Y order, and from offset 16 six bytes give year, month,
 * day, hour, minute and second.
 */
#include "telemetry/formats/Gps_LB.h"

#include "infra/ByteReader.h"
#include "infra/Utils.h"

namespace korvant {

namespace {
constexpr size_t RecordSize = 24;
}

TGpsFormat_LB::TGpsFormat_LB() : IGpsInfoFormat(TGpsFormatSetup{.Description = "LB"}) {}

bool TGpsFormat_LB::AcceptRawItem(TGPSLoadContext& ctx) {
    const std::string& text = ctx.RawItem->Text;
    return text.size() == RecordSize && text.starts_with("GSEN");
}

bool TGpsFormat_LB::ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) {
    TByteReader reader(ctx.RawItem->Text, 4);
    const double z = reader.F32LE();
    const double x = reader.F32LE();
    const double y = reader.F32LE();
    reader.Seek(16);
    TDateTimeParts parts;
    // A year byte of 24 gives 2024.
    parts.Year = reader.U8() + 2000;
    parts.Month = reader.U8();
    parts.Day = reader.U8();
    parts.Hour = reader.U8();
    parts.Minute = reader.U8();
    parts.Second = reader.U8();
    // A record with an impossible date gives no sample; the other records still load.
    const double time = EncodeDateTime(parts);
    if (!reader.Ok() || time <= 0) return false;
    item.Kind = TrackItemGSensor;
    item.Time = time;
    item.X = x;
    item.Y = y;
    item.Z = z;
    return true;
}

} // namespace korvant
