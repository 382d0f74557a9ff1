/*
 * Plans how a source's samples are laid out in a new file and produces that file without touching
 * the target until it is complete. Write optionally builds a telemetry text track from the save
 * items, SelectTracks lists Container's tracks plus that one, and PlanGroups fills Groups with
 * entries capped at GetMaxGroupSize bytes per group before WriteFile is called. tracks_,
 * reservationBlocks_ and maxGroupBytes_ are shared planning state indexed by track position, so
 * SelectTracks must run before PlanGroups. SaveSourceToFile wraps a write in a hidden temporary
 * file that is renamed over the target only on success.
 */
#include "media/SourceWriter.h"

#include "infra/Time.h"
#include "infra/UtilsFile.h"
#include "media/OutputStream.h"
#include "media/TrackSaveInfo.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace korvant {

namespace {

constexpr int32_t TelemetryTimeScale = 50;
// IMA ADPCM in a Microsoft wave tag: its blocks are reserved in whole powers of two.
constexpr std::string_view ImaAdpcmCodec("MS\0\x11", 4);

// The power of two that audio entries of this track are rounded up to, 0 for none.
int64_t ReservationBlock(ISourceTrack& track) {
    // Only IMA ADPCM audio is padded. The first sample's size is rounded up to a power of two: a
    // 1000-byte first sample gives 1024, and a size of 0 or less gives 1.
    if (track.Kind != KindAudio || track.Codec != ImaAdpcmCodec) return 0;
    const int64_t first = std::max<int32_t>(0, track.GetSample(0).Size);
    int64_t block = 1;
    while (block < first)
        block <<= 1;
    return block;
}

} // namespace

std::unique_ptr<ISourceTrack> TSourceWriter::MakeTelemetryTrack(const ISourceInterface& container,
                                                                const TTrackSaveInfo& items) {
    // Owned by the writer, not by the container: no Owner.
    auto track = std::make_unique<TSourceMemoryTrack>(nullptr);
    // The new track number is one above the largest in Container: ids 1 and 2 give 3, and a
    // container without tracks gives 1.
    int32_t largestId = 0;
    for (const auto& t : container.Tracks)
        largestId = std::max(largestId, t->TrackId);
    // The same position SelectTracks gives the track, since it is appended after all of
    // Container's tracks.
    track->Index = container.TrackCount();
    track->SourceIndex = -1;
    track->TrackId = largestId + 1;
    track->TimeScale = TelemetryTimeScale;
    track->Kind = KindText;
    track->HandlerType = "data";
    track->Codec = "RVMI";
    const auto count = static_cast<int32_t>(items.Items.size());
    track->SetCount(count);
    for (int32_t i = 0; i < count; ++i) {
        const TTrackSaveInfoItem& item = items.Items[static_cast<size_t>(i)];
        track->Data[static_cast<size_t>(i)] = item.Data;
        TSourceSample& s = track->GetSample(i);
        // Each start is the item's offset converted to ticks of the 50-per-second scale and
        // rounded to a whole tick.
        s.Time = static_cast<double>(std::llround(DaysToTicks(item.TimeOffset, TelemetryTimeScale)));
        s.Size = static_cast<int32_t>(item.Data.size());
        s.IsKey = 1;
    }
    // Each sample lasts until the next one starts. This loop does not set the last sample's
    // duration.
    for (int32_t i = 0; i + 1 < count; ++i)
        track->GetSample(i).Duration = track->GetSample(i + 1).Time - track->GetSample(i).Time;
    // count is at least 1, because Write only builds this track from a non-empty item list.
    const TSourceSample& last = track->GetSample(count - 1);
    track->Duration = std::llround(last.Time + last.Duration);
    track->DurationMs = TicksToWholeMs(track->Duration, TelemetryTimeScale);
    track->SampleCount = count;
    return track;
}

int32_t TSourceWriter::SelectTracks(std::unique_ptr<ISourceTrack> extra) {
    tracks_.clear();
    if (Container != nullptr)
        for (const auto& track : Container->Tracks)
            tracks_.push_back(track.get());
    // Holding the extra track here keeps the raw pointer in tracks_ valid until the next call.
    extraTrack_ = std::move(extra);
    if (!extraTrack_) return -1;
    tracks_.push_back(extraTrack_.get());
    return TrackCount() - 1;
}

int64_t TSourceWriter::ReservedSize(int32_t track, int32_t index) {
    const int64_t size = std::max<int32_t>(0, Track(track).GetSample(index).Size);
    const int64_t block = reservationBlocks_[static_cast<size_t>(track)];
    // The size is rounded up to a whole number of blocks: 1500 bytes with a 1024-byte block
    // reserves 2048. A negative sample size counts as 0.
    return block > 0 ? (size + block - 1) / block * block : size;
}

void TSourceWriter::AddEntry(int32_t track, int32_t index) {
    const int64_t size = ReservedSize(track, index);
    // A new group starts when this entry would push the current one past maxGroupBytes_. An entry
    // larger than the limit is still placed, in a fresh group.
    if (Groups.empty() || Groups.back().TotalBytes + size > maxGroupBytes_) Groups.emplace_back();
    Groups.back().Entries.push_back({track, index, static_cast<int32_t>(size)});
    Groups.back().TotalBytes += size;
}

void TSourceWriter::PlanGroups(int32_t telemetryTrack) {
    Groups.clear();
    maxGroupBytes_ = GetMaxGroupSize();
    const int32_t trackCount = TrackCount();
    // Sized by TrackCount, so SelectTracks must already have run for the current write.
    reservationBlocks_.assign(static_cast<size_t>(trackCount), 0);
    for (int32_t t = 0; t < trackCount; ++t)
        reservationBlocks_[static_cast<size_t>(t)] = ReservationBlock(Track(t));

    // Telemetry entries go first, so they lead the first group or groups.
    if (telemetryTrack >= 0) {
        ISourceTrack& track = Track(telemetryTrack);
        for (int32_t i = 0; i < track.GetCount(); ++i)
            AddEntry(telemetryTrack, i);
    }
    // If the source layout cannot be kept, the plan falls back to time order. PlanInSourceOrder
    // adds nothing before it fails, so Groups then holds only the telemetry entries. Container
    // must not be null here; Write checks this.
    if (Container->KeepsSourceLayout() && PlanInSourceOrder(telemetryTrack)) return;
    PlanByTime(telemetryTrack);
}

bool TSourceWriter::PlanInSourceOrder(int32_t telemetryTrack) {
    // Samples in the order their bytes lie in the recording: the data is then a few long runs of
    // the recording, copied as they are.
    struct TPlaced {
        int64_t Offset;
        int32_t Track;
        int32_t Index;
    };
    std::vector<TPlaced> placed;
    const TFileStream* common = nullptr;
    for (int32_t t = 0; t < TrackCount(); ++t) {
        if (t == telemetryTrack) continue;
        ISourceTrack& track = Track(t);
        for (int32_t i = 0; i < track.GetCount(); ++i) {
            const TFileStream* stream = nullptr;
            int64_t offset = 0;
            // Every sample needs a known location, and all of them must lie in the same stream, or
            // the whole source order is given up.
            if (!track.GetSampleLocation(i, stream, offset) || (common != nullptr && stream != common))
                return false;
            common = stream;
            placed.push_back({offset, t, i});
        }
    }
    // A stable sort keeps track and sample order among samples that report the same offset.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const TPlaced& a, const TPlaced& b) { return a.Offset < b.Offset; });
    for (const TPlaced& p : placed)
        AddEntry(p.Track, p.Index);
    return true;
}

void TSourceWriter::PlanByTime(int32_t telemetryTrack) {
    const int32_t trackCount = TrackCount();
    // Each track's next sample and the time it starts; the earliest goes next, so the file is
    // interleaved by time.
    struct TCursor {
        int32_t Next = 0;
        double Time = 0;
    };
    std::vector<TCursor> cursors(static_cast<size_t>(trackCount));
    // Every cursor starts at time 0, so the first pick is the lowest-indexed track that has
    // samples. Ties go to the lower index because the comparison is strict. Times are in seconds
    // so that tracks with different scales compare: a sample at 300 of 600 and one at 24000 of
    // 48000 both sit at 0.5 s.
    for (;;) {
        int32_t best = -1;
        for (int32_t t = 0; t < trackCount; ++t) {
            if (t == telemetryTrack || cursors[static_cast<size_t>(t)].Next >= Track(t).GetCount()) continue;
            if (best < 0 || cursors[static_cast<size_t>(t)].Time < cursors[static_cast<size_t>(best)].Time)
                best = t;
        }
        if (best < 0) break;
        ISourceTrack& track = Track(best);
        TCursor& cursor = cursors[static_cast<size_t>(best)];
        const TSourceSample& s = track.GetSample(cursor.Next);
        AddEntry(best, cursor.Next);
        // A track without a positive time scale is treated as counting in seconds.
        const double scale = track.TimeScale > 0 ? track.TimeScale : 1;
        ++cursor.Next;
        // Once a track has no samples left, its time becomes the end of its last sample. The loop
        // then skips the track anyway.
        cursor.Time = cursor.Next < track.GetCount() ? track.GetSample(cursor.Next).Time / scale
                                                     : (s.Time + s.Duration) / scale;
    }
}

int64_t TSourceWriter::EntryCount() const {
    int64_t count = 0;
    for (const auto& group : Groups)
        count += static_cast<int64_t>(group.Entries.size());
    return count;
}

TResult TSourceWriter::Write(TOutputStream& output, const TTrackSaveInfo* telemetryItems,
                             const TWriteProgress& progress) {
    // Output and Progress are stored even when the write fails at once.
    Output = &output;
    Progress = progress;
    if (Container == nullptr) return TResult::Error("Write_NothingToWrite");
    try {
        std::unique_ptr<ISourceTrack> telemetry;
        if (telemetryItems != nullptr && !telemetryItems->Items.empty())
            telemetry = MakeTelemetryTrack(*Container, *telemetryItems);
        // SelectTracks returns -1 without telemetry, so PlanGroups then skips the telemetry step.
        PlanGroups(SelectTracks(std::move(telemetry)));
        // A movie without a single sample is not a recording.
        if (EntryCount() == 0) return TResult::Error("Write_NoSamples");
        TResult written = WriteFile();
        Groups.clear();
        return written;
    } catch (const std::bad_alloc&) {
        Groups.clear();
        return TResult::Error("Write_NoMemory");
    }
}

namespace {

// A name beside the target (same file system, so the final rename is atomic); hidden, so a file
// manager does not offer it, and short, whatever the length of the target's name.
std::filesystem::path TemporaryNameFor(const std::filesystem::path& target, int attempt) {
    return target.parent_path() /
           (".korvant-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".part");
}

void SyncFolder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, which stands for the current directory.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd); // the rename is durable once the folder is; a failure here loses nothing written
    ::close(fd);
}

} // namespace

TResult SaveSourceToFile(ISourceInterface& source, const std::filesystem::path& fileName,
                         const TTrackSaveInfo* telemetryItems, const TWriteProgress& progress,
                         const TOutputOpener& openOutput) {
    std::unique_ptr<ISourceWriter> writer = source.CreateWriter();
    if (!writer) return TResult::Error("Write_NoWriter");
    writer->Container = &source;
    // The target is checked before any temporary file is made.
    if (TResult target = CheckOutputTarget(fileName); !target) return target;

    std::error_code ignored;
    std::filesystem::path temporary;
    std::unique_ptr<TOutputStream> output;
    std::string error;
    // Up to 100 names are tried, and names that already exist are skipped. A failed open ends the
    // loop rather than trying the next name. If all 100 names exist, error stays empty and
    // temporary names the last one tried.
    for (int attempt = 0; attempt < 100 && !output; ++attempt) {
        temporary = TemporaryNameFor(fileName, attempt);
        if (std::filesystem::exists(temporary, ignored)) continue;
        if (openOutput) {
            output = openOutput(temporary, error);
        } else {
            output = TFileOutputStream::CreateNew(temporary, error);
        }
        if (!output) break;
    }
    if (!output)
        return TResult::Error("Write_CannotCreate").Field("file", temporary.string()).Field("error", error);

    TResult result;
    try {
        result = writer->Write(*output, telemetryItems, progress);
        // Flush and Close run only after a successful write. Their failure replaces the result
        // with the stream's last error.
        if (result.Ok() && !(output->Flush() && output->Close()))
            result = TResult::Plain(output->LastError());
    } catch (const std::exception& e) {
        // A fault the writer did not foresee still ends the write without a half-made file.
        result = TResult::Plain(e.what());
    }
    // The stream is destroyed before the rename, so the file is closed when it is moved.
    output.reset();
    // The target may have appeared while the file was written.
    if (result.Ok()) result = CheckOutputTarget(fileName);
    if (result.Ok()) {
        std::error_code renameError;
        std::filesystem::rename(temporary, fileName, renameError);
        if (!renameError) {
            SyncFolder(fileName.parent_path());
            return result;
        }
        result = TResult::Error("Write_CannotReplace")
                     .Field("file", fileName.string())
                     .Field("error", renameError.message());
    }
    // Any failure, whether writing, the second target check or the rename, removes the temporary
    // file.
    std::filesystem::remove(temporary, ignored);
    return result;
}

} // namespace korvant
