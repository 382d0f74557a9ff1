// How the MOV loader describes a track to the media pipeline.
#include "infra/ByteReader.h"
#include "media/SourceMOV.h"

namespace korvant {

namespace {
// The AVC configuration record's parameter sets as length-prefixed units:
// the SPS count (byte 5), each SPS with its 2-byte length, then the PPS count and each PPS.
std::string AvcSequenceHeader(const std::string& avcC) {
    // Starting at byte 5 skips the record's version, profile, compatibility, level and length-size
    // bytes, so the first read is the SPS count.
    TByteReader r(avcC, 5);
    std::string out;
    // Only the low five bits are the SPS count, so 0xE1 gives one SPS; the PPS count below uses
    // the whole byte.
    const int spsCount = r.U8() & 0x1F;
    for (int i = 0; i < spsCount && r.Ok(); ++i) {
        const uint16_t length = r.U16BE();
        const auto unit = r.Bytes(length);
        // A unit the record cannot supply in full is dropped and the loop ends, and the units
        // already copied are kept. One SPS of 10 bytes and one PPS of 4 bytes give 2+10+2+4 = 18
        // output bytes.
        if (!r.Ok()) break;
        PutU16BE(out, length);
        out += unit;
    }
    const int ppsCount = r.U8();
    for (int i = 0; i < ppsCount && r.Ok(); ++i) {
        const uint16_t length = r.U16BE();
        const auto unit = r.Bytes(length);
        if (!r.Ok()) break;
        PutU16BE(out, length);
        out += unit;
    }
    return out;
}

// Writes a rectangle as four little-endian 32-bit values: left and top are zero, and right and
// bottom are the width and height.
void PutRect(std::string& out, int32_t width, int32_t height) {
    PutU32LE(out, 0);
    PutU32LE(out, 0);
    PutU32LE(out, static_cast<uint32_t>(width));
    PutU32LE(out, static_cast<uint32_t>(height));
}

void BuildVideoMediaType(ISourceTrack& track) {
    TMediaType& mt = track.MediaType;
    mt.MajorType = MediaGuids::MajorVideo;
    // The subtype is the codec name with three remappings: MP4V becomes lowercase mp4v, S263
    // becomes H263, and any H.264 track becomes AVC1 whatever its codec name.
    if (track.Codec == "MP4V")
        mt.SubType = TGuid::FromFourCC("mp4v");
    else if (track.Codec == "S263")
        mt.SubType = TGuid::FromFourCC("H263");
    else if (track.IsH264)
        mt.SubType = TGuid::FromFourCC("AVC1");
    else
        mt.SubType = TGuid::FromFourCC(track.Codec);
    mt.FixedSizeSamples = false;
    mt.TemporalCompression = true;
    mt.SampleSize = 1;
    mt.FormatType = MediaGuids::FormatMpeg2Video;

    // Without H.264, or with a record under 7 bytes, the raw codec-private bytes become the
    // sequence header, with profile 0, level 4 and flags 0.
    std::string sequenceHeader = track.CodecPrivate;
    uint32_t profile = 0, level = 4, flags = 0;
    if (track.IsH264 && track.CodecPrivate.size() >= 7) {
        // Seven bytes make indexes 1, 3 and 5 safe to read. Masking here changes the track's own
        // CodecPrivate, which keeps the masked count after this call.
        track.CodecPrivate[5] = static_cast<char>(track.CodecPrivate[5] & 0x1F);
        sequenceHeader = AvcSequenceHeader(track.CodecPrivate);
        profile = static_cast<unsigned char>(track.CodecPrivate[1]);
        level = static_cast<unsigned char>(track.CodecPrivate[3]);
        flags = 4;
    }

    std::string& f = mt.Format;
    f.clear();
    PutRect(f, track.Width, track.Height); // source
    PutRect(f, track.Width, track.Height); // target
    // Gives bits per second as bytes × 8000 ÷ milliseconds, so 1,000,000 bytes over 10,000 ms
    // gives 800,000. A duration of zero writes 0.
    PutU32LE(f, track.DurationMs > 0
                    ? static_cast<uint32_t>(MulDivSaturated(track.TotalBytes, 8000, track.DurationMs))
                    : 0);
    PutU32LE(f, 0); // bit error rate
    // Gives the average frame time in 100-nanosecond units, 10,000 per millisecond: 10,000 ms over
    // 250 samples gives 400,000, which is 40 ms.
    PutU64LE(f, track.SampleCount > 0
                    ? static_cast<uint64_t>(MulDivSaturated(10000, track.DurationMs, track.SampleCount))
                    : 0);
    PutU32LE(f, 0);                                   // interlace flags
    PutU32LE(f, 0);                                   // copy protection
    PutU32LE(f, static_cast<uint32_t>(track.Width));  // picture aspect X
    PutU32LE(f, static_cast<uint32_t>(track.Height)); // picture aspect Y
    PutU32LE(f, 0);                                   // control flags
    PutU32LE(f, 0);                                   // reserved
    // bitmap header
    PutU32LE(f, 40);
    PutU32LE(f, static_cast<uint32_t>(track.Width));
    PutU32LE(f, static_cast<uint32_t>(track.Height));
    PutU16LE(f, 1);
    PutU16LE(f, 24);
    std::string compression = track.Codec;
    // The field is exactly four bytes: a shorter codec name is padded with zero bytes and a longer
    // one is cut.
    compression.resize(4, '\0');
    f += compression;
    // These five zeros complete the 40 bytes declared above: 4+4+4+2+2+4+5×4 = 40.
    for (int i = 0; i < 5; ++i)
        PutU32LE(f, 0);
    // MPEG-2 video info
    PutU32LE(f, 0); // start time code
    PutU32LE(f, static_cast<uint32_t>(sequenceHeader.size()));
    PutU32LE(f, profile);
    PutU32LE(f, level);
    PutU32LE(f, flags);
    f += sequenceHeader;
}

void BuildAudioMediaType(ISourceTrack& track) {
    TMediaType& mt = track.MediaType;
    TWaveFormat wave;
    bool imaCodecBlock = false;
    const std::string& c = track.Codec;
    if (c == "MP4A") {
        mt.SubType = MediaGuids::SubtypeAac;
        wave.FormatTag = 255;
    } else if (c == "SAMR") {
        mt.SubType = TGuid::FromFourCC("samr");
        wave.FormatTag = 24947;
    } else if (c == std::string("MS\0\x11", 4)) {
        mt.SubType = MediaGuids::SubtypeImaAdpcm;
        wave.FormatTag = 29549;
        imaCodecBlock = true;
    } else if (c == "SOWT" || c == "TWOS") {
        mt.SubType = MediaGuids::SubtypePcm;
        wave.FormatTag = 1;
    } else {
        // Any other codec leaves the media type empty, as BuildMediaType reset it.
        return;
    }
    mt.MajorType = MediaGuids::MajorAudio;
    mt.FixedSizeSamples = true;
    mt.TemporalCompression = false;
    mt.SampleSize = 256000;
    mt.FormatType = imaCodecBlock ? MediaGuids::FormatImaAdpcmCodec : MediaGuids::FormatWaveFormatEx;

    wave.Channels = static_cast<uint16_t>(track.Channels);
    wave.SamplesPerSec = static_cast<uint32_t>(track.SampleRate);
    wave.AvgBytesPerSec =
        track.DurationMs > 0
            ? static_cast<uint32_t>(MulDivSaturated(track.TotalBytes, 1000, track.DurationMs))
            : 0;
    // Gives the bytes per audio frame, for example 4 for 2 channels of 16 bits. A result of 0,
    // such as 4-bit mono, becomes 1.
    const int blockAlign = track.Channels * track.BitsPerSample / 8;
    wave.BlockAlign = static_cast<uint16_t>(blockAlign == 0 ? 1 : blockAlign);
    wave.BitsPerSample = static_cast<uint16_t>(track.BitsPerSample);
    wave.Extra = track.CodecPrivate;
    if (mt.SubType == TGuid::FromFourCC("samr")) wave.Channels = 1;
    if (wave.FormatTag == 29549) {
        wave.BlockAlign = static_cast<uint16_t>(track.GetMaxSampleSize() * track.Channels / 2);
        wave.BitsPerSample = 4;
    }
    if (wave.FormatTag == 1) {
        // For PCM the rate follows from the frame size: 44,100 × 4 gives 176,400 bytes per second.
        // Each fixed-size sample is one frame, which replaces the 256000 placeholder.
        wave.AvgBytesPerSec = wave.SamplesPerSec * wave.BlockAlign;
        mt.SampleSize = wave.BlockAlign;
    }
    mt.Format.clear();
    if (imaCodecBlock) PutU32LE(mt.Format, 69633);
    mt.Format += wave.ToBytes();
}
} // namespace

void TSourceLoaderMOV::BuildMediaType(ISourceTrack& track) {
    // Resetting first means a track of another kind, or audio with an unknown codec, ends with an
    // empty media type.
    track.MediaType = TMediaType{};
    if (track.Kind == KindVideo)
        BuildVideoMediaType(track);
    else if (track.Kind == KindAudio)
        BuildAudioMediaType(track);
}

} // namespace korvant
