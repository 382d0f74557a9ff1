// More than 2 GiB of sample data without 2 GiB of media or disk: generated samples written to a
// stream that keeps only the header and checks each sample where the header says it lies.
#include "infra/UtilsFile.h"
#include "media/MOVWriter.h"
#include "media/OutputStream.h"
#include "test_mov_writer_tools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace korvant;
using namespace korvant::test;

namespace {

// Adds nothing to ISourceInterface; it only owns the generated tracks through Tracks, which
// AddTrack fills and the writer reads through writer.Container.
class TGeneratedSource : public ISourceInterface {};

// Every sample is zeros behind an 8-byte mark naming its track and index.
class TGeneratedTrack : public TSourceTrackDataMap {
public:
    explicit TGeneratedTrack(ISourceInterface* owner) : TSourceTrackDataMap(owner, GroupTrackPageBudget) {}
    // The mark is "K", one byte of track id, the index from BE32, then "mk". That is 8 bytes, the
    // same length TCheckingStream captures at each sample start, so the comparison in the test is
    // exact. Track ids 1 and 2 fit in the single byte.
    static std::string Mark(int32_t trackId, int32_t index) {
        return "K" + std::string(1, static_cast<char>(trackId)) + BE32(static_cast<uint32_t>(index)) + "mk";
    }
    // Indexes out of range yield 0 bytes. Otherwise the length is the sample size clamped to
    // maxLen, and the buffer is zero-filled and then stamped with the mark, which is cut short if
    // the buffer is under 8 bytes. For example, a 1000-byte audio packet gives the mark followed
    // by 992 zeros.
    int32_t ReadSampleData(int32_t index, void* buffer, int32_t maxLen) override {
        if (index < 0 || index >= GetCount()) return 0;
        const int32_t size = std::min(GetSample(index).Size, maxLen);
        std::memset(buffer, 0, static_cast<size_t>(size));
        const std::string mark = Mark(TrackId, index);
        std::memcpy(buffer, mark.data(), std::min<size_t>(mark.size(), static_cast<size_t>(size)));
        return size;
    }
};

// Index is the track's position in source.Tracks, so tracks must be added in order. At timescale
// 1000, samples 40 units apart give 25 per second, with a key sample every 25th, that is once per
// second.
void AddTrack(TGeneratedSource& source, int32_t id, uint8_t kind, int32_t count, int32_t size) {
    auto track = std::make_unique<TGeneratedTrack>(&source);
    track->Index = source.TrackCount();
    track->SourceIndex = track->Index;
    track->TrackId = id;
    track->Kind = kind;
    track->TimeScale = 1000;
    track->SetCount(count);
    for (int32_t i = 0; i < count; ++i) {
        TSourceSample& s = track->GetSample(i);
        s.Time = i * 40;
        s.Duration = 40;
        s.Size = size;
        s.IsKey = i % 25 == 0;
    }
    // Widened before multiplying. For example, 270 frames give a duration of 10,800.
    track->Duration = int64_t{count} * 40;
    source.Tracks.push_back(std::move(track));
}

// One video and one audio track whose sample tables are empty, in that order. The test reads the
// first offset table for track 1 and the second for track 2.
std::string TemplateMovie() {
    const std::string tables = Stts({}) + Stss({}) + Stsc({}) + Stsz(0, {}) + Stco({});
    return Ftyp() + Atom("moov", Mvhd(1000, 0) +
                                     Trak(Tkhd(1, 0, 320, 240), Mdhd(1000, 0), Hdlr("vide", "Video"),
                                          Stsd(VideoEntry("avc1", 320, 240)) + tables) +
                                     Trak(Tkhd(2, 0, 0, 0), Mdhd(1000, 0), Hdlr("soun", "Sound"),
                                          Stsd(AudioEntry("mp4a", 2, 16, 44100)) + tables));
}

// Keeps the header (the first write, at 0) and, from it, the bytes written where the chunk
// offsets say samples begin, and every media-data header.
class TCheckingStream : public TOutputStream {
public:
    // The test takes the length of this first write as the header size, and the first media-data
    // block must start right after it.
    std::string Header;
    std::map<int64_t, std::string> SampleStarts; // offset -> first 8 bytes written there
    std::map<int64_t, std::string> BlockHeaders; // offset -> the 8-byte "mdat" header
    std::vector<int64_t> Growth;                 // sizes the stream was grown to

    // size_ only rises through Resize, so any write the writer has not first made room for fails.
    // The Growth check relies on this.
    bool WriteAt(int64_t offset, const void* data, int64_t length) override {
        if (offset + length > size_) return SetError("write past the announced size");
        const std::string_view bytes(static_cast<const char*>(data), static_cast<size_t>(length));
        if (offset == 0) {
            Header = bytes;
            for (const char* table : {"moov/trak/mdia/minf/stbl/co64", "moov/trak/mdia/minf/stbl/stco"}) {
                const bool wide = std::string_view(table).ends_with("co64");
                for (const auto& atom : FindAtoms(Header, table)) {
                    TByteReader reader(atom.Payload);
                    // Skips the version and flags, then reads the entry count and that many 32-bit
                    // (stco) or 64-bit (co64) offsets.
                    reader.Skip(4);
                    for (uint32_t i = 0, n = reader.U32BE(); i < n; ++i)
                        watched_.push_back(wide ? static_cast<int64_t>(reader.U64BE()) : reader.U32BE());
                }
            }
            // Sorted so that later writes can find their first covered offset with lower_bound.
            std::sort(watched_.begin(), watched_.end());
            return true;
        }
        // An 8-byte write ending in "mdat" is taken as a block header, whose first 4 bytes hold
        // the block size.
        if (length == 8 && bytes.substr(4) == "mdat") BlockHeaders[offset] = bytes;
        // Records every watched offset whose 8 bytes lie wholly inside this write. For example, a
        // write at 100 of 1008 bytes records starts 100 and 1100, since 1100 + 8 ≤ 1108. A start
        // split across two writes is never recorded, which makes the count check fail.
        for (auto it = std::lower_bound(watched_.begin(), watched_.end(), offset);
             it != watched_.end() && *it + 8 <= offset + length; ++it)
            SampleStarts[*it] = bytes.substr(static_cast<size_t>(*it - offset), 8);
        return true;
    }
    bool Resize(int64_t size) override {
        // Only growth is logged; shrinking just lowers size_.
        if (size > size_) Growth.push_back(size);
        size_ = size;
        return true;
    }
    int64_t Size() const override { return size_; }
    bool Flush() override { return true; }

private:
    int64_t size_ = 0;
    std::vector<int64_t> watched_;
};

// Frames is the sample count per track; OffsetTable and Blocks are the chunk-offset atom name and
// the number of media-data blocks expected.
struct TLargeCase {
    const char* Name;
    int32_t Frames;
    const char* OffsetTable;
    size_t Blocks;
};

// Lets gtest print the case name instead of the struct's bytes.
void PrintTo(const TLargeCase& c, std::ostream* out) {
    *out << c.Name;
}

// One frame and one packet make 8,389,608 bytes, which is the unit behind the byte counts in the
// cases.
constexpr int32_t FrameBytes = 8 << 20;
constexpr int32_t PacketBytes = 1000;

} // namespace

class WriterLargeData : public testing::TestWithParam<TLargeCase> {};

TEST_P(WriterLargeData, SplitsMediaDataAndWidensOffsetsAtTheLimits) {
    const TLargeCase& c = GetParam();
    TTempDir dir("writer_large");
    const auto templateFile = dir / "template.mov";
    WriteFile(templateFile, TemplateMovie());
    auto templateStream = TFileStream::OpenRead(templateFile);
    ASSERT_TRUE(templateStream);

    TGeneratedSource source;
    AddTrack(source, 1, KindVideo, c.Frames, FrameBytes);
    AddTrack(source, 2, KindAudio, c.Frames, PacketBytes);
    TMOVWriter writer;
    writer.Container = &source;
    writer.SourceStream = templateStream.get();
    TCheckingStream stream;
    double lastFraction = 0;
    // Progress must never go backwards and must end at exactly 1.0; returning true keeps writing.
    const TResult result = writer.Write(stream, nullptr, [&](double, double fraction) {
        EXPECT_GE(fraction, lastFraction);
        lastFraction = fraction;
        return true;
    });
    ASSERT_TRUE(result) << RenderResult(result);
    EXPECT_EQ(lastFraction, 1.0);

    const int64_t data = static_cast<int64_t>(c.Frames) * (FrameBytes + PacketBytes);
    const auto headerSize = static_cast<int64_t>(stream.Header.size());
    // Nothing but the header, one 8-byte header per block and the sample data may appear. For 250
    // frames this is the header + 8 + 2,097,402,000 bytes.
    EXPECT_EQ(stream.Size(), headerSize + 8 * static_cast<int64_t>(c.Blocks) + data);
    EXPECT_EQ(FindAtoms(stream.Header, std::string("moov/trak/mdia/minf/stbl/") + c.OffsetTable).size(), 2u);

    // The blocks follow each other, each below the limit and as full as the next frame allows,
    // each claimed in full before its data is written.
    ASSERT_EQ(stream.BlockHeaders.size(), c.Blocks);
    // Blocks are visited in offset order, because std::map is sorted.
    int64_t expectedAt = headerSize;
    for (const auto& [offset, head] : stream.BlockHeaders) {
        EXPECT_EQ(offset, expectedAt);
        TByteReader reader(head);
        // The 32-bit size counts the 8-byte header, so the payload is size - 8.
        const int64_t size = reader.U32BE();
        EXPECT_LE(size - 8, TMOVWriter::MaxGroupBytes);
        // Every block except the last must be full enough that one more frame would push it over
        // the limit.
        if (offset + size < stream.Size()) {
            EXPECT_GT(size - 8 + FrameBytes, TMOVWriter::MaxGroupBytes);
        }
        // The stream must once have been grown to exactly the block's end, so the whole block was
        // reserved before its samples were written.
        EXPECT_NE(std::find(stream.Growth.begin(), stream.Growth.end(), offset + size), stream.Growth.end());
        expectedAt = offset + size;
    }

    // Every sample sits where its chunk offset points.
    ASSERT_EQ(stream.SampleStarts.size(), 2u * static_cast<size_t>(c.Frames));
    // Pairs each track id with the index of its offset table in header order.
    for (const auto& [track, table] : {std::pair{1, 0}, {2, 1}}) {
        const auto atoms = FindAtoms(stream.Header, std::string("moov/trak/mdia/minf/stbl/") + c.OffsetTable);
        TByteReader reader(atoms[static_cast<size_t>(table)].Payload);
        reader.Skip(4);
        ASSERT_EQ(reader.U32BE(), static_cast<uint32_t>(c.Frames));
        for (int32_t i = 0; i < c.Frames; ++i) {
            const int64_t offset = std::string_view(c.OffsetTable) == "co64"
                                       ? static_cast<int64_t>(reader.U64BE())
                                       : reader.U32BE();
            // A start that was never recorded reads back as an empty string through operator[], so
            // the comparison fails and names the sample.
            ASSERT_EQ(stream.SampleStarts[offset], TGeneratedTrack::Mark(track, i))
                << "track " << track << " sample " << i;
        }
    }
}

// The name generator gives each case a readable test name.
INSTANTIATE_TEST_SUITE_P(Cases, WriterLargeData,
                         testing::Values(
                             // 2,097,402,000 bytes: with the 16 MiB allowance still below 2^31.
                             TLargeCase{"JustBelowTheLimit", 250, "stco", 1},
                             // 2,265,194,160 bytes: a second media-data block and 64-bit offsets.
                             TLargeCase{"AboveTheLimit", 270, "co64", 2}),
                         [](const auto& info) { return std::string(info.param.Name); });
