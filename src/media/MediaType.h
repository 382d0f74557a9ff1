// The platform media-type record: what the media pipeline is told about a track. A portable
// copy of the fields the pipeline needs; the format block keeps its little-endian byte layout
// (VIDEOINFOHEADER2 / MPEG2VIDEOINFO / WAVEFORMATEX) so its offsets mean what they always meant.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvant {

struct TGuid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    std::array<uint8_t, 8> Data4{};

    bool operator==(const TGuid&) const = default;
    bool IsNull() const { return *this == TGuid{}; }
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    std::string ToString() const;
    // Parses the braced or bare text form; a malformed text gives the null GUID.
    static TGuid Parse(std::string_view text);
    // The subtype GUID of a four-character code: its four bytes (as stored) form the first 32 bits.
    static TGuid FromFourCC(std::string_view code);
};

namespace MediaGuids {
extern const TGuid MajorVideo;
extern const TGuid MajorAudio;
extern const TGuid MajorText;
extern const TGuid MajorStream;
extern const TGuid MajorFile;
extern const TGuid AsyncFileSource;
extern const TGuid FormatVideoInfo;
extern const TGuid FormatVideoInfo2;
extern const TGuid FormatMpegVideo;
extern const TGuid FormatMpeg2Video;
extern const TGuid FormatWaveFormatEx;
extern const TGuid FormatImaAdpcmCodec; // block starts with a 32-bit codec number
extern const TGuid SubtypeAac;
extern const TGuid SubtypePcm;
extern const TGuid SubtypeImaAdpcm;
} // namespace MediaGuids

struct TMediaType {
    TGuid MajorType;
    TGuid SubType;
    bool FixedSizeSamples = false;
    bool TemporalCompression = false;
    uint32_t SampleSize = 0;
    TGuid FormatType;
    std::string Format; // the format block

    bool operator==(const TMediaType&) const = default;
};

// Byte layout of the blocks above (offsets into TMediaType::Format).
namespace MediaLayout {
constexpr size_t VideoInfoBitmapHeader = 48;  // VIDEOINFOHEADER / MPEG1VIDEOINFO
constexpr size_t VideoInfo2BitmapHeader = 72; // VIDEOINFOHEADER2 / MPEG2VIDEOINFO
constexpr size_t BitmapCompression = 16;      // within the bitmap header
constexpr size_t Mpeg2SequenceHeaderSize = 116;
constexpr size_t Mpeg2Profile = 120;
constexpr size_t Mpeg2Level = 124;
constexpr size_t Mpeg2Flags = 128;
constexpr size_t Mpeg2SequenceHeader = 132;
constexpr size_t WaveFormatSize = 18; // WAVEFORMATEX without its extra bytes
} // namespace MediaLayout

struct TWaveFormat {
    uint16_t FormatTag = 0;
    uint16_t Channels = 0;
    uint32_t SamplesPerSec = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    std::string Extra;

    std::string ToBytes() const;
    static TWaveFormat FromBytes(std::string_view bytes);
};

// "PCM", "ADPCM", "mp3", "amr", "aac" or "0x" + four upper-case hex digits.
std::string AudioFormatName(uint32_t tag);

// The diagnostic text of a media type; nullMajor is set for a null major type.
// A null pointer is "Empty media type".
std::string DescribeMediaType(const TMediaType* mediaType, bool& nullMajor);

} // namespace korvant
