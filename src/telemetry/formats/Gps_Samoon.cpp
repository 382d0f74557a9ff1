/*
 * Unpacks a binary container into text lines for the GPRMC parser it derives from. After the
 * content prefix come fixed records, each holding three raw 16-bit G-sensor values and then a
 * byte-shifted text line. SplitRawItems undoes the shift and puts ItemPrefix before every record.
 * ParseRawItemPair lets the base parse that text as a fix and reads the sensor values just after
 * the prefix.
 */
#include "telemetry/formats/Gps_Samoon.h"

#include "infra/ByteReader.h"

#include <algorithm>

namespace korvant {

TGpsFormat_Samoon::TGpsFormat_Samoon()
    : TGpsFormat_GPRMC(
          TGpsFormatSetup{.Description = "samn", .ContentPrefix = "samoon", .ItemPrefix = "MySaMoOn"}) {}

namespace {
constexpr size_t RecordSize = 132;
constexpr size_t FirstRecord = 17; // 11 bytes after the "samoon" prefix
constexpr size_t SensorBytes = 6;  // three 16-bit values before the shifted text
constexpr unsigned char TextShift = 44;
} // namespace

bool TGpsFormat_Samoon::SplitRawItems(const std::string& data, TGPSRawItems& rawItems) {
    if (data.size() < 30 || !data.starts_with(ContentPrefix)) return false;
    TGPSRawItems items;
    // A record is taken while at least half of it (66 bytes) is left, so the last one may be
    // short; with 200 bytes only the record at 17 is read, since 149 + 66 passes 200.
    for (size_t start = FirstRecord; start + RecordSize / 2 <= data.size(); start += RecordSize) {
        std::string record = data.substr(start, RecordSize);
        for (size_t i = SensorBytes; i < record.size(); ++i) {
            // Unsigned arithmetic wraps, so bytes below 44 come out near 255; the sensor bytes
            // before SensorBytes keep their raw values.
            record[i] = static_cast<char>(static_cast<unsigned char>(record[i]) - TextShift);
            if (record[i] == '\n') {
                record.resize(i + 1);
                break;
            }
        }
        items.push_back(TGPSRawItem{.Text = ItemPrefix + record});
    }
    // With no records the caller's items are left as they were.
    if (items.empty()) return false;
    rawItems = std::move(items);
    return true;
}

void TGpsFormat_Samoon::ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB,
                                         bool& okA, bool& okB) {
    okA = ParseRawItem(ctx, itemA);
    TByteReader reader(ctx.RawItem->Text, ItemPrefix.size());
    const double a = reader.I16LE();
    const double b = reader.I16LE();
    const double c = reader.I16LE();
    itemB.Kind = TrackItemGSensor;
    itemB.Time = 0;
    // The values are stored X, Z, Y: the second goes to Z and the third to Y.
    itemB.X = a / 1000;
    itemB.Y = c / 1000;
    itemB.Z = b / 1000;
    // okB is set true whatever the text fix gave in okA.
    okB = true;
}

} // namespace korvant
