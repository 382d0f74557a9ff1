// The full repair's scan: the broken file's media data is walked frame after frame with what the
// reference teaches of the recorder's streams: H.264 / H.265 access units made of length-prefixed
// NAL units (with or without delimiters, with or without a recorder's 16-byte frame headers),
// JPEG pictures, and AAC frames told apart by decoding. Only where nothing is recognised does the
// walk fall back to a byte-by-byte search for the next picture.
#pragma once

#include "editing/repair/FileRecoverHeader.h"

#include <vector>

namespace korvant {

struct TRecoverLayout {
    enum class TVideo { None, H264, H265, Jpeg };
    TVideo Video = TVideo::None;
    int32_t NalLengthSize = 4;
    std::vector<uint32_t> PpsIds; // empty: not known
    uint32_t MacroblockCount = 0; // H.264: macroblocks of a picture, 0 not known
    TRecoverAudioFormat Audio;
};

// The layout of the reference's first video track and its audio.
TRecoverLayout LearnRecoverLayout(TSourceContainerFile& reference, const TRecoverAudioFormat& audio);

// Reads the broken file only; false when it cannot be opened or the scan was stopped.
bool ScanStreams(const std::filesystem::path& brokenFile, const TRecoverLayout& layout, TRecoverScan& scan,
                 const TScanProgress& progress);

} // namespace korvant
