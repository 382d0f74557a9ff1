#include "editing/repair/RecoverStreamScan.h"

#include "editing/repair/AacFrameFinder.h"
#include "editing/repair/RecoverFileAccess.h"
#include "infra/ByteReader.h"
#include "media/Sources.h"

#include <algorithm>

namespace korvant {

namespace {

constexpr int64_t MaxPictureBytes = 5242880;
constexpr int64_t MaxAudioGapBytes = int64_t{16} * 1024 * 1024;
constexpr int64_t AacLookahead = 8192;

struct TNalUnit {
    int64_t Length = 0; // prefix included
    uint8_t Type = 0;
    uint8_t RefIdc = 0;          // H.264 only
    bool FirstInPicture = false; // slices: the first slice of a picture
    uint32_t FirstMb = 0;        // H.264 slices: the first macroblock
    uint32_t PpsId = 0;          // slices: the picture parameter set
};

// The parameter-set identifiers a recorder's picture parameter sets carry (avcC or hvcC).
std::vector<uint32_t> PictureParameterSetIds(const std::string& config, bool hevc) {
    std::vector<uint32_t> ids;
    TByteReader r(config);
    const auto addPps = [&](std::string_view unit, size_t headerBytes) {
        if (unit.size() <= headerBytes) return;
        TBitReader bits(unit.substr(headerBytes));
        const uint32_t id = bits.Ue();
        if (bits.Ok()) ids.push_back(id);
    };
    if (!hevc) {
        r.Skip(5);
        const uint8_t spsCount = r.U8() & 0x1F;
        for (uint8_t i = 0; i < spsCount && r.Ok(); ++i)
            r.Skip(r.U16BE());
        const uint8_t ppsCount = r.U8();
        for (uint8_t i = 0; i < ppsCount && r.Ok(); ++i)
            addPps(r.Bytes(r.U16BE()), 1);
    } else {
        r.Skip(22);
        const uint8_t arrays = r.U8();
        for (uint8_t a = 0; a < arrays && r.Ok(); ++a) {
            const uint8_t type = r.U8() & 0x3F;
            const uint16_t units = r.U16BE();
            for (uint16_t i = 0; i < units && r.Ok(); ++i) {
                const std::string_view unit = r.Bytes(r.U16BE());
                if (type == 34) addPps(unit, 2);
            }
        }
    }
    return r.Ok() ? ids : std::vector<uint32_t>{};
}

class TStreamWalker {
public:
    TStreamWalker(const TRecoverFile& file, const TRecoverLayout& layout, TRecoverScan& scan)
        : layout_(layout), scan_(scan), window_(file, scan.MediaEnd), aac_(layout.Audio.AacConfig) {}

    bool Run(const TScanProgress& progress) {
        const int64_t end = scan_.MediaEnd;
        int64_t p = scan_.MediaStart;
        int64_t gapStart = p; // where the bytes no frame claimed begin
        int64_t nextReport = 0;
        while (p < end) {
            if (p >= nextReport) {
                nextReport = p + 65536;
                if (!progress(p, scan_.Video.FrameTotal + scan_.Audio.FrameTotal)) return false;
            }
            int64_t start = 0;
            bool key = false;
            const int64_t length = PictureAt(p, start, key);
            // Found by searching rather than by following the previous frame, or among
            // uncompressed audio (which looks like anything), a picture must be followed by
            // something recognisable too.
            if (length > 0 && ((p == gapStart && !IsPcm()) || Confirmed(p + length))) {
                FlushGap(gapStart, p);
                scan_.Video.Add(start, static_cast<int32_t>(p + length - start), key);
                p += length;
                gapStart = p;
                continue;
            }
            if (p == gapStart && aac_.IsOpen()) {
                const int32_t size = AacFrameAt(p);
                if (size > 0) {
                    scan_.Audio.Add(p, size, false);
                    p += size;
                    gapStart = p;
                    continue;
                }
            }
            // A picture cut off by the end of the media data: nothing follows it.
            if (p == gapStart && length == 0 && CutPictureAt(p)) break;
            if (p == gapStart && scan_.Video.Count > 0) {
                const int64_t size = PcmChunkAt(p);
                if (size > 0) {
                    const int64_t frames = size / layout_.Audio.PcmFrameBytes;
                    scan_.Audio.Add(p, static_cast<int32_t>(size), false, static_cast<int32_t>(frames));
                    p += size;
                    gapStart = p;
                    continue;
                }
            }
            ++p;
        }
        FlushGap(gapStart, end);
        return true;
    }

private:
    bool IsPcm() const { return layout_.Audio.PcmFrameBytes > 0; }

    // Bytes between frames that no frame claimed: uncompressed audio in chunks of another size
    // than the reference's, or audio of a codec that cannot be walked frame by frame; nothing
    // when the audio is AAC (it would have decoded).
    void FlushGap(int64_t from, int64_t to) {
        if (aac_.IsOpen() || layout_.Audio.FrameSize <= 0 || scan_.Video.Count == 0) return;
        const int64_t gap = to - from;
        if (gap <= 64 || gap > MaxAudioGapBytes || (to == scan_.MediaEnd && CutPictureAt(from))) return;
        AddAudioBlock(scan_.Audio, window_.View(from, gap), from, layout_.Audio);
    }

    // A chunk of uncompressed audio of one of the reference's chunk sizes, followed by a picture
    // (whole or cut off by the end of the media data) or itself cut short by that end; 0 when
    // none lies at p.
    int64_t PcmChunkAt(int64_t p) {
        if (!IsPcm()) return 0;
        const int64_t frameBytes = layout_.Audio.PcmFrameBytes;
        const int64_t rest = scan_.MediaEnd - p;
        for (const int32_t chunk : layout_.Audio.PcmChunkSizes) {
            int64_t start = 0;
            bool key = false;
            if (chunk < frameBytes) continue;
            if (rest <= chunk) return CutPictureAt(p) ? 0 : rest - rest % frameBytes;
            if (PictureAt(p + chunk, start, key) > 0 || CutPictureAt(p + chunk)) return chunk;
        }
        return 0;
    }

    // A picture that the end of the media data cuts off: its first unit opens like one.
    bool CutPictureAt(int64_t p) {
        window_.Ensure(p);
        if (layout_.Video == TRecoverLayout::TVideo::Jpeg)
            return window_.U8(p) == 0xFF && window_.U8(p + 1) == 0xD8;
        TNalUnit u;
        return ReadUnit(p, u, true) && (OpensAccessUnit(u) || (IsSlice(u) && u.FirstInPicture));
    }

    bool Confirmed(int64_t p) {
        if (p >= scan_.MediaEnd) return true;
        int64_t start = 0;
        bool key = false;
        if (PictureAt(p, start, key) > 0) return true;
        if (aac_.IsOpen()) return AacFrameAt(p) > 0;
        if (IsPcm()) return PcmChunkAt(p) > 0 || layout_.Audio.PcmChunkSizes.empty();
        return layout_.Audio.FrameSize > 0; // other audio follows pictures unannounced
    }

    // A frame confirming the one before it is looked at again when the walk reaches it: the last
    // answer of each kind is kept.
    int32_t AacFrameAt(int64_t p) {
        if (p != lastAac_.At)
            lastAac_ = {p, aac_.FrameSizeAt(window_.View(p, std::min(AacLookahead, scan_.MediaEnd - p)))};
        return lastAac_.Size;
    }

    int64_t PictureAt(int64_t p, int64_t& start, bool& key) {
        if (p != lastPicture_.At) {
            lastPicture_.At = p;
            lastPicture_.Length = FindPicture(p, lastPicture_.Start, lastPicture_.Key);
        }
        start = lastPicture_.Start;
        key = lastPicture_.Key;
        return lastPicture_.Length;
    }

    // The length of the picture at p (with a recorder's frame header), 0 when none starts there.
    int64_t FindPicture(int64_t p, int64_t& start, bool& key) {
        start = p;
        if (layout_.Video == TRecoverLayout::TVideo::Jpeg) {
            key = true;
            return JpegAt(p);
        }
        if (layout_.Video == TRecoverLayout::TVideo::None) return 0;
        window_.Ensure(p);
        // Some recorders put a 16-byte header before each frame; its third word repeats the
        // length of the frame's first unit plus four.
        const uint32_t a = window_.U32(p + 8);
        if (a >= 1024 && a < MaxPictureBytes && window_.U32(p + 16) == a - 4) {
            const int64_t length = AccessUnitAt(p + 16, key);
            if (length > 0) {
                start = p + 16;
                return length + 16;
            }
        }
        return AccessUnitAt(p, key);
    }

    // `cut`: the unit must run past the end of the media data instead of ending within it.
    bool ReadUnit(int64_t q, TNalUnit& unit, bool cut = false) {
        const int32_t n = layout_.NalLengthSize;
        if (q + n + 3 > scan_.MediaEnd) return false;
        window_.Ensure(q);
        uint32_t length = 0;
        for (int32_t i = 0; i < n; ++i)
            length = length << 8 | window_.U8(q + i);
        if (length < 2 || length > MaxPictureBytes || (q + n + length > scan_.MediaEnd) != cut) return false;
        const uint8_t h0 = window_.U8(q + n);
        if ((h0 & 0x80) != 0) return false;
        unit.Length = n + int64_t{length};
        const bool h264 = layout_.Video == TRecoverLayout::TVideo::H264;
        const int64_t headerBytes = h264 ? 1 : 2;
        if (h264) {
            unit.Type = h0 & 0x1F;
            unit.RefIdc = h0 >> 5;
        } else {
            const uint8_t h1 = window_.U8(q + n + 1);
            if ((h0 & 1) != 0 || (h1 >> 3) != 0 || (h1 & 7) == 0) return false; // layer 0, temporal id 1+
            unit.Type = (h0 >> 1) & 0x3F;
        }
        if (!IsSlice(unit)) return true;
        // The slice header's first fields must make sense for this recorder.
        char head[12] = {};
        const int64_t headLength = std::min<int64_t>(sizeof head, length - headerBytes);
        for (int64_t i = 0; i < headLength; ++i)
            head[i] = static_cast<char>(window_.U8(q + n + headerBytes + i));
        TBitReader bits(std::string_view(head, static_cast<size_t>(headLength)));
        if (h264) {
            unit.FirstMb = bits.Ue();
            unit.FirstInPicture = unit.FirstMb == 0;
            if (bits.Ue() > 9) return false; // slice type
            if (layout_.MacroblockCount > 0 && unit.FirstMb >= layout_.MacroblockCount) return false;
        } else {
            unit.FirstInPicture = bits.Bit() != 0;
            if (IsKeySlice(unit)) bits.Bit(); // no_output_of_prior_pics_flag
        }
        unit.PpsId = bits.Ue();
        if (!bits.Ok()) return false;
        return layout_.PpsIds.empty() ||
               std::find(layout_.PpsIds.begin(), layout_.PpsIds.end(), unit.PpsId) != layout_.PpsIds.end();
    }

    bool IsSlice(const TNalUnit& u) const {
        if (layout_.Video == TRecoverLayout::TVideo::H264) return u.Type == 1 || u.Type == 5;
        return u.Type <= 9 || (u.Type >= 16 && u.Type <= 21);
    }
    bool IsKeySlice(const TNalUnit& u) const {
        if (layout_.Video == TRecoverLayout::TVideo::H264) return u.Type == 5;
        return u.Type >= 16 && u.Type <= 21;
    }
    // Units that open an access unit before its first slice: delimiter, parameter sets, SEI.
    bool OpensAccessUnit(const TNalUnit& u) const {
        if (layout_.Video == TRecoverLayout::TVideo::H264) {
            const bool refOk = u.Type == 7 || u.Type == 8 ? u.RefIdc != 0 : u.RefIdc == 0;
            return (u.Type >= 6 && u.Type <= 9) && refOk;
        }
        return (u.Type >= 32 && u.Type <= 35) || u.Type == 39;
    }
    // Units that may follow the slices inside the same access unit.
    bool TrailsSlices(const TNalUnit& u) const {
        if (layout_.Video == TRecoverLayout::TVideo::H264)
            return u.Type >= 10 && u.Type <= 12 && u.RefIdc == 0;
        return (u.Type >= 36 && u.Type <= 38) || u.Type == 40;
    }

    // An access unit: opening units, then the slices of one picture, then trailing units.
    int64_t AccessUnitAt(int64_t p, bool& key) {
        int64_t q = p;
        bool seenSlice = false;
        bool ended = false; // after trailing units only a new access unit may come
        TNalUnit first, previous;
        key = false;
        while (q < scan_.MediaEnd) {
            TNalUnit u;
            if (!ReadUnit(q, u)) break;
            if (IsSlice(u)) {
                if (layout_.Video == TRecoverLayout::TVideo::H264 && u.Type == 5 && u.RefIdc == 0) break;
                // Further slices of the picture: same kind and parameter set, later macroblocks.
                if (seenSlice &&
                    (u.FirstInPicture || ended || u.Type != first.Type || u.PpsId != first.PpsId ||
                     (u.RefIdc == 0) != (first.RefIdc == 0) || u.FirstMb <= previous.FirstMb))
                    break;
                if (!seenSlice && !u.FirstInPicture) return 0;
                if (!seenSlice) first = u;
                previous = u;
                seenSlice = true;
                key = key || IsKeySlice(u);
            } else if (OpensAccessUnit(u)) {
                if (seenSlice) break;
            } else if (TrailsSlices(u) && seenSlice) {
                ended = true;
            } else {
                break;
            }
            q += u.Length;
        }
        return seenSlice ? q - p : 0;
    }

    // A JPEG picture: start-of-image marker to end-of-image marker (entropy-coded data never holds
    // a marker, its 0xFF bytes are stuffed).
    int64_t JpegAt(int64_t p) {
        window_.Ensure(p);
        if (window_.U8(p) != 0xFF || window_.U8(p + 1) != 0xD8 || window_.U8(p + 2) != 0xFF) return 0;
        const int64_t limit = std::min(scan_.MediaEnd, p + MaxPictureBytes);
        for (int64_t q = p + 2; q + 1 < limit; ++q) {
            window_.Ensure(q);
            if (window_.U8(q) == 0xFF && window_.U8(q + 1) == 0xD9) return q + 2 - p;
        }
        return 0;
    }

    const TRecoverLayout& layout_;
    TRecoverScan& scan_;
    TScanWindow window_;
    TAacFrameFinder aac_;
    struct {
        int64_t At = -1;
        int32_t Size = 0;
    } lastAac_;
    struct {
        int64_t At = -1;
        int64_t Length = 0;
        int64_t Start = 0;
        bool Key = false;
    } lastPicture_;
};

} // namespace

TRecoverLayout LearnRecoverLayout(TSourceContainerFile& reference, const TRecoverAudioFormat& audio) {
    TRecoverLayout layout;
    layout.Audio = audio;
    const ISourceTrack* video = FindVideoTrack(reference);
    if (video == nullptr) return layout;
    const std::string& codec = video->Codec;
    const std::string& config = video->CodecPrivate;
    if (codec == "AVC1" || codec == "H264") {
        layout.Video = TRecoverLayout::TVideo::H264;
        if (config.size() > 4) layout.NalLengthSize = (static_cast<uint8_t>(config[4]) & 3) + 1;
    } else if (codec == "HVC1" || codec == "HEV1") {
        layout.Video = TRecoverLayout::TVideo::H265;
        if (config.size() > 21) layout.NalLengthSize = (static_cast<uint8_t>(config[21]) & 3) + 1;
    } else if (codec == "JPEG" || codec == "MJPA" || codec == "MJPG") {
        layout.Video = TRecoverLayout::TVideo::Jpeg;
    }
    if (layout.NalLengthSize == 3) layout.NalLengthSize = 4; // not a valid size
    if (layout.Video == TRecoverLayout::TVideo::H264 || layout.Video == TRecoverLayout::TVideo::H265)
        layout.PpsIds = PictureParameterSetIds(config, layout.Video == TRecoverLayout::TVideo::H265);
    if (layout.Video == TRecoverLayout::TVideo::H264 && video->Width > 0 && video->Height > 0)
        layout.MacroblockCount =
            static_cast<uint32_t>((video->Width + 15) / 16 * ((video->Height + 15) / 16));
    return layout;
}

bool ScanStreams(const std::filesystem::path& brokenFile, const TRecoverLayout& layout, TRecoverScan& scan,
                 const TScanProgress& progress) {
    TRecoverFile file(brokenFile, O_RDONLY);
    if (!file.IsOpen()) return false;
    LocateMediaData(file, scan);
    TStreamWalker walker(file, layout, scan);
    return walker.Run(progress);
}

} // namespace korvant
