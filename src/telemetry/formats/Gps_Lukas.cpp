/*
 * Reads records made of a binary header followed by a text sentence at byte 28, and turns each
 * record into up to two track items. A "$GA" sentence becomes a GPS fix in itemA, dated by the
 * last "$GC" sentence, which only updates lastDate_. BeginLoad resets that date, so fixes before
 * the first "$GC" get the default date. Every record also gives a G-sensor sample in itemB from
 * three floats in the header, whether or not its sentence parsed.
 */
#include "telemetry/formats/Gps_Lukas.h"

#include "infra/ByteReader.h"
#include "infra/Time.h"
#include "infra/UtilsStr.h"

namespace korvant {

TGpsFormat_Lukas::TGpsFormat_Lukas() : IGpsInfoFormat(TGpsFormatSetup{.Description = "Lukas"}) {}

namespace {
constexpr size_t SentenceStart = 28; // after the binary G-sensor header
} // namespace

bool TGpsFormat_Lukas::AcceptRawItem(TGPSLoadContext& ctx) {
    const std::string& text = ctx.RawItem->Text;
    // At least 37 bytes means the 28-byte header plus nine bytes of sentence, which keeps both
    // four-byte tag compares in range.
    return text.size() >= 37 &&
           (text.compare(SentenceStart, 4, "$GA,") == 0 || text.compare(SentenceStart, 4, "$GC,") == 0);
}

void TGpsFormat_Lukas::BeginLoad(TGPSLoadContext& /*ctx*/) {
    lastDate_ = "010112";
}

void TGpsFormat_Lukas::ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                                        bool& okB) {
    const std::string& text = ctx.RawItem->Text;
    static const TCharSet comma(",");
    const int count = text.size() > SentenceStart
                          ? SplitFields(std::string_view(text).substr(SentenceStart, 100), comma,
                                        SplitKeepEmpty, ctx.Fields)
                          : 0;
    const auto& f = ctx.Fields;
    // The fix reads up to f[7], so at least eight fields are needed.
    if (count > 7 && NmeaChecksumOk(FieldsOf(f, count))) {
        if (f[0] == "$GA") {
            itemA.Kind = TrackItemGps;
            itemA.Time = NmeaDateTime(lastDate_, f[1]);
            if (HasDate(itemA.Time)) {
                itemA.Lon = NmeaCoordToDegrees(f[4], 0);
                itemA.Lat = NmeaCoordToDegrees(f[3], 0);
                // The hemisphere letters come after the speed: latitude's is in f[6] and
                // longitude's in f[7]. Only their first character is used.
                if (!f[7].empty()) ApplyLonHemisphere(itemA.Lon, f[7].substr(0, 1));
                if (!f[6].empty()) ApplyLatHemisphere(itemA.Lat, f[6].substr(0, 1));
                itemA.Speed = StrToFloatAny(f[5], 0); // km/h
                itemA.Course = -1;
                itemA.FixStatus = f[2] == "A" ? 0 : 2;
                okA = true;
            }
        } else if (f[0] == "$GC") {
            lastDate_ = f[2];
        }
    }
    // Runs for every accepted record, so a record whose sentence fails the checks still yields its
    // G-sensor sample.
    TByteReader reader(text, 16);
    const double x = reader.F32LE();
    const double z = reader.F32LE();
    const double y = reader.F32LE();
    itemB.Kind = TrackItemGSensor;
    itemB.Time = 0;
    itemB.X = x;
    itemB.Y = y;
    itemB.Z = z;
    okB = true;
}

} // namespace korvant
