// Byte layouts that recorders write and ffmpeg never does, built atom by atom.
#include "TestSupport.h"
#include "infra/ByteReader.h"
#include "media/SourceMOV.h"
#include "media/Sources.h"

#include <gtest/gtest.h>

using namespace korvant;
using namespace korvant::test;

namespace {
// An AVC configuration record with one SPS (4 bytes) and one PPS (2 bytes).
const std::string AvcConfig =
    std::string("\x01\x64\x00\x1F\xFF\xE1\x00\x04\x67\x64\x00\x1F\x01\x00\x02\x68\xEE", 17);

// Four samples of 40 ticks each in two chunks of two, at file offsets 1000 and 2000, sized 10, 20,
// 30 and 40 bytes; the sync table marks samples 1 and 3 as one-based numbers. Any extra table goes
// after these.
std::string VideoStbl(std::string_view extra = {}) {
    return Stsd(VideoEntry("avc1", 640, 480, Atom("avcC", AvcConfig))) + Stts({4, 40}) + Stsc({1, 2, 1}) +
           Stsz(0, {10, 20, 30, 40}) + Stco({1000, 2000}) + Stss({1, 3}) + std::string(extra);
}

// Time scale 1000 and duration 160 match the four 40-tick samples, so the track lasts 160 ms.
std::string VideoTrak(std::string_view stbl) {
    return Trak(Tkhd(1, 160, 640, 480), Mdhd(1000, 160), Hdlr("vide", "VideoHandler"), stbl);
}

// Extra atoms go after the tracks, inside the movie atom.
std::string Moov(std::string_view traks, std::string_view extra = {}) {
    return Atom("moov", Mvhd(1000, 160) + std::string(traks) + std::string(extra));
}

// Each call rewrites the same file in the directory, so a test that opens several layouts reuses
// one path.
std::unique_ptr<TSourceContainerFile> OpenBytes(const TTempDir& dir, const std::string& bytes) {
    const auto path = dir / "movie.mov";
    WriteFile(path, bytes);
    return OpenSourceFile(path);
}
} // namespace

// Offsets come from chunk starts plus the sizes before a sample in its chunk: 1000, 1000+10; then
// 2000, 2000+30. Times run 0, 40, 80, 120 from the one stts run. The ctts runs give offset 0 to
// sample 0, 80 to samples 1 and 2, and 40 to sample 3. Sync numbers 1 and 3 make samples 0 and 2
// key frames.
TEST(MovReader, ReadsTablesIntoTheSampleIndex) {
    TTempDir dir("mov_tables");
    auto source = OpenBytes(dir, Ftyp() + Moov(VideoTrak(VideoStbl(Ctts({1, 0, 2, 80, 1, 40})))));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->TrackCount(), 1);
    ISourceTrack& t = source->Track(0);
    EXPECT_EQ(t.Kind, KindVideo);
    EXPECT_EQ(t.Codec, "AVC1");
    EXPECT_TRUE(t.IsH264);
    EXPECT_EQ(t.HandlerType, "vide");
    EXPECT_EQ(t.HandlerName, "VideoHandler");
    EXPECT_EQ(t.Width, 640);
    EXPECT_EQ(t.TimeScale, 1000);
    EXPECT_EQ(t.SampleCount, 4);
    // 10 + 20 + 30 + 40 bytes.
    EXPECT_EQ(t.TotalBytes, 100);
    EXPECT_EQ(source->WriterClass, TSourceWriterClass::MOV);
    struct Expected {
        int64_t offset;
        double time;
        int32_t size, composition;
        uint8_t key;
    } expected[] = {
        {1000, 0, 10, 0, 1}, {1010, 40, 20, 80, 0}, {2000, 80, 30, 80, 1}, {2030, 120, 40, 40, 0}};
    for (int32_t i = 0; i < 4; ++i) {
        const auto& s = t.GetSample(i);
        EXPECT_EQ(s.Offset, expected[i].offset) << i;
        EXPECT_EQ(s.Time, expected[i].time) << i;
        EXPECT_EQ(s.Duration, 40) << i;
        EXPECT_EQ(s.Size, expected[i].size) << i;
        EXPECT_EQ(s.CompositionOffset, expected[i].composition) << i;
        EXPECT_EQ(s.IsKey, expected[i].key) << i;
    }
    // 100 bytes in 160 ms is 800 bits / 0.16 s = 5 kbps; 40 ms per frame gives 25 fps; a key frame
    // every second frame gives gop2.
    EXPECT_EQ(GetDescriptionLines(*source).at(1),
              "  1: Video: AVC1, 5kbps, 25.0fps, 640x480, gop2 - VideoHandler vide");
}

TEST(MovReader, UserDataRules) {
    TTempDir dir("mov_udta");
    const std::string gpsLog = "$GPSLOG,120000,A,5545.1234,N,03737.1234,E,10.0,90.0,010124\r\n";
    const std::string track = VideoTrak(VideoStbl());
    // Each case gives the whole file and the user data the reader must keep for it.
    struct Case {
        const char* name;
        std::string file;
        std::string userData;
    } cases[] = {
        {"udta payload", Ftyp() + Moov(track, Atom("udta", Atom("xyz1", "DATA"))), Atom("xyz1", "DATA")},
        {"bare $GPS stream after the moov", Ftyp() + Moov(track) + gpsLog + gpsLog, gpsLog + gpsLog},
        {"GPS INFORMATION skip atom", Ftyp() + Atom("skip", "GPS INFORMATION 123") + Moov(track),
         "GPS INFORMATION 123"},
        {"other skip atom ignored", Ftyp() + Atom("skip", "something else here") + Moov(track), ""},
        {"\xA9inf empties what an earlier atom stored",
         Ftyp() + Atom("udat", "first block") + Moov(track, Atom("udta", Atom("\xA9inf", "x"))), ""},
        {"the last user-data atom decides",
         Ftyp() + Atom("udat", "first block") + Moov(track) + Atom("udat", "last"), "last"},
    };
    // Each case rewrites the same file, so sources from earlier cases are replaced before the next
    // open.
    for (const auto& c : cases) {
        auto source = OpenBytes(dir, c.file);
        ASSERT_TRUE(source) << c.name;
        EXPECT_EQ(source->UserData, c.userData) << c.name;
    }
}

TEST(MovReader, DamagedFileFindsMoovOnlyAtTheResyncBoundary) {
    TTempDir dir("mov_resync");
    // mdat claims more bytes than the file has (recording cut off); the index was written later.
    const std::string head = Ftyp() + BE32(0x7FFFFFF0) + "mdat";
    const std::string moov = Moov(VideoTrak(VideoStbl()));
    // The zeros fill up to the boundary after the header bytes, so the movie atom starts exactly
    // at offset ResyncBoundary.
    std::string atBoundary = head + Zeros(ResyncBoundary - head.size()) + moov;
    EXPECT_TRUE(OpenBytes(dir, atBoundary));
    // Eight bytes later the movie atom is off the boundary and the file fails to open.
    std::string offBoundary = head + Zeros(ResyncBoundary - head.size() + 8) + moov;
    EXPECT_FALSE(OpenBytes(dir, offBoundary));
    // Without "ftyp" the file is walked once from its start.
    EXPECT_TRUE(OpenBytes(dir, moov + Atom("free", Zeros(100))));
}

// Chunk offsets beyond 32 bits come from a co64 table, and the movie atom itself uses the 64-bit
// size form.
TEST(MovReader, WideSizesAndChunkOffsets) {
    TTempDir dir("mov_wide");
    const std::string stbl = Stsd(VideoEntry("avc1", 640, 480)) + Stts({2, 40}) + Stsc({1, 1, 1}) +
                             Stsz(0, {5, 6}) + Co64({0x100000000ULL, 0x200000000ULL}) + Stss({1});
    // One sample per chunk, so each sample's offset is its chunk's offset.
    const std::string file = Ftyp() + Atom64("moov", Mvhd(1000, 80) + VideoTrak(stbl));
    auto source = OpenBytes(dir, file);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Track(0).GetSample(1).Offset, 0x200000000LL);
    EXPECT_EQ(source->Track(0).GetSample(1).Size, 6);
}

// A sample size of 500 with no entries gives every sample the same size; three samples share the
// one chunk at 4096.
TEST(MovReader, ConstantSizesDependencyFlagsAndMissingTables) {
    TTempDir dir("mov_constant");
    // Four flag bytes, one per sample byte position, after the full-atom header.
    const std::string sdtp = FullAtom("sdtp", 0, "\x20\x10\x10\x10");
    const std::string constant = Stsd(VideoEntry("avc1", 64, 48)) + Stts({3, 40}) + Stsc({1, 3, 1}) +
                                 Stsz(500, {}) + sdtp + Stco({4096}) + Stss({1});
    auto source = OpenBytes(dir, Ftyp() + Moov(VideoTrak(constant)));
    ASSERT_TRUE(source);
    const ISourceTrack& t = source->Track(0);
    // Sample 2 follows two 500-byte samples in its chunk: 4096 + 2 × 500.
    EXPECT_EQ(t.GetSample(2).Offset, 4096 + 1000);
    EXPECT_EQ(t.GetSample(2).Size, 500);
    EXPECT_EQ(t.GetSample(0).DependencyFlags, 0x20); // one flag byte with one size entry
    // The table holds 0x10 for sample 1, yet the sample reads 0.
    EXPECT_EQ(t.GetSample(1).DependencyFlags, 0);

    // No sample-to-chunk table: the count is known, the samples stay empty, nothing reads out of range.
    const std::string noStsc =
        Stsd(VideoEntry("avc1", 64, 48)) + Stts({3, 40}) + Stsz(0, {1, 2, 3}) + Stco({4096}) + Stss({1});
    source = OpenBytes(dir, Ftyp() + Moov(VideoTrak(noStsc)));
    ASSERT_TRUE(source);
    // The count comes from the three size entries even though no chunk mapping places them.
    EXPECT_EQ(source->Track(0).SampleCount, 3);
    EXPECT_EQ(source->Track(0).GetSample(2).Size, 0);

    // No sync-sample table: every frame is a key frame.
    const std::string noStss = Stsd(VideoEntry("jpeg", 64, 48)) + Stts({3, 40}) + Stsc({1, 3, 1}) +
                               Stsz(0, {1, 2, 3}) + Stco({4096});
    source = OpenBytes(dir, Ftyp() + Moov(VideoTrak(noStss)));
    ASSERT_TRUE(source);
    // With every frame a key frame, the GOP is one frame long.
    EXPECT_EQ(source->Track(0).GetSample(2).IsKey, 1);
    EXPECT_EQ(GetGopLength(source->Track(0)), 1);
}

// 3072 PCM frames of one tick each, 1024 per chunk, each frame 4 bytes (two channels of 16 bits),
// in three chunks.
TEST(MovReader, PcmFramesMergeIntoOneSamplePerChunk) {
    TTempDir dir("mov_pcm");
    const std::string stbl = Stsd(AudioEntry("sowt", 2, 16, 44100)) + Stts({3072, 1}) + Stsc({1, 1024, 1}) +
                             Stsz(4, {}) + Stco({8000, 20000, 30000});
    const std::string trak = Trak(Tkhd(2, 70, 0, 0), Mdhd(44100, 3072), Hdlr("soun", "SoundHandler"), stbl);
    auto source = OpenBytes(dir, Ftyp() + Moov(trak));
    ASSERT_TRUE(source);
    ISourceTrack& t = source->Track(0);
    EXPECT_EQ(t.Kind, KindAudio);
    EXPECT_EQ(t.Channels, 2);
    EXPECT_EQ(t.BitsPerSample, 16);
    EXPECT_EQ(t.SampleRate, 44100);
    EXPECT_EQ(t.ChunkSampleSize, 4);
    // One sample per chunk, not one per PCM frame.
    EXPECT_EQ(t.SampleCount, 3);
    EXPECT_EQ(t.GetSample(1).Offset, 20000);
    // 1024 frames × 4 bytes.
    EXPECT_EQ(t.GetSample(1).Size, 4096);
    EXPECT_EQ(t.GetSample(1).Duration, 1024);
    // Two earlier chunks of 1024 ticks each.
    EXPECT_EQ(t.GetSample(2).Time, 2048);
    EXPECT_EQ(t.GetSample(2).IsKey, 1);
    // PCM media type: block align 4, bytes per second rate × 4.
    const TWaveFormat wave = TWaveFormat::FromBytes(t.MediaType.Format);
    EXPECT_EQ(t.MediaType.SubType, MediaGuids::SubtypePcm);
    EXPECT_EQ(wave.FormatTag, 1);
    EXPECT_EQ(wave.BlockAlign, 4);
    EXPECT_EQ(wave.AvgBytesPerSec, 44100u * 4);
    EXPECT_EQ(t.MediaType.SampleSize, 4u);
}

// Each part writes one header variant and checks only the field that variant touches.
TEST(MovReader, HeaderVariants) {
    TTempDir dir("mov_headers");
    // mdhd version 2: time scale 1, no duration.
    auto source = OpenBytes(
        dir, Ftyp() + Moov(Trak(Tkhd(1, 160, 640, 480), Mdhd(1000, 160, 2), Hdlr("vide", "V"), VideoStbl())));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Track(0).TimeScale, 1);
    EXPECT_EQ(source->Track(0).DurationMs, 0);

    // enof: a plausible size replaces the picture size, 9,000 pixels or more is ignored.
    struct Case {
        // The enof size is 16.16 fixed point, hence the shifts by 16; the raw value 100 is under
        // one pixel and is ignored like the 9,000-pixel width, leaving the 640 from the other
        // headers.
        uint32_t width, height;
        int32_t expectedWidth;
    } cases[] = {{1920u << 16, 1080u << 16, 1920}, {9000u << 16, 1080u << 16, 640}, {100, 100, 640}};
    for (const auto& c : cases) {
        const std::string enof = FullAtom("enof", 0, BE32(c.width) + BE32(c.height));
        // After the media atom, so the sample entry's size does not overwrite it.
        const std::string trak = Atom("trak", Tkhd(1, 160, 640, 480) +
                                                  Atom("mdia", Mdhd(1000, 160) + Hdlr("vide", "V") +
                                                                   Atom("minf", Atom("stbl", VideoStbl()))) +
                                                  enof);
        source = OpenBytes(dir, Ftyp() + Moov(trak));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->Track(0).Width, c.expectedWidth) << c.width;
    }

    // A counted (Pascal) handler name loses its length byte.
    source = OpenBytes(dir, Ftyp() + Moov(Trak(Tkhd(1, 160, 640, 480), Mdhd(1000, 160),
                                               Hdlr("vide", "\x05Video"), VideoStbl())));
    ASSERT_TRUE(source);
    // The leading byte 5 counts the five letters that follow and is dropped.
    EXPECT_EQ(source->Track(0).HandlerName, "Video");
}

// The decoder-specific info bytes 12 10 must reach both the track's private data and the wave
// format's extra bytes.
TEST(MovReader, AudioDecoderInfoFromEsds) {
    TTempDir dir("mov_esds");
    // ES descriptor (tag 3) > decoder config (tag 4) > decoder-specific info (tag 5) with a
    // four-byte length 80 80 80 02.
    const std::string dsi = std::string("\x05\x80\x80\x80\x02\x12\x10", 7);
    // Length 13 + 7 = 20 covers the 13 bytes of fields and the whole nested descriptor with its
    // own tag and four length bytes.
    const std::string config = std::string("\x04", 1) + static_cast<char>(13 + dsi.size()) + Zeros(13) + dsi;
    // Length 3 + 22 = 25 covers three bytes of fields and the nested decoder config.
    const std::string es = std::string("\x03", 1) + static_cast<char>(3 + config.size()) + Zeros(3) + config;
    const std::string esds = FullAtom("esds", 0, es);
    const std::string stbl = Stsd(AudioEntry("mp4a", 2, 16, 48000, esds)) + Stts({2, 1024}) +
                             Stsc({1, 2, 1}) + Stsz(0, {300, 310}) + Stco({5000});
    const std::string trak = Trak(Tkhd(2, 42, 0, 0), Mdhd(48000, 2048), Hdlr("soun", "S"), stbl);
    auto source = OpenBytes(dir, Ftyp() + Moov(trak));
    ASSERT_TRUE(source);
    const ISourceTrack& t = source->Track(0);
    EXPECT_EQ(t.CodecPrivate, std::string("\x12\x10", 2));
    EXPECT_EQ(t.MediaType.SubType, MediaGuids::SubtypeAac);
    const TWaveFormat wave = TWaveFormat::FromBytes(t.MediaType.Format);
    EXPECT_EQ(wave.FormatTag, 255);
    EXPECT_EQ(wave.SamplesPerSec, 48000u);
    EXPECT_EQ(wave.Extra, t.CodecPrivate);
}

// The format block puts a length, profile, level and flags after the fixed sequence header, then
// the SPS and PPS each behind a two-byte big-endian length.
TEST(MovReader, VideoMediaTypeCarriesTheParameterSets) {
    TTempDir dir("mov_mediatype");
    auto source = OpenBytes(dir, Ftyp() + Moov(VideoTrak(VideoStbl())));
    ASSERT_TRUE(source);
    const TMediaType& mt = source->Track(0).MediaType;
    EXPECT_EQ(mt.MajorType, MediaGuids::MajorVideo);
    EXPECT_EQ(mt.SubType, TGuid::FromFourCC("AVC1"));
    EXPECT_EQ(mt.FormatType, MediaGuids::FormatMpeg2Video);
    TByteReader r(mt.Format);
    r.Seek(MediaLayout::Mpeg2SequenceHeaderSize);
    const uint32_t length = r.U32LE();
    // Profile and level are the second and fourth bytes of the AVC configuration record.
    EXPECT_EQ(r.U32LE(), 0x64u); // profile
    EXPECT_EQ(r.U32LE(), 0x1Fu); // level
    EXPECT_EQ(r.U32LE(), 4u);    // flags
    // 00 04 then the 4-byte SPS, 00 02 then the 2-byte PPS: 10 bytes in all.
    EXPECT_EQ(std::string(r.Bytes(length)), std::string("\x00\x04\x67\x64\x00\x1F\x00\x02\x68\xEE", 10));
    bool nullMajor = false;
    EXPECT_EQ(DescribeMediaType(&mt, nullMajor), "Video: AVC1");
}
