/*
 * Converts GUIDs to and from text, serializes the wave-format block, and turns a media type into a
 * short diagnostic label. The GUID constants are built once at static initialization through Parse
 * and FromFourCC. DescribeMediaType compares the record's major and format types against those
 * constants. It then reads the codec code from the format block at the offsets given in the
 * header's layout namespace; audio tags become names through AudioFormatName.
 */
#include "media/MediaType.h"

#include "infra/ByteReader.h"
#include "infra/Translate.h"

#include <cctype>
#include <cstdio>

namespace korvant {

std::string TGuid::ToString() const {
    char text[40];
    // Data4 is printed byte by byte in stored order, two bytes then six. The 38 characters plus
    // the terminator fit the 40-byte buffer.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Data1, Data2,
                  Data3, Data4[0], Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
    return text;
}

TGuid TGuid::Parse(std::string_view text) {
    // The braced form is 38 characters; stripping the braces leaves 36: 32 hex digits and dashes
    // at positions 8, 13, 18 and 23.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return {};
    std::string hex;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // A dash must appear at exactly those four positions and nowhere else; any mismatch yields
        // the null GUID.
        if (dash != (text[i] == '-')) return {};
        if (!dash) {
            if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return {};
            hex += text[i];
        }
    }
    // By now hex holds exactly 32 checked digits, so each slice of at most 8 digits fits 32 bits.
    const auto number = [&](size_t from, size_t digits) {
        return static_cast<uint32_t>(std::stoul(hex.substr(from, digits), nullptr, 16));
    };
    TGuid g;
    g.Data1 = number(0, 8);
    g.Data2 = static_cast<uint16_t>(number(8, 4));
    g.Data3 = static_cast<uint16_t>(number(12, 4));
    for (size_t i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(number(16 + 2 * i, 2));
    return g;
}

TGuid TGuid::FromFourCC(std::string_view code) {
    // The code's bytes are ORed into Data1 lowest byte first, so "vids" gives 0x76 + 0x69<<8 +
    // 0x64<<16 + 0x73<<24 = 0x73646976. A code shorter than four bytes leaves the upper bytes
    // zero.
    TGuid g = Parse("00000000-0000-0010-8000-00AA00389B71");
    for (size_t i = 0; i < 4 && i < code.size(); ++i)
        g.Data1 |= static_cast<uint32_t>(static_cast<unsigned char>(code[i])) << (8 * i);
    return g;
}

namespace MediaGuids {
const TGuid MajorVideo = TGuid::FromFourCC("vids");
const TGuid MajorAudio = TGuid::FromFourCC("auds");
const TGuid MajorText = TGuid::FromFourCC("txts");
const TGuid MajorStream = TGuid::Parse("E436EB83-524F-11CE-9F53-0020AF0BA770");
const TGuid MajorFile = TGuid::FromFourCC("file");
const TGuid AsyncFileSource = TGuid::Parse("E436EBB5-524F-11CE-9F53-0020AF0BA770");
const TGuid FormatVideoInfo = TGuid::Parse("05589F80-C356-11CE-BF01-00AA0055595A");
const TGuid FormatVideoInfo2 = TGuid::Parse("F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA");
const TGuid FormatMpegVideo = TGuid::Parse("05589F82-C356-11CE-BF01-00AA0055595A");
const TGuid FormatMpeg2Video = TGuid::Parse("E06D80E3-DB46-11CF-B4D1-00805F6CBBEA");
const TGuid FormatWaveFormatEx = TGuid::Parse("05589F81-C356-11CE-BF01-00AA0055595A");
const TGuid FormatImaAdpcmCodec = TGuid::Parse("35189950-CAC9-4C8D-819D-B6FAEE15DD9D");
const TGuid SubtypeAac = TGuid::Parse("000000FF-0000-0010-8000-00AA00389B71");
const TGuid SubtypePcm = TGuid::Parse("00000001-0000-0010-8000-00AA00389B71");
const TGuid SubtypeImaAdpcm = TGuid::Parse("AFBC2343-3DCB-4047-9655-E1E62A61B1C5");
} // namespace MediaGuids

// Writes the 18 fixed bytes (MediaLayout::WaveFormatSize), including Extra's length as a 16-bit
// count, followed by Extra itself.
std::string TWaveFormat::ToBytes() const {
    std::string out;
    PutU16LE(out, FormatTag);
    PutU16LE(out, Channels);
    PutU32LE(out, SamplesPerSec);
    PutU32LE(out, AvgBytesPerSec);
    PutU16LE(out, BlockAlign);
    PutU16LE(out, BitsPerSample);
    PutU16LE(out, static_cast<uint16_t>(Extra.size()));
    out += Extra;
    return out;
}

TWaveFormat TWaveFormat::FromBytes(std::string_view bytes) {
    TByteReader r(bytes);
    TWaveFormat w;
    w.FormatTag = r.U16LE();
    w.Channels = r.U16LE();
    w.SamplesPerSec = r.U32LE();
    w.AvgBytesPerSec = r.U32LE();
    w.BlockAlign = r.U16LE();
    w.BitsPerSample = r.U16LE();
    // The stored count, not the block's remaining length, decides how many trailing bytes become
    // Extra.
    const uint16_t extra = r.U16LE();
    w.Extra = std::string(r.Bytes(extra));
    return w;
}

// Several tags share one name. Any other tag prints only its low 16 bits, so 353 gives "0x0161".
std::string AudioFormatName(uint32_t tag) {
    switch (tag) {
    case 0:
    case 1:
        return "PCM";
    case 2:
        return "ADPCM";
    case 80:
    case 85:
    case 29549:
        return "mp3";
    case 87:
    case 24947:
        return "amr";
    case 255:
    case 43712:
        return "aac";
    default: {
        char text[16];
        std::snprintf(text, sizeof text, "0x%04X", tag & 0xFFFF);
        return text;
    }
    }
}

std::string DescribeMediaType(const TMediaType* mt, bool& nullMajor) {
    using namespace MediaGuids;
    if (mt == nullptr) return "Empty media type";
    const std::string_view format = mt->Format;
    if (mt->MajorType == MajorVideo) {
        std::string text = Translate("Video");
        size_t header = std::string::npos;
        // The bitmap header's offset depends on the format type. The four-character code sits
        // BitmapCompression bytes into that header, so a VideoInfo2 block needs at least 72 + 16 +
        // 4 = 92 bytes.
        if (mt->FormatType == FormatMpeg2Video || mt->FormatType == FormatVideoInfo2)
            header = MediaLayout::VideoInfo2BitmapHeader;
        else if (mt->FormatType == FormatMpegVideo || mt->FormatType == FormatVideoInfo)
            header = MediaLayout::VideoInfoBitmapHeader;
        if (header != std::string::npos && format.size() >= header + MediaLayout::BitmapCompression + 4)
            text += ": " + std::string(format.substr(header + MediaLayout::BitmapCompression, 4));
        return text;
    }
    if (mt->MajorType == MajorAudio) {
        std::string text = Translate("Audio");
        size_t wave = std::string::npos;
        // The format tag is the first 16 bits of a WAVEFORMATEX. In the IMA codec block it follows
        // a 32-bit codec number, so it starts at byte 4.
        if (mt->FormatType == FormatWaveFormatEx)
            wave = 0;
        else if (mt->FormatType == FormatImaAdpcmCodec)
            wave = 4;
        if (wave != std::string::npos && format.size() >= wave + 2)
            text += ": " + AudioFormatName(TByteReader(format, wave).U16LE());
        return text;
    }
    // nullMajor is only ever set here, never cleared, so the caller must initialize it.
    if (mt->MajorType.IsNull()) {
        nullMajor = true;
        return "Major GUID is NULL";
    }
    if (mt->MajorType == MajorStream || mt->MajorType == MajorFile || mt->MajorType == AsyncFileSource)
        return "Splitter";
    if (mt->MajorType == MajorText) return "Text";
    // An unrecognized major type falls back to its braced GUID text.
    return mt->MajorType.ToString();
}

} // namespace korvant
