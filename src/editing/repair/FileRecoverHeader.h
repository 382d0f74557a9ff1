// The fast repair: frames are found in the broken file's media data and a new movie atom, made
// from the reference's, is written into the broken file itself. Everything it overwrites or cuts
// off is first kept in an undo file beside it, so an interrupted repair can be undone.
#pragma once

#include "editing/repair/FileRecover.h"
#include "editing/repair/RecoverUndo.h"
#include "infra/BackgroundJob.h"
#include "infra/Result.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvant {

class IUserPrompt;
class TSourceContainerFile;

struct TRecoverFrame {
    int64_t Position = 0;
    int32_t Size = 0;
    bool IsKey = false;
    int32_t FrameCount = 1; // audio blocks may hold several audio frames
};

struct TRecoverFrames {
    std::vector<TRecoverFrame> Items;
    int32_t Count = 0;
    int32_t FrameTotal = 0;

    void Add(int64_t position, int32_t size, bool isKey, int32_t frameCount = 1);
    void Clear();
};

class TAacFrameFinder;

// What the reference tells of its audio frames.
struct TRecoverAudioFormat {
    int32_t FrameSize = 0;     // the median sample size
    std::string AacConfig;     // the AAC decoder configuration; empty when the audio is not AAC
    int32_t PcmFrameBytes = 0; // uncompressed audio: bytes of one sample of every channel, else 0
    // Uncompressed audio: the reference's chunk sizes, commonest first (at most eight).
    std::vector<int32_t> PcmChunkSizes;
};

// Adds the audio frames of a block found between video frames. AAC blocks are split where the
// decoder finds whole frames, and what does not decode is left out; uncompressed audio is one
// block of whole sample frames; other blocks are cut at the reference frame size (the block's
// first bytes found again about one frame further on).
void AddAudioBlock(TRecoverFrames& audio, std::string_view block, int64_t position,
                   const TRecoverAudioFormat& format, TAacFrameFinder* aac = nullptr);

// Where the media data of a broken file lies and the frames found in it.
struct TRecoverScan {
    int64_t FileSize = 0;
    int64_t FirstOther = 0; // the first top-level atom that is neither "ftyp" nor "mdat", 0 none
    int64_t RegionSize = 0; // from that atom to the "mdat"
    int64_t MdatPos = -8;   // -8 when there is no "mdat"
    int64_t MdatRecordedSize = 0;
    int64_t MediaStart = 0; // after the "mdat" header (8 bytes, or 16 with a 64-bit size)
    int64_t MediaEnd = 0;   // never beyond the end of the file
    TRecoverFrames Video;
    TRecoverFrames Audio;
};

class TRecoverFile;
// Where the media data of a broken file lies; the frame lists are left empty.
void LocateMediaData(const TRecoverFile& file, TRecoverScan& scan);

// Told the scan position and the frames found so far; false stops the scan.
using TScanProgress = std::function<bool(int64_t position, int32_t framesFound)>;

// The reference opened as a source, with its movie atom's payload and its audio format (from its
// second track); null when either the source or the movie atom is missing.
std::unique_ptr<TSourceContainerFile> OpenRecoverReference(const std::filesystem::path& referenceFile,
                                                           std::string& moovPayload,
                                                           TRecoverAudioFormat& audio);
// Every video and audio track of the reference refilled with the frames found (at their present
// offsets) and marked to be written.
void RefillReference(TSourceContainerFile& reference, const TRecoverFrames& video,
                     const TRecoverFrames& audio, const TRecoverAudioFormat& audioFormat);

// What a fast repair writes into the broken file, worked out from the file and the reference
// before a byte of the file changes.
struct TRecoverPlan {
    // The frames found, where the repaired file holds them.
    TRecoverFrames Video;
    TRecoverFrames Audio;
    int64_t OriginalSize = 0;
    // Written in this order, then the file is given RepairedSize.
    std::vector<TRecoverUndo::TExtent> Writes;
    int64_t RepairedSize = 0;
    // The kinds of track the reference has and the frames found leave empty (see MissingKinds of
    // TFileRecoverHeader).
    std::vector<uint8_t> MissingKinds;
};

// Plans the fast repair of the broken file (open for reading) from the reference's movie atom,
// its audio format and the reference itself, whose tracks are refilled with the frames found.
// Reads only. Fails when too few frames are found, when the new atoms do not fit, or when the
// undo file would have to hold too much; cancelled when `progress` says stop.
TResult PlanRecoverHeader(const TRecoverFile& file, TSourceContainerFile& reference,
                          const std::string& moovPayload, const TRecoverAudioFormat& audioFormat,
                          TRecoverPlan& plan, const TScanProgress& progress);

// Writes a plan into the broken file it was made from (open for writing, unchanged since).
// Whatever the plan overwrites or cuts off goes into the undo file first; a failed write puts the
// file back. Once the file is on disk the undo file is kept under its finished name.
// `originalMode`: the file's permissions before the repair, -1 when unknown; `beforeWrite` is
// called before each write (tests interrupt there).
TResult ApplyRecoverPlan(TRecoverFile& file, const std::filesystem::path& brokenFile,
                         const TRecoverPlan& plan, int32_t originalMode,
                         const std::function<void(int step)>& beforeWrite = {});

// How a fast repair ended.
enum class TRecoverOutcome {
    Failed,          // the file is as it was (Result says why)
    Intact,          // the file is no broken recording; it is as it was
    Recovered,       // every kind of track the reference has got frames
    PartlyRecovered, // frames were restored, but some kinds got none (MissingKinds)
};

class TFileRecoverHeader : public TFileRecover {
public:
    // `prompt` answers the offer to undo an interrupted repair; may be null (the answer is "No").
    explicit TFileRecoverHeader(IUserPrompt* prompt = nullptr) : prompt_(prompt) {}
    ~TFileRecoverHeader() override;

    void Start(const std::filesystem::path& brokenFile, const std::filesystem::path& referenceFile,
               const std::filesystem::path& outputFile) override;
    bool Poll(int32_t& percent, int32_t& framesFound) override;
    void Cancel() override { cancel_ = true; }

    // The repair on the calling thread; Start runs it as a job of its own. Frames restored, 0 when the file
    // was left as it was. A finished repair keeps its undo file (TRecoverUndo::FinishedPathFor).
    int32_t Run(const std::filesystem::path& brokenFile, const std::filesystem::path& referenceFile);
    TRecoverOutcome Outcome = TRecoverOutcome::Failed;
    // Why the last run restored nothing or not everything (ok after a full success).
    TResult Result;
    // The kinds of track the reference has and no frame was found for: KindVideo, KindAudio, and
    // KindOther for its data tracks (telemetry, time code, text), which the scan never finds.
    std::vector<uint8_t> MissingKinds;
    // Called on the repair's thread as the scan goes: the percent of the file scanned, the frames
    // found so far.
    std::function<void(int32_t percent, int32_t framesFound)> OnProgress;
    // Called before each write into the broken file (tests interrupt here).
    std::function<void(int step)> BeforeWrite;

    TRecoverFrames Video;
    TRecoverFrames Audio;

private:
    int32_t Repair(const std::filesystem::path& brokenFile, const std::filesystem::path& referenceFile);
    // False when the file must not be repaired now: a finished repair is still undoable, an
    // interrupted one was kept, or the recording is intact.
    bool ReadyToRepair(const std::filesystem::path& brokenFile);
    void Finish(TRecoverPlan& plan);
    void Fail(TResult reason);

    IUserPrompt* prompt_;
    std::atomic<bool> running_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<int64_t> scanPosition_{0};
    std::atomic<int64_t> fileSize_{0};
    std::atomic<int32_t> framesFound_{0};
    TDirectMainThread mainThread_;
    std::unique_ptr<TBackgroundJob> job_; // ends first: the repair uses the members above
};

} // namespace korvant
