#include "telemetry/formats/Gps_DOD.h"

#include "infra/ByteReader.h"
#include "infra/Utils.h"
#include "infra/UtilsFile.h"
#include "media/SourceInterface.h"

#include <algorithm>
#include <array>
#include <vector>

namespace korvant {

TGpsFormat_DOD::TGpsFormat_DOD()
    : IGpsInfoFormat(TGpsFormatSetup{.Description = "DOD", .ShortName = "DOD", .ItemPrefix = "MyDoDprfx"}) {}

namespace {
constexpr size_t AtomHeaderSize = 16;      // size, "free", subtype, payload length
constexpr uint32_t MaxPayload = 64 * 1024; // the recorders' record buffer
constexpr int32_t SamplesAlwaysLooked = 6; // beyond these only while records keep coming
constexpr size_t FixedRecordSize = 84;     // the older recorders' one-fix record
constexpr size_t FirstBlock = 32;          // body offset of the first 52-byte block
constexpr size_t BlockSize = 52;
constexpr size_t SensorSize = 12; // the G-sensor reading after the blocks

constexpr size_t FirstRead = 512; // header and record start fetched at once: a five-block ring

struct TFreeAtom {
    uint32_t Size = 0;
    bool IsFree = false;
    bool IsGps = false;
    uint32_t PayloadLength = 0;
};

// The atom at `offset` with the first bytes after its 16-byte header in `window`; false when the
// file ends before the header does.
bool ReadFreeAtom(const TFileStream& stream, int64_t offset, int64_t fileSize, TFreeAtom& atom,
                  std::string& window) {
    window.resize(static_cast<size_t>(std::min<int64_t>(AtomHeaderSize + FirstRead, fileSize - offset)));
    const int64_t got = stream.ReadAt(offset, window.data(), static_cast<int64_t>(window.size()));
    if (got < static_cast<int64_t>(AtomHeaderSize)) return false;
    window.resize(static_cast<size_t>(got));
    TByteReader reader(window);
    atom.Size = reader.U32BE();
    atom.IsFree = reader.Bytes(4) == "free";
    atom.IsGps = reader.Bytes(4) == "GPS ";
    atom.PayloadLength = reader.U32LE();
    return true;
}

// A block counts when at least three of its six marker bytes ("ATC" and "001") are in place.
bool IsBlock(std::string_view block) {
    static constexpr std::array<std::pair<size_t, char>, 6> markers{
        {{21, 'A'}, {22, 'T'}, {23, 'C'}, {29, '0'}, {30, '0'}, {31, '1'}}};
    int matches = 0;
    for (const auto& [at, c] : markers)
        matches += block[at] == c;
    return matches >= 3;
}

// The bytes of a record that its parsing looks at: a one-fix record whole, else the head, the run
// of blocks and the G-sensor reading after them. Recorders give the length of their whole record
// buffer, mostly padding, so beyond the bytes already at hand (`body`) it is read in growing steps
// until the blocks end. False when the file ends inside the record.
bool ReadRecordBody(const TFileStream& stream, int64_t at, int64_t fileSize, uint32_t length,
                    std::string& body) {
    if (at + static_cast<int64_t>(length) > fileSize) return false;
    if (body.size() > length) body.resize(length);
    const auto readUpTo = [&](size_t want) {
        const size_t have = body.size();
        body.resize(want);
        const auto missing = static_cast<int64_t>(want - have);
        return stream.ReadAt(at + static_cast<int64_t>(have), body.data() + have, missing) == missing;
    };
    if (length == FixedRecordSize) return readUpTo(length);
    for (;;) {
        size_t end = FirstBlock;
        while (end + BlockSize <= body.size() && IsBlock(std::string_view(body).substr(end, BlockSize)))
            end += BlockSize;
        // A whole slot after the last block holds the reading; the rest is never looked at.
        if (end + BlockSize <= body.size() || body.size() == length) {
            body.resize(std::min(body.size(), end + SensorSize));
            return true;
        }
        if (!readUpTo(std::min<size_t>(length, std::max<size_t>(1024, body.size() * 4)))) return false;
    }
}

// Undoes the recorder's masking: two key bytes inside the block each cover one half.
std::array<char, BlockSize> Unmask(std::string_view block) {
    std::array<char, BlockSize> out{};
    for (size_t i = 0; i < BlockSize; ++i)
        out[i] = block[i];
    const char first = block[20];
    const char second = block[28];
    for (size_t i = 0; i < 20; ++i)
        out[i] = static_cast<char>(out[i] ^ first);
    for (size_t i = 24; i < 28; ++i)
        out[i] = static_cast<char>(out[i] ^ first);
    for (size_t i = 32; i < BlockSize; ++i)
        out[i] = static_cast<char>(out[i] ^ second);
    return out;
}
} // namespace

bool TGpsFormat_DOD::ReadContainerRawItems(TSourceContainerFile& container, TGPSRawItems& rawItems) {
    if (container.TrackCount() < 2 || !container.Stream) return false;
    const TFileStream& stream = *container.Stream;
    const int64_t fileSize = stream.Size();
    ISourceTrack& track = container.Track(1);
    TGPSRawItems found;
    // Where the samples of every track begin: the walk ends there without reading, as a sample is
    // never a "free" atom. Gathered once the recording has shown a record, so that other
    // recordings pay nothing for it.
    std::vector<int64_t> sampleStarts;
    std::string window;
    for (int32_t i = 0, n = track.GetCount(); i < n; ++i) {
        if (i >= SamplesAlwaysLooked && found.empty()) break;
        const TSourceSample& sample = track.GetSample(i);
        const double time = track.TimeScale > 0 ? TicksToDays(sample.Time, track.TimeScale) : -1;
        int64_t p = sample.Offset + sample.Size;
        while (p >= 0 && p < fileSize && !std::binary_search(sampleStarts.begin(), sampleStarts.end(), p)) {
            TFreeAtom atom;
            if (!ReadFreeAtom(stream, p, fileSize, atom, window) || !atom.IsFree) break;
            if (atom.IsGps && atom.PayloadLength <= MaxPayload) {
                std::string body = window.substr(AtomHeaderSize);
                // A record cut off by the end of the file would be read as something it is not.
                if (ReadRecordBody(stream, p + static_cast<int64_t>(AtomHeaderSize), fileSize,
                                   atom.PayloadLength, body))
                    found.push_back(TGPSRawItem{.Time = time, .Text = ItemPrefix + body});
                if (!found.empty() && sampleStarts.empty()) {
                    for (auto& any : container.Tracks)
                        for (int32_t k = 0, count = any->GetCount(); k < count; ++k)
                            sampleStarts.push_back(any->GetSample(k).Offset);
                    std::sort(sampleStarts.begin(), sampleStarts.end());
                }
            }
            // A size below a bare header would never move on (and 1 means a 64-bit size we do not expect).
            if (atom.Size < 8) break;
            p += atom.Size;
        }
    }
    if (found.empty()) return false;
    rawItems = std::move(found);
    return true;
}

bool TGpsFormat_DOD::HasContainerData(TSourceContainerFile& container) {
    if (container.TrackCount() < 2 || !container.Stream) return false;
    ISourceTrack& track = container.Track(1);
    const int32_t count = track.GetCount();
    if (track.Kind != KindAudio || count <= 2 || static_cast<double>(track.DurationMs) / 900 <= count)
        return false;
    const TSourceSample& first = track.GetSample(0);
    std::array<char, 4> type{};
    if (container.Stream->ReadAt(first.Offset + first.Size + 4, type.data(), 4) != 4) return false;
    return std::string_view(type.data(), 4) == "free";
}

bool TGpsFormat_DOD::DetectContent(TGPSLoadContext& /*ctx*/) {
    return false; // found only inside recordings
}

void TGpsFormat_DOD::BeginLoad(TGPSLoadContext& /*ctx*/) {
    lastSequence_ = 0;
}

void TGpsFormat_DOD::ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                                      bool& okB) {
    const std::string_view text = ctx.RawItem->Text;
    if (!text.starts_with(ItemPrefix)) return;
    const std::string_view body = text.substr(ItemPrefix.size());
    if (body.size() == FixedRecordSize)
        ParseFixedRecord(body, itemA, okA);
    else
        ParseBlockRecord(body, itemA, itemB, okA, okB);
}

// One fix in 4-byte slots (low 16 bits used), UTC, position as ddmm.mmmm.
void TGpsFormat_DOD::ParseFixedRecord(std::string_view body, TTrackItem& itemA, bool& okA) {
    TByteReader reader(body);
    const auto slot = [&](size_t at) {
        reader.Seek(at);
        return static_cast<int>(reader.U16LE());
    };
    const auto real = [&](size_t at) {
        reader.Seek(at);
        return static_cast<double>(reader.F32LE());
    };
    TDateTimeParts parts;
    parts.Hour = slot(32);
    parts.Minute = slot(36);
    parts.Second = slot(40);
    parts.Millisecond = slot(44);
    parts.Year = slot(72) + 2000;
    parts.Month = slot(76);
    parts.Day = slot(80);
    double time = EncodeDateTime(parts);
    if (time > 0) time += LocalTimeOffset();
    if (time < NoDateUpTo) return;
    itemA.Kind = TrackItemGps;
    itemA.Time = time;
    itemA.Lat = NmeaCoordValueToDegrees(real(48));
    itemA.Lon = NmeaCoordValueToDegrees(real(56));
    itemA.Speed = real(64);
    itemA.Course = real(68);
    okA = true;
}

// A ring of masked 52-byte blocks, each with a running number; the newest one not yet read
// gives the fix. The bytes after the blocks hold one G-sensor reading.
void TGpsFormat_DOD::ParseBlockRecord(std::string_view body, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                                      bool& okB) {
    int32_t best = 0;
    std::array<char, BlockSize> kept{};
    size_t at = FirstBlock;
    for (; at + BlockSize <= body.size() && IsBlock(body.substr(at, BlockSize)); at += BlockSize) {
        const auto block = Unmask(body.substr(at, BlockSize));
        const int32_t sequence = TByteReader(std::string_view(block.data(), BlockSize), 8).I32LE();
        if (sequence > best) {
            best = sequence;
            kept = block;
        }
    }
    if (best != lastSequence_ && best > 0) {
        TByteReader reader(std::string_view(kept.data(), BlockSize));
        TDateTimeParts parts;
        reader.Seek(44);
        parts.Year = reader.U16LE();
        parts.Month = reader.U8();
        parts.Day = reader.U8();
        parts.Hour = static_cast<unsigned char>(kept[13]);
        parts.Minute = static_cast<unsigned char>(kept[14]);
        parts.Second = static_cast<unsigned char>(kept[15]);
        // A block with an impossible date gives no fix; the rest of the track still loads.
        const double time = EncodeDateTime(parts);
        if (time > 0) {
            itemA.Kind = TrackItemGps;
            itemA.Time = time;
            reader.Seek(24);
            itemA.Lon = reader.I32LE() / 10000000.0;
            reader.Seek(16);
            itemA.Lat = reader.I32LE() / 10000000.0;
            reader.Seek(36);
            itemA.Course = reader.I16LE() / 100.0;
            if (itemA.Course < 0) itemA.Course += 360;
            reader.Seek(32);
            itemA.Speed = reader.I32LE() / 28.0;
            okA = true;
        }
    }
    lastSequence_ = best;
    if (body.size() >= at + 12) {
        const auto axis = [&](size_t offset) { return -static_cast<signed char>(body[at + offset]) / 64.0; };
        itemB.Kind = TrackItemGSensor;
        itemB.Time = 0;
        itemB.X = axis(0);
        itemB.Z = axis(4);
        itemB.Y = axis(8);
        okB = itemB.X != 0 || itemB.Y != 0 || itemB.Z != 0;
    }
}

} // namespace korvant
