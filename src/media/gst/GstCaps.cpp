/*
 * Turns a source track's codec code, sizes and codec-private bytes into GStreamer caps, and maps
 * caps or helper-element names to the decoder element and Debian package that provide them.
 * TrackCaps sends video tracks to VideoCaps and audio tracks to AudioCaps. Both return null for
 * codes they do not list, and the caller owns any caps returned. PcmFormat is shared by AudioCaps
 * and TrackNeedsPrerollPacket, so a code it recognises is played as raw sound and never gets a
 * preroll packet. DecoderPackageForCaps reads only the first structure's name and its mpegversion.
 */
#include "media/gst/GstCaps.h"

#include "media/SourceInterface.h"

#include <gst/audio/audio.h>

#include <cstring>

namespace korvant {

namespace {

// Copies the bytes into a newly allocated buffer; the caller holds its only reference.
GstBuffer* CodecData(const std::string& bytes) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
    gst_buffer_fill(buffer, 0, bytes.data(), bytes.size());
    return buffer;
}

// Does nothing for empty bytes, so caps for a track without codec-private data carry no codec_data
// field. gst_caps_set_simple keeps its own reference to the buffer, which is why the local one is
// dropped right after.
void SetCodecData(GstCaps* caps, const std::string& bytes) {
    if (bytes.empty()) return;
    GstBuffer* data = CodecData(bytes);
    gst_caps_set_simple(caps, "codec_data", GST_TYPE_BUFFER, data, nullptr);
    gst_buffer_unref(data);
}

GstCaps* VideoCaps(const ISourceTrack& track) {
    const std::string& c = track.Codec;
    GstCaps* caps = nullptr;
    if (c == "AVC1") {
        // Without its avcC record the stream can only be read as an Annex B byte stream.
        caps = gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING,
                                   track.CodecPrivate.empty() ? "byte-stream" : "avc", "alignment",
                                   G_TYPE_STRING, "au", nullptr);
    } else if (c == "HVC1" || c == "HEV1") {
        // Same rule as H.264. With codec-private bytes the stream format follows the sample-entry
        // code, e.g. "HEV1" gives hev1. Without them, byte-stream is declared for both codes.
        caps =
            gst_caps_new_simple("video/x-h265", "stream-format", G_TYPE_STRING,
                                track.CodecPrivate.empty() ? "byte-stream" : (c == "HVC1" ? "hvc1" : "hev1"),
                                "alignment", G_TYPE_STRING, "au", nullptr);
    } else if (c == "JPEG" || c == "MJPA") {
        caps = gst_caps_new_empty_simple("image/jpeg");
    } else if (c == "PNG_") {
        caps = gst_caps_new_empty_simple("image/png");
    } else if (c == "MP4V" || c == "DIVX" || c == "3IV2") {
        caps = gst_caps_new_simple("video/mpeg", "mpegversion", G_TYPE_INT, 4, "systemstream", G_TYPE_BOOLEAN,
                                   FALSE, nullptr);
    } else if (c == "H263" || c == "S263") {
        caps = gst_caps_new_simple("video/x-h263", "variant", G_TYPE_STRING, "itu", nullptr);
    } else if (c == "MP42") {
        caps = gst_caps_new_simple("video/x-msmpeg", "msmpegversion", G_TYPE_INT, 42, nullptr);
    } else if (c == "SVQ1") {
        caps = gst_caps_new_simple("video/x-svq", "svqversion", G_TYPE_INT, 1, nullptr);
    } else if (c == "CVID") {
        caps = gst_caps_new_empty_simple("video/x-cinepak");
    } else if (c == "AV01") {
        caps = gst_caps_new_simple("video/x-av1", "stream-format", G_TYPE_STRING, "obu-stream", "alignment",
                                   G_TYPE_STRING, "tu", nullptr);
    } else {
        // Unlisted codes return before any caps exist, so TrackCaps yields null and SetSource
        // makes no pad for the track.
        return nullptr;
    }
    // JPEG, MJPA and PNG_ tracks never get codec_data, even when CodecPrivate is filled. Every
    // other listed code gets it when it is non-empty.
    if (c != "JPEG" && c != "MJPA" && c != "PNG_") SetCodecData(caps, track.CodecPrivate);
    // If either dimension is zero or negative, both fields are left out.
    if (track.Width > 0 && track.Height > 0)
        gst_caps_set_simple(caps, "width", G_TYPE_INT, track.Width, "height", G_TYPE_INT, track.Height,
                            nullptr);
    return caps;
}

// Uncompressed sound: the sample format its code, bit depth and described byte order mean.
const char* PcmFormat(const ISourceTrack& track) {
    const std::string& c = track.Codec;
    const int bits = track.BitsPerSample;
    // SOWT is always low byte first, whatever PcmLittleEndian says. E.g. 24 bits gives S24LE, and
    // any depth other than 8, 24 or 32 gives S16LE.
    if (c == "SOWT") return bits == 8 ? "S8" : bits == 24 ? "S24LE" : bits == 32 ? "S32LE" : "S16LE";
    // TWOS and NONE are always high byte first; any depth other than 8 or 24 gives S16BE.
    if (c == "TWOS" || c == "NONE") return bits == 8 ? "S8" : bits == 24 ? "S24BE" : "S16BE";
    if (c == "RAW ") return "U8";
    // Without an "enda" atom these are high byte first; "lpcm" without flags is taken as low byte first.
    const bool little = track.PcmLittleEndian < 0 ? c == "LPCM" : track.PcmLittleEndian == 1;
    // Float LPCM checks only for 64 bits; every other depth is declared as 32-bit float.
    if (c == "LPCM" && track.PcmFloat)
        return bits == 64 ? (little ? "F64LE" : "F64BE") : (little ? "F32LE" : "F32BE");
    if (c == "LPCM") {
        if (bits == 8) return "S8";
        if (bits == 24) return little ? "S24LE" : "S24BE";
        if (bits == 32) return little ? "S32LE" : "S32BE";
        return little ? "S16LE" : "S16BE";
    }
    if (c == "IN24") return little ? "S24LE" : "S24BE";
    if (c == "IN32") return little ? "S32LE" : "S32BE";
    if (c == "FL32") return little ? "F32LE" : "F32BE";
    if (c == "FL64") return little ? "F64LE" : "F64BE";
    // Null means the code is not uncompressed sound. AudioCaps then moves on to the compressed
    // codes, and TrackNeedsPrerollPacket answers true for all of them except ALAW and ULAW.
    return nullptr;
}

GstCaps* AudioCaps(const ISourceTrack& track) {
    const std::string& c = track.Codec;
    // A missing or zero channel count is declared as mono, both in the caps and in the IMA4 block
    // size.
    const int channels = track.Channels > 0 ? track.Channels : 1;
    GstCaps* caps = nullptr;
    if (const char* format = PcmFormat(track)) {
        caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, format, "layout", G_TYPE_STRING,
                                   "interleaved", nullptr);
        // Raw sound with more than two channels also needs a channel-mask; GStreamer's fallback
        // mask for that count is used.
        if (channels > 2)
            gst_caps_set_simple(caps, "channel-mask", GST_TYPE_BITMASK,
                                gst_audio_channel_get_fallback_mask(channels), nullptr);
    } else if (c == "MP4A") {
        // With codec-private bytes the samples are declared as raw frames. Without them they are
        // declared as ADTS, which carries its own headers.
        caps = gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format", G_TYPE_STRING,
                                   track.CodecPrivate.empty() ? "adts" : "raw", nullptr);
        SetCodecData(caps, track.CodecPrivate);
    } else if (c == ".MP3" || c == std::string("MS\0U", 4) || c == std::string("U\0SM", 4) || c == ".MP2" ||
               c == ".MP1") {
        // Every MPEG audio code other than .MP2 and .MP1 is declared as layer 3.
        const int layer = c == ".MP2" ? 2 : c == ".MP1" ? 1 : 3;
        caps = gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, "layer", G_TYPE_INT, layer,
                                   "parsed", G_TYPE_BOOLEAN, FALSE, nullptr);
    } else if (c == "ALAW") {
        caps = gst_caps_new_empty_simple("audio/x-alaw");
    } else if (c == "ULAW") {
        caps = gst_caps_new_empty_simple("audio/x-mulaw");
    } else if (c == "SAMR") {
        // Both AMR branches return at once with a fixed rate and mono, so the track's own rate and
        // channel count are never set.
        return gst_caps_new_simple("audio/AMR", "rate", G_TYPE_INT, 8000, "channels", G_TYPE_INT, 1, nullptr);
    } else if (c == "SAWB") {
        return gst_caps_new_simple("audio/AMR-WB", "rate", G_TYPE_INT, 16000, "channels", G_TYPE_INT, 1,
                                   nullptr);
    } else if (c == std::string("MS\0\x11", 4) || c == std::string("\x11\0SM", 4) || c == "IMA4") {
        // IMA ADPCM: a block per sample, whose size is its block alignment.
        const bool quickTime = c == "IMA4";
        // IMA4 blocks are 34 bytes per channel, e.g. 68 for stereo. The other IMA ADPCM codes take
        // the first sample's size as the block alignment.
        const int blockAlign = quickTime ? 34 * channels : track.GetSample(0).Size;
        caps = gst_caps_new_simple("audio/x-adpcm", "layout", G_TYPE_STRING, quickTime ? "quicktime" : "dvi",
                                   "block_align", G_TYPE_INT, blockAlign, nullptr);
    } else {
        return nullptr;
    }
    // The rate is set only when it is known; channels are always set, using the mono fallback
    // above.
    if (track.SampleRate > 0) gst_caps_set_simple(caps, "rate", G_TYPE_INT, track.SampleRate, nullptr);
    gst_caps_set_simple(caps, "channels", G_TYPE_INT, channels, nullptr);
    return caps;
}

} // namespace

// Text tracks and every other kind give null, so only audio and video tracks get pads.
GstCaps* TrackCaps(const ISourceTrack& track) {
    if (track.Kind == KindVideo) return VideoCaps(track);
    if (track.Kind == KindAudio) return AudioCaps(track);
    return nullptr;
}

// True for every compressed audio code except A-law and µ-law; Reposition then starts such a pad
// one packet before the seek point. Raw PCM never needs this.
bool TrackNeedsPrerollPacket(const ISourceTrack& track) {
    return track.Kind == KindAudio && PcmFormat(track) == nullptr &&
           track.Codec != "ALAW" && track.Codec != "ULAW";
}

// Only the first structure is read. Null or empty caps give an empty name, which falls through to
// decodebin.
TDecoderPackage DecoderPackageForCaps(const GstCaps* caps) {
    const GstStructure* s =
        caps != nullptr && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    const std::string name = s != nullptr ? gst_structure_get_name(s) : "";
    int version = 0;
    if (s != nullptr) gst_structure_get_int(s, "mpegversion", &version);
    // A row matches on the structure name. A nonzero Version must also equal the caps'
    // mpegversion, which separates AAC (4) from MPEG-1 audio (1) under the same audio/mpeg name.
    static const struct {
        const char* Name;
        int Version;
        const char* Element;
        const char* Package;
    } table[] = {
        {"video/x-h264", 0, "avdec_h264", "gstreamer1.0-libav"},
        {"video/x-h265", 0, "avdec_h265", "gstreamer1.0-libav"},
        {"image/jpeg", 0, "jpegdec", "gstreamer1.0-plugins-good"},
        {"image/png", 0, "pngdec", "gstreamer1.0-plugins-good"},
        {"video/x-av1", 0, "dav1ddec", "gstreamer1.0-plugins-bad"},
        {"video/mpeg", 4, "avdec_mpeg4", "gstreamer1.0-libav"},
        {"video/x-h263", 0, "avdec_h263", "gstreamer1.0-libav"},
        {"video/x-msmpeg", 0, "avdec_msmpeg4", "gstreamer1.0-libav"},
        {"video/x-svq", 0, "avdec_svq1", "gstreamer1.0-libav"},
        {"video/x-cinepak", 0, "avdec_cinepak", "gstreamer1.0-libav"},
        {"audio/mpeg", 4, "avdec_aac", "gstreamer1.0-libav"},
        {"audio/mpeg", 1, "mpg123audiodec", "gstreamer1.0-plugins-good"},
        {"audio/x-alaw", 0, "alawdec", "gstreamer1.0-plugins-good"},
        {"audio/x-mulaw", 0, "mulawdec", "gstreamer1.0-plugins-good"},
        {"audio/AMR", 0, "amrnbdec", "gstreamer1.0-plugins-ugly"},
        {"audio/AMR-WB", 0, "amrwbdec", "gstreamer1.0-plugins-ugly"},
        {"audio/x-adpcm", 0, "avdec_adpcm_ima_wav", "gstreamer1.0-libav"},
    };
    // The first matching row wins.
    for (const auto& row : table)
        if (name == row.Name && (row.Version == 0 || row.Version == version))
            return {row.Element, row.Package};
    // An unknown name gets a descriptive element text, e.g. "a decoder for video/x-vp9", paired
    // with gstreamer1.0-libav.
    return {name.empty() ? std::string("decodebin") : "a decoder for " + name, "gstreamer1.0-libav"};
}

// Any name not listed, decodebin included, is attributed to gstreamer1.0-plugins-base.
std::string PackageOfElement(const std::string& factoryName) {
    if (factoryName == "qtdemux" || factoryName == "autoaudiosink") return "gstreamer1.0-plugins-good";
    if (factoryName == "queue" || factoryName == "fakesink" || factoryName == "filesrc")
        return "libgstreamer1.0-0";
    return "gstreamer1.0-plugins-base";
}

} // namespace korvant
