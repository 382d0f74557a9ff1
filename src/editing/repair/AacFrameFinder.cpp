#include "editing/repair/AacFrameFinder.h"

#include "infra/DynamicLibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <bit>
#include <cstring>

namespace korvant {

namespace {

#define KORVANT_STRINGIFY_VALUE(x) #x
#define KORVANT_STRINGIFY(x) KORVANT_STRINGIFY_VALUE(x)

// libavcodec is loaded the first time a repair meets AAC sound, so the command line and the
// player start without it; the headers we were built with name the library version to load.
struct TAvCodec {
    decltype(&::avcodec_find_decoder) FindDecoder;
    decltype(&::av_log_set_level) LogSetLevel;
    decltype(&::avcodec_alloc_context3) AllocContext;
    decltype(&::av_mallocz) Mallocz;
    decltype(&::av_packet_alloc) PacketAlloc;
    decltype(&::av_frame_alloc) FrameAlloc;
    decltype(&::avcodec_open2) Open;
    decltype(&::avcodec_free_context) FreeContext;
    decltype(&::av_packet_free) PacketFree;
    decltype(&::av_frame_free) FrameFree;
    decltype(&::avcodec_flush_buffers) FlushBuffers;
    decltype(&::av_packet_unref) PacketUnref;
    decltype(&::avcodec_send_packet) SendPacket;
    decltype(&::avcodec_receive_frame) ReceiveFrame;
    decltype(&::av_frame_unref) FrameUnref;
};

// nullptr when libavcodec cannot be loaded: AAC frames are then not told apart by decoding.
const TAvCodec* AvCodec() {
    static const TAvCodec* const api = []() -> const TAvCodec* {
        void* library = LoadLibraryOnDemand("libavcodec.so." KORVANT_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
        if (library == nullptr) return nullptr;
        static TAvCodec loaded;
        const bool complete = ResolveSymbol(library, "avcodec_find_decoder", loaded.FindDecoder) &&
                              ResolveSymbol(library, "av_log_set_level", loaded.LogSetLevel) &&
                              ResolveSymbol(library, "avcodec_alloc_context3", loaded.AllocContext) &&
                              ResolveSymbol(library, "av_mallocz", loaded.Mallocz) &&
                              ResolveSymbol(library, "av_packet_alloc", loaded.PacketAlloc) &&
                              ResolveSymbol(library, "av_frame_alloc", loaded.FrameAlloc) &&
                              ResolveSymbol(library, "avcodec_open2", loaded.Open) &&
                              ResolveSymbol(library, "avcodec_free_context", loaded.FreeContext) &&
                              ResolveSymbol(library, "av_packet_free", loaded.PacketFree) &&
                              ResolveSymbol(library, "av_frame_free", loaded.FrameFree) &&
                              ResolveSymbol(library, "avcodec_flush_buffers", loaded.FlushBuffers) &&
                              ResolveSymbol(library, "av_packet_unref", loaded.PacketUnref) &&
                              ResolveSymbol(library, "avcodec_send_packet", loaded.SendPacket) &&
                              ResolveSymbol(library, "avcodec_receive_frame", loaded.ReceiveFrame) &&
                              ResolveSymbol(library, "av_frame_unref", loaded.FrameUnref);
        return complete ? &loaded : nullptr;
    }();
    return api;
}

// An AAC frame holds at most 6,144 bits per channel; eight channels fit below this.
constexpr int32_t MaxFrameBytes = 8192;

// A raw data block ends with the 3-bit END element and zero bits up to the byte boundary.
bool EndsLikeAFrame(std::string_view data, size_t end) {
    if (end < 2) return false;
    const auto last = static_cast<uint8_t>(data[end - 1]);
    if (last == 0) return false;
    const uint32_t bits = static_cast<uint32_t>(static_cast<uint8_t>(data[end - 2])) << 8 | last;
    return (bits >> std::countr_zero(last) & 7) == 7;
}

// Frames of one recorder open with the same element: its 3-bit type and 4-bit instance tag.
bool OpensLike(uint8_t head, uint8_t first) {
    return (head & 0xFE) == (first & 0xFE);
}

} // namespace

TAacFrameFinder::TAacFrameFinder(std::string_view audioSpecificConfig) {
    const TAvCodec* av = AvCodec();
    if (av == nullptr || audioSpecificConfig.empty()) return;
    const AVCodec* codec = av->FindDecoder(AV_CODEC_ID_AAC);
    if (codec == nullptr) return;
    // Failed trial decodes are expected; they must not fill the terminal.
    av->LogSetLevel(AV_LOG_QUIET);
    AVCodecContext* context = av->AllocContext(codec);
    if (context == nullptr) return;
    const size_t configSize = audioSpecificConfig.size();
    context->extradata = static_cast<uint8_t*>(av->Mallocz(configSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (context->extradata != nullptr) {
        std::memcpy(context->extradata, audioSpecificConfig.data(), configSize);
        context->extradata_size = static_cast<int>(configSize);
    }
    packet_ = av->PacketAlloc();
    frame_ = av->FrameAlloc();
    if (context->extradata == nullptr || packet_ == nullptr || frame_ == nullptr ||
        av->Open(context, codec, nullptr) < 0) {
        av->FreeContext(&context);
        return;
    }
    context_ = context;
}

TAacFrameFinder::~TAacFrameFinder() {
    const TAvCodec* av = AvCodec();
    if (av == nullptr) return;
    av->FreeContext(&context_);
    av->PacketFree(&packet_);
    av->FrameFree(&frame_);
}

bool TAacFrameFinder::DecodesToOneFrame(std::string_view data, bool allowRest) {
    const TAvCodec* av = AvCodec();
    av->FlushBuffers(context_);
    // The decoder reads a little past the end: the padding must be zeros.
    buffer_.assign(data);
    buffer_.append(AV_INPUT_BUFFER_PADDING_SIZE, '\0');
    av->PacketUnref(packet_);
    packet_->data = reinterpret_cast<uint8_t*>(buffer_.data());
    packet_->size = static_cast<int>(data.size());
    if (av->SendPacket(context_, packet_) < 0) return false;
    if (av->ReceiveFrame(context_, frame_) < 0) return false;
    av->FrameUnref(frame_);
    if (allowRest) return true;
    // Bytes left over either fail to decode or make a second frame.
    const int next = av->ReceiveFrame(context_, frame_);
    av->FrameUnref(frame_);
    return next == AVERROR(EAGAIN);
}

int32_t TAacFrameFinder::FrameSizeAt(std::string_view data) {
    if (context_ == nullptr || data.empty()) return 0;
    const size_t limit = std::min<size_t>(data.size(), MaxFrameBytes);
    const auto first = static_cast<uint8_t>(data[0]);
    // Likely ends first: an END element just before, and the next frame opening like this one.
    for (size_t end = 2; end <= limit; ++end) {
        if (!EndsLikeAFrame(data, end)) continue;
        if (end < data.size() && !OpensLike(static_cast<uint8_t>(data[end]), first)) continue;
        if (DecodesToOneFrame(data.substr(0, end), false)) return static_cast<int32_t>(end);
    }
    // An encoder that pads or opens its frames otherwise: the shortest length that decodes.
    if (!DecodesToOneFrame(data.substr(0, limit), true)) return 0;
    size_t low = 1, high = limit;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (DecodesToOneFrame(data.substr(0, middle), true))
            high = middle;
        else
            low = middle + 1;
    }
    return DecodesToOneFrame(data.substr(0, low), false) ? static_cast<int32_t>(low) : 0;
}

std::vector<int32_t> TAacFrameFinder::Split(std::string_view data) {
    std::vector<int32_t> sizes;
    size_t position = 0;
    while (position < data.size()) {
        const int32_t size = FrameSizeAt(data.substr(position));
        if (size == 0) break;
        sizes.push_back(size);
        position += static_cast<size_t>(size);
    }
    return sizes;
}

} // namespace korvant
