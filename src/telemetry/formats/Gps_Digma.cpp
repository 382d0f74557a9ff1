/*
 * Splits binary data into alternating raw items: one per GPS record, whose RMC text is left to the
 * GPRMC base, and one per 12-byte G-sensor record. Two layouts are tried. Sized chunks come first;
 * fixed tagged records starting with "TIME", with "GPSI" at byte 8, are tried only when no known
 * chunk exists. ParseRawItem hands GPSI items to the base and reads SENS items as three floats.
 */
#include "telemetry/formats/Gps_Digma.h"

#include "infra/ByteReader.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace korvant {

TGpsFormat_Digma::TGpsFormat_Digma() : TGpsFormat_GPRMC(TGpsFormatSetup{.Description = "digma"}) {}

namespace {
constexpr size_t GpsRecordSize = 128;
constexpr size_t SensorRecordSize = 12;
constexpr size_t TimeRecordSize = 4;

// Sized chunks: 32-bit big-endian length (header included), 4-byte tag, body.
// `found` tells whether any known chunk was met, even when it held no whole record.
bool SplitChunks(std::string_view data, TGPSRawItems& rawItems, bool& found) {
    std::optional<std::string_view> time, gps, sensor;
    TByteReader reader(data);
    while (reader.Remaining() > 8) {
        const uint32_t length = reader.U32BE();
        // After the length word, the tag plus body take length - 4 bytes, so a length below 8, or
        // one running past the data, ends the walk.
        if (length < 8 || length - 4 > reader.Remaining()) break;
        const std::string_view tag = reader.Bytes(4);
        const std::string_view body = reader.Bytes(length - 8);
        // A repeated tag keeps its last chunk.
        if (tag == "TIME") time = body;
        if (tag == "GPSI") gps = body;
        if (tag == "SENS") sensor = body;
    }
    found = time || gps || sensor;
    if (!found) return false;
    // Records pair up by index, and the shortest chunk sets the count. For example, 40 TIME bytes,
    // 120 SENS bytes and 1280 GPSI bytes give n = 10 and 20 items, while a missing chunk gives n =
    // 0.
    const size_t n =
        std::min({time.value_or("").size() / TimeRecordSize, sensor.value_or("").size() / SensorRecordSize,
                  gps.value_or("").size() / GpsRecordSize});
    rawItems.assign(n * 2, TGPSRawItem{});
    for (size_t k = 0; k < n; ++k) {
        rawItems[k * 2].Text = "GPSI" + std::string(TrimText(gps->substr(k * GpsRecordSize, GpsRecordSize)));
        rawItems[k * 2 + 1].Text =
            "SENS" + std::string(sensor->substr(k * SensorRecordSize, SensorRecordSize));
    }
    return n > 0;
}

// Fixed records from the start: TIME 8 bytes (skipped), SENS 16, GPSI 132, tags included.
bool SplitFixedRecords(std::string_view data, TGPSRawItems& rawItems) {
    rawItems.clear();
    TByteReader reader(data);
    while (reader.Remaining() >= 4) {
        const size_t start = reader.Position();
        const std::string_view tag = reader.Bytes(4);
        size_t size = 0;
        if (tag == "TIME")
            size = 8;
        else if (tag == "SENS")
            size = 16;
        else if (tag == "GPSI")
            size = 132;
        else
            break;
        reader.Seek(start);
        const std::string_view record = reader.Bytes(size); // a cut-off last record is kept short
        // TIME records are skipped; GPSI and SENS records keep their tag in the item text.
        if (tag != "TIME") rawItems.push_back(TGPSRawItem{.Text = std::string(record)});
    }
    return !rawItems.empty();
}
} // namespace

bool TGpsFormat_Digma::SplitRawItems(const std::string& data, TGPSRawItems& rawItems) {
    TGPSRawItems items;
    bool chunksFound = false;
    if (SplitChunks(data, items, chunksFound) ||
        (!chunksFound && data.starts_with("TIME") && data.size() >= 12 && data.compare(8, 4, "GPSI") == 0 &&
         SplitFixedRecords(data, items))) {
        rawItems = std::move(items);
        return true;
    }
    return false;
}

bool TGpsFormat_Digma::AcceptRawItem(TGPSLoadContext& ctx) {
    const std::string& text = ctx.RawItem->Text;
    // A SENS item must be exactly the tag plus 12 bytes of readings.
    return (text.starts_with("GPSI") && text.size() > 4 && text[4] == '$') ||
           (text.starts_with("SENS") && text.size() == 16);
}

bool TGpsFormat_Digma::ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) {
    const std::string& text = ctx.RawItem->Text;
    if (text.starts_with("GPSI")) return TGpsFormat_GPRMC::ParseRawItem(ctx, item);
    if (!text.starts_with("SENS") || text.size() != 16) return false;
    TByteReader reader(text, 4);
    const double first = reader.F32LE();
    const double second = reader.F32LE();
    const double third = reader.F32LE();
    for (const double v : {first, second, third})
        if (v == 0 || !(std::fabs(v) < 10)) return false;
    item.Kind = TrackItemGSensor;
    item.Time = 0;
    item.X = first;
    // The second float is Z and the third is Y.
    item.Y = third;
    item.Z = second;
    return true;
}

} // namespace korvant
