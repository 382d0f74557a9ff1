/*
 * Writes and reads the program's own binary telemetry records, each made of a four-character tag,
 * fixed-width little-endian fields and a closing EndByte. WriteTrackRecords emits one start record
 * holding the track's start time, then one record per GPS fix or G-sensor item, with that item's
 * time stored as an offset from the start. ParseRawItem reverses this. The start record only sets
 * startTime_, and each later record's time is that value plus its raw item's time, so a start
 * record must be parsed before the records it times.
 */
#include "telemetry/formats/Gps_Kovd.h"

#include "infra/ByteReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace korvant {

namespace {
constexpr char EndByte = 0x0C;
// Each size is tag plus field bytes plus EndByte: start 4 + 8 + 1 = 13, fix 4 + 4 + 4 + 4 + 2 + 1
// + 1 + 1 = 21, sensor 4 + 2 + 2 + 2 + 1 = 11.
constexpr size_t StartSize = 13;
constexpr size_t FixSize = 21;
constexpr size_t SensorSize = 11;

// Rounded (ties to even) and held to what the record's field can store, so that an unknown
// value (-1) never wraps round to a huge one.
template <typename T> T Stored(double value) {
    const double rounded = std::nearbyint(value);
    // The test is negated so that NaN, which fails every comparison, also lands on the minimum.
    if (!(rounded >= static_cast<double>(std::numeric_limits<T>::min())))
        return std::numeric_limits<T>::min();
    if (rounded > static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(rounded);
}

std::string StartRecord(double startTime) {
    std::string r = "tKoD";
    // The start time is stored as the double's raw bits, so F64LE reads it back exactly.
    PutU64LE(r, std::bit_cast<uint64_t>(startTime));
    return r + EndByte;
}

std::string FixRecord(const TTrackItem& item) {
    std::string r = "gKoD";
    // Positions are stored in millionths of a degree; 180 degrees gives 180000000, well inside
    // int32.
    PutU32LE(r, static_cast<uint32_t>(Stored<int32_t>(item.Lon * 1000000)));
    PutU32LE(r, static_cast<uint32_t>(Stored<int32_t>(item.Lat * 1000000)));
    PutU32LE(r, std::bit_cast<uint32_t>(static_cast<float>(item.Alt)));
    PutU16LE(r, Stored<uint16_t>(item.Speed * 10));
    // Course is kept in two-degree steps: 181 becomes 90.5, rounds to 90 and reads back as 180.
    r += static_cast<char>(Stored<uint8_t>(item.Course / 2));
    r += static_cast<char>(item.FixStatus);
    return r + EndByte;
}

std::string SensorRecord(const TTrackItem& item) {
    std::string r = "sKoD";
    // Each axis is stored in thousandths, so values beyond about ±32.767 are clamped.
    PutU16LE(r, static_cast<uint16_t>(Stored<int16_t>(item.X * 1000)));
    PutU16LE(r, static_cast<uint16_t>(Stored<int16_t>(item.Y * 1000)));
    PutU16LE(r, static_cast<uint16_t>(Stored<int16_t>(item.Z * 1000)));
    return r + EndByte;
}
} // namespace

TGpsFormat_Kovd::TGpsFormat_Kovd()
    : IGpsInfoFormat(TGpsFormatSetup{.Description = "Kovidview", .ShortName = "Kovd"}) {}

bool TGpsFormat_Kovd::DetectContent(TGPSLoadContext& /*ctx*/) {
    return false; // only ever embedded in recordings
}

bool TGpsFormat_Kovd::AcceptRawItem(TGPSLoadContext& ctx) {
    const std::string_view text = ctx.RawItem->Text;
    // The trailing EndByte is checked first; after that, a record must have both the length and
    // the tag of one kind.
    if (text.empty() || text.back() != EndByte) return false;
    return (text.size() == StartSize && text.starts_with("tKoD")) ||
           (text.size() == FixSize && text.starts_with("gKoD")) ||
           (text.size() == SensorSize && text.starts_with("sKoD"));
}

bool TGpsFormat_Kovd::ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) {
    const std::string_view text = ctx.RawItem->Text;
    // Reading starts at offset 4, just past the tag.
    TByteReader reader(text, 4);
    if (text.size() == StartSize && text.starts_with("tKoD")) {
        // A start record gives no item; it only sets the base time for the records after it.
        startTime_ = reader.F64LE();
        return false;
    }
    // A track whose records all sit at its start comes without sample times.
    const double time = startTime_ + std::max(0.0, ctx.RawItem->Time);
    if (text.size() == FixSize && text.starts_with("gKoD")) {
        item.Kind = TrackItemGps;
        item.Time = time;
        item.Lon = reader.I32LE() / 1000000.0;
        item.Lat = reader.I32LE() / 1000000.0;
        item.Alt = reader.F32LE();
        item.Speed = reader.U16LE() / 10.0;
        item.Course = reader.U8() * 2.0;
        item.FixStatus = reader.U8();
        return reader.Ok();
    }
    if (text.size() == SensorSize && text.starts_with("sKoD")) {
        item.Kind = TrackItemGSensor;
        item.Time = time;
        item.X = reader.I16LE() / 1000.0;
        item.Y = reader.I16LE() / 1000.0;
        item.Z = reader.I16LE() / 1000.0;
        return reader.Ok();
    }
    return false;
}

bool TGpsFormat_Kovd::NeedsPostProcessing() {
    return false; // the track was cleaned before it was written
}

void TGpsFormat_Kovd::WriteTrackRecords(const TTrackInfo& track, TTrackSaveInfo& saveInfo) {
    auto& list = saveInfo.Items;
    // One slot more than the item count, for the start record.
    list.reserve(list.size() + track.Items.size() + 1);
    // The start record sits at offset 0, so it is read before any record it times.
    list.push_back(TTrackSaveInfoItem{.TimeOffset = 0, .Data = StartRecord(track.StartTime)});
    double offset = 0;
    for (const auto& item : track.Items) {
        if (item.Kind != TrackItemGps && item.Kind != TrackItemGSensor) continue;
        if (item.Time >= 0) offset = item.Time - track.StartTime; // untimed items keep the last offset
        list.push_back(TTrackSaveInfoItem{
            .TimeOffset = offset, .Data = item.Kind == TrackItemGps ? FixRecord(item) : SensorRecord(item)});
    }
    list.shrink_to_fit();
}

} // namespace korvant
