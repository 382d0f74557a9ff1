// The source model: a source holds tracks, a track holds a paged sample index, and sample
// bytes are read on demand by index.
#pragma once

#include "infra/Result.h"
#include "media/MediaType.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvant {

class TFileStream;
class ISourceInterface;
class ISourceWriter;

struct TSourceSample {
    // File track: absolute byte offset. Group track: low 32 bits = sample index in the member's
    // track, high 32 bits = member number.
    int64_t Offset = 0;
    double Time = 0;     // decode time in time-scale units
    double Duration = 0; // time-scale units
    int32_t Size = 0;
    int32_t CompositionOffset = 0;
    uint8_t DependencyFlags = 0;
    uint8_t IsKey = 0;
    uint8_t FrameType = 0; // 0 not computed, 1 I, 2 P, 3 B
};

enum TTrackKind : uint8_t { KindOther = 0, KindVideo = 1, KindAudio = 2, KindText = 3 };
enum TFrameType : uint8_t { FrameUnknown = 0, FrameI = 1, FrameP = 2, FrameB = 3 };

// What a track tells the playback pipeline. A GStreamer source element builds its caps and
// buffers from these fields alone:
//   Kind            which pad (video, audio; text and other tracks are not played)
//   Codec           the upper-case four-character code, giving the caps' media type
//                   (AVC1/H264… video/x-h264 stream-format=avc alignment=au; MP4A audio/mpeg
//                   mpegversion=4 stream-format=raw; MJPG image/jpeg; PCM codes audio/x-raw;
//                   SAMR audio/AMR; the IMA ADPCM wave tag audio/x-adpcm layout=dvi)
//   CodecPrivate    codec_data as stored: the avcC record, the AAC AudioSpecificConfig
//   Width, Height   video caps
//   SampleRate, Channels, BitsPerSample   audio caps (block_align of ADPCM: the first sample's size)
//   TimeScale       sample Time, Duration and CompositionOffset to nanoseconds (DTS, PTS)
//   IsKey           the delta-unit flag of each buffer
//   GetTrackPresentation (Sources.h)  where the track's edit places it on the timeline
// MediaType, the DirectShow-layout record, is not needed for playback; it stays because the
// description texts ("Video: AVC1", a pin's media types) are worded from it.
class ISourceTrack {
public:
    virtual ~ISourceTrack() = default;
    ISourceTrack(const ISourceTrack&) = delete;
    ISourceTrack& operator=(const ISourceTrack&) = delete;

    ISourceInterface* Owner = nullptr;
    int32_t Index = 0;
    int32_t SourceIndex = -1;
    int32_t TrackId = 0;
    uint8_t Kind = KindOther;
    std::string HandlerType;
    std::string Codec;
    std::string HandlerName;
    bool IsH264 = false;
    std::string CodecPrivate;
    int16_t Language = 0;
    int64_t DurationMs = 0;
    int64_t Duration = 0;
    int32_t TimeScale = 0;
    int32_t Width = 0; // video
    int32_t Height = 0;
    int16_t Channels = 0; // audio
    int16_t BitsPerSample = 0;
    int32_t SampleRate = 0;
    // Uncompressed sound whose description gives its byte order (an "enda" atom, the flags of
    // "lpcm"): 1 low byte first, 0 high byte first, -1 not given (the code's own order holds).
    int8_t PcmLittleEndian = -1;
    bool PcmFloat = false; // "lpcm" samples that are floating point
    int32_t SampleCount = 0;
    int64_t TotalBytes = 0;
    int32_t ChunkSampleSize = 0;
    // The sample table claims a sample the file cannot hold (larger than the file): damage.
    bool Damaged = false;
    // The track's presentation edit (its edit list), in time-scale units: the media time at
    // which presentation begins (an AAC encoder's priming, a B-frame encoder's delay) and how
    // long it lasts (-1: to the end of the media). The sample index keeps media times; the edit
    // is applied where times are presented (GetTrackPresentation).
    int64_t EditMediaStart = 0;
    int64_t EditDuration = -1;
    // How long the recording runs before the track's first presented sample (empty edits at
    // the start of its edit list), in time-scale units.
    int64_t EditDelay = 0;
    // The DirectShow-layout description, kept for the texts that describe a track (see above).
    TMediaType MediaType;

    virtual int32_t SetCount(int32_t count) = 0;
    virtual int32_t GetCount() const = 0;
    // Out of range: a shared all-zero record.
    virtual TSourceSample& GetSample(int32_t index) = 0;
    const TSourceSample& GetSample(int32_t index) const {
        return const_cast<ISourceTrack*>(this)->GetSample(index);
    }
    // Sizes data to the sample's size, fills it and shortens it to what was read.
    virtual void ReadSample(int32_t index, std::string& data);
    // Copies at most maxLen bytes of the sample into buffer (all of it when maxLen < 0).
    virtual int32_t ReadSampleData(int32_t index, void* buffer, int32_t maxLen);
    virtual int32_t GetMaxSampleSize();
    // Where the sample's bytes lie in a file, for readers that fetch runs of neighbouring samples
    // at once; false when they are not in a file (memory tracks) or the index is out of range.
    virtual bool GetSampleLocation(int32_t index, const TFileStream*& stream, int64_t& offset);

protected:
    explicit ISourceTrack(ISourceInterface* owner) : Owner(owner) {}
};

// Samples in pages of a power-of-two record count: growing never moves a record and
// GetSample is a shift and a mask.
class TSourceTrackDataMap : public ISourceTrack {
public:
    static constexpr int32_t FileTrackPageBudget = 64 * 1024;
    static constexpr int32_t GroupTrackPageBudget = 1024 * 1024;
    // The smallest power of two larger than budget / record size.
    static int32_t PageShiftForBudget(int32_t budgetBytes);

    int32_t SetCount(int32_t count) override;
    int32_t GetCount() const override { return count_; }
    TSourceSample& GetSample(int32_t index) override;
    int32_t PageSize() const { return 1 << pageShift_; }

protected:
    TSourceTrackDataMap(ISourceInterface* owner, int32_t pageBudgetBytes);

private:
    int32_t pageShift_;
    std::vector<std::unique_ptr<TSourceSample[]>> pages_;
    int32_t count_ = 0;
};

class TSourceContainerFile;

class TSourceContainerFileTrack : public TSourceTrackDataMap {
public:
    explicit TSourceContainerFileTrack(TSourceContainerFile* owner);
    // As the base, but never sizes the data beyond what the file holds at the sample's offset.
    void ReadSample(int32_t index, std::string& data) override;
    int32_t ReadSampleData(int32_t index, void* buffer, int32_t maxLen) override;
    bool GetSampleLocation(int32_t index, const TFileStream*& stream, int64_t& offset) override;
};

// A track whose samples are strings held in memory.
class TSourceMemoryTrack : public TSourceTrackDataMap {
public:
    explicit TSourceMemoryTrack(ISourceInterface* owner);
    std::vector<std::string> Data;
    int32_t SetCount(int32_t count) override;
    int32_t ReadSampleData(int32_t index, void* buffer, int32_t maxLen) override;
};

// A selection of a source's tracks (not owned).
using TArrayOfTracks = std::vector<ISourceTrack*>;
using TArrayString = std::vector<std::string>;

class ISourceInterface {
public:
    virtual ~ISourceInterface() = default;
    ISourceInterface() = default;
    ISourceInterface(const ISourceInterface&) = delete;
    ISourceInterface& operator=(const ISourceInterface&) = delete;

    std::vector<std::unique_ptr<ISourceTrack>> Tracks;
    std::string UserData;

    virtual std::unique_ptr<ISourceWriter> CreateWriter();
    // True when every sample comes from one recording, unchanged in time, so a writer may keep
    // the recording's own interleaving instead of interleaving the tracks by time.
    virtual bool KeepsSourceLayout() const { return false; }
    int32_t TrackCount() const { return static_cast<int32_t>(Tracks.size()); }
    ISourceTrack& Track(int32_t index) { return *Tracks[index]; }
};

enum class TSourceWriterClass { None, MOV };

class TSourceContainer : public ISourceInterface {
public:
    std::filesystem::path FileName;
    int64_t DurationMs = 0;
    int32_t TimeScale = 0;
    int64_t MovieDuration = 0;
    TSourceWriterClass WriterClass = TSourceWriterClass::None;

    // Removes tracks from the end or appends new file tracks until there are `count`.
    virtual void SetTrackCount(int32_t count) = 0;
};

class TSourceContainerFile : public TSourceContainer {
public:
    explicit TSourceContainerFile(std::filesystem::path fileName);
    ~TSourceContainerFile() override;

    std::unique_ptr<TFileStream> Stream;

    void SetTrackCount(int32_t count) override;
    // Frees the current stream and takes ownership of the given one.
    void TakeStream(std::unique_ptr<TFileStream>& stream);
    // The writer registered for WriterClass, if any.
    std::unique_ptr<ISourceWriter> CreateWriter() override;
};

// The writer of the container's WriterClass, reading from the container's file; null when no
// writer is registered for it. The table is kept beside the loader list (Sources.cpp), so
// the model knows no writer.
std::unique_ptr<ISourceWriter> CreateContainerWriter(TSourceContainerFile& container);

// Knows one container format.
class ISourceContainerLoader {
public:
    virtual ~ISourceContainerLoader() = default;
    // True when the container was filled with at least one track.
    virtual bool Load(TSourceContainerFile& container) = 0;
    virtual void BuildMediaType(ISourceTrack& track) = 0;
};

class TOutputStream;
struct TTrackSaveInfo;

// Called while sample data is copied: the output time of the sample being written (seconds)
// and the share of samples written (0…1). Returning false cancels the write.
using TWriteProgress = std::function<bool(double seconds, double fraction)>;

// Writes a source into a new file; the MOV/MP4 writer implements it.
class ISourceWriter {
public:
    virtual ~ISourceWriter() = default;
    ISourceWriter() = default;
    ISourceWriter(const ISourceWriter&) = delete;
    ISourceWriter& operator=(const ISourceWriter&) = delete;

    // The source written; for a group the caller sets it to the group.
    ISourceInterface* Container = nullptr;
    // Writes Container to output, with a telemetry track when items are given (may be null).
    virtual TResult Write(TOutputStream& output, const TTrackSaveInfo* telemetryItems,
                          const TWriteProgress& progress) = 0;
    // Writes the planned groups: ok, cancelled, or why it failed.
    virtual TResult WriteFile() = 0;
    // The largest payload of one media-data block.
    virtual int64_t GetMaxGroupSize() const = 0;
};

} // namespace korvant
