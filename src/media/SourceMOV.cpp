/*
 * Reads a QuickTime or MP4 file into a container by walking its atom tree. TMovWalk reads a head
 * buffer, and buffers each movie or fragment atom whole when it is small enough, so most fields
 * are parsed from memory; reads past the buffer fall through to the file. Walk reads each atom
 * header, finds the handler for its four-character code and always seeks to the atom's end
 * afterwards. The handlers fill the current track's fields and its TMOVTrack tables, and fragment
 * atoms append fragment samples. Load then builds each track's sample index from those tables,
 * adds the fragment samples, applies the edit list and derives the durations.
 */
#include "media/SourceMOV.h"

#include "infra/ByteReader.h"
#include "infra/UtilsFile.h"
#include "infra/UtilsStr.h"
#include "media/MovSampleTables.h"
#include "media/Sources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace korvant {

namespace {

// Packs the four characters with the first in the top byte, the same order Walk uses to build a
// code from header bytes 4 to 7, so the handler table's codes compare equal to the ones read.
constexpr uint32_t FourCC(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

// The first read of a load. WalkFile looks for "ftyp" in it, and top-level headers are parsed from
// it until a read runs past its end.
constexpr int64_t HeadBufferBytes = 512;
// A moov larger than this is parsed straight from the file instead of from memory.
constexpr int64_t MaxBufferedMoovBytes = 512LL * 1024 * 1024;

// Raised by a read that finds fewer bytes than a field needs; ends the handler or the walk.
struct TShortRead : std::runtime_error {
    // Thrown by ReadExact. Walk catches it, either around one handler (the atom is skipped) or
    // around the whole level (the level ends).
    TShortRead() : std::runtime_error("short read") {}
};

// Walk treats a header whose four type bytes are not all of these as the end of the level. The
// byte 0xA9 starts codes such as those HandleUserData checks.
bool IsAtomTypeChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c == 0xA9;
}

// Compares an already upper-cased code exactly against the three lists, in the order video, audio,
// text. A code in none of them gives KindOther, and HandleStsd then falls back to the track's
// handler type.
uint8_t KindOfCodec(const std::string& code) {
    // "ENCV" and "ENCA" are encrypted pictures and sound: still video and audio, with their
    // sizes, though no decoder can read them.
    static const char* const video[] = {"PNG_", "TIFF", "JPEG", "MJPA", "MJPB", "3IV2", "3IV1", "AVC1",
                                        "SVQ1", "SVQ3", "MP4V", "MP42", "DIVX", "CVID", "VP31", "H263",
                                        "S263", "X263", "HVC1", "HEV1", "AV01", "ENCV"};
    // The entries with zero bytes are built with an explicit length of four, because a literal
    // would end at its first zero. Each of them appears in both byte orders.
    static const std::string audio[] = {"NONE",
                                        "RAW ",
                                        "TWOS",
                                        "SOWT",
                                        "ALAW",
                                        "ULAW",
                                        std::string("MS\0\x02", 4),
                                        std::string("\x02\0SM", 4),
                                        std::string("MS\0\x11", 4),
                                        std::string("\x11\0SM", 4),
                                        std::string("MS\0U", 4),
                                        std::string("U\0SM", 4),
                                        ".MP3",
                                        "IMA4",
                                        "OGGV",
                                        "SAMR",
                                        "SAWB",
                                        "QDM2",
                                        "QDMC",
                                        "MP4A",
                                        "MAC3",
                                        "MAC6",
                                        ".MP1",
                                        ".MP2",
                                        "LPCM",
                                        "AGSM",
                                        "QCLP",
                                        "IN24",
                                        "IN32",
                                        "FL32",
                                        "FL64",
                                        "ENCA"};
    static const char* const text[] = {"TX3G", "TEXT", "RVMI", "MP4S"};
    for (const char* c : video)
        if (code == c) return KindVideo;
    for (const auto& c : audio)
        if (code == c) return KindAudio;
    for (const char* c : text)
        if (code == c) return KindText;
    return KindOther;
}

// One load: the reading primitives over the file and its buffer, the handler table and the
// tracks met so far.
class TMovWalk {
public:
    // A null stream (the file could not be opened) gives a file size of 0, and WalkFile then
    // returns at once with no tracks.
    TMovWalk(TSourceContainerFile& container, TFileStream* stream)
        : container_(container), stream_(stream), fileSize_(stream ? stream->Size() : 0) {}

    void WalkFile();
    bool MoovParsed() const { return moovParsed_; }
    // Mutable, so that Load can build each track's index from the tables the walk filled.
    std::vector<TMOVTrack>& Tracks() { return tracks_; }

private:
    using THandler = void (TMovWalk::*)(int64_t atomEnd);
    // One entry of the dispatch table. FindHandler searches it linearly, and an atom whose code is
    // missing is skipped by Walk.
    struct THandlerEntry {
        uint32_t Code;
        THandler Handler;
    };
    static const THandlerEntry Handlers[];

    // --- reading primitives: served from the buffer while it holds the position ---
    int64_t Position() const {
        // Whenever the buffer holds data, streamPos_ is the file position just past the buffer's
        // end; the position that counts is the cursor within the buffer.
        return buffer_.empty() ? streamPos_ : bufferPos_ + static_cast<int64_t>(cursor_);
    }
    // Returns how many bytes it got, which may be fewer than asked near the end of the file. It
    // never throws.
    int64_t Read(void* out, int64_t count);
    void ReadExact(void* out, int64_t count) {
        if (Read(out, count) != count) throw TShortRead();
    }
    void Seek(int64_t position);
    // Skip always goes through Seek, so a skip that stays inside the buffer only moves the cursor.
    void Skip(int64_t count) { Seek(Position() + count); }
    uint8_t ReadU8() {
        uint8_t b;
        ReadExact(&b, 1);
        return b;
    }
    uint16_t ReadU16() { return static_cast<uint16_t>(ReadNumber(2)); }
    uint32_t ReadU32() { return static_cast<uint32_t>(ReadNumber(4)); }
    uint64_t ReadU64() { return ReadNumber(8); }
    // Big-endian, with at most 8 bytes. For example, the bytes 00 00 01 00 give 256.
    uint64_t ReadNumber(int bytes) {
        unsigned char b[8];
        ReadExact(b, bytes);
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | b[i];
        return v;
    }
    // The version byte of a full atom; the three flag bytes after it are skipped.
    uint8_t ReadFullAtomHeader() {
        const uint8_t version = ReadU8();
        Skip(3);
        return version;
    }
    // The version in the top byte, the flags below it.
    uint32_t ReadVersionAndFlags() { return ReadU32(); }
    std::string ReadBytes(int64_t count);
    // Empty when the remainder is zero, negative or over MaxAtomStringBytes. An oversized record
    // is dropped whole, never cut short.
    std::string ReadRestOfAtom(int64_t atomEnd) {
        const int64_t length = atomEnd - Position();
        return length > 0 && length <= MaxAtomStringBytes ? ReadBytes(length) : std::string();
    }
    // A table of `count` entries of `entrySize` bytes, cut to what the atom and the file hold.
    TByteReader ReadTable(int64_t atomEnd, uint32_t count, int64_t entrySize, std::string& storage) {
        // room is the number of whole entries between the position and the atom's end. The count
        // is capped by it, ReadBytes caps it again by the file, and the resize drops a partial
        // entry. For example, 20 bytes left in the atom, 8-byte entries and a count of 1000 give 2
        // entries; if the file ends after 12 bytes, only 1 entry is kept. Callers size their
        // tables from TableEntries, never from the count field.
        const int64_t room = std::max<int64_t>(0, atomEnd - Position()) / entrySize;
        storage = ReadBytes(std::min<int64_t>(count, room) * entrySize);
        storage.resize(storage.size() / static_cast<size_t>(entrySize) * static_cast<size_t>(entrySize));
        return TByteReader(storage);
    }
    size_t TableEntries(const std::string& storage, int64_t entrySize) const {
        return storage.size() / static_cast<size_t>(entrySize);
    }

    // --- the walk ---
    void Walk(int64_t end);
    THandler FindHandler(uint32_t code) const;
    // current_ is the last "trak" entered, and it stays set after that track ends. Before any
    // track it is -1, and track handlers then do nothing.
    ISourceTrack* CurrentTrack() {
        return current_ < 0 ? nullptr : tracks_[static_cast<size_t>(current_)].Track;
    }
    TMOVTrack* CurrentTable() { return current_ < 0 ? nullptr : &tracks_[static_cast<size_t>(current_)]; }
    TMOVTrack* TableOfTrackId(uint32_t trackId);
    // Holds the atom up to its end in the buffer, so its children are parsed from memory.
    void BufferAtom(int64_t atomEnd);
    void DropBuffer();

    // --- handlers ---
    void WalkChildren(int64_t atomEnd) { Walk(atomEnd); }
    void HandleSkip(int64_t atomEnd);
    void HandleUserData(int64_t atomEnd);
    void HandleMoov(int64_t atomEnd);
    void HandleMvhd(int64_t atomEnd);
    void HandleTrak(int64_t atomEnd);
    void HandleHdlr(int64_t atomEnd);
    void HandleEnof(int64_t atomEnd);
    void HandleTkhd(int64_t atomEnd);
    void HandleMdhd(int64_t atomEnd);
    void HandleStsd(int64_t atomEnd);
    void HandleStts(int64_t atomEnd);
    void HandleCtts(int64_t atomEnd);
    void HandleStsz(int64_t atomEnd);
    void HandleStco(int64_t atomEnd);
    void HandleCo64(int64_t atomEnd);
    void HandleStsc(int64_t atomEnd);
    void HandleStss(int64_t atomEnd);
    void HandleSdtp(int64_t atomEnd);
    void HandleAvcC(int64_t atomEnd);
    void HandleEsds(int64_t atomEnd);
    void HandleEnda(int64_t atomEnd);
    void HandleMinf(int64_t atomEnd);
    void HandleElst(int64_t atomEnd);
    // movie fragments
    void HandleTrex(int64_t atomEnd);
    void HandleMoof(int64_t atomEnd);
    void HandleTraf(int64_t atomEnd);
    void HandleTfhd(int64_t atomEnd);
    void HandleTfdt(int64_t atomEnd);
    void HandleTrun(int64_t atomEnd);
    // Returns true once the decoder-specific info was found.
    bool ScanDescriptors(int64_t rangeEnd);

    // Each handler fills the container's tracks, user data and durations directly.
    TSourceContainerFile& container_;
    // Not owned; Load keeps the stream and hands it to the container after the walk.
    TFileStream* stream_;
    // Caps every allocation, so a damaged size field cannot ask for more than the file holds.
    int64_t fileSize_;
    // Bytes of the file starting at bufferPos_, read through cursor_. It is empty when reading
    // goes straight to the stream.
    std::string buffer_;
    int64_t bufferPos_ = 0;
    size_t cursor_ = 0;
    int64_t streamPos_ = 0;
    // One table per "trak", in order. Index i is paired with container_.Tracks[i].
    std::vector<TMOVTrack> tracks_;
    int current_ = -1;
    bool moovParsed_ = false;
    // The header offset of the atom whose handler is about to run. Nested walks overwrite it, so a
    // handler must read it before walking its children.
    int64_t atomStart_ = 0;
    // A "hdlr" inside "minf" names the data reference's handler, not the track's.
    bool inMediaInformation_ = false;

    // Defaults of a fragmented movie's tracks ("trex").
    struct TTrackDefaults {
        uint32_t TrackId, Duration, Size, Flags;
    };
    // Appended by each "trex". HandleTfhd takes the last entry with the fragment's track ID.
    std::vector<TTrackDefaults> trackDefaults_;
    // The fragment being read: where its "moof" starts, where the previous track fragment's
    // data ended, and the current track fragment's header.
    int64_t moofStart_ = 0;
    int64_t previousTrafDataEnd_ = 0;
    // Null when the track fragment names a track the movie does not list. A run is then still
    // read, so that its data moves the offsets, but nothing is stored.
    TMOVTrack* fragmentTable_ = nullptr;
    int64_t trafBase_ = 0;
    int64_t runDataOffset_ = 0;
    // -1 when no "tfdt" was read for the coming run.
    int64_t fragmentBaseTime_ = -1;
    uint32_t fragmentDuration_ = 0, fragmentSize_ = 0, fragmentFlags_ = 0;
};

// Container atoms map to WalkChildren, so their children are dispatched through this same table.
// "wave" is among them so that the "esds" and "enda" atoms inside it are found. "hvcC" and "av1C"
// share HandleAvcC, which keeps the whole record as CodecPrivate.
const TMovWalk::THandlerEntry TMovWalk::Handlers[] = {
    {FourCC("stbl"), &TMovWalk::WalkChildren},   {FourCC("minf"), &TMovWalk::HandleMinf},
    {FourCC("edts"), &TMovWalk::WalkChildren},   {FourCC("mdia"), &TMovWalk::WalkChildren},
    {FourCC("skip"), &TMovWalk::HandleSkip},     {FourCC("udta"), &TMovWalk::HandleUserData},
    {FourCC("udat"), &TMovWalk::HandleUserData}, {FourCC("moov"), &TMovWalk::HandleMoov},
    {FourCC("mvhd"), &TMovWalk::HandleMvhd},     {FourCC("trak"), &TMovWalk::HandleTrak},
    {FourCC("hdlr"), &TMovWalk::HandleHdlr},     {FourCC("enof"), &TMovWalk::HandleEnof},
    {FourCC("tkhd"), &TMovWalk::HandleTkhd},     {FourCC("mdhd"), &TMovWalk::HandleMdhd},
    {FourCC("stsd"), &TMovWalk::HandleStsd},     {FourCC("stts"), &TMovWalk::HandleStts},
    {FourCC("stsz"), &TMovWalk::HandleStsz},     {FourCC("stco"), &TMovWalk::HandleStco},
    {FourCC("co64"), &TMovWalk::HandleCo64},     {FourCC("stsc"), &TMovWalk::HandleStsc},
    {FourCC("stss"), &TMovWalk::HandleStss},     {FourCC("sdtp"), &TMovWalk::HandleSdtp},
    {FourCC("ctts"), &TMovWalk::HandleCtts},     {FourCC("avcC"), &TMovWalk::HandleAvcC},
    {FourCC("esds"), &TMovWalk::HandleEsds},     {FourCC("wave"), &TMovWalk::WalkChildren},
    {FourCC("enda"), &TMovWalk::HandleEnda},     {FourCC("hvcC"), &TMovWalk::HandleAvcC},
    {FourCC("av1C"), &TMovWalk::HandleAvcC},     {FourCC("elst"), &TMovWalk::HandleElst},
    {FourCC("mvex"), &TMovWalk::WalkChildren},   {FourCC("trex"), &TMovWalk::HandleTrex},
    {FourCC("moof"), &TMovWalk::HandleMoof},     {FourCC("traf"), &TMovWalk::HandleTraf},
    {FourCC("tfhd"), &TMovWalk::HandleTfhd},     {FourCC("tfdt"), &TMovWalk::HandleTfdt},
    {FourCC("trun"), &TMovWalk::HandleTrun},
};

TMovWalk::THandler TMovWalk::FindHandler(uint32_t code) const {
    for (const auto& entry : Handlers)
        if (entry.Code == code) return entry.Handler;
    return nullptr;
}

// Serves what it can from the buffer and continues from the file for the rest. For example, with a
// 512-byte head buffer and the cursor at 508, reading 8 bytes takes 4 from the buffer and 4 from
// the file at 512.
int64_t TMovWalk::Read(void* out, int64_t count) {
    if (count <= 0) return 0;
    auto* dst = static_cast<char*>(out);
    int64_t done = 0;
    if (!buffer_.empty()) {
        const int64_t inBuffer = std::min<int64_t>(count, static_cast<int64_t>(buffer_.size() - cursor_));
        std::memcpy(dst, buffer_.data() + cursor_, static_cast<size_t>(inBuffer));
        cursor_ += static_cast<size_t>(inBuffer);
        done = inBuffer;
        if (done == count) return done;
        // A field that runs past the buffered head continues from the file.
        streamPos_ = bufferPos_ + static_cast<int64_t>(buffer_.size());
        buffer_.clear();
        cursor_ = 0;
    }
    // Without a stream only buffered bytes can be read.
    if (stream_ == nullptr) return done;
    const int64_t got = stream_->ReadAt(streamPos_, dst + done, count - done);
    streamPos_ += got;
    return done + got;
}

// Stays in the buffer when the target lies in it, including its very end (the next Read then falls
// through to the file). Any other target drops the buffer for good, so a later seek back into the
// old range reads from the file.
void TMovWalk::Seek(int64_t position) {
    if (!buffer_.empty() && position >= bufferPos_ &&
        position <= bufferPos_ + static_cast<int64_t>(buffer_.size())) {
        cursor_ = static_cast<size_t>(position - bufferPos_);
        return;
    }
    buffer_.clear();
    cursor_ = 0;
    streamPos_ = position;
}

std::string TMovWalk::ReadBytes(int64_t count) {
    std::string out;
    if (count <= 0) return out;
    // Never allocate more than the file could hold.
    const int64_t possible = std::max<int64_t>(0, fileSize_ - Position());
    // Never allocates more than the file holds after the position.
    out.resize(static_cast<size_t>(std::min(count, possible)));
    // Shrinks to what was actually read, so callers see a short string rather than trailing zeros.
    out.resize(static_cast<size_t>(Read(out.data(), static_cast<int64_t>(out.size()))));
    return out;
}

// Resets the per-load state, reads the head buffer and walks the top level only when bytes 4 to 7
// are "ftyp".
void TMovWalk::WalkFile() {
    tracks_.clear();
    current_ = -1;
    moovParsed_ = false;
    if (stream_ == nullptr) return;
    buffer_.resize(static_cast<size_t>(std::min(HeadBufferBytes, fileSize_)));
    buffer_.resize(
        static_cast<size_t>(stream_->ReadAt(0, buffer_.data(), static_cast<int64_t>(buffer_.size()))));
    bufferPos_ = 0;
    cursor_ = 0;
    streamPos_ = static_cast<int64_t>(buffer_.size());
    if (buffer_.size() >= 8 && buffer_.compare(4, 4, "ftyp") == 0) Walk(fileSize_);
    const int64_t stopped = Position();
    // When the walk stopped more than 64 bytes before the end, it resumes at the next multiple of
    // ResyncBoundary. A stop just past one boundary resumes at the following one; a stop exactly
    // on a boundary stays there.
    if (stopped < fileSize_ - 64) {
        // A damaged file: look again at the next resync boundary (a file without "ftyp"
        // stands at 0, so it is walked from its start).
        Seek((stopped + ResyncBoundary - 1) / ResyncBoundary * ResyncBoundary);
        Walk(fileSize_);
    }
    // Frees the buffer's memory once the load is done.
    buffer_.clear();
    buffer_.shrink_to_fit();
}

// Reads sibling atoms until end. A short header, a non-atom type or a size that does not fit the
// level ends this level only; the caller's level continues from its own Seek.
void TMovWalk::Walk(int64_t end) {
    try {
        while (Position() < end) {
            const int64_t start = Position();
            unsigned char header[8];
            if (Read(header, 8) != 8) return;
            // The rest of the level is taken as user data from the header's start, and Seek(end)
            // ends the loop.
            if (std::memcmp(header, "$GPS", 4) == 0) {
                // A bare NMEA stream where an atom was expected: all of it is user data.
                Seek(start);
                HandleUserData(end);
                Seek(end);
                continue;
            }
            for (int i = 4; i < 8; ++i)
                if (!IsAtomTypeChar(header[i])) return;
            uint64_t size = static_cast<uint64_t>(header[0]) << 24 | static_cast<uint64_t>(header[1]) << 16 |
                            static_cast<uint64_t>(header[2]) << 8 | header[3];
            // Size 1 means a 64-bit size follows the type, and 0 means the atom runs to the end of
            // this level. Either way the result must still fit the level.
            if (size == 1)
                size = ReadU64();
            else if (size == 0)
                size = static_cast<uint64_t>(end - start);
            if (size < 8 || size > static_cast<uint64_t>(end - start)) return;
            const int64_t atomEnd = start + static_cast<int64_t>(size);
            const uint32_t code = static_cast<uint32_t>(header[4]) << 24 |
                                  static_cast<uint32_t>(header[5]) << 16 |
                                  static_cast<uint32_t>(header[6]) << 8 | header[7];
            if (const THandler handler = FindHandler(code)) {
                atomStart_ = start;
                // A handler that throws leaves the fields it set. The Seek below then moves on to
                // the next sibling.
                try {
                    (this->*handler)(atomEnd);
                } catch (const std::exception&) {
                    // A broken atom keeps what was read before it.
                }
            }
            // Always moves to the atom's end, wherever the handler stopped, so children nobody
            // reads are skipped.
            Seek(atomEnd);
        }
    } catch (const std::exception&) {
        // An unreadable header ends this level of the walk.
    }
}

// Only a payload that starts with the 15-byte marker becomes user data, read from the start of the
// payload. Anything else is skipped by Walk.
void TMovWalk::HandleSkip(int64_t atomEnd) {
    const int64_t payload = Position();
    char marker[15];
    if (Read(marker, sizeof marker) == sizeof marker && std::memcmp(marker, "GPS INFORMATION", 15) == 0) {
        Seek(payload);
        HandleUserData(atomEnd);
    }
}

// Keeps at most MaxUserDataBytes of the payload. A payload whose first child type is one of the
// listed codes is cleared. Each call replaces UserData, so the last user-data atom walked decides
// its value, even when that value is empty.
void TMovWalk::HandleUserData(int64_t atomEnd) {
    const int64_t length = std::min(atomEnd - Position(), MaxUserDataBytes);
    std::string payload = ReadBytes(length);
    if (payload.size() >= 8) {
        const std::string_view child(payload.data() + 4, 4);
        if (child == "AMBA" || child == "\xA9inf" ||
            child == "\xA9"
                     "enc" ||
            child == "cprt")
            payload.clear();
    }
    container_.UserData = std::move(payload);
}

// A first "moov" without any "trak" sets moovParsed_ but leaves tracks_ empty, so a later movie
// atom is still parsed.
void TMovWalk::HandleMoov(int64_t atomEnd) {
    // A second movie atom (a writer that appended a new index) does not add its tracks again:
    // the first complete one counts.
    if (moovParsed_ && !tracks_.empty()) return;
    // Buffered first, so that every child read in the walk below comes from memory.
    BufferAtom(atomEnd);
    Walk(atomEnd);
    DropBuffer();
    moovParsed_ = true;
}

// Larger atoms are not buffered; their children are parsed with ordinary reads from the stream.
// start is the payload, just past the header. For example, with a 512-byte head buffer and a
// 1000-byte "moov" whose header is at 32, the payload runs from 40 to 1032. Buffer bytes 40 to 511
// (472 bytes) are kept, and the missing 520 bytes are read from 512. A file that ends early leaves
// the buffer short, and later reads fall through to the stream.
void TMovWalk::BufferAtom(int64_t atomEnd) {
    const int64_t start = Position();
    if (atomEnd - start <= MaxBufferedMoovBytes) {
        // Keep the unread rest of the current buffer and extend it to the atom's end, so the
        // whole movie header is parsed from memory with one read.
        std::string moov;
        int64_t fileAt = streamPos_;
        if (!buffer_.empty()) {
            moov.assign(buffer_, cursor_, std::string::npos);
            fileAt = bufferPos_ + static_cast<int64_t>(buffer_.size());
        }
        if (static_cast<int64_t>(moov.size()) > atomEnd - start)
            moov.resize(static_cast<size_t>(atomEnd - start));
        const int64_t missing = atomEnd - start - static_cast<int64_t>(moov.size());
        if (missing > 0) {
            const size_t had = moov.size();
            moov.resize(had + static_cast<size_t>(missing));
            const int64_t got = stream_->ReadAt(fileAt, moov.data() + had, missing);
            moov.resize(had + static_cast<size_t>(got));
            fileAt += got;
        }
        buffer_ = std::move(moov);
        bufferPos_ = start;
        cursor_ = 0;
        streamPos_ = fileAt;
    }
}

// Moves the stream position to the logical position before clearing, so reading continues at the
// same place.
void TMovWalk::DropBuffer() {
    if (buffer_.empty()) return;
    streamPos_ = Position();
    buffer_.clear();
    buffer_.shrink_to_fit();
    cursor_ = 0;
}

// The version-1 header has 64-bit times (16 skipped bytes) and a 64-bit duration; version 0 has
// 32-bit ones. DurationMs is only computed when the time scale is positive.
void TMovWalk::HandleMvhd(int64_t) {
    const uint8_t version = ReadFullAtomHeader();
    int64_t duration;
    uint32_t timeScale;
    if (version == 1) {
        Skip(16);
        timeScale = ReadU32();
        duration = static_cast<int64_t>(ReadU64());
    } else {
        Skip(8);
        timeScale = ReadU32();
        duration = ReadU32();
    }
    container_.TimeScale = static_cast<int32_t>(timeScale);
    container_.MovieDuration = duration;
    if (container_.TimeScale > 0)
        container_.DurationMs = MulDivSaturated(duration, 1000, container_.TimeScale);
}

// SetTrackCount grows the container's tracks to match. Every table is then pointed again at the
// container track with the same index before the children are walked.
void TMovWalk::HandleTrak(int64_t atomEnd) {
    tracks_.emplace_back();
    container_.SetTrackCount(static_cast<int32_t>(tracks_.size()));
    current_ = static_cast<int>(tracks_.size()) - 1;
    for (size_t i = 0; i < tracks_.size(); ++i)
        tracks_[i].Track = container_.Tracks[i].get();
    Walk(atomEnd);
}

// The flag marks the data handler's "hdlr" inside "minf", which HandleHdlr ignores.
void TMovWalk::HandleMinf(int64_t atomEnd) {
    inMediaInformation_ = true;
    Walk(atomEnd);
    inMediaInformation_ = false;
}

// Only a track's first media "hdlr" counts; once both the type and the name are set, later ones
// return. The 8 skipped bytes come before the handler type, the 12 after it.
void TMovWalk::HandleHdlr(int64_t atomEnd) {
    ISourceTrack* track = CurrentTrack();
    if (track == nullptr || inMediaInformation_ ||
        (!track->HandlerType.empty() && !track->HandlerName.empty()))
        return;
    Skip(8);
    track->HandlerType = ReadBytes(4);
    Skip(12);
    std::string name = ReadRestOfAtom(atomEnd);
    // A name whose first byte equals the length of the rest is a counted string, and its count
    // byte is dropped. For example, "\x05Video" becomes "Video".
    if (!name.empty() && name.size() == static_cast<size_t>(static_cast<unsigned char>(name[0])) + 1)
        name.erase(0, 1);
    // MP4 writes the name as a C string: its terminator is not part of it.
    while (!name.empty() && name.back() == '\0')
        name.pop_back();
    track->HandlerName = std::move(name);
}

// The byte order of uncompressed sound ("in24", "fl32" …): 1 for low byte first.
void TMovWalk::HandleEnda(int64_t atomEnd) {
    // Needs two bytes left in the atom. Any nonzero value counts as low byte first.
    ISourceTrack* track = CurrentTrack();
    if (track == nullptr || Position() + 2 > atomEnd) return;
    track->PcmLittleEndian = ReadU16() != 0 ? 1 : 0;
}

// Width and height are 16.16 fixed-point numbers. They are kept only when both integer parts are
// at least 1 and both values are below the bounds; the integer part is stored, so 0x07800000 gives
// 1920.
void TMovWalk::HandleEnof(int64_t) {
    ISourceTrack* track = CurrentTrack();
    if (track == nullptr) return;
    ReadFullAtomHeader();
    const uint32_t width = ReadU32(), height = ReadU32();
    if (width > 65535 && height > 65535 && width < 589824000u && height < 393216000u) {
        track->Width = static_cast<int32_t>(width >> 16);
        track->Height = static_cast<int32_t>(height >> 16);
    }
}

// The version-1 header has 64-bit times and a 64-bit duration. The size is read only when none is
// known yet: 52 bytes past the duration lie the 16.16 width and height, of which the integer part
// is kept.
void TMovWalk::HandleTkhd(int64_t) {
    ISourceTrack* track = CurrentTrack();
    if (track == nullptr) return;
    const uint8_t version = ReadFullAtomHeader();
    if (version == 1) {
        Skip(16);
        track->TrackId = static_cast<int32_t>(ReadU32());
        Skip(4);
        track->Duration = static_cast<int64_t>(ReadU64());
    } else {
        Skip(8);
        track->TrackId = static_cast<int32_t>(ReadU32());
        Skip(4);
        track->Duration = static_cast<int32_t>(ReadU32());
    }
    if (track->Width == 0 || track->Height == 0) {
        Skip(52);
        track->Width = static_cast<int32_t>(ReadU32() >> 16);
        track->Height = static_cast<int32_t>(ReadU32() >> 16);
    }
}

// The track's Duration and DurationMs are only replaced when both the duration and the time scale
// are positive, but TimeScale and Language are always stored.
void TMovWalk::HandleMdhd(int64_t) {
    ISourceTrack* track = CurrentTrack();
    if (track == nullptr) return;
    const uint8_t version = ReadFullAtomHeader();
    int64_t timeScale = 1, duration = -1;
    if (version == 0) {
        Skip(8);
        timeScale = ReadU32();
        duration = static_cast<int32_t>(ReadU32());
    } else if (version == 1) {
        Skip(16);
        timeScale = ReadU32();
        duration = static_cast<int64_t>(ReadU64());
    }
    track->Language = static_cast<int16_t>(ReadU16());
    track->TimeScale = static_cast<int32_t>(timeScale);
    if (duration > 0 && track->TimeScale > 0) {
        track->DurationMs = MulDivSaturated(duration, 1000, track->TimeScale);
        track->Duration = duration;
    }
}

// Only the first sample entry is read. For an unknown code, the kind falls back to the handler
// type, so it relies on the "hdlr" having been read before this atom. Text and other kinds read
// nothing more.
void TMovWalk::HandleStsd(int64_t atomEnd) {
    ISourceTrack* track = CurrentTrack();
    if (track == nullptr) return;
    ReadFullAtomHeader();
    ReadU32(); // entry count: only the first entry describes the track
    ReadU32(); // entry size
    track->Codec = UpperCaseAscii(ReadBytes(4));
    Skip(8);
    track->Kind = KindOfCodec(track->Codec);
    // A sample entry this reader has no name for (Opus, FLAC, AC-3, VP9, ...) is still the sound
    // or picture its media handler says; the codec keeps its code.
    if (track->Kind == KindOther && track->HandlerType == "soun") track->Kind = KindAudio;
    if (track->Kind == KindOther && track->HandlerType == "vide") track->Kind = KindVideo;
    // The 70 bytes are the rest of the visual sample entry, with width and height at 16 to 19. The
    // child atoms (avcC and the like) follow them and are walked up to the end of "stsd".
    if (track->Kind == KindVideo) {
        unsigned char entry[70];
        ReadExact(entry, sizeof entry);
        track->Width = entry[16] << 8 | entry[17];
        track->Height = entry[18] << 8 | entry[19];
        Walk(atomEnd);
    } else if (track->Kind == KindAudio) {
        const uint16_t version = ReadU16();
        Skip(6);
        track->Channels = static_cast<int16_t>(ReadU16());
        track->BitsPerSample = static_cast<int16_t>(ReadU16());
        Skip(4);
        // The rate is a 16.16 number, and only its integer part is kept.
        track->SampleRate = static_cast<int32_t>(ReadU32() >> 16);
        // Version 1 and 2 sound descriptions carry more fields before their child atoms (the
        // decoder configuration of MOV AAC sits in a "wave" atom among them).
        if (version == 1) {
            Skip(16);
        } else if (version == 2) {
            // The fields of version 0 hold fixed values here; the real ones follow.
            Skip(4);
            const uint64_t rateBits = ReadU64();
            double rate = 0;
            std::memcpy(&rate, &rateBits, sizeof rate);
            const uint32_t channels = ReadU32();
            Skip(4);
            const uint32_t bits = ReadU32();
            const uint32_t flags = ReadU32();
            Skip(8);
            if (rate >= 1 && rate <= INT32_MAX) track->SampleRate = static_cast<int32_t>(rate);
            if (channels > 0 && channels <= INT16_MAX) track->Channels = static_cast<int16_t>(channels);
            if (bits > 0 && bits <= 64) track->BitsPerSample = static_cast<int16_t>(bits);
            if (track->Codec == "LPCM") {
                constexpr uint32_t IsFloat = 1, IsBigEndian = 2;
                track->PcmFloat = (flags & IsFloat) != 0;
                // For example, flags 2 give integer samples with the high byte first, so
                // PcmLittleEndian is 0.
                track->PcmLittleEndian = (flags & IsBigEndian) != 0 ? 0 : 1;
            }
        }
        Walk(atomEnd);
    }
}

// Each entry is a sample count and a duration in the track's time scale.
void TMovWalk::HandleStts(int64_t atomEnd) {
    TMOVTrack* t = CurrentTable();
    if (t == nullptr) return;
    ReadFullAtomHeader();
    std::string storage;
    TByteReader r = ReadTable(atomEnd, ReadU32(), 8, storage);
    t->TimeToSample.resize(TableEntries(storage, 8));
    for (auto& e : t->TimeToSample)
        e = {r.I32BE(), r.I32BE()};
}

// Each entry is a sample count and a signed composition offset.
void TMovWalk::HandleCtts(int64_t atomEnd) {
    TMOVTrack* t = CurrentTable();
    if (t == nullptr) return;
    ReadFullAtomHeader();
    std::string storage;
    TByteReader r = ReadTable(atomEnd, ReadU32(), 8, storage);
    t->CompositionOffsets.resize(TableEntries(storage, 8));
    for (auto& e : t->CompositionOffsets)
        e = {r.I32BE(), r.I32BE()};
}

void TMovWalk::HandleStsz(int64_t atomEnd) {
    TMOVTrack* t = CurrentTable();
    if (t == nullptr) return;
    ReadFullAtomHeader();
    // A constant size is stored as a one-entry table, and the sample count after it is left
    // unread.
    const int32_t constant = static_cast<int32_t>(ReadU32());
    if (constant > 0) {
        t->SampleSizes.assign(1, constant);
        return;
    }
    std::string storage;
    TByteReader r = ReadTable(atomEnd, ReadU32(), 4, storage);
    t->SampleSizes.resize(TableEntries(storage, 4));
    for (auto& size : t->SampleSizes)
        size = r.I32BE();
}

// Both this handler and HandleCo64 replace ChunkOffsets, so whichever chunk-offset atom comes
// later wins.
void TMovWalk::HandleStco(int64_t atomEnd) {
    TMOVTrack* t = CurrentTable();
    if (t == nullptr) return;
    ReadFullAtomHeader();
    std::string storage;
    TByteReader r = ReadTable(atomEnd, ReadU32(), 4, storage);
    t->ChunkOffsets.resize(TableEntries(storage, 4));
    for (auto& offset : t->ChunkOffsets)
        offset = r.U32BE();
}

void TMovWalk::HandleCo64(int64_t atomEnd) {
    TMOVTrack* t = CurrentTable();
    if (t == nullptr) return;
    ReadFullAtomHeader();
    std::string storage;
    TByteReader r = ReadTable(atomEnd, ReadU32(), 8, storage);
    t->ChunkOffsets.resize(TableEntries(storage, 8));
    for (auto& offset : t->ChunkOffsets)
        offset = r.I64BE();
}

// Chunk numbers are made zero-based, so first chunks 1 and 3 become 0 and 2. The sample
// description index of each entry is skipped.
void TMovWalk::HandleStsc(int64_t atomEnd) {
    TMOVTrack* t = CurrentTable();
    if (t == nullptr) return;
    ReadFullAtomHeader();
    std::string storage;
    TByteReader r = ReadTable(atomEnd, ReadU32(), 12, storage);
    t->SampleToChunk.resize(TableEntries(storage, 12));
    for (auto& e : t->SampleToChunk) {
        e.FirstChunk = static_cast<int32_t>(r.U32BE() - 1);
        e.SamplesPerChunk = r.I32BE();
        r.Skip(4);
    }
}

// Marks the table as present even when it lists nothing, so an empty sync table can be told from a
// missing one. Sample numbers are made zero-based.
void TMovWalk::HandleStss(int64_t atomEnd) {
    TMOVTrack* t = CurrentTable();
    if (t == nullptr) return;
    ReadFullAtomHeader();
    t->HasSyncSampleTable = true;
    std::string storage;
    TByteReader r = ReadTable(atomEnd, ReadU32(), 4, storage);
    t->SyncSamples.resize(TableEntries(storage, 4));
    for (auto& key : t->SyncSamples)
        key = static_cast<int32_t>(r.U32BE() - 1);
}

// One byte per sample: as many bytes as SampleSizes has entries when "stsz" was read first,
// otherwise the rest of the atom. Either way the read is capped by what the atom holds.
void TMovWalk::HandleSdtp(int64_t atomEnd) {
    TMOVTrack* t = CurrentTable();
    if (t == nullptr) return;
    ReadFullAtomHeader();
    const int64_t wanted =
        t->SampleSizes.empty() ? atomEnd - Position() : static_cast<int64_t>(t->SampleSizes.size());
    t->DependencyFlags = ReadBytes(std::min(wanted, std::max<int64_t>(0, atomEnd - Position())));
}

void TMovWalk::HandleAvcC(int64_t atomEnd) {
    if (ISourceTrack* track = CurrentTrack()) track->CodecPrivate = ReadRestOfAtom(atomEnd);
}

// After the descriptors, the AudioSpecificConfig gives the channel count. For example, the bytes
// 12 10 read as object 2, frequency index 4 and channels 2.
void TMovWalk::HandleEsds(int64_t atomEnd) {
    ISourceTrack* track = CurrentTrack();
    if (track == nullptr) return;
    ReadFullAtomHeader();
    if (!ScanDescriptors(atomEnd) || track->CodecPrivate.size() < 2) return;
    // MP4 sample entries always say two channels; the AAC configuration knows: object type (5
    // bits, 31 escapes 6 more), frequency index (4 bits, 15 is followed by a 24-bit rate), then
    // the channel configuration (4 bits; 7 means 7.1).
    TBitReader bits(track->CodecPrivate);
    if (bits.Bits(5) == 31) bits.Bits(6);
    if (bits.Bits(4) == 15) bits.Bits(24);
    const auto channels = static_cast<int16_t>(bits.Bits(4));
    if (bits.Ok() && channels >= 1 && channels <= 7) track->Channels = channels == 7 ? 8 : channels;
}

// Each descriptor has a tag byte and a length byte. Tag 3 skips 3 bytes and tag 4 skips 13 before
// their nested descriptors are scanned; tag 5 is taken as the codec data. Every return seeks to
// rangeEnd, so the caller continues after the range.
bool TMovWalk::ScanDescriptors(int64_t rangeEnd) {
    bool found = false;
    while (!found && rangeEnd - Position() >= 3) {
        const uint8_t tag = ReadU8();
        uint8_t length = ReadU8();
        while (length >= 0x80 && length <= 0xFE && Position() < rangeEnd)
            length = ReadU8();
        const int64_t descriptorEnd = Position() + length;
        if (descriptorEnd > rangeEnd) break;
        if (tag == 5) {
            CurrentTrack()->CodecPrivate = ReadBytes(length);
            found = true;
        } else if (tag == 3) {
            Skip(3);
            found = ScanDescriptors(descriptorEnd);
        } else if (tag == 4) {
            Skip(13);
            found = ScanDescriptors(descriptorEnd);
        }
    }
    Seek(rangeEnd);
    return found;
}

// Only the first edit list of a track is read. For example, a version-0 entry with duration 3000,
// media time 1024 and rate 1 becomes {3000, 1024}. An entry with a negative media time is kept as
// an empty edit with -1.
void TMovWalk::HandleElst(int64_t atomEnd) {
    TMOVTrack* t = CurrentTable();
    if (t == nullptr || !t->Edits.empty()) return;
    const bool wide = ReadFullAtomHeader() == 1;
    const int64_t entrySize = wide ? 20 : 12;
    std::string storage;
    TByteReader r = ReadTable(atomEnd, ReadU32(), entrySize, storage);
    for (size_t i = 0, n = TableEntries(storage, entrySize); i < n; ++i) {
        const uint64_t duration = wide ? r.U64BE() : r.U32BE();
        const int64_t mediaTime = wide ? r.I64BE() : r.I32BE();
        const int16_t rate = r.I16BE();
        r.Skip(2);
        // A dwell (rate 0) holds one picture; it shows no media of its own.
        if (rate == 0 && mediaTime >= 0) continue;
        t->Edits.push_back(
            {static_cast<int64_t>(std::min<uint64_t>(duration, INT64_MAX)), mediaTime < 0 ? -1 : mediaTime});
    }
}

// Linear search; the first table with the ID wins.
TMOVTrack* TMovWalk::TableOfTrackId(uint32_t trackId) {
    for (auto& t : tracks_)
        if (t.Track != nullptr && static_cast<uint32_t>(t.Track->TrackId) == trackId) return &t;
    return nullptr;
}

// The fields are read in the atom's order; the sample description index is skipped.
void TMovWalk::HandleTrex(int64_t) {
    ReadFullAtomHeader();
    TTrackDefaults d{};
    d.TrackId = ReadU32();
    ReadU32(); // sample description index
    d.Duration = ReadU32();
    d.Size = ReadU32();
    d.Flags = ReadU32();
    trackDefaults_.push_back(d);
}

// moofStart_ is the "moof" header's offset. The first track fragment without an explicit base
// starts its data there.
void TMovWalk::HandleMoof(int64_t atomEnd) {
    // Fragments belong to the tracks of the movie atom before them.
    if (!moovParsed_ || tracks_.empty()) return;
    moofStart_ = atomStart_;
    previousTrafDataEnd_ = atomStart_;
    BufferAtom(atomEnd);
    Walk(atomEnd);
    DropBuffer();
}

// The base starts where the previous track fragment's runs ended. After the children are walked,
// this fragment's end is recorded for the next one.
void TMovWalk::HandleTraf(int64_t atomEnd) {
    fragmentTable_ = nullptr;
    fragmentBaseTime_ = -1;
    trafBase_ = runDataOffset_ = previousTrafDataEnd_;
    Walk(atomEnd);
    previousTrafDataEnd_ = runDataOffset_;
    fragmentTable_ = nullptr;
}

// The optional fields follow the track ID in flag order (base offset, description index, duration,
// size, flags), so they must be read in that order. The "trex" defaults are set first and
// overridden by the fields present here.
void TMovWalk::HandleTfhd(int64_t) {
    const uint32_t flags = ReadVersionAndFlags();
    const uint32_t trackId = ReadU32();
    // A track the movie does not list is read all the same: its data still moves the base of
    // the track fragment after it.
    fragmentTable_ = TableOfTrackId(trackId);
    fragmentDuration_ = fragmentSize_ = fragmentFlags_ = 0;
    for (const auto& d : trackDefaults_)
        if (d.TrackId == trackId) {
            fragmentDuration_ = d.Duration;
            fragmentSize_ = d.Size;
            fragmentFlags_ = d.Flags;
        }
    // Without an explicit base the data follows the previous track fragment's, or the "moof"
    // itself when the header says so (the first track fragment starts there anyway).
    if (flags & 0x1)
        trafBase_ = static_cast<int64_t>(std::min<uint64_t>(ReadU64(), INT64_MAX));
    else if (flags & 0x20000)
        trafBase_ = moofStart_;
    runDataOffset_ = trafBase_;
    if (flags & 0x2) ReadU32(); // sample description index
    if (flags & 0x8) fragmentDuration_ = ReadU32();
    if (flags & 0x10) fragmentSize_ = ReadU32();
    if (flags & 0x20) fragmentFlags_ = ReadU32();
}

// The decode time of the first sample of the next run; it is ignored for an unknown track.
void TMovWalk::HandleTfdt(int64_t) {
    if (fragmentTable_ == nullptr) return;
    const bool wide = ReadFullAtomHeader() == 1;
    const uint64_t time = wide ? ReadU64() : ReadU32();
    fragmentBaseTime_ = static_cast<int64_t>(std::min<uint64_t>(time, INT64_MAX));
}

// An explicit data offset is signed and counts from the base of the track fragment. Each record
// has 4 bytes per field present, so duration plus size give 8 bytes. When no field is present,
// wanted records are built from the defaults alone. Offsets accumulate by size: starting at 1000
// with sizes 300 and 200, the samples lie at 1000 and 1300, and the next run starts at 1500.
void TMovWalk::HandleTrun(int64_t atomEnd) {
    TMOVTrack* t = fragmentTable_;
    // Composition offsets are signed in version 1 and, in practice, in version 0 too.
    const uint32_t flags = ReadVersionAndFlags() & 0xFFFFFF;
    const uint32_t count = ReadU32();
    // The data offset counts from the track fragment's base; without one the run follows the
    // previous run.
    int64_t offset = runDataOffset_;
    if (flags & 0x1) offset = trafBase_ + static_cast<int32_t>(ReadU32());
    std::optional<uint32_t> firstFlags;
    if (flags & 0x4) firstFlags = ReadU32();
    const bool hasDuration = flags & 0x100, hasSize = flags & 0x200, hasFlags = flags & 0x400,
               hasComposition = flags & 0x800;
    const int64_t entrySize =
        int64_t{4} * (int{hasDuration} + int{hasSize} + int{hasFlags} + int{hasComposition});
    // A damaged count must not claim more records than the file could describe.
    const int64_t room = fileSize_ - (t != nullptr ? static_cast<int64_t>(t->Fragments.size()) : 0);
    int64_t wanted = std::min<int64_t>(count, std::max<int64_t>(0, room));
    std::string storage;
    TByteReader r(storage);
    if (entrySize > 0) {
        r = ReadTable(atomEnd, static_cast<uint32_t>(wanted), entrySize, storage);
        wanted = static_cast<int64_t>(TableEntries(storage, entrySize));
    }
    for (int64_t i = 0; i < wanted; ++i) {
        TMovFragmentSample f{};
        f.Offset = offset;
        f.BaseTime = i == 0 ? fragmentBaseTime_ : -1;
        f.Duration = hasDuration ? r.U32BE() : fragmentDuration_;
        f.Size = hasSize ? r.I32BE() : static_cast<int32_t>(fragmentSize_);
        f.Flags = hasFlags ? r.U32BE() : i == 0 && firstFlags ? *firstFlags : fragmentFlags_;
        f.CompositionOffset = hasComposition ? r.I32BE() : 0;
        if (t != nullptr) t->Fragments.push_back(f);
        offset += std::max(0, f.Size);
    }
    // Only the first run after a decode time starts there; later runs follow on.
    fragmentBaseTime_ = -1;
    runDataOffset_ = offset;
}

} // namespace

// Returns false unless a movie atom produced tracks. The stream is handed to the container either
// way.
bool TSourceLoaderMOV::Load(TSourceContainerFile& container) {
    // All per-load state lives in the walk object, so loads from several threads need no lock.
    std::unique_ptr<TFileStream> stream = TFileStream::OpenRead(container.FileName);
    TMovWalk walk(container, stream.get());
    try {
        walk.WalkFile();
    } catch (const std::exception&) {
        // whatever was read stays
    }
    // The stream is moved into the container here, so the file size below is read through
    // container.Stream.
    container.TakeStream(stream);
    if (!walk.MoovParsed() || walk.Tracks().empty()) return false;
    container.WriterClass = TSourceWriterClass::MOV;
    const int64_t fileSize = container.Stream ? container.Stream->Size() : 0;
    bool fragmented = false;
    for (auto& table : walk.Tracks()) {
        try {
            // An index or fragment step that throws leaves the track as far as it got. The edit
            // list is still applied to it.
            BuildSampleIndex(table, container.DurationMs, fileSize);
            AppendFragmentSamples(table);
        } catch (const std::exception&) {
            // an index that cannot be built leaves the track as far as it got
        }
        ApplyEditList(table, container.TimeScale);
        fragmented = fragmented || !table.Fragments.empty();
        container.DurationMs = std::max(container.DurationMs, table.Track->DurationMs);
    }
    if (fragmented && container.TimeScale > 0) {
        // The movie header was written before the fragments: the tracks tell how long it runs.
        container.MovieDuration = 0;
        container.MovieDuration = std::llround(GetPresentedDuration(container) * container.TimeScale);
        container.DurationMs = std::max(container.DurationMs,
                                        MulDivSaturated(container.MovieDuration, 1000, container.TimeScale));
    }
    return true;
}

} // namespace korvant
