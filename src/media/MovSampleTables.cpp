#include "media/MovSampleTables.h"

#include "media/SourceMOV.h"

#include <algorithm>
#include <cmath>

namespace korvant {

namespace {
// Raw audio stored as one tiny sample per audio frame becomes one sample per chunk.
void MergeTinyConstantSamples(TMOVTrack& t, ISourceTrack& track) {
    const bool tiny = t.SampleSizes.size() == 1 && t.SampleSizes[0] < 10 && t.SampleToChunk.size() <= 2 &&
                      t.TimeToSample.size() == 1;
    if (!tiny) {
        track.ChunkSampleSize = 0;
        return;
    }
    if (t.SampleToChunk.empty()) t.SampleToChunk.push_back({0, 1});
    t.SampleToChunk.resize(1);
    const int32_t k = std::max(1, t.SampleToChunk[0].SamplesPerChunk);
    int32_t frameSize = t.SampleSizes[0];
    if (track.Codec == "SOWT") frameSize = track.Channels * track.BitsPerSample / 8;
    track.ChunkSampleSize = std::max(1, frameSize);
    t.TimeToSample[0] = {t.TimeToSample[0].Count / k,
                         static_cast<int32_t>(static_cast<int64_t>(t.TimeToSample[0].Value) * k)};
    t.SampleSizes[0] = static_cast<int32_t>(static_cast<int64_t>(k) * track.ChunkSampleSize);
    t.SampleToChunk[0].SamplesPerChunk = 1;
}

// Walks a (count, value) run-length table one sample at a time; indexes past the end stay
// on the last entry.
class TRunCursor {
public:
    explicit TRunCursor(const std::vector<TMovCountValue>& table) : table_(table) {}
    int32_t Next() {
        if (table_.empty()) return 0;
        const size_t last = table_.size() - 1;
        while (entry_ < last && used_ >= static_cast<int64_t>(table_[entry_].Count)) {
            ++entry_;
            used_ = 0;
        }
        ++used_;
        return table_[entry_].Value;
    }

private:
    const std::vector<TMovCountValue>& table_;
    size_t entry_ = 0;
    int64_t used_ = 0;
};
// How many samples the index can hold for real: a chunk holds its samples-per-chunk (at least
// the one sample the walk below puts into it), and a file holds no more samples than bytes. A
// damaged count beyond that would only describe samples without bytes of their own, and would
// claim gigabytes of records from a file of a few hundred bytes.
int64_t IndexableSamples(const TMOVTrack& t, int64_t fileSize) {
    int64_t limit = std::max<int64_t>(0, fileSize);
    if (t.SampleToChunk.empty()) return limit;
    int64_t inChunks = 0;
    size_t entry = 0;
    for (size_t chunk = 0; chunk < t.ChunkOffsets.size() && inChunks < limit; ++chunk) {
        while (entry + 1 < t.SampleToChunk.size() &&
               static_cast<int64_t>(chunk) >= t.SampleToChunk[entry + 1].FirstChunk)
            ++entry;
        inChunks += std::max(1, t.SampleToChunk[entry].SamplesPerChunk);
    }
    return std::min(limit, inChunks);
}
} // namespace

void BuildSampleIndex(TMOVTrack& t, int64_t& containerDurationMs, int64_t fileSize) {
    ISourceTrack& track = *t.Track;
    containerDurationMs = std::max(containerDurationMs, track.DurationMs);

    while (t.SampleToChunk.size() >= 2 && t.SampleToChunk.back().SamplesPerChunk ==
                                              t.SampleToChunk[t.SampleToChunk.size() - 2].SamplesPerChunk)
        t.SampleToChunk.pop_back();

    MergeTinyConstantSamples(t, track);

    int64_t sampleCount = 0;
    for (const auto& run : t.TimeToSample)
        sampleCount += std::max(0, run.Count);
    track.SampleCount = static_cast<int32_t>(std::min<int64_t>(sampleCount, INT32_MAX));
    track.TotalBytes = 0;

    if (!t.ChunkOffsets.empty() && !t.TimeToSample.empty() && !t.SampleSizes.empty()) {
        const int32_t count = track.SetCount(
            static_cast<int32_t>(std::min<int64_t>(track.SampleCount, IndexableSamples(t, fileSize))));
        if (!t.SampleToChunk.empty()) {
            const size_t lastChunk = t.ChunkOffsets.size() - 1;
            const size_t lastSize = t.SampleSizes.size() - 1;
            TRunCursor durations(t.TimeToSample);
            TRunCursor compositions(t.CompositionOffsets);
            const bool audio = track.Kind == KindAudio;
            size_t chunk = 0, entry = 0;
            int64_t inChunk = 0;
            int64_t offset = t.ChunkOffsets[0];
            double time = 0;
            for (int32_t j = 0; j < count; ++j) {
                if (inChunk >= t.SampleToChunk[entry].SamplesPerChunk) {
                    ++chunk;
                    inChunk = 0;
                    offset = t.ChunkOffsets[std::min(chunk, lastChunk)];
                }
                while (entry + 1 < t.SampleToChunk.size() &&
                       static_cast<int64_t>(chunk) >= t.SampleToChunk[entry + 1].FirstChunk)
                    ++entry;
                TSourceSample& s = track.GetSample(j);
                s.Offset = offset;
                s.Time = time;
                s.Duration = durations.Next();
                s.Size = t.SampleSizes[std::min(static_cast<size_t>(j), lastSize)];
                // No sample is larger than the file it is in: the table is damaged. What it says
                // stays for the reads that may still find bytes there, but a size past 2 GiB
                // (negative here) would only falsify the totals.
                if (s.Size < 0 || (fileSize > 0 && s.Size > fileSize)) track.Damaged = true;
                if (s.Size < 0) s.Size = 0;
                s.DependencyFlags = static_cast<size_t>(j) < t.DependencyFlags.size()
                                        ? static_cast<uint8_t>(t.DependencyFlags[j])
                                        : 0;
                s.CompositionOffset = compositions.Next();
                if (audio) s.IsKey = 1;
                track.TotalBytes += s.Size;
                time += std::nearbyint(s.Duration);
                offset += s.Size;
                ++inChunk;
            }
        }
        // An MP4 track without a sync-sample table has every sample as a sync sample.
        if (!t.HasSyncSampleTable && track.Kind == KindVideo) {
            for (int32_t j = 0; j < count; ++j)
                track.GetSample(j).IsKey = 1;
        }
        for (const int32_t key : t.SyncSamples)
            if (key >= 0 && key < count) track.GetSample(key).IsKey = 1;
    }
}

namespace {
// a × b ÷ c rounded to the nearest unit, saturating; c > 0.
int64_t RescaleRounded(int64_t a, int64_t b, int64_t c) {
    const __int128 product = static_cast<__int128>(a) * b;
    const __int128 result = (product >= 0 ? product + c / 2 : product - c / 2) / c;
    return result > INT64_MAX ? INT64_MAX : result < INT64_MIN ? INT64_MIN : static_cast<int64_t>(result);
}

constexpr uint32_t SampleIsNonSync = 0x10000;
} // namespace

void AppendFragmentSamples(TMOVTrack& t) {
    if (t.Fragments.empty()) return;
    ISourceTrack& track = *t.Track;
    const int32_t first = track.GetCount();
    const int32_t added = static_cast<int32_t>(std::min<size_t>(t.Fragments.size(), INT32_MAX - first));
    double time = 0;
    if (first > 0) {
        const TSourceSample& last = track.GetSample(first - 1);
        time = last.Time + std::nearbyint(last.Duration);
    }
    track.SetCount(first + added);
    const bool audio = track.Kind == KindAudio;
    for (int32_t j = 0; j < added; ++j) {
        const TMovFragmentSample& f = t.Fragments[static_cast<size_t>(j)];
        if (f.BaseTime >= 0) time = static_cast<double>(f.BaseTime);
        TSourceSample& s = track.GetSample(first + j);
        s.Offset = f.Offset;
        s.Time = time;
        s.Duration = f.Duration;
        s.Size = f.Size;
        s.CompositionOffset = f.CompositionOffset;
        s.DependencyFlags = static_cast<uint8_t>(f.Flags >> 20);
        s.IsKey = audio || (f.Flags & SampleIsNonSync) == 0 ? 1 : 0;
        track.TotalBytes += s.Size;
        time += f.Duration;
    }
    track.SampleCount =
        static_cast<int32_t>(std::min<int64_t>(int64_t{track.SampleCount} + added, INT32_MAX));
    const int64_t span = static_cast<int64_t>(time - track.GetSample(0).Time);
    track.Duration = std::max(track.Duration, span);
    if (track.TimeScale > 0) track.DurationMs = MulDivSaturated(track.Duration, 1000, track.TimeScale);
}

namespace {
// Where a sample is shown on its media timeline.
double ShownAt(const ISourceTrack& track, const TSourceSample& s) {
    return track.Kind == KindVideo ? s.Time + s.CompositionOffset : s.Time;
}

// A track shown in pieces (several media edits, a piece repeated, a pause between pieces): the
// index is rewritten in presentation order, each piece's samples following the end of the one
// before on a single media timeline that starts where the first piece starts, so that every
// reader presents what the edits say. The first piece keeps what comes before it (an encoder's
// priming, the key frame a picture needs); a later piece of pictures that does not begin on a
// key frame begins on the one before it. Returns the length of all pieces, in track ticks.
int64_t FlattenEdits(ISourceTrack& track, const std::vector<TMovEdit>& edits, size_t first,
                     int32_t movieTimeScale) {
    const int32_t count = track.GetCount();
    std::vector<TSourceSample> samples(static_cast<size_t>(count));
    double mediaEnd = 0;
    for (int32_t j = 0; j < count; ++j) {
        samples[static_cast<size_t>(j)] = track.GetSample(j);
        mediaEnd = std::max(mediaEnd, ShownAt(track, samples[static_cast<size_t>(j)]) +
                                          samples[static_cast<size_t>(j)].Duration);
    }
    const double origin = static_cast<double>(edits[first].MediaTime);
    std::vector<TSourceSample> shown;
    double at = origin; // where the next piece starts on the new timeline
    for (size_t e = first; e < edits.size(); ++e) {
        const double length =
            static_cast<double>(RescaleRounded(edits[e].Duration, track.TimeScale, movieTimeScale));
        if (edits[e].MediaTime < 0) {
            at += length;
            continue;
        }
        const double from = static_cast<double>(edits[e].MediaTime);
        const double to = length > 0 ? from + length : mediaEnd;
        int32_t begin = -1, end = -1; // decode order
        for (int32_t j = 0; j < count; ++j) {
            const TSourceSample& s = samples[static_cast<size_t>(j)];
            const double shownAt = ShownAt(track, s);
            // A picture belongs to the piece it is shown in; sound to every piece it overlaps.
            const bool inPiece = track.Kind == KindVideo ? shownAt >= from : shownAt + s.Duration > from;
            if (inPiece && shownAt < to) {
                if (begin < 0) begin = j;
                end = j;
            }
        }
        if (begin >= 0) {
            if (track.Kind == KindVideo)
                while (begin > 0 && !samples[static_cast<size_t>(begin)].IsKey)
                    --begin;
            else if (e == first && begin > 0)
                --begin; // the priming before the first piece
            // Later pieces never reach back before their own start.
            const double base = e == first ? from : std::min(from, samples[static_cast<size_t>(begin)].Time);
            for (int32_t j = begin; j <= end; ++j) {
                TSourceSample s = samples[static_cast<size_t>(j)];
                s.Time = at + (s.Time - base);
                shown.push_back(s);
            }
        }
        at += length > 0 ? length : to - from;
    }
    track.SetCount(static_cast<int32_t>(shown.size()));
    double end = 0;
    int64_t bytes = 0;
    for (size_t j = 0; j < shown.size(); ++j) {
        track.GetSample(static_cast<int32_t>(j)) = shown[j];
        end = std::max(end, shown[j].Time + shown[j].Duration);
        bytes += shown[j].Size;
    }
    track.SampleCount = static_cast<int32_t>(shown.size());
    track.TotalBytes = bytes;
    track.Duration = std::llround(end);
    if (track.TimeScale > 0) track.DurationMs = MulDivSaturated(track.Duration, 1000, track.TimeScale);
    return std::llround(at - origin);
}
} // namespace

void ApplyEditList(const TMOVTrack& t, int32_t movieTimeScale) {
    ISourceTrack& track = *t.Track;
    track.EditMediaStart = 0;
    track.EditDuration = -1;
    track.EditDelay = 0;
    if (t.Edits.empty() || track.TimeScale <= 0 || movieTimeScale <= 0) return;
    size_t i = 0;
    int64_t delay = 0;
    for (; i < t.Edits.size() && t.Edits[i].MediaTime < 0; ++i)
        delay = std::min(INT64_MAX - t.Edits[i].Duration, delay) + t.Edits[i].Duration;
    track.EditDelay = RescaleRounded(delay, track.TimeScale, movieTimeScale);
    if (i == t.Edits.size()) return;
    track.EditMediaStart = t.Edits[i].MediaTime;
    if (i + 1 < t.Edits.size() && track.GetCount() > 0) {
        track.EditDuration = FlattenEdits(track, t.Edits, i, movieTimeScale);
        return;
    }
    // A length of 0 is written by recorders that do not know it yet: the media runs to its end.
    if (t.Edits[i].Duration > 0)
        track.EditDuration = RescaleRounded(t.Edits[i].Duration, track.TimeScale, movieTimeScale);
}

} // namespace korvant
