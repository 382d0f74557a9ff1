#include "editing/repair/FileRecoverHeader.h"

#include "editing/repair/AacFrameFinder.h"
#include "editing/repair/RecoverFileAccess.h"
#include "editing/repair/RecoverIntactCheck.h"

#include "infra/ByteReader.h"
#include "infra/Time.h"
#include "infra/Translate.h"
#include "infra/UserPrompt.h"
#include "infra/UtilsFile.h"
#include "media/MOVWriter.h"
#include "media/Sources.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace korvant {

namespace {

constexpr uint32_t MaxFrameBytes = 5242880;
constexpr int64_t MaxAudioBlockBytes = int64_t{16} * 1024 * 1024;
// The undo file holds what is cut off the end in memory first; beyond this the fast method refuses.
constexpr int64_t MaxUndoTailBytes = int64_t{256} * 1024 * 1024;

std::string AtomHeader(uint32_t size, std::string_view type) {
    std::string out;
    PutU32BE(out, size);
    out += type;
    return out;
}

// The payload of the file's top-level "moov" atom, empty when there is none.
std::string ReadMoovPayload(const std::filesystem::path& path) {
    TRecoverFile file(path, O_RDONLY);
    if (!file.IsOpen()) return {};
    const int64_t size = file.Size();
    int64_t pos = 0;
    while (pos + 8 <= size) {
        const auto atom = ReadTopLevelAtom(file, pos, size);
        if (!atom) return {};
        if (atom->Type == "moov")
            return file.Read(pos + atom->HeaderSize, std::min(atom->Size, size - pos) - atom->HeaderSize);
        pos += atom->Size;
    }
    return {};
}

// Refills a reference track with the frames found; extra samples repeat the reference's GOP so
// that durations and composition offsets keep following the frame types.
// `audioFrameBytes`: 0 for video; for audio the bytes of one sample frame of uncompressed audio,
// whose blocks last as long as the sample frames they hold, or 1 for compressed audio.
void RefillTrack(ISourceTrack& track, const TRecoverFrames& frames, int32_t audioFrameBytes) {
    const bool isAudio = audioFrameBytes > 0;
    track.SourceIndex = track.Index;
    if (track.TimeScale == 0) track.TimeScale = 90000;
    const int32_t refCount = track.GetCount();
    if (refCount == 0) return;
    // The reference's end is not like its middle: its last audio frame is often cut short and its
    // last GOP is closed early by the encoder. The repeated samples are taken from before it, and
    // a video track repeats its last whole GOP (an encoder's first GOP may be a frame shorter);
    // without two key frames the whole reference is repeated.
    int32_t pattern = refCount;
    int32_t period = isAudio ? 1 : refCount;
    if (isAudio) {
        pattern = std::max(1, refCount - 1);
    } else {
        int32_t lastKey = refCount - 1;
        while (lastKey > 0 && !track.GetSample(lastKey).IsKey)
            --lastKey;
        int32_t previousKey = lastKey - 1;
        while (previousKey > 0 && !track.GetSample(previousKey).IsKey)
            --previousKey;
        if (lastKey > 0 && previousKey >= 0 && track.GetSample(previousKey).IsKey) {
            pattern = lastKey;
            period = lastKey - previousKey;
        }
    }
    period = std::clamp(period, 1, pattern);
    // Uncompressed audio: the time of one sample frame, from a reference sample of any length.
    const TSourceSample& model = track.GetSample(pattern - 1);
    const double pcmFrameTime =
        audioFrameBytes > 1 ? model.Duration / std::max(1, model.Size / audioFrameBytes) : 0;
    // Each repeated frame takes the sample at its own distance from the key frame before it, so
    // a frame lost in the middle puts the pattern out of step only until the next key frame.
    track.SetCount(std::max(frames.Count, refCount));
    int32_t lastFoundKey = -1;
    for (int32_t j = 0; j < frames.Count; ++j) {
        if (frames.Items[static_cast<size_t>(j)].IsKey && !isAudio) lastFoundKey = j;
        if (j < pattern) continue;
        const int32_t step = lastFoundKey < 0 ? j - pattern : j - lastFoundKey;
        track.GetSample(j) = track.GetSample(pattern - period + step % period);
    }
    track.SetCount(frames.Count);
    double time = 0;
    int64_t bytes = 0;
    for (int32_t j = 0; j < frames.Count; ++j) {
        const TRecoverFrame& frame = frames.Items[static_cast<size_t>(j)];
        TSourceSample& s = track.GetSample(j);
        s.Time = time;
        s.Offset = frame.Position;
        s.Size = frame.Size;
        s.IsKey = frame.IsKey ? 1 : 0;
        if (audioFrameBytes > 1) {
            const int32_t wholeFrames = frame.Size / audioFrameBytes;
            s.Duration = pcmFrameTime * wholeFrames;
        } else if (frame.FrameCount > 1) {
            s.Duration *= frame.FrameCount;
        }
        time += std::round(s.Duration);
        bytes += frame.Size;
    }
    track.SampleCount = frames.Count;
    track.TotalBytes = bytes;
    track.Duration = static_cast<int64_t>(time);
    track.DurationMs = static_cast<int64_t>(time * MsPerSecond / track.TimeScale);
}

// Bytes of one sample of every channel of uncompressed audio, 0 for compressed audio.
int32_t PcmFrameBytes(const ISourceTrack& track) {
    static const char* const linear[] = {"SOWT", "TWOS", "RAW ", "NONE", "LPCM",
                                         "IN24", "IN32", "FL32", "FL64"};
    const int32_t channels = std::max<int32_t>(track.Channels, 1);
    for (const char* codec : linear)
        if (track.Codec == codec) return channels * std::max<int32_t>(track.BitsPerSample / 8, 1);
    return track.Codec == "ULAW" || track.Codec == "ALAW" ? channels : 0;
}

// The sizes of the track's chunks (runs of samples lying one after another), commonest first.
std::vector<int32_t> ChunkSizes(const ISourceTrack& track) {
    std::vector<int64_t> chunks;
    int64_t runStart = -1, runEnd = -1;
    for (int32_t i = 0; i < track.GetCount(); ++i) {
        const TSourceSample& s = track.GetSample(i);
        if (s.Offset != runEnd) {
            if (runStart >= 0) chunks.push_back(runEnd - runStart);
            runStart = s.Offset;
        }
        runEnd = s.Offset + s.Size;
    }
    if (runStart >= 0) chunks.push_back(runEnd - runStart);
    std::sort(chunks.begin(), chunks.end());
    std::vector<std::pair<ptrdiff_t, int64_t>> counted; // (count, size)
    for (auto i = chunks.begin(); i != chunks.end();) {
        const auto j = std::upper_bound(i, chunks.end(), *i);
        if (*i > 0 && *i <= INT32_MAX) counted.emplace_back(j - i, *i);
        i = j;
    }
    std::sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<int32_t> sizes;
    for (size_t i = 0; i < counted.size() && i < 8; ++i)
        sizes.push_back(static_cast<int32_t>(counted[i].second));
    return sizes;
}

bool ScanMedia(const TRecoverFile& file, const TRecoverAudioFormat& audio, TRecoverScan& scan,
               const TScanProgress& progress) {
    LocateMediaData(file, scan);
    TAacFrameFinder aac(audio.AacConfig);
    const int64_t mediaEnd = scan.MediaEnd;

    TScanWindow window(file, mediaEnd);
    int64_t p = scan.MediaStart;
    int64_t lastVideoEnd = 0;
    int64_t nextReport = 0;
    while (p < mediaEnd) {
        if (p >= nextReport) {
            nextReport = p + 65536;
            if (!progress(p, scan.Video.FrameTotal + scan.Audio.FrameTotal)) return false;
        }
        window.Ensure(p);
        int64_t skip = -1;
        const uint32_t a = window.U32(p + 8);
        if (a >= 1024 && a < MaxFrameBytes && window.U32(p + 16) == a - 4)
            skip = 16;
        else if (window.U32(p) == 2 && window.U8(p + 4) == 9)
            skip = 0;
        if (skip < 0) {
            ++p;
            continue;
        }
        const int64_t start = p + skip;
        int64_t q = start;
        bool found = false;
        bool key = false;
        while (q + 5 <= mediaEnd) {
            window.Ensure(q);
            const uint32_t unitLength = window.U32(q);
            if (unitLength < 2 || unitLength > MaxFrameBytes) break;
            const uint8_t unitType = window.U8(q + 4) & 0x1F;
            q += int64_t{unitLength} + 4;
            if (q > mediaEnd) break; // runs past the media data: never indexed
            if (unitType >= 1 && unitType <= 5) {
                found = true;
                key = unitType == 5;
                break;
            }
        }
        if (!found) {
            ++p;
            continue;
        }
        if (scan.Video.Count > 0) {
            const int64_t gapStart = lastVideoEnd + skip;
            const int64_t gap = p - gapStart;
            if (gap > 64) {
                if (gap <= MaxAudioBlockBytes)
                    AddAudioBlock(scan.Audio, file.Read(gapStart, gap), gapStart, audio,
                                  aac.IsOpen() ? &aac : nullptr);
                else
                    scan.Audio.Add(gapStart, static_cast<int32_t>(std::min<int64_t>(gap, INT32_MAX)), false);
            }
        }
        scan.Video.Add(start, static_cast<int32_t>(q - start), key);
        lastVideoEnd = q;
        p = q;
    }
    // AAC after the last picture: only frames that decode whole, so a cut-off picture or frame
    // is never taken for audio.
    const int64_t tail = mediaEnd - lastVideoEnd;
    if (scan.Video.Count > 0 && aac.IsOpen() && tail > 0 && tail <= MaxAudioBlockBytes)
        AddAudioBlock(scan.Audio, file.Read(lastVideoEnd, tail), lastVideoEnd, audio, &aac);
    return true;
}

using TWrite = TRecoverUndo::TExtent;

// The repair makes the file writable; until it has written, leaving gives the old permissions back.
class TModeKeeper {
public:
    explicit TModeKeeper(std::filesystem::path file) : file_(std::move(file)) {
        std::error_code ec;
        mode_ = std::filesystem::status(file_, ec).permissions();
        std::filesystem::permissions(file_, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ec);
    }
    ~TModeKeeper() {
        std::error_code ec;
        if (!written_ && mode_ != std::filesystem::perms::unknown)
            std::filesystem::permissions(file_, mode_, std::filesystem::perm_options::replace, ec);
    }
    TModeKeeper(const TModeKeeper&) = delete;
    TModeKeeper& operator=(const TModeKeeper&) = delete;
    // The permissions before the repair; -1 when unknown.
    int32_t OriginalMode() const {
        return mode_ == std::filesystem::perms::unknown ? -1 : static_cast<int32_t>(mode_);
    }
    void Written() { written_ = true; }

private:
    std::filesystem::path file_;
    std::filesystem::perms mode_ = std::filesystem::perms::unknown;
    bool written_ = false;
};

// The kinds of track the reference records; each must get frames for the repair to be whole. The
// scan finds pictures and sound only: a data track (telemetry, time code, text) is never restored.
std::vector<uint8_t> RecordedKinds(const TSourceContainerFile& reference) {
    std::vector<uint8_t> kinds;
    for (const auto& track : reference.Tracks) {
        const uint8_t kind =
            track->Kind == KindVideo || track->Kind == KindAudio ? track->Kind : uint8_t{KindOther};
        if (track->GetCount() > 0 && std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
            kinds.push_back(kind);
    }
    return kinds;
}

std::vector<uint8_t> KindsWithoutFrames(const std::vector<uint8_t>& recorded, const TRecoverFrames& video,
                                        const TRecoverFrames& audio) {
    std::vector<uint8_t> missing;
    for (const uint8_t kind : recorded)
        if (kind == KindOther || (kind == KindVideo ? video : audio).Count == 0) missing.push_back(kind);
    return missing;
}

// Where the media data ends once repaired, and whether its size fits its atom.
struct TMediaDataEnd {
    int64_t End = 0;
    bool Fits = true;
};

// The media data's atom made whole: a raw stream gets a head of its own ("ftyp" and "mdat"), a
// media-data size that was never written or promises too much is set to what the file holds.
TMediaDataEnd PlanMediaData(const TRecoverFile& file, const TRecoverScan& scan, TRecoverPlan& plan) {
    TMediaDataEnd data{scan.MediaEnd, true};
    if (scan.MdatPos < 0) {
        // Frames under the new 24-byte head move to the end of the media data, where they
        // overwrite nothing.
        for (TRecoverFrames* list : {&plan.Video, &plan.Audio})
            for (TRecoverFrame& frame : list->Items)
                if (frame.Position < 24) {
                    plan.Writes.push_back({data.End, file.Read(frame.Position, frame.Size)});
                    frame.Position = data.End;
                    data.End += frame.Size;
                }
        std::string head = AtomHeader(16, "ftyp") + "qt  " + std::string(4, '\0');
        if (data.End - 16 > int64_t{UINT32_MAX}) data.Fits = false;
        head += AtomHeader(static_cast<uint32_t>(data.End - 16), "mdat");
        plan.Writes.push_back({0, head});
    } else if (scan.MdatRecordedSize != scan.MediaEnd - scan.MdatPos) {
        const int64_t size = scan.MediaEnd - scan.MdatPos;
        if (scan.MediaStart - scan.MdatPos == 16) { // a 64-bit size after the header's size 1
            std::string bytes;
            PutU64BE(bytes, static_cast<uint64_t>(size));
            plan.Writes.push_back({scan.MdatPos + 8, bytes});
        } else if (size > int64_t{UINT32_MAX}) {
            data.Fits = false;
        } else {
            plan.Writes.push_back({scan.MdatPos, AtomHeader(static_cast<uint32_t>(size), "mdat")});
        }
    }
    return data;
}

// The movie atom goes into the region the recorder kept before the media data when it fits there
// (the rest of the region becomes a "free" atom), else after the media data.
void PlanMovieAtom(const TRecoverScan& scan, int64_t dataEnd, const std::string& moov, TRecoverPlan& plan) {
    const auto moovLength = static_cast<int64_t>(moov.size());
    if (scan.RegionSize > 0 && moovLength <= scan.RegionSize - 8) {
        plan.Writes.push_back({scan.FirstOther, moov});
        plan.Writes.push_back({scan.FirstOther + moovLength,
                               AtomHeader(static_cast<uint32_t>(scan.RegionSize - moovLength), "free")});
        plan.RepairedSize = dataEnd;
    } else {
        plan.Writes.push_back({dataEnd, moov});
        plan.RepairedSize = dataEnd + moovLength;
    }
}

} // namespace

void LocateMediaData(const TRecoverFile& file, TRecoverScan& scan) {
    scan = TRecoverScan{};
    const int64_t fileSize = file.Size();
    scan.FileSize = fileSize;
    scan.MediaEnd = fileSize;
    for (int64_t pos = 0; pos + 8 <= fileSize;) {
        const std::string head = file.Read(pos, 16);
        TByteReader r(head);
        int64_t size = r.U32BE();
        const std::string_view type = r.Bytes(4);
        if (type == "mdat") {
            int64_t headerSize = 8;
            if (size == 1 && head.size() == 16) {
                size = static_cast<int64_t>(std::min<uint64_t>(r.U64BE(), INT64_MAX));
                headerSize = 16;
            }
            scan.MdatPos = pos;
            scan.MdatRecordedSize = size;
            scan.MediaStart = pos + headerSize;
            if (scan.FirstOther > 0) scan.RegionSize = pos - scan.FirstOther;
            // A size never written runs to the end of the file; one written before the recording
            // was cut off may promise more than the file holds.
            if (size > headerSize) scan.MediaEnd = pos + std::min(size, fileSize - pos);
            return;
        }
        if (size < 8) break; // an empty atom ("wide") is only its 8-byte header
        if (type != "ftyp" && scan.FirstOther == 0) scan.FirstOther = pos;
        pos += size;
    }
    scan.FirstOther = 0; // no media data: a raw stream
}

std::unique_ptr<TSourceContainerFile> OpenRecoverReference(const std::filesystem::path& referenceFile,
                                                           std::string& moovPayload,
                                                           TRecoverAudioFormat& audio) {
    audio = TRecoverAudioFormat{};
    std::unique_ptr<TSourceContainerFile> reference = OpenSourceFile(referenceFile);
    moovPayload = reference ? ReadMoovPayload(referenceFile) : std::string();
    if (!reference || moovPayload.empty()) return nullptr;
    if (reference->TrackCount() >= 2 && reference->Track(1).GetCount() > 0) {
        ISourceTrack& track = reference->Track(1);
        std::vector<int32_t> sizes(static_cast<size_t>(track.GetCount()));
        for (int32_t i = 0; i < track.GetCount(); ++i)
            sizes[static_cast<size_t>(i)] = track.GetSample(i).Size;
        std::sort(sizes.begin(), sizes.end());
        audio.FrameSize = sizes[sizes.size() / 2];
        if (track.Codec == "MP4A") audio.AacConfig = track.CodecPrivate;
        audio.PcmFrameBytes = PcmFrameBytes(track);
        if (audio.PcmFrameBytes > 0) audio.PcmChunkSizes = ChunkSizes(track);
    }
    return reference;
}

void RefillReference(TSourceContainerFile& reference, const TRecoverFrames& video,
                     const TRecoverFrames& audio, const TRecoverAudioFormat& audioFormat) {
    for (auto& track : reference.Tracks) {
        if (track->Kind == KindVideo)
            RefillTrack(*track, video, 0);
        else if (track->Kind == KindAudio)
            RefillTrack(*track, audio, std::max(audioFormat.PcmFrameBytes, 1));
    }
}

void TRecoverFrames::Add(int64_t position, int32_t size, bool isKey, int32_t frameCount) {
    if (Items.capacity() == 0) Items.reserve(1024);
    Items.push_back({position, size, isKey, frameCount});
    Count = static_cast<int32_t>(Items.size());
    FrameTotal += frameCount;
}

void TRecoverFrames::Clear() {
    Items.clear();
    Count = 0;
    FrameTotal = 0;
}

void AddAudioBlock(TRecoverFrames& audio, std::string_view block, int64_t position,
                   const TRecoverAudioFormat& format, TAacFrameFinder* aac) {
    if (aac != nullptr) {
        for (const int32_t size : aac->Split(block)) {
            audio.Add(position, size, false);
            position += size;
        }
        return;
    }
    const int64_t length = static_cast<int64_t>(block.size());
    if (format.PcmFrameBytes > 0) {
        const int64_t frames = length / format.PcmFrameBytes;
        if (frames > 0)
            audio.Add(position, static_cast<int32_t>(frames * format.PcmFrameBytes), false,
                      static_cast<int32_t>(frames));
        return;
    }
    const int64_t f = format.FrameSize;
    int64_t begin = 0;
    if (f > 9) {
        while (static_cast<double>(length - begin) >= 1.6 * static_cast<double>(f)) {
            int64_t best = -1;
            int64_t bestLength = 0;
            for (int64_t off = f / 2 - 1; off <= 3 * f / 2 - 1; ++off) {
                int64_t n = 0;
                while (n < 10 && begin + off + n < length && block[begin + n] == block[begin + off + n])
                    ++n;
                if (n > bestLength) {
                    bestLength = n;
                    best = off;
                }
            }
            if (bestLength < 2) break;
            audio.Add(position + begin, static_cast<int32_t>(best), false);
            begin += best;
        }
    }
    const int64_t rest = length - begin;
    audio.Add(position + begin, static_cast<int32_t>(rest), false);
    if (f > 9) {
        const auto extra = static_cast<int32_t>(std::trunc(static_cast<double>(rest) / f - 0.7));
        if (extra > 0) {
            audio.Items.back().FrameCount += extra;
            audio.FrameTotal += extra;
        }
    }
}

TFileRecoverHeader::~TFileRecoverHeader() {
    job_.reset(); // cancels and waits
}

void TFileRecoverHeader::Start(const std::filesystem::path& brokenFile,
                               const std::filesystem::path& referenceFile, const std::filesystem::path&) {
    job_.reset();
    running_ = true;
    cancel_ = false;
    job_ = std::make_unique<TBackgroundJob>(mainThread_, "Repair");
    job_->Start(
        [this, brokenFile, referenceFile](TJobControl&) {
            Run(brokenFile, referenceFile);
            running_ = false;
            return TResult();
        },
        [this] { Cancel(); });
}

bool TFileRecoverHeader::Poll(int32_t& percent, int32_t& framesFound) {
    const int64_t size = fileSize_;
    percent = size > 0 ? static_cast<int32_t>(scanPosition_ * 100 / size) : 0;
    framesFound = framesFound_;
    return running_;
}

void TFileRecoverHeader::Fail(TResult reason) {
    Result = std::move(reason);
}

int32_t TFileRecoverHeader::Run(const std::filesystem::path& brokenFile,
                                const std::filesystem::path& referenceFile) {
    Result = {};
    MissingKinds.clear();
    Outcome = TRecoverOutcome::Failed;
    const int32_t restored = Repair(brokenFile, referenceFile);
    // The count seen last is the run's outcome, never the frames a failed scan passed by.
    framesFound_ =
        Outcome == TRecoverOutcome::Recovered || Outcome == TRecoverOutcome::PartlyRecovered ? restored : 0;
    return framesFound_;
}

bool TFileRecoverHeader::ReadyToRepair(const std::filesystem::path& brokenFile) {
    // A finished repair's undo file is the only way back to the original bytes: a second repair
    // would replace it.
    if (FileExists(TRecoverUndo::FinishedPathFor(brokenFile))) {
        Fail(TResult::Error("Repair_UndoFirst", ": " + TRecoverUndo::FinishedPathFor(brokenFile).string()));
        return false;
    }
    // An earlier repair of this file that never finished is undone first, when the user agrees.
    const std::filesystem::path undoPath = TRecoverUndo::PathFor(brokenFile);
    if (FileExists(undoPath)) {
        const TResult question =
            TResult::Plain(brokenFile.string()).Blank().Line("Repair_AskRestoreInterrupted");
        if (prompt_ == nullptr || !prompt_->AskYesNo(Translate("Repair_Title"), question)) {
            Fail(TResult::Error("Repair_InterruptedKept", ": " + undoPath.string()));
            return false;
        }
        if (TResult undone = UndoRepair(brokenFile); !undone) {
            Fail(std::move(undone));
            return false;
        }
    }
    if (OpensAsIntactRecording(brokenFile)) {
        Outcome = TRecoverOutcome::Intact;
        Fail(TResult::Error("Repair_Intact"));
        return false;
    }
    return true;
}

int32_t TFileRecoverHeader::Repair(const std::filesystem::path& brokenFile,
                                   const std::filesystem::path& referenceFile) {
    Video.Clear();
    Audio.Clear();
    framesFound_ = 0;
    scanPosition_ = 0;
    if (!ReadyToRepair(brokenFile)) return 0;

    TRecoverAudioFormat audioFormat;
    std::string moovPayload;
    std::unique_ptr<TSourceContainerFile> reference =
        OpenRecoverReference(referenceFile, moovPayload, audioFormat);
    if (!reference) {
        Fail(TResult::Error("Repair_RefFile", " - ").Append("Error"));
        return 0;
    }

    TModeKeeper mode(brokenFile);
    const std::optional<TFileTimes> times = GetFileTimes(brokenFile);
    TRecoverFile file(brokenFile, O_RDWR);
    if (!file.IsOpen()) {
        Fail(TResult::Error("Mes_FileNotExists", ":").Line("Repair_BrokenFile"));
        return 0;
    }
    const int64_t fileSize = file.Size();
    fileSize_ = fileSize;

    TRecoverPlan plan;
    TResult planned = PlanRecoverHeader(file, *reference, moovPayload, audioFormat, plan,
                                        [this, fileSize](int64_t position, int32_t frames) {
                                            scanPosition_ = position;
                                            framesFound_ = frames;
                                            if (OnProgress)
                                                OnProgress(fileSize > 0 ? static_cast<int32_t>(position *
                                                                                               100 / fileSize)
                                                                        : 0,
                                                           frames);
                                            return !cancel_;
                                        });
    if (!planned.Cancelled()) scanPosition_ = fileSize;
    if (!planned) {
        Fail(std::move(planned));
        return 0;
    }
    if (TResult applied = ApplyRecoverPlan(file, brokenFile, plan, mode.OriginalMode(), BeforeWrite);
        !applied) {
        Fail(std::move(applied));
        return 0;
    }
    mode.Written();
    if (times) SetFileTimes(brokenFile, times->AccessNs, times->WriteNs);
    Finish(plan);
    return Video.FrameTotal + Audio.FrameTotal;
}

// The frames restored and the kinds that got none, told as the run's outcome.
void TFileRecoverHeader::Finish(TRecoverPlan& plan) {
    Video = std::move(plan.Video);
    Audio = std::move(plan.Audio);
    MissingKinds = plan.MissingKinds;
    Outcome = MissingKinds.empty() ? TRecoverOutcome::Recovered : TRecoverOutcome::PartlyRecovered;
    if (!MissingKinds.empty()) {
        std::vector<std::string> kinds;
        for (const uint8_t kind : MissingKinds)
            kinds.emplace_back(kind == KindVideo   ? "Video"
                               : kind == KindAudio ? "Audio"
                                                   : "Repair_DataTracks");
        Result = TResult::Error("Repair_MissingKinds").FieldKeys("kinds", std::move(kinds));
    }
}

TResult PlanRecoverHeader(const TRecoverFile& file, TSourceContainerFile& reference,
                          const std::string& moovPayload, const TRecoverAudioFormat& audioFormat,
                          TRecoverPlan& plan, const TScanProgress& progress) {
    plan = TRecoverPlan{};
    // Taken before the tracks are refilled with what the scan found.
    const std::vector<uint8_t> referenceKinds = RecordedKinds(reference);
    TRecoverScan scan;
    if (!ScanMedia(file, audioFormat, scan, progress)) return TResult::Cancel();
    plan.OriginalSize = scan.FileSize;
    plan.Video = std::move(scan.Video);
    plan.Audio = std::move(scan.Audio);
    // Nothing to restore: the file stays exactly as it was (not even its media-data size is
    // rewritten).
    if (plan.Video.Count <= 1) return TResult::Error("Repair_Fail");

    TMediaDataEnd data = PlanMediaData(file, scan, plan);
    RefillReference(reference, plan.Video, plan.Audio, audioFormat);
    TMOVWriter writer;
    const std::string moov = data.Fits ? writer.BuildHeaderForFile(reference, moovPayload) : std::string();
    if (moov.empty()) return TResult::Error("Repair_Fail"); // also a media-data size that does not fit
    PlanMovieAtom(scan, data.End, moov, plan);
    // The undo file holds what is cut off the end in memory first.
    if (plan.OriginalSize - plan.RepairedSize > MaxUndoTailBytes)
        return TResult::Error("Repair_TailTooLarge");
    plan.MissingKinds = KindsWithoutFrames(referenceKinds, plan.Video, plan.Audio);
    return {};
}

TResult ApplyRecoverPlan(TRecoverFile& file, const std::filesystem::path& brokenFile,
                         const TRecoverPlan& plan, int32_t originalMode,
                         const std::function<void(int step)>& beforeWrite) {
    const int64_t fileSize = plan.OriginalSize;
    if (plan.Writes.empty() && plan.RepairedSize == fileSize) return {};
    // Whatever the repair overwrites or cuts off is kept until the repaired file is on disk.
    const std::filesystem::path undoPath = TRecoverUndo::PathFor(brokenFile);
    TRecoverUndo undo;
    undo.OriginalSize = fileSize;
    undo.OriginalMode = originalMode;
    undo.NoteRepaired(plan.Writes, plan.RepairedSize);
    for (const TWrite& w : plan.Writes)
        if (w.Offset < fileSize)
            undo.Extents.push_back(
                {w.Offset, file.Read(w.Offset, std::min<int64_t>(w.Bytes.size(), fileSize - w.Offset))});
    if (plan.RepairedSize < fileSize)
        undo.Extents.push_back(
            {plan.RepairedSize, file.Read(plan.RepairedSize, fileSize - plan.RepairedSize)});
    std::error_code ec;
    if (!undo.Save(undoPath)) {
        std::filesystem::remove(undoPath, ec);
        return TResult::Error("Repair_UndoNotWritten", ": " + undoPath.string());
    }
    bool written = true;
    int step = 0;
    for (const TWrite& w : plan.Writes) {
        if (beforeWrite) beforeWrite(step++);
        written = written && file.WriteAt(w.Offset, w.Bytes);
    }
    if (beforeWrite) beforeWrite(step);
    written = written && file.Truncate(plan.RepairedSize) && file.Sync();
    if (!written) {
        const bool restored = undo.Apply(brokenFile);
        if (restored) std::filesystem::remove(undoPath, ec);
        return restored ? TResult::Error("Repair_NotWrittenRestored")
                        : TResult::Error("Repair_NotWrittenUndoKept", ": " + undoPath.string());
    }
    // Kept, marked finished, until the user undoes the repair or removes it.
    MarkRepairFinished(brokenFile);
    return {};
}

} // namespace korvant
