/*
 * Writes a QuickTime movie for chosen source tracks by rewriting a template movie's header.
 * WriteFile runs WriteHeader, which reads the template's "ftyp" and "moov" payloads, picks the
 * chunk-offset width and rebuilds "moov" into header_ with tables regenerated from the tracks'
 * samples; it then lays out where each sample will land and patches the offsets in. WriteData then
 * copies the samples into one "mdat" atom per group. Atoms are built on a stack of open positions
 * whose sizes are patched on close. current_, writtenTracks_ and OffsetTablePos carry state across
 * a trak's children, and offset tables must be reserved before FillChunkOffsets runs.
 * BuildHeaderForFile reuses the rebuild for samples left where they are.
 */
#include "media/MOVWriter.h"

#include "infra/ByteReader.h"
#include "infra/Time.h"
#include "infra/UtilsFile.h"
#include "media/OutputStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace korvant {

namespace {

// Room counted for the header and the "mdat" headers when choosing 64-bit chunk offsets.
constexpr int64_t HeaderAllowance = 16777216;
// Together with HeaderAllowance, this decides 64-bit chunk offsets in WriteHeader.
constexpr int64_t Limit31Bits = int64_t{1} << 31;
// The media time of an edit list for a track without samples.
constexpr uint32_t EmptyTrackMediaTime = 3003;
// Runs of neighbouring samples at least this long are copied file to file, in pieces of at most
// the second size.
constexpr int64_t DirectCopyMinBytes = int64_t{1} << 20;
constexpr int64_t DirectCopyPieceBytes = int64_t{64} << 20;

// The payloads of the "ftyp" and "moov" atoms at the top level of a file.
struct TTemplateAtoms {
    bool HasFtyp = false;
    std::string Ftyp;
    bool HasMoov = false;
    std::string Moov;
};

// Walks the top-level atoms from the start of the file and stops at the first "moov", so nothing
// after it is seen; a second "ftyp" before "moov" replaces the first.
TTemplateAtoms ReadTemplateAtoms(const TFileStream& stream) {
    TTemplateAtoms atoms;
    const int64_t fileSize = stream.Size();
    int64_t position = 0;
    while (position + 8 <= fileSize) {
        char head[16];
        // Up to 16 bytes are read so that a 64-bit size fits; near the end fewer come back, and
        // the reader's Ok check catches a short header.
        const auto got = static_cast<size_t>(stream.ReadAt(position, head, sizeof head));
        TByteReader reader(std::string_view(head, got));
        int64_t size = reader.U32BE();
        const std::string_view type = reader.Bytes(4);
        int64_t headerSize = 8;
        // Size 1 means a 64-bit size follows the type; a size of 0, or any size below its header,
        // ends the walk through the check below.
        if (size == 1) {
            const uint64_t large = reader.U64BE();
            // A size beyond INT64_MAX becomes -1, so the same check stops the walk.
            size = large > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(large);
            headerSize = 16;
        }
        if (!reader.Ok() || size - headerSize < 0) break;
        if (size > fileSize - position) break; // an atom cut off by the end of the file
        if (type == "ftyp" || type == "moov") {
            std::string payload(static_cast<size_t>(size - headerSize), '\0');
            if (stream.ReadAt(position + headerSize, payload.data(), size - headerSize) != size - headerSize)
                break;
            if (type == "ftyp") {
                atoms.HasFtyp = true;
                atoms.Ftyp = std::move(payload);
            } else {
                atoms.HasMoov = true;
                atoms.Moov = std::move(payload);
                break;
            }
        }
        position += size;
    }
    return atoms;
}

// Writes a big-endian number of `width` bytes over bytes[at…]; nothing when it does not fit.
void Patch(std::string& bytes, size_t at, uint64_t value, int width) {
    // A position out of range is skipped, e.g. a copied atom shorter than the field; in range,
    // 0x1234 with width 4 becomes 00 00 12 34.
    if (at + static_cast<size_t>(width) > bytes.size()) return;
    for (int i = width - 1; i >= 0; --i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
}

uint32_t Clamp32(int64_t value) {
    // Negatives become 0 and values past UINT32_MAX saturate, so a negative duration writes 0
    // rather than wrapping.
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, UINT32_MAX));
}

// The time scale of the movie header among the children of a "moov" payload, 0 without one.
int32_t FindMovieTimeScale(std::string_view moovPayload) {
    TByteReader reader(moovPayload);
    while (reader.Remaining() >= 8) {
        const size_t start = reader.Position();
        const uint32_t size = reader.U32BE();
        const std::string_view type = reader.Bytes(4);
        // A size under 8 would never advance, and one past the payload would read outside it;
        // either one ends the walk.
        if (size < 8 || size > moovPayload.size() - start) break;
        if (type == "mvhd") {
            TByteReader mvhd(moovPayload.substr(start + 8, size - 8));
            // The version byte picks the width of the two times before the scale: 8 bytes each in
            // version 1 (offset 20) and 4 otherwise (offset 12), both after 4 bytes of version and
            // flags.
            mvhd.Seek(mvhd.U8() == 1 ? 20 : 12);
            const uint32_t scale = mvhd.U32BE();
            // A truncated header gives 0; a scale above INT32_MAX is clamped to fit the signed
            // result.
            return mvhd.Ok() ? static_cast<int32_t>(std::min<uint32_t>(scale, INT32_MAX)) : 0;
        }
        reader.Seek(start + size);
    }
    return 0;
}

// Whether a payload holds a child atom of the type.
bool HasChildAtom(std::string_view payload, std::string_view wanted) {
    TByteReader reader(payload);
    while (reader.Remaining() >= 8) {
        const size_t start = reader.Position();
        const uint32_t size = reader.U32BE();
        const std::string_view type = reader.Bytes(4);
        if (size < 8 || size > payload.size() - start) break;
        if (type == wanted) return true;
        reader.Seek(start + size);
    }
    return false;
}

// The first media time of a template edit list that is not an empty edit; none without one.
std::optional<int64_t> TemplateMediaTime(std::string_view edtsPayload) {
    TByteReader reader(edtsPayload);
    while (reader.Remaining() >= 8) {
        const size_t start = reader.Position();
        const uint32_t size = reader.U32BE();
        const std::string_view type = reader.Bytes(4);
        if (size < 8 || size > edtsPayload.size() - start) break;
        if (type == "elst") {
            TByteReader elst(edtsPayload.substr(start + 8, size - 8));
            // Entries are 12 bytes in version 0 and 20 in version 1; only each entry's media time
            // is read, and the rest is skipped.
            const uint8_t version = elst.U8();
            elst.Skip(3);
            const uint32_t entries = elst.U32BE();
            for (uint32_t i = 0; i < entries && elst.Ok(); ++i) {
                int64_t mediaTime;
                if (version == 1) {
                    elst.Skip(8);
                    mediaTime = elst.I64BE();
                } else {
                    elst.Skip(4);
                    mediaTime = elst.I32BE();
                }
                elst.Skip(4);
                // A negative media time marks an empty entry and is passed over, so the first
                // non-negative one wins.
                if (elst.Ok() && mediaTime >= 0) return mediaTime;
            }
            // An "elst" without such an entry ends the search, even if another "elst" follows.
            return std::nullopt;
        }
        reader.Seek(start + size);
    }
    return std::nullopt;
}

} // namespace

// --- header buffer ---

void TMOVWriter::Put32(uint32_t value) {
    PutU32BE(header_, value);
}

void TMOVWriter::Put64(uint64_t value) {
    PutU64BE(header_, value);
}

void TMOVWriter::OpenAtom(std::string_view type) {
    // Pushes the atom's start and writes a zero size; CloseAtom patches in the real size, so every
    // OpenAtom needs one CloseAtom, in nesting order.
    openAtoms_.push_back(header_.size());
    Put32(0);
    header_ += type;
}

void TMOVWriter::CloseAtom() {
    const size_t start = openAtoms_.back();
    openAtoms_.pop_back();
    // The size counts the header and children, e.g. an "elst" with one entry is 8 + 8 + 12 = 28
    // bytes and its "edts" 36.
    const size_t size = header_.size() - start;
    if (size > UINT32_MAX) throw TWriteFailure{TResult::Error("Write_HeaderTooLarge")};
    Patch(header_, start, size, 4);
}

size_t TMOVWriter::PositionOf(const ISourceTrack& track) const {
    const auto& tracks = Tracks();
    // The fast path applies when the track's own Index is its position; otherwise the track is
    // found by a linear search by address.
    if (track.Index >= 0 && static_cast<size_t>(track.Index) < tracks.size() &&
        tracks[static_cast<size_t>(track.Index)] == &track)
        return static_cast<size_t>(track.Index);
    return static_cast<size_t>(std::find(tracks.begin(), tracks.end(), &track) - tracks.begin());
}

int64_t TMOVWriter::ToMovieTime(const ISourceTrack& track) const {
    // A track without a valid time scale counts as zero length.
    if (track.TimeScale <= 0) return 0;
    return std::llround(TicksToSeconds(static_cast<double>(track.Duration), track.TimeScale) *
                        MovieTimeScale);
}

// Sound presents its media from what the recording skipped (the encoder's priming) on; video
// presents all of it, moved by its first composition offset.
int64_t TMOVWriter::PresentedMovieTime(const ISourceTrack& track, int64_t skippedTicks) const {
    if (track.TimeScale <= 0) return 0;
    // E.g. sound with 1024 skipped ticks presents Duration - 1024 ticks; video keeps its full
    // Duration whatever is passed.
    const double skipped =
        track.Kind == KindVideo ? 0.0 : static_cast<double>(std::max<int64_t>(0, skippedTicks));
    // The result never goes below 0, even when the skip exceeds the duration.
    return std::max<int64_t>(
        0, std::llround(TicksToSeconds(static_cast<double>(track.Duration) - skipped, track.TimeScale) *
                        MovieTimeScale));
}

// --- rewriting the template's movie atom ---

void TMOVWriter::BuildMovie(std::string_view moovPayload, bool withTelemetry) {
    // This is 0 when the template has no movie header, which makes every converted duration 0.
    MovieTimeScale = FindMovieTimeScale(moovPayload);
    const auto trackCount = static_cast<size_t>(TrackCount());
    // Per-build state: which source tracks got a trak, and where each track's offset table sits
    // (-1 for none).
    writtenTracks_.assign(trackCount, false);
    OffsetTablePos.assign(trackCount, -1);
    traksWritten_ = 0;
    current_ = nullptr;
    trakRefused_ = false;
    OpenAtom("moov");
    RewriteChildren(moovPayload);
    // Text tracks that no template trak matched get a trak built from scratch, still inside
    // "moov".
    if (withTelemetry) {
        for (size_t t = 0; t < trackCount; ++t) {
            ISourceTrack& track = Track(static_cast<int32_t>(t));
            if (track.Kind == KindText && !writtenTracks_[t]) WriteTelemetryTrak(track);
        }
    }
    CloseAtom();
    // Thrown after closing, so the atom stack is balanced; header_ is left for the caller to
    // clear.
    if (traksWritten_ == 0) throw TWriteFailure{TResult::Error("Write_NoMatchingTrack")};
}

void TMOVWriter::RewriteChildren(std::string_view payload) {
    TByteReader reader(payload);
    // Once a trak's header has found no track, its remaining children are not rewritten, because
    // the whole trak is dropped.
    while (reader.Remaining() >= 8 && !trakRefused_) {
        const size_t start = reader.Position();
        const uint32_t size = reader.U32BE();
        const std::string_view type = reader.Bytes(4);
        if (size < 8 || size > payload.size() - start) break;
        // Both the whole atom (for verbatim copies) and its payload (for recursion) are passed on.
        const std::string_view atom = payload.substr(start, size);
        RewriteChild(type, atom, atom.substr(8));
        reader.Seek(start + size);
    }
}

void TMOVWriter::RewriteChild(std::string_view type, std::string_view atom, std::string_view payload) {
    if (type == "trak") {
        RewriteTrak(payload);
    } else if (type == "mdia" || type == "minf" || type == "stbl") {
        // These containers are rebuilt with their children rewritten; the tables inside them need
        // current_, which the trak's "tkhd" must have set earlier.
        OpenAtom(type);
        RewriteChildren(payload);
        // After the template's tables, "ctts" and "stss" are added when the samples need them and
        // the template lacks them.
        if (type == "stbl" && current_ != nullptr) WriteMissingSampleTables(payload, *current_);
        CloseAtom();
    } else if (type == "tkhd") {
        RewriteTkhd(atom, payload);
        // Pictures shown after they are decoded start at their first composition offset, also
        // when the template has no edit list to say so.
        if (current_ != nullptr && !trakHasEdit_ && current_->Kind == KindVideo && current_->GetCount() > 0 &&
            current_->GetSample(0).CompositionOffset != 0)
            WriteEditList(std::nullopt);
    } else if (type == "mvhd") {
        RewriteMvhd(atom, payload);
    } else if (type == "mdhd") {
        RewriteMdhd(atom, payload);
    } else if (type == "edts") {
        // The template's edit list is replaced by one built for the track, keeping only the
        // template's first media time.
        if (current_ != nullptr) WriteEditList(TemplateMediaTime(payload));
    } else if (type == "stco" || type == "co64") {
        // Whatever width the template used, the table is written in the width WriteHeader chose.
        if (current_ != nullptr) WriteChunkOffsetTable(*current_);
    } else if (type == "stsc" || type == "stss" || type == "stsz" || type == "stts" || type == "ctts" ||
               type == "sdtp") {
        // These tables are regenerated from the track's samples rather than copied.
        if (current_ != nullptr) WriteSampleTable(type, *current_);
    } else if (type == "udta" || type == "tapt" || type == "hdlr" || type == "vmhd" || type == "smhd" ||
               type == "stsd" || type == "dinf") {
        // Copied byte for byte, header included.
        header_ += atom;
    }
    // Anything else is left out.
}

void TMOVWriter::RewriteTrak(std::string_view payload) {
    // Remembered so that a trak matching no track can be cut back out of header_.
    const size_t start = header_.size();
    current_ = nullptr;
    trakRefused_ = false;
    // Read up front because the "tkhd" branch must know, before "edts" is reached, whether the
    // template has an edit list.
    trakHasEdit_ = HasChildAtom(payload, "edts");
    OpenAtom("trak");
    RewriteChildren(payload);
    CloseAtom();
    if (current_ == nullptr || trakRefused_) {
        // A track that is not written, e.g. a recording's own telemetry track.
        header_.resize(start);
        if (current_ != nullptr) {
            // Undoing the match lets this source track be claimed by a later trak or, for text, by
            // WriteTelemetryTrak; resetting OffsetTablePos keeps FillChunkOffsets away from the
            // cut bytes.
            OffsetTablePos[PositionOf(*current_)] = -1;
            writtenTracks_[PositionOf(*current_)] = false;
        }
    } else {
        ++traksWritten_;
    }
    current_ = nullptr;
    trakRefused_ = false;
}

void TMOVWriter::RewriteTkhd(std::string_view atom, std::string_view payload) {
    if (current_ != nullptr) return; // one header per trak
    TByteReader reader(payload);
    const uint8_t version = reader.U8();
    // The track ID follows version, flags and two times, at payload offset 20 in version 1 and 12
    // otherwise.
    reader.Seek(version == 1 ? 20 : 12);
    const uint32_t trackId = reader.U32BE();
    ISourceTrack* match = nullptr;
    if (reader.Ok()) {
        for (int32_t t = 0; t < TrackCount() && match == nullptr; ++t) {
            ISourceTrack& track = Track(t);
            // The first unwritten track with the ID wins, so two template traks with one ID map to
            // two tracks in turn; a track with a negative SourceIndex is never matched.
            if (track.SourceIndex >= 0 && static_cast<uint32_t>(track.TrackId) == trackId &&
                !writtenTracks_[static_cast<size_t>(t)])
                match = &track;
        }
    }
    if (match == nullptr) {
        // Flags the trak for removal; RewriteChildren stops at once.
        trakRefused_ = true;
        return;
    }
    current_ = match;
    writtenTracks_[PositionOf(*match)] = true;
    std::string copy(atom);
    // Only the duration changes: the presented length in movie time, at payload offset 28 (version
    // 1) or 20. A track without a time scale keeps the template's value.
    if (match->TimeScale > 0) {
        if (version == 1)
            Patch(copy, 8 + 28, static_cast<uint64_t>(PresentedMovieTime(*match, match->EditMediaStart)), 8);
        else
            Patch(copy, 8 + 20, Clamp32(PresentedMovieTime(*match, match->EditMediaStart)), 4);
    }
    header_ += copy;
}

void TMOVWriter::RewriteMvhd(std::string_view atom, std::string_view payload) {
    TByteReader reader(payload);
    const uint8_t version = reader.U8();
    int64_t duration = 0;
    int32_t largestId = 0;
    for (const ISourceTrack* track : Tracks()) {
        // The movie lasts as long as its longest presented track.
        duration = std::max(duration, PresentedMovieTime(*track, track->EditMediaStart));
        largestId = std::max(largestId, track->TrackId);
    }
    // The next free identifier must lie above every identifier in use, also when the template's
    // identifiers have holes.
    const auto nextTrackId = static_cast<uint32_t>(std::max(TrackCount(), largestId) + 1);
    std::string copy(atom);
    if (version == 1) {
        // The duration and next-ID fields sit at payload offsets 24 and 108 in version 1, and at
        // 16 and 96 in version 0.
        Patch(copy, 8 + 24, static_cast<uint64_t>(std::max<int64_t>(0, duration)), 8);
        Patch(copy, 8 + 108, nextTrackId, 4);
    } else {
        Patch(copy, 8 + 16, Clamp32(duration), 4);
        Patch(copy, 8 + 96, nextTrackId, 4);
    }
    header_ += copy;
}

void TMOVWriter::RewriteMdhd(std::string_view atom, std::string_view payload) {
    // Outside a matched trak, the atom is dropped.
    if (current_ == nullptr) return;
    TByteReader reader(payload);
    const uint8_t version = reader.U8();
    std::string copy(atom);
    if (version == 0) {
        // Time scale and duration come from the track in its own ticks; other versions are copied
        // unchanged.
        Patch(copy, 8 + 12, static_cast<uint32_t>(current_->TimeScale), 4);
        Patch(copy, 8 + 16, Clamp32(current_->Duration), 4);
    } else if (version == 1) {
        Patch(copy, 8 + 20, static_cast<uint32_t>(current_->TimeScale), 4);
        Patch(copy, 8 + 24, static_cast<uint64_t>(std::max<int64_t>(0, current_->Duration)), 8);
    }
    header_ += copy;
}

void TMOVWriter::WriteEditList(std::optional<int64_t> templateMediaTime) {
    const ISourceTrack& track = *current_;
    // A track without samples uses EmptyTrackMediaTime.
    uint32_t mediaTime = EmptyTrackMediaTime;
    if (track.GetCount() > 0) {
        const TSourceSample& first = track.GetSample(0);
        if (track.Kind == KindVideo) {
            // Video starts at its first presentation time: the composition offset of its first
            // frame (0 without reordering). Starting one frame duration in would hide the first
            // frame of every stream without B-frames and shift the picture against the sound.
            mediaTime = Clamp32(first.CompositionOffset);
        } else if (templateMediaTime) {
            // Sound skips what the recording itself skipped (the encoder's priming), and no more:
            // raw sound has nothing to skip.
            mediaTime = Clamp32(*templateMediaTime);
        } else {
            // Sound without a template edit list skips its first sample's duration.
            mediaTime = Clamp32(std::llround(first.Duration));
        }
    }
    // The edit lasts as long as the media presented from mediaTime on; for an empty track nothing
    // is skipped.
    const int64_t presented = PresentedMovieTime(track, track.GetCount() > 0 ? mediaTime : 0);
    OpenAtom("edts");
    OpenAtom("elst");
    // Zero version and flags, then exactly one entry.
    Put32(0);
    Put32(1);
    Put32(Clamp32(presented));
    Put32(mediaTime);
    Put32(0x00010000);
    CloseAtom();
    CloseAtom();
}

void TMOVWriter::WriteMissingSampleTables(std::string_view stblPayload, ISourceTrack& track) {
    const int32_t count = track.GetCount();
    bool reordered = false, allKeys = true;
    for (int32_t i = 0; i < count; ++i) {
        const TSourceSample& sample = track.GetSample(i);
        // Any non-zero composition offset means reordering, and a single non-key sample means not
        // all samples are keys.
        reordered = reordered || sample.CompositionOffset != 0;
        allKeys = allKeys && sample.IsKey;
    }
    // A "ctts" is added only when some offset is non-zero and the template had none.
    if (reordered && !HasChildAtom(stblPayload, "ctts")) WriteSampleTable("ctts", track);
    // Without a sync-sample table every sample is a key frame.
    if (track.Kind == KindVideo && !allKeys && !HasChildAtom(stblPayload, "stss"))
        WriteSampleTable("stss", track);
}

void TMOVWriter::WriteChunkOffsetTable(ISourceTrack& track) {
    const int32_t count = track.GetCount();
    // One entry per sample, each sample its own chunk; e.g. 100 samples reserve 400 zero bytes in
    // "stco" or 800 in "co64".
    OpenAtom(Use64BitOffsets ? "co64" : "stco");
    Put32(0);
    Put32(static_cast<uint32_t>(count));
    // The position of the first entry is recorded before the zeros, so FillChunkOffsets can later
    // write the real offsets there.
    OffsetTablePos[PositionOf(track)] = static_cast<int64_t>(header_.size());
    header_.append(static_cast<size_t>(count) * (Use64BitOffsets ? 8 : 4), '\0');
    CloseAtom();
}

void TMOVWriter::WriteSampleTable(std::string_view type, ISourceTrack& track) {
    const int32_t count = track.GetCount();
    // A positive ChunkSampleSize makes each sample a chunk of fixed-size frames, and the tables
    // count frames. E.g. ten samples of 4096 bytes with a size of 4 give 10240 frames and 1024
    // frames per chunk.
    const int32_t frameSize = track.ChunkSampleSize;
    int64_t totalBytes = 0;
    if (frameSize > 0)
        for (int32_t i = 0; i < count; ++i)
            totalBytes += std::max<int32_t>(0, track.GetSample(i).Size);
    OpenAtom(type);
    Put32(0);
    if (type == "stsc") {
        // An empty track has no chunk for an entry to name; readers refuse one that names chunk 1.
        if (count == 0) {
            Put32(0);
            CloseAtom();
            return;
        }
        // One run covers all chunks: from chunk 1, the samples per chunk, then description 1.
        Put32(1);
        Put32(1);
        // Frames per chunk are taken from the first sample alone.
        Put32(frameSize > 0 ? static_cast<uint32_t>(track.GetSample(0).Size / frameSize) : 1);
        Put32(1);
    } else if (type == "stss") {
        const size_t countAt = header_.size();
        // A placeholder count, patched once the keys are counted; entries are 1-based sample
        // numbers.
        Put32(0);
        uint32_t keys = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (!track.GetSample(i).IsKey) continue;
            Put32(static_cast<uint32_t>(i + 1));
            ++keys;
        }
        Patch(header_, countAt, keys, 4);
    } else if (type == "stsz") {
        if (frameSize > 0) {
            // A sample size of 1, with the frame count as the number of samples.
            Put32(1);
            Put32(static_cast<uint32_t>(totalBytes / frameSize));
        } else {
            bool allEqual = true;
            for (int32_t i = 1; i < count && allEqual; ++i)
                allEqual = track.GetSample(i).Size == track.GetSample(0).Size;
            // A single sample or equal sizes need only the shared size and the count, with no
            // per-sample list.
            if (count < 2 || allEqual) {
                Put32(count > 0 ? static_cast<uint32_t>(track.GetSample(0).Size) : 0);
                Put32(static_cast<uint32_t>(count));
            } else {
                Put32(0);
                Put32(static_cast<uint32_t>(count));
                for (int32_t i = 0; i < count; ++i)
                    Put32(static_cast<uint32_t>(track.GetSample(i).Size));
            }
        }
    } else if (type == "stts") {
        if (frameSize > 0) {
            Put32(1);
            Put32(static_cast<uint32_t>(totalBytes / frameSize));
            // Each frame gets a delta of 1, in one run for all frames.
            Put32(1);
        } else {
            const size_t countAt = header_.size();
            Put32(0);
            uint32_t entries = 0;
            for (int32_t i = 0; i < count;) {
                // Run-length form: rounded durations 1001, 1001, 1001, 1502 give the entries (3,
                // 1001) and (1, 1502).
                const int64_t delta = std::llround(track.GetSample(i).Duration);
                int32_t run = 1;
                while (i + run < count && std::llround(track.GetSample(i + run).Duration) == delta)
                    ++run;
                Put32(static_cast<uint32_t>(run));
                Put32(static_cast<uint32_t>(delta));
                ++entries;
                i += run;
            }
            Patch(header_, countAt, entries, 4);
        }
    } else if (type == "ctts") {
        // One entry per sample with count 1; equal offsets are not merged.
        Put32(static_cast<uint32_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            Put32(1);
            Put32(static_cast<uint32_t>(track.GetSample(i).CompositionOffset));
        }
    } else if (type == "sdtp") {
        // There is no count field, only one byte per sample after version and flags.
        for (int32_t i = 0; i < count; ++i)
            header_ += static_cast<char>(track.GetSample(i).DependencyFlags);
    }
    CloseAtom();
}

// Builds a trak from nothing for a text track the template did not provide. It has a version-0
// header with only the ID and the movie-time duration set, a "data" handler, one empty "RVMI"
// sample description, and tables made from the samples.
void TMOVWriter::WriteTelemetryTrak(ISourceTrack& track) {
    const size_t index = PositionOf(track);
    OpenAtom("trak");
    OpenAtom("tkhd");
    Put32(0);
    Put32(0);
    Put32(0);
    Put32(static_cast<uint32_t>(track.TrackId));
    Put32(0);
    Put32(Clamp32(ToMovieTime(track)));
    // Zeros fill the rest of the fixed-size track header.
    for (int i = 0; i < 15; ++i)
        Put32(0);
    CloseAtom();
    OpenAtom("mdia");
    OpenAtom("mdhd");
    Put32(0);
    Put32(0);
    Put32(0);
    Put32(static_cast<uint32_t>(track.TimeScale));
    Put32(static_cast<uint32_t>(track.Duration));
    PutU16BE(header_, 0);
    PutU16BE(header_, 0);
    CloseAtom();
    OpenAtom("hdlr");
    Put32(0);
    Put32(0);
    header_ += "data";
    Put32(0);
    Put32(0);
    Put32(0);
    header_ += " GPS and G-Sensor";
    CloseAtom();
    OpenAtom("minf");
    OpenAtom("stbl");
    OpenAtom("stsd");
    Put32(0);
    Put32(1);
    OpenAtom("RVMI");
    CloseAtom();
    CloseAtom();
    WriteSampleTable("stts", track);
    WriteSampleTable("stsc", track);
    WriteSampleTable("stsz", track);
    WriteChunkOffsetTable(track);
    CloseAtom();
    CloseAtom();
    CloseAtom();
    CloseAtom();
    writtenTracks_[index] = true;
    // Counts toward traksWritten_, so BuildMovie accepts a movie holding telemetry alone.
    ++traksWritten_;
}

// --- chunk offsets ---

void TMOVWriter::ComputeSampleOffsets() {
    SampleOffsets.assign(static_cast<size_t>(TrackCount()), {});
    for (int32_t t = 0; t < TrackCount(); ++t)
        SampleOffsets[static_cast<size_t>(t)].assign(static_cast<size_t>(Track(t).GetCount()), 0);
    // Data starts right after the finished header, so header_ must already hold every table at its
    // final size; each group adds an 8-byte "mdat" header. E.g. a 5000-byte header and a first
    // group of 100 and 200 bytes give offsets 5008 and 5108, and 5316 for the next group's first
    // sample.
    auto position = static_cast<int64_t>(header_.size());
    for (const auto& group : Groups) {
        position += 8;
        for (const auto& entry : group.Entries) {
            SampleOffsets[static_cast<size_t>(entry.TrackIndex)][static_cast<size_t>(entry.SampleIndex)] =
                position;
            position += entry.Size;
        }
    }
}

void TMOVWriter::FillChunkOffsets() {
    for (size_t t = 0; t < OffsetTablePos.size(); ++t) {
        // Tracks without a written table are skipped.
        if (OffsetTablePos[t] < 0) continue;
        const std::vector<int64_t>& offsets = SampleOffsets[t];
        auto at = static_cast<size_t>(OffsetTablePos[t]);
        for (const int64_t offset : offsets) {
            if (Use64BitOffsets) {
                Patch(header_, at, static_cast<uint64_t>(offset), 8);
                at += 8;
            } else {
                // A 32-bit table cannot hold a negative offset or one past UINT32_MAX, so the
                // write fails instead.
                if (offset < 0 || offset > static_cast<int64_t>(UINT32_MAX))
                    throw TWriteFailure{TResult::Error("Write_Beyond32BitOffsets")};
                Patch(header_, at, static_cast<uint64_t>(offset), 4);
                at += 4;
            }
        }
    }
}

// --- writing ---

bool TMOVWriter::WriteHeader() {
    if (SourceStream == nullptr) throw TWriteFailure{TResult::Error("Write_SourceUnreadable")};
    TTemplateAtoms atoms = ReadTemplateAtoms(*SourceStream);
    // Without a template movie header there is nothing to rewrite.
    if (!atoms.HasMoov) throw TWriteFailure{TResult::Error("Write_NoMovieHeader")};
    header_.clear();
    openAtoms_.clear();
    OpenAtom("ftyp");
    if (atoms.HasFtyp) {
        header_ += atoms.Ftyp;
    } else {
        // A minimal file type is written when the template has none.
        header_ += "qt  ";
        Put32(0);
        header_ += "qt  ";
        Put32(0);
    }
    CloseAtom();
    int64_t total = 0;
    for (const auto& group : Groups)
        total += group.TotalBytes;
    // This decision comes before BuildMovie because the table width changes the header size and so
    // every offset. E.g. 2,131,000,000 data bytes plus the allowance pass 2^31 and select 64-bit
    // tables.
    Use64BitOffsets = HeaderAllowance + total >= Limit31Bits;
    BuildMovie(atoms.Moov, true);
    ComputeSampleOffsets();
    FillChunkOffsets();
    const auto length = static_cast<int64_t>(header_.size());
    // The output is sized to the header before writing, and WriteData then grows it group by
    // group.
    if (!Output->Resize(length) || !Output->WriteAt(0, header_.data(), length))
        throw TWriteFailure{TResult::Plain(Output->LastError())};
    // Releases the header's memory, since only the bytes on disk are needed now.
    header_ = std::string();
    return true;
}

bool TMOVWriter::WriteData() {
    // At least 1, so the progress fraction never divides by zero.
    const int64_t allEntries = std::max<int64_t>(1, EntryCount());
    int64_t largestGroup = 1;
    for (const auto& group : Groups)
        largestGroup = std::max(largestGroup, group.TotalBytes);
    // The buffer is never larger than the largest group; e.g. StagingBytes of 8 MiB and groups of
    // at most 3 MiB give 3 MiB.
    const int64_t stagingSize = std::max<int64_t>(1, std::min(StagingBytes, largestGroup));
    std::vector<char> staging(static_cast<size_t>(stagingSize));

    auto write = [this](int64_t at, const char* data, int64_t length) {
        if (!Output->WriteAt(at, data, length)) throw TWriteFailure{TResult::Plain(Output->LastError())};
    };
    // Reads one sample into `into` (room for its reserved size); the padding after it is zeroed.
    auto readSample = [this](const TSourceWriteEntry& entry, char* into) {
        ISourceTrack& track = Track(entry.TrackIndex);
        // A sample shorter than its reserved entry still succeeds; the read fails only when it
        // returns fewer bytes than the smaller of the two sizes.
        const int32_t wanted =
            std::min(std::max<int32_t>(0, track.GetSample(entry.SampleIndex).Size), entry.Size);
        const int32_t got = std::max(0, track.ReadSampleData(entry.SampleIndex, into, entry.Size));
        if (got < wanted)
            throw TWriteFailure{TResult::Error("Write_SampleUnreadable")
                                    .Field("sample", std::to_string(entry.SampleIndex + 1))
                                    .Field("track", std::to_string(track.TrackId))};
        // Zero-fills the rest of the reserved size so no leftover staging bytes reach the file.
        std::memset(into + got, 0, static_cast<size_t>(entry.Size - got));
    };

    // The entries from `first` on whose bytes follow each other in one file and fit in `room`:
    // read with one call instead of one per sample. Returns how many (0 when `first` cannot
    // start such a run).
    auto contiguousRun = [this](const TSourceWriteGroup& group, size_t first, int64_t room,
                                const TFileStream*& stream, int64_t& offset, int64_t& bytes) -> size_t {
        size_t count = 0;
        bytes = 0;
        // The group's last entry is left to the one-by-one path, which reports the progress.
        for (size_t k = first; k + 1 < group.Entries.size(); ++k) {
            const TSourceWriteEntry& e = group.Entries[k];
            ISourceTrack& track = Track(e.TrackIndex);
            const TFileStream* s = nullptr;
            int64_t at = 0;
            // A run needs positive sizes without padding (entry size equal to the sample's), a
            // known location and enough room left.
            if (e.Size <= 0 || bytes + e.Size > room || track.GetSample(e.SampleIndex).Size != e.Size ||
                !track.GetSampleLocation(e.SampleIndex, s, at))
                break;
            if (count == 0) {
                stream = s;
                offset = at;
            } else if (s != stream || at != offset + bytes) {
                break;
            }
            bytes += e.Size;
            ++count;
        }
        return count;
    };

    int64_t done = 0;
    int64_t nextProgress = 0;
    int64_t position = Output->Size();
    for (const auto& group : Groups) {
        const int64_t start = Output->Size();
        // The file is grown to hold the whole group first; the "mdat" size counts its own 8-byte
        // header.
        if (!Output->Resize(start + 8 + group.TotalBytes))
            throw TWriteFailure{TResult::Plain(Output->LastError())};
        std::string head;
        PutU32BE(head, static_cast<uint32_t>(group.TotalBytes + 8));
        head += "mdat";
        write(start, head.data(), 8);
        position = start + 8;
        int64_t fill = 0;
        auto flush = [&] {
            if (fill == 0) return;
            write(position, staging.data(), fill);
            position += fill;
            fill = 0;
        };
        for (size_t i = 0; i < group.Entries.size(); ++i) {
            const TSourceWriteEntry& entry = group.Entries[i];
            ++done;
            // Progress is reported at most every 128 entries and always at a group's last entry; a
            // false answer cancels.
            if (Progress && (done >= nextProgress || i + 1 == group.Entries.size())) {
                nextProgress = done + 128;
                const ISourceTrack& track = Track(entry.TrackIndex);
                const double seconds =
                    track.TimeScale > 0
                        ? TicksToSeconds(track.GetSample(entry.SampleIndex).Time, track.TimeScale)
                        : 0;
                if (!Progress(seconds, static_cast<double>(done) / static_cast<double>(allEntries))) {
                    // On cancel, the file is cut back to what was written, dropping the space
                    // reserved for the rest.
                    if (Output->Size() != position) Output->Resize(position);
                    return false;
                }
            }
            if (entry.Size > stagingSize) {
                // Larger than the staging buffer: copied on its own.
                flush();
                std::string whole(static_cast<size_t>(entry.Size), '\0');
                readSample(entry, whole.data());
                write(position, whole.data(), entry.Size);
                position += entry.Size;
                continue;
            }
            const TFileStream* stream = nullptr;
            int64_t offset = 0, bytes = 0;
            size_t run = contiguousRun(group, i, DirectCopyPieceBytes, stream, offset, bytes);
            // Direct copy needs two or more samples totalling at least DirectCopyMinBytes, within
            // a piece of at most DirectCopyPieceBytes.
            if (run > 1 && bytes >= DirectCopyMinBytes) {
                // A long stretch of the recording as it is: file to file, without passing through
                // this process (pieces of bounded size, so progress and cancel still come often).
                flush();
                if (!Output->CopyFrom(*stream, offset, position, bytes))
                    throw TWriteFailure{TResult::Plain(Output->LastError())};
                position += bytes;
                // done also counts the entries taken in the run, but progress is checked only on
                // the run's first one.
                done += static_cast<int64_t>(run) - 1;
                i += run - 1;
                continue;
            }
            // Flushes first when this sample would not fit after the bytes already buffered.
            if (fill + entry.Size > stagingSize) flush();
            // A shorter run is read into the staging buffer with one call, within the room left.
            run = contiguousRun(group, i, stagingSize - fill, stream, offset, bytes);
            if (run > 1) {
                if (stream->ReadAt(offset, staging.data() + fill, bytes) != bytes)
                    throw TWriteFailure{
                        TResult::Error("Write_RecordingUnreadable").Field("offset", std::to_string(offset))};
                fill += bytes;
                done += static_cast<int64_t>(run) - 1;
                i += run - 1;
                continue;
            }
            // One sample at a time, e.g. a group's last entry or a sample from another file.
            readSample(entry, staging.data() + fill);
            fill += entry.Size;
        }
        flush();
    }
    // Brings the file's size in line with the last byte written.
    if (Output->Size() != position && !Output->Resize(position))
        throw TWriteFailure{TResult::Plain(Output->LastError())};
    return true;
}

TResult TMOVWriter::WriteFile() {
    // Output and Container are required; WriteHeader checks SourceStream itself.
    if (Output == nullptr || Container == nullptr) return TResult::Error("Write_NothingToWrite");
    TResult result;
    try {
        WriteHeader();
        // On success, WriteHeader has already released header_, and the atom stack is balanced.
        if (WriteData()) return result;
        // WriteData returned false because Progress asked to stop.
        result = TResult::Cancel();
    } catch (const TWriteFailure& e) {
        result = e.Result;
    } catch (const std::bad_alloc&) {
        result = TResult::Error("Write_NoMemory");
    }
    // After a failure, the partial header and the open atoms are dropped so that a later call
    // starts empty.
    header_ = std::string();
    openAtoms_.clear();
    return result;
}

// Rebuilds the movie header of `container`'s own file, with chunk offsets taken from where the
// samples already are. No groups are written and no telemetry trak is added, and any failure
// returns an empty string.
std::string TMOVWriter::BuildHeaderForFile(ISourceInterface& container, std::string_view moovPayload) {
    Container = &container;
    SelectTracks(nullptr);
    Groups.clear();
    try {
        header_.clear();
        openAtoms_.clear();
        SampleOffsets.assign(static_cast<size_t>(TrackCount()), {});
        bool beyond32Bits = false;
        for (int32_t t = 0; t < TrackCount(); ++t) {
            ISourceTrack& track = Track(t);
            auto& offsets = SampleOffsets[static_cast<size_t>(t)];
            offsets.resize(static_cast<size_t>(track.GetCount()));
            for (int32_t i = 0; i < track.GetCount(); ++i) {
                offsets[static_cast<size_t>(i)] = track.GetSample(i).Offset;
                // E.g. one sample at offset 5,000,000,000 selects 64-bit tables for every track.
                beyond32Bits = beyond32Bits || track.GetSample(i).Offset > static_cast<int64_t>(UINT32_MAX);
            }
        }
        // 32-bit offsets as long as they reach; a file past 4 GiB needs 64-bit ones.
        Use64BitOffsets = beyond32Bits;
        BuildMovie(moovPayload, false);
        FillChunkOffsets();
        std::string result = std::move(header_);
        header_ = std::string();
        return result;
    } catch (const TWriteFailure&) {
    } catch (const std::exception&) {
    }
    // A failure leaves both the partial header and the atom stack emptied.
    header_ = std::string();
    openAtoms_.clear();
    return {};
}

} // namespace korvant
