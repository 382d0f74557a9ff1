// The QuickTime MOV / MP4 / 3GPP container loader.
#pragma once

#include "media/SourceInterface.h"

#include <cstdint>

namespace korvant {

class TSourceLoaderMOV : public ISourceContainerLoader {
public:
    // Walks the atom tree, fills one track per "trak" with its sample index, keeps the
    // user-data block. Tolerates damaged files: never throws, keeps what was read.
    bool Load(TSourceContainerFile& container) override;
    // Describes an audio or video track to the media pipeline.
    void BuildMediaType(ISourceTrack& track) override;
};

// a × b ÷ c with integer division, saturating where the values of a damaged header would
// overflow 64 bits. c must not be 0.
inline int64_t MulDivSaturated(int64_t a, int64_t b, int64_t c) {
    const __int128 result = static_cast<__int128>(a) * b / c;
    return result > INT64_MAX ? INT64_MAX : result < INT64_MIN ? INT64_MIN : static_cast<int64_t>(result);
}

// Largest user-data payload kept, and the largest byte string an atom may hand a handler.
constexpr int64_t MaxUserDataBytes = 10485760;
constexpr int64_t MaxAtomStringBytes = 104857599;
// Where the second walk of a damaged file looks for the next atom.
constexpr int64_t ResyncBoundary = 524288;

} // namespace korvant
