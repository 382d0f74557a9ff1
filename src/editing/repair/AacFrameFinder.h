// Raw AAC frames (as MOV and MP4 store them) carry no sync word or length, so the frames of a run
// of audio data are told apart by decoding: a frame ends where the decoder, given exactly those
// bytes, returns one whole frame and nothing is left over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace korvant {

class TAacFrameFinder {
public:
    // `audioSpecificConfig`: the decoder configuration of the recorder's AAC track.
    explicit TAacFrameFinder(std::string_view audioSpecificConfig);
    ~TAacFrameFinder();
    TAacFrameFinder(const TAacFrameFinder&) = delete;
    TAacFrameFinder& operator=(const TAacFrameFinder&) = delete;

    bool IsOpen() const { return context_ != nullptr; }
    // The sizes of the frames lying one after another from the start of `data`; stops where no
    // whole frame decodes, so their sum may be less than the size of `data`.
    std::vector<int32_t> Split(std::string_view data);
    // The size of the frame at the start of `data`, 0 when none decodes there.
    int32_t FrameSizeAt(std::string_view data);

private:
    bool DecodesToOneFrame(std::string_view data, bool allowRest);

    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::string buffer_;
};

} // namespace korvant
