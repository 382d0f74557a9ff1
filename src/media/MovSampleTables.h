// The sample tables of one "trak" as read from the file, and their expansion into the
// track's sample index.
#pragma once

#include "media/SourceInterface.h"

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

// One entry of an edit list: its length on the movie's timeline (movie time-scale units) and
// the media time shown first (-1: an empty edit, nothing is shown).
struct TMovEdit {
    int64_t Duration;
    int64_t MediaTime;
};

// One sample of a movie fragment's track run, as read; turned into a sample record once the
// sample tables before it are expanded.
struct TMovFragmentSample {
    int64_t Offset;
    int64_t BaseTime; // decode time from the fragment's header, -1: follows the previous sample
    uint32_t Duration;
    int32_t Size;
    int32_t CompositionOffset;
    uint32_t Flags; // dependency bits as in the sample-dependency table, and the non-sync bit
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
    std::vector<TMovEdit> Edits;
    std::vector<TMovFragmentSample> Fragments;
};

// Fills table.Track's sample index; `containerDurationMs` grows to the track's duration.
// `fileSize` bounds the index of a damaged file (see IndexableSamples).
void BuildSampleIndex(TMOVTrack& table, int64_t& containerDurationMs, int64_t fileSize);

// Appends the samples of the movie fragments after those of the tables; the track's duration
// then follows its samples, since the movie header of a fragmented file knows only its start.
void AppendFragmentSamples(TMOVTrack& table);

// Sets the track's edit fields from its edit list: empty edits at the start become the delay,
// the first edit that shows media gives the media start and the presented length. Further edits
// (a recording shown in pieces, a piece repeated, a pause) rewrite the sample index in
// presentation order; the edit fields then cover all the pieces.
void ApplyEditList(const TMOVTrack& table, int32_t movieTimeScale);

} // namespace korvant
