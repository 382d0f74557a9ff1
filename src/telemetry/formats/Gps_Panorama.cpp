/*
 * Turns a binary "GPS INFORMATION" block into raw items and parses them as subtitle telemetry.
 * SplitRawItems reads a count, then fixed records of a little-endian frame number and 128 bytes of
 * text, each becoming a raw item timed by its frame and tagged with ItemPrefix. ParseRawItemPair
 * strips that tag and hands the rest to the SRT parser.
 */
#include "telemetry/formats/Gps_Panorama.h"

#include "infra/ByteReader.h"
#include "infra/Utils.h"
#include "telemetry/formats/Gps_SRT.h"

namespace korvant {

namespace {
constexpr size_t CountAt = 16; // after "GPS INFORMATION" and one byte
constexpr size_t FirstRecord = 20;
constexpr size_t TextSize = 128; // after each record's frame number
constexpr int32_t MaxCount = 999999;
constexpr double FramesPerSecond = 30;
} // namespace

TGpsFormat_Panorama::TGpsFormat_Panorama()
    : IGpsInfoFormat(TGpsFormatSetup{
          .Description = "pan", .ContentPrefix = "GPS INFORMATION", .ItemPrefix = "MyPaNoRa"}) {}

bool TGpsFormat_Panorama::SplitRawItems(const std::string& data, TGPSRawItems& rawItems) {
    if (!data.starts_with(ContentPrefix)) return false;
    TByteReader reader(data, CountAt);
    const int32_t count = reader.I32LE();
    // Besides the read check, the count is only compared with the limit; records are read until
    // too few bytes remain, not count times.
    if (!reader.Ok() || count > MaxCount) return false;
    TGPSRawItems items;
    items.reserve((data.size() - FirstRecord) / (TextSize + 4));
    reader.Seek(FirstRecord);
    while (reader.Remaining() >= 4 + TextSize) {
        const int32_t frame = reader.I32LE();
        const std::string_view text = TrimText(reader.Bytes(TextSize));
        // At 30 frames per second, frame 45 gives 1.5 s, stored in days.
        items.push_back(TGPSRawItem{.Time = SecondsToDays(frame / FramesPerSecond),
                                    .Text = ItemPrefix + std::string(text)});
    }
    if (items.empty()) return false;
    rawItems = std::move(items);
    return true;
}

void TGpsFormat_Panorama::ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB,
                                           bool& okA, bool& okB) {
    const std::string_view text = ctx.RawItem->Text;
    if (!text.starts_with(ItemPrefix)) return;
    // With a fallback time of 0, a text without its own date and time yields no fix.
    okA = TGpsFormat_SRT::ParseSubtitleTelemetry(text.substr(ItemPrefix.size()), itemA, okB, itemB, 0);
}

} // namespace korvant
