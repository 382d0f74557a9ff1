// The generic half of writing a source into a new file: the telemetry track, the order in
// which samples go into the media-data blocks, and the safe way of producing the file.
#pragma once

#include "media/SourceInterface.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvant {

class TOutputStream;
struct TTrackSaveInfo;

struct TSourceWriteEntry {
    int32_t TrackIndex = 0; // position of the track in Container
    int32_t SampleIndex = 0;
    int32_t Size = 0; // bytes reserved for the sample
};

// The samples of one media-data block, in file order.
struct TSourceWriteGroup {
    std::vector<TSourceWriteEntry> Entries;
    int64_t TotalBytes = 0;
};

// Raised inside a write to end it with its result; WriteFile catches it, so it never leaves
// the writer.
struct TWriteFailure {
    TResult Result;
};

class TSourceWriter : public ISourceWriter {
public:
    TOutputStream* Output = nullptr;
    TFileStream* SourceStream = nullptr; // the file the template atoms come from
    TWriteProgress Progress;
    std::vector<TSourceWriteGroup> Groups;

    // Plans the groups (telemetry samples first, then the tracks interleaved by time) and
    // writes them with WriteFile. The telemetry track is the writer's own: Container is only
    // read, never given the track.
    TResult Write(TOutputStream& output, const TTrackSaveInfo* telemetryItems,
                  const TWriteProgress& progress) override;

    // The tracks written, by the positions every per-track table and TSourceWriteEntry go by:
    // Container's tracks, then the telemetry track of the current write.
    int32_t TrackCount() const { return static_cast<int32_t>(tracks_.size()); }
    ISourceTrack& Track(int32_t index) const { return *tracks_[static_cast<size_t>(index)]; }
    const std::vector<ISourceTrack*>& Tracks() const { return tracks_; }

protected:
    // The telemetry track built from the items; its track number follows Container's.
    static std::unique_ptr<ISourceTrack> MakeTelemetryTrack(const ISourceInterface& container,
                                                            const TTrackSaveInfo& items);
    // Takes Container's tracks, plus the extra track when given (kept until the next call).
    // Returns the extra track's position, -1 without one.
    int32_t SelectTracks(std::unique_ptr<ISourceTrack> extra);
    void PlanGroups(int32_t telemetryTrack);
    int64_t EntryCount() const;

private:
    // Samples in the recording's own order; false when they do not all lie in one file.
    bool PlanInSourceOrder(int32_t telemetryTrack);
    // The tracks interleaved by time: the track whose next sample starts earliest goes next.
    void PlanByTime(int32_t telemetryTrack);
    void AddEntry(int32_t track, int32_t index);
    int64_t ReservedSize(int32_t track, int32_t index);

    std::vector<ISourceTrack*> tracks_;
    std::unique_ptr<ISourceTrack> extraTrack_;
    std::vector<int64_t> reservationBlocks_;
    int64_t maxGroupBytes_ = 0;
};

// Opens the stream for a new file at the given path; the default makes a TFileOutputStream.
using TOutputOpener =
    std::function<std::unique_ptr<TOutputStream>(const std::filesystem::path& path, std::string& error)>;

// Writes the source (a group, or a file container whose tracks are marked for writing) as a
// new MOV/MP4 file. The data goes to a temporary file beside fileName that replaces fileName
// only when complete and on disk; a cancel or an error leaves fileName as it was and no
// temporary file behind. The sources are only read.
TResult SaveSourceToFile(ISourceInterface& source, const std::filesystem::path& fileName,
                         const TTrackSaveInfo* telemetryItems, const TWriteProgress& progress,
                         const TOutputOpener& openOutput = {});

} // namespace korvant
