#include "editing/RecoverStreamScan.h"

#include "editing/AacFrameFinder.h"
#include "editing/RecoverFileAccess.h"
#include "media/UnitSources.h"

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
};

class TStreamWalker {
public:
    TStreamWalker(const TRecoverFile& file, const TRecoverLayout& layout, TRecoverScan& scan)
        : layout_(layout), scan_(scan), window_(file, scan.MediaEnd), aac_(layout.Audio.AacConfig) {}

    bool Run(const TScanProgress& progress) {
        const int64_t end = scan_.MediaEnd;
        int64_t p = scan_.MdatPos >= 0 ? scan_.MdatPos + 8 : 0;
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
            // Found by searching rather than by following the previous frame, a picture must be
            // followed by something recognisable too.
            if (length > 0 && (p == gapStart || Confirmed(p + length))) {
                FlushGap(gapStart, p);
                scan_.Video.Add(start, static_cast<int32_t>(p + length - start), key);
                p += length;
                gapStart = p;
                continue;
            }
            if (p == gapStart && aac_.IsOpen()) {
                const int32_t size = aac_.FrameSizeAt(window_.View(p, std::min(AacLookahead, end - p)));
                if (size > 0) {
                    scan_.Audio.Add(p, size, false);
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
    // Bytes between frames: audio in a format that cannot be walked frame by frame (PCM), cut
    // at the reference's frame size; nothing when the audio is AAC (it would have decoded).
    void FlushGap(int64_t from, int64_t to) {
        if (aac_.IsOpen() || layout_.Audio.FrameSize <= 0 || scan_.Video.Count == 0) return;
        const int64_t gap = to - from;
        if (gap <= 64 || gap > MaxAudioGapBytes) return;
        AddAudioBlock(scan_.Audio, std::string(window_.View(from, gap)), from, layout_.Audio.FrameSize);
    }

    bool Confirmed(int64_t p) {
        if (p >= scan_.MediaEnd) return true;
        int64_t start = 0;
        bool key = false;
        if (PictureAt(p, start, key) > 0) return true;
        if (aac_.IsOpen())
            return aac_.FrameSizeAt(window_.View(p, std::min(AacLookahead, scan_.MediaEnd - p))) > 0;
        return layout_.Audio.FrameSize > 0; // PCM follows pictures unannounced
    }

    // The length of the picture at p (with a recorder's frame header), 0 when none starts there.
    int64_t PictureAt(int64_t p, int64_t& start, bool& key) {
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

    bool ReadUnit(int64_t q, TNalUnit& unit) {
        const int32_t n = layout_.NalLengthSize;
        if (q + n + 3 > scan_.MediaEnd) return false;
        window_.Ensure(q);
        uint32_t length = 0;
        for (int32_t i = 0; i < n; ++i)
            length = length << 8 | window_.U8(q + i);
        if (length < 2 || length > MaxPictureBytes || q + n + length > scan_.MediaEnd) return false;
        const uint8_t h0 = window_.U8(q + n);
        if ((h0 & 0x80) != 0) return false;
        unit.Length = n + int64_t{length};
        if (layout_.Video == TRecoverLayout::TVideo::H264) {
            unit.Type = h0 & 0x1F;
            unit.RefIdc = h0 >> 5;
            unit.FirstInPicture = (window_.U8(q + n + 1) & 0x80) != 0;
        } else {
            const uint8_t h1 = window_.U8(q + n + 1);
            if ((h0 & 1) != 0 || (h1 >> 3) != 0 || (h1 & 7) == 0) return false; // layer 0, temporal id 1+
            unit.Type = (h0 >> 1) & 0x3F;
            unit.FirstInPicture = length >= 3 && (window_.U8(q + n + 2) & 0x80) != 0;
        }
        return true;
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
        TNalUnit first;
        key = false;
        while (q < scan_.MediaEnd) {
            TNalUnit u;
            if (!ReadUnit(q, u)) break;
            if (IsSlice(u)) {
                if (layout_.Video == TRecoverLayout::TVideo::H264 && u.Type == 5 && u.RefIdc == 0) break;
                if (seenSlice && (u.FirstInPicture || ended || u.Type != first.Type)) break;
                if (!seenSlice && !u.FirstInPicture) return 0;
                if (!seenSlice) first = u;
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
