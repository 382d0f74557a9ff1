// The sample tables of one "trak" as read from the file, and their expansion into the
// track's sample index.
#pragma once

#include "media/UnitSourceInterface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvant {

struct TMovSampleToChunk {
    int32_t FirstChunk; // 0-based
    int32_t SamplesPerChunk;
};

struct TMovCountValue {
    int32_t Count;
    int32_t Value;
};

struct TMOVTrack {
    ISourceTrack* Track = nullptr;
    std::vector<int64_t> ChunkOffsets;
    std::vector<TMovSampleToChunk> SampleToChunk;
    std::vector<int32_t> SyncSamples;               // 0-based
    std::vector<int32_t> SampleSizes;               // one element: every sample has that size
    std::vector<TMovCountValue> TimeToSample;       // (count, delta)
    std::vector<TMovCountValue> CompositionOffsets; // (count, offset)
    std::string DependencyFlags;
    bool HasSyncSampleTable = false;
};

// Fills table.Track's sample index; `containerDurationMs` grows to the track's duration.
// `fileSize` bounds the index of a damaged file (see IndexableSamples).
void BuildSampleIndex(TMOVTrack& table, int64_t& containerDurationMs, int64_t fileSize);

} // namespace korvant
