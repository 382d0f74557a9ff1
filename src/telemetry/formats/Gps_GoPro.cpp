#include "telemetry/formats/Gps_GoPro.h"

#include "infra/ByteReader.h"
#include "infra/Utils.h"
#include "media/SourceInterface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace korvant {

TGpsFormat_GoPro::TGpsFormat_GoPro()
    : IGpsInfoFormat(TGpsFormatSetup{.Description = "GoPro", .ShortName = "GoPro", .ItemPrefix = "MyGoPrO"}) {
}

namespace {
constexpr size_t KlvHeaderSize = 8; // key, type, structure size, repeat
constexpr size_t DurationSize = 4;  // the record's payload duration in microseconds, before the streams
constexpr double StandardGravity = 9.80665;

// One key-length-value entry of a payload: big-endian, its data padded to four bytes.
struct TKlv {
    std::string_view Key;
    char Type = 0; // 0 = nested entries
    size_t Size = 0;
    size_t Repeat = 0;
    std::string_view Data;  // Size x Repeat bytes
    std::string_view Whole; // header, data and padding
};

// The entry at `at`, moving `at` past it; false at the end or where a length runs past the data.
bool NextKlv(std::string_view data, size_t& at, TKlv& klv) {
    if (at + KlvHeaderSize > data.size()) return false;
    TByteReader reader(data, at);
    klv.Key = reader.Bytes(4);
    klv.Type = static_cast<char>(reader.U8());
    klv.Size = reader.U8();
    klv.Repeat = reader.U16BE();
    const size_t length = klv.Size * klv.Repeat;
    if (length > data.size() - at - KlvHeaderSize) return false;
    const size_t padded = std::min((length + 3) & ~size_t{3}, data.size() - at - KlvHeaderSize);
    klv.Data = data.substr(at + KlvHeaderSize, length);
    klv.Whole = data.substr(at, KlvHeaderSize + padded);
    at += KlvHeaderSize + padded;
    return true;
}

// Calls visit for every stream ("STRM") of a payload, inside device entries or standing alone.
template <typename Visit> void ForEachStream(std::string_view data, Visit&& visit, int depth = 0) {
    size_t at = 0;
    TKlv klv;
    while (NextKlv(data, at, klv)) {
        if (klv.Type != 0) continue;
        if (klv.Key == "STRM")
            visit(klv);
        else if (depth < 4)
            ForEachStream(klv.Data, visit, depth + 1);
    }
}

size_t TypeSize(char type) {
    switch (type) {
    case 'b':
    case 'B':
    case 'c':
        return 1;
    case 's':
    case 'S':
        return 2;
    case 'l':
    case 'L':
    case 'f':
    case 'q':
        return 4;
    case 'd':
    case 'j':
    case 'J':
    case 'Q':
        return 8;
    default:
        return 0;
    }
}

double ReadNumber(TByteReader& reader, char type) {
    switch (type) {
    case 'b':
        return static_cast<int8_t>(reader.U8());
    case 'B':
    case 'c':
        return reader.U8();
    case 's':
        return reader.I16BE();
    case 'S':
        return reader.U16BE();
    case 'l':
        return reader.I32BE();
    case 'L':
        return reader.U32BE();
    case 'f':
        return reader.F32BE();
    case 'q':
        return reader.I32BE() / 65536.0;
    case 'd':
        return reader.F64BE();
    case 'j':
        return static_cast<double>(reader.I64BE());
    case 'J':
        return static_cast<double>(reader.U64BE());
    case 'Q':
        return static_cast<double>(reader.I64BE()) / 4294967296.0;
    default:
        return 0;
    }
}

// The field types of one structure of `klv`: its own type repeated, or the stream's TYPE text
// ("lllllllSS", with "f[8]" for eight floats) for complex ones. Empty when they do not fill it.
std::string FieldTypes(const TKlv& klv, std::string_view typeText) {
    std::string fields;
    if (klv.Type != '?') {
        const size_t size = TypeSize(klv.Type);
        if (size != 0 && klv.Size % size == 0) fields.assign(klv.Size / size, klv.Type);
        return fields;
    }
    size_t bytes = 0;
    for (size_t i = 0; i < typeText.size() && bytes <= klv.Size; ++i) {
        const char type = typeText[i];
        size_t count = 1;
        if (i + 1 < typeText.size() && typeText[i + 1] == '[') {
            const size_t close = typeText.find(']', i);
            if (close == std::string_view::npos) return {};
            count = static_cast<size_t>(
                std::max<int64_t>(0, StrToIntDef(typeText.substr(i + 2, close - i - 2), 0)));
            i = close;
        }
        if (TypeSize(type) == 0 || count > klv.Size) return {};
        fields.append(count, type);
        bytes += TypeSize(type) * count;
    }
    return bytes == klv.Size ? fields : std::string();
}

// yymmddhhmmss.sss in UTC; 0 when it is not a date.
double ParseGpsUtc(std::string_view text) {
    if (text.size() < 12) return 0;
    const auto number = [&](size_t at, size_t length) {
        return static_cast<int>(StrToIntDef(text.substr(at, length), -1));
    };
    TDateTimeParts parts{
        2000 + number(0, 2), number(2, 2), number(4, 2), number(6, 2), number(8, 2), number(10, 2), 0};
    if (text.size() >= 16 && text[12] == '.') parts.Millisecond = number(13, 3);
    if (parts.Year < 2000 || parts.Millisecond < 0) return 0;
    return EncodeDateTime(parts);
}

struct TGpmfFix {
    double Lat = 0, Lon = 0, Alt = 0;
    double Speed = 0; // m/s over ground
    double Time = 0;  // UTC date-time of its own (GPS9); 0 none
    int Fix = -1;     // 0 none, 2 2D, 3 3D; -1 not told
};

// What one payload says, in its own units.
struct TGpmfPayload {
    std::vector<TGpmfFix> Fixes;
    double GpsTime = 0;                       // GPSU, UTC
    int Fix = -1;                             // GPSF
    std::vector<std::array<double, 3>> Accel; // m/s² along the camera's X, Y and Z

    void Clear() {
        Fixes.clear();
        GpsTime = 0;
        Fix = -1;
        Accel.clear();
    }
    // The GPS clock of the payload's first fix (with `locked`, only when the receiver had a fix);
    // 0 when there is none.
    double FirstFixTime(bool locked) const {
        if (!Fixes.empty() && HasDate(Fixes.front().Time))
            return !locked || Fixes.front().Fix >= 2 ? Fixes.front().Time : 0;
        return HasDate(GpsTime) && (!locked || (Fix != 0 && Fix != 1)) ? GpsTime : 0;
    }
};

// Scaled values of every structure of `klv`, handed to visit one structure at a time.
template <typename Visit>
void ForEachValue(const TKlv& klv, std::string_view typeText, const std::vector<double>& scale,
                  Visit&& visit) {
    const std::string fields = FieldTypes(klv, typeText);
    if (fields.empty()) return;
    std::vector<double> values(fields.size());
    TByteReader reader(klv.Data);
    for (size_t n = 0; n < klv.Repeat; ++n) {
        for (size_t f = 0; f < fields.size(); ++f) {
            double divisor = scale.empty()       ? 1
                             : scale.size() == 1 ? scale[0]
                             : f < scale.size()  ? scale[f]
                                                 : 1;
            if (divisor == 0) divisor = 1;
            values[f] = ReadNumber(reader, fields[f]) / divisor;
        }
        if (!reader.Ok()) return;
        visit(values);
    }
}

// The camera's axes (X right/left, Y forward/back, Z up/down) of one stored sample, whose
// channels ORIN names in order, a lower-case letter for an axis stored negated. Cameras without
// ORIN store up/down, right/left, forward/back.
std::array<double, 3> CameraAxes(const std::vector<double>& stored, std::string_view order) {
    const auto valid = [](std::string_view o) {
        if (o.size() != 3) return false;
        int seen = 0;
        for (const char c : o) {
            const int axis = (c | 0x20) - 'x';
            if (axis < 0 || axis > 2) return false;
            seen |= 1 << axis;
        }
        return seen == 7;
    };
    if (!valid(order)) order = "ZXY";
    std::array<double, 3> axes{};
    for (size_t c = 0; c < 3; ++c) {
        const bool negated = order[c] >= 'x';
        axes[static_cast<size_t>((order[c] | 0x20) - 'x')] = negated ? -stored[c] : stored[c];
    }
    return axes;
}

void DecodeStream(std::string_view stream, TGpmfPayload& out) {
    std::vector<double> scale;
    std::string_view typeText;
    std::string_view axisOrder;
    size_t at = 0;
    TKlv klv;
    // What qualifies the data (scale, complex type, time, fix) comes first in the stream, but is
    // read ahead so that its order does not matter.
    while (NextKlv(stream, at, klv)) {
        if (klv.Key == "SCAL") {
            scale.clear();
            ForEachValue(klv, {}, {}, [&](const std::vector<double>& v) {
                scale.insert(scale.end(), v.begin(), v.end());
            });
        } else if (klv.Key == "TYPE") {
            typeText = klv.Data;
        } else if (klv.Key == "ORIN") {
            axisOrder = klv.Data;
        } else if (klv.Key == "GPSU") {
            out.GpsTime = ParseGpsUtc(klv.Data);
        } else if (klv.Key == "GPSF") {
            ForEachValue(klv, {}, {},
                         [&](const std::vector<double>& v) { out.Fix = static_cast<int>(v[0]); });
        }
    }
    const double day2000 = EncodeDateTime({2000, 1, 1, 0, 0, 0, 0});
    at = 0;
    while (NextKlv(stream, at, klv)) {
        if (klv.Key == "GPS5" || klv.Key == "GPS9") {
            const bool own = klv.Key == "GPS9";
            ForEachValue(klv, typeText, scale, [&](const std::vector<double>& v) {
                if (v.size() < 5) return;
                TGpmfFix& fix = out.Fixes.emplace_back();
                fix.Lat = v[0];
                fix.Lon = v[1];
                fix.Alt = v[2];
                fix.Speed = v[3];
                if (own && v.size() >= 9) {
                    fix.Time = v[5] > 0 ? day2000 + v[5] + SecondsToDays(v[6]) : 0;
                    fix.Fix = static_cast<int>(v[8]);
                }
            });
        } else if (klv.Key == "ACCL") {
            ForEachValue(klv, typeText, scale, [&](const std::vector<double>& v) {
                if (v.size() >= 3) out.Accel.push_back(CameraAxes(v, axisOrder));
            });
        }
    }
}

void DecodePayload(std::string_view streams, TGpmfPayload& out) {
    out.Clear();
    ForEachStream(streams, [&](const TKlv& stream) { DecodeStream(stream.Data, out); });
}

bool CarriesTelemetry(std::string_view stream) {
    size_t at = 0;
    TKlv klv;
    while (NextKlv(stream, at, klv))
        if (klv.Key == "GPS5" || klv.Key == "GPS9" || klv.Key == "ACCL") return true;
    return false;
}

ISourceTrack* MetadataTrack(TSourceContainerFile& container) {
    for (auto& track : container.Tracks)
        if (track->Codec == "GPMD" && track->TimeScale > 0 && track->GetCount() > 0) return track.get();
    return nullptr;
}

double MedianOf(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}
} // namespace

std::string TGpsFormat_GoPro::KeepTelemetryStreams(std::string_view payload) {
    std::string kept;
    ForEachStream(payload, [&](const TKlv& stream) {
        if (CarriesTelemetry(stream.Data)) kept += stream.Whole;
    });
    return kept;
}

bool TGpsFormat_GoPro::HasContainerData(TSourceContainerFile& container) {
    return MetadataTrack(container) != nullptr;
}

bool TGpsFormat_GoPro::ReadContainerRawItems(TSourceContainerFile& container, TGPSRawItems& rawItems) {
    ISourceTrack* track = MetadataTrack(container);
    if (track == nullptr) return false;
    TGPSRawItems found;
    std::string payload;
    for (int32_t i = 0, n = track->GetCount(); i < n; ++i) {
        const TSourceSample& sample = track->GetSample(i);
        track->ReadSample(i, payload);
        std::string streams = KeepTelemetryStreams(payload);
        if (streams.empty()) continue;
        const double micros =
            std::clamp(sample.Duration * MicrosecondsPerSecond / track->TimeScale, 0.0, 4e9);
        std::string text = ItemPrefix;
        text.reserve(ItemPrefix.size() + DurationSize + streams.size());
        const auto duration = static_cast<uint32_t>(std::lround(micros));
        for (int shift = 24; shift >= 0; shift -= 8)
            text += static_cast<char>((duration >> shift) & 0xFF);
        text += streams;
        found.push_back(
            TGPSRawItem{.Time = TicksToDays(sample.Time, track->TimeScale), .Text = std::move(text)});
    }
    if (found.empty()) return false;
    rawItems = std::move(found);
    return true;
}

bool TGpsFormat_GoPro::DetectContent(TGPSLoadContext& /*ctx*/) {
    return false; // found only inside recordings
}

// The video clock and the GPS clock are tied once for the whole recording (the median over its
// payloads), so fixes and accelerations keep their spacing and follow the picture.
void TGpsFormat_GoPro::BeginLoad(TGPSLoadContext& ctx) {
    clockOffset_ = ctx.BaseTime;
    // Fixes with a lock first; without any, the receiver's clock still beats the file's times.
    std::vector<double> locked, unlocked;
    TGpmfPayload payload;
    for (const auto& raw : ctx.RawItems) {
        if (raw.Time < 0 || !raw.Text.starts_with(ItemPrefix)) continue;
        const std::string_view text = raw.Text;
        if (text.size() < ItemPrefix.size() + DurationSize) continue;
        DecodePayload(text.substr(ItemPrefix.size() + DurationSize), payload);
        if (const double gps = payload.FirstFixTime(true); HasDate(gps))
            locked.push_back(gps + LocalTimeOffset() - raw.Time);
        else if (const double clock = payload.FirstFixTime(false); HasDate(clock) && locked.empty())
            unlocked.push_back(clock + LocalTimeOffset() - raw.Time);
    }
    if (!locked.empty())
        clockOffset_ = MedianOf(std::move(locked));
    else if (!unlocked.empty())
        clockOffset_ = MedianOf(std::move(unlocked));
}

double TGpsFormat_GoPro::PayloadDuration(const TGPSLoadContext& ctx) const {
    TByteReader reader(std::string_view(ctx.RawItem->Text).substr(ItemPrefix.size()));
    const double seconds = reader.U32BE() / MicrosecondsPerSecond;
    return SecondsToDays(seconds > 0 && seconds <= 60 ? seconds : 1.0);
}

bool TGpsFormat_GoPro::ReadRawItem(TGPSLoadContext& ctx) {
    const std::string_view text = ctx.RawItem->Text;
    if (!text.starts_with(ItemPrefix) || text.size() < ItemPrefix.size() + DurationSize) return false;
    TGpmfPayload payload;
    DecodePayload(text.substr(ItemPrefix.size() + DurationSize), payload);
    const double span = PayloadDuration(ctx);
    double start = -1;
    if (ctx.RawItem->Time >= 0)
        start = clockOffset_ + ctx.RawItem->Time;
    else if (HasDate(payload.GpsTime))
        start = payload.GpsTime + LocalTimeOffset();

    auto& items = ctx.Track.Items;
    const size_t needed = static_cast<size_t>(ctx.Count) + payload.Fixes.size() + payload.Accel.size() + 2;
    if (items.size() < needed) items.resize(std::max(needed, items.size() * 2));
    const int32_t before = ctx.Count;
    const auto keep = [&](TTrackItem& item) {
        if (IsValidTrackItem(item)) ++ctx.Count;
    };
    const auto fixCount = static_cast<double>(payload.Fixes.size());
    for (size_t i = 0; i < payload.Fixes.size(); ++i) {
        const TGpmfFix& fix = payload.Fixes[i];
        TTrackItem& item = items[static_cast<size_t>(ctx.Count)];
        item = TTrackItem{};
        item.Kind = TrackItemGps;
        if (HasDate(fix.Time))
            item.Time = fix.Time + LocalTimeOffset();
        else
            item.Time = start < 0 ? -1 : start + span * static_cast<double>(i) / fixCount;
        item.Lat = fix.Lat;
        item.Lon = fix.Lon;
        item.Alt = fix.Alt;
        item.Speed = fix.Speed * 3.6;
        item.Course = -1;
        const int status = fix.Fix >= 0 ? fix.Fix : payload.Fix;
        item.FixStatus = status == 0 || status == 1 ? 2 : 0;
        keep(item);
    }
    // The accelerometer runs at some 200 Hz: the views and exports get the mean of each tenth of
    // a second, every sample only when asked for.
    const size_t total = payload.Accel.size();
    const auto wanted = static_cast<size_t>(std::lround(DaysToSeconds(span) * GSensorSamplesPerSecond));
    const size_t slots = ctx.Track.AllSensorSamples ? total : std::clamp<size_t>(wanted, 1, total);
    for (size_t slot = 0; slot < slots; ++slot) {
        const size_t from = slot * total / slots, to = (slot + 1) * total / slots;
        std::array<double, 3> sum{};
        for (size_t k = from; k < to; ++k)
            for (size_t axis = 0; axis < 3; ++axis)
                sum[axis] += payload.Accel[k][axis];
        const double scale = StandardGravity * static_cast<double>(to - from);
        TTrackItem& item = items[static_cast<size_t>(ctx.Count)];
        item = TTrackItem{};
        item.Kind = TrackItemGSensor;
        item.Time = start < 0 ? 0 : start + span * static_cast<double>(from) / static_cast<double>(total);
        item.X = sum[0] / scale;
        item.Y = sum[1] / scale;
        item.Z = sum[2] / scale;
        keep(item);
    }
    return ctx.Count > before;
}

} // namespace korvant
