// The QuickTime MOV / MP4 / 3GPP container loader.
#pragma once

#include "media/UnitSourceInterface.h"

namespace korvant {

class TSourceLoaderMOV : public ISourceContainerLoader {
public:
    // Walks the atom tree, fills one track per "trak" with its sample index, keeps the
    // user-data block. Tolerates damaged files: never throws, keeps what was read.
    bool Load(TSourceContainerFile& container) override;
    // Describes an audio or video track to the media pipeline.
    void BuildMediaType(ISourceTrack& track) override;
};

// Largest user-data payload kept, and the largest byte string an atom may hand a handler.
constexpr int64_t MaxUserDataBytes = 10485760;
constexpr int64_t MaxAtomStringBytes = 104857599;
// Where the second walk of a damaged file looks for the next atom.
constexpr int64_t ResyncBoundary = 524288;

} // namespace korvant
