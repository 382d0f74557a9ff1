// The headless playback pipeline: our source element (or GStreamer's own splitter for one file)
// -> one decodebin per pad -> pictures to the owner through an appsink, sound through `volume`
// to the sound card (fakesinks when the output is dropped). It never touches a widget: pictures
// and messages wait for the owner, who takes them on its own thread.
//
// Positions and durations are media times on the source's timeline (the group's timeline for a
// group).
#pragma once

#include "infra/MediaTime.h"
#include "infra/Result.h"
#include "media/SourceInterface.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvant {

class TSourceGroup;

enum class TPlaybackState { Stopped, Paused, Playing };

struct TPlaybackOptions {
    // Decoded pictures and sound go to fakesinks instead of the owner and the sound card.
    bool NullOutput = false;
    // Sinks keep to the clock (real time, or the pipeline rate); off, decoding runs flat out.
    bool Sync = true;
    // Pictures also go to this GStreamer video sink (a factory name: "ximagesink",
    // "autovideosink"), drawn into the window given with SetWindowHandle; empty: none.
    std::string VideoSink = {};
    // Pictures reach the frame handler as the decoder's planes (I420 or NV12) at their own size,
    // converted by whoever draws them; else as BGRx, scaled to the size of SetPictureSize.
    bool YuvFrames = false;
};

// Whether a video sink can be made and opened here (a window sink reaches its display).
bool VideoSinkUsable(const std::string& factory);

// BGRx is Qt's RGB32 on little-endian machines; Other is any other decoder format, only ever
// met in the full-size picture of a scaled one.
enum class TPixelFormat { BGRx, I420, NV12, Other };

// A decoded picture, valid while held.
struct TVideoFrame {
    TMediaTime Position{}; // on the source timeline
    // The picture a paused pipeline shows (after opening, a seek or a step); when playing
    // starts it comes once more as the first picture played.
    bool Preroll = false;
    TPixelFormat Format = TPixelFormat::BGRx;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Stride = 0;            // of the first plane
    const uint8_t* Data = nullptr; // the first plane
    // Every plane: Y, U, V for I420; Y, interleaved UV for NV12; the pixels alone for BGRx.
    const uint8_t* Planes[3] = {nullptr, nullptr, nullptr};
    int32_t Strides[3] = {0, 0, 0};
    bool Bt709 = false;     // the colour matrix of YUV planes (else BT.601)
    bool FullRange = false; // YUV levels 0-255 (else 16-235)
    // A picture scaled for the window keeps the decoded one it was made from, at its own size,
    // for saving the frame; null when the picture is that one.
    std::shared_ptr<const TVideoFrame> Full;
    std::shared_ptr<void> Holder; // keeps the planes alive; made by the pipeline only
};

// The picture in BGRx at its own size: the frame itself when it is BGRx already, else converted
// (as GStreamer converts for the window); null when it cannot be.
std::shared_ptr<const TVideoFrame> FrameAsBgrx(const std::shared_ptr<const TVideoFrame>& frame);

// Decoded sound as the decoder gave it, before any conversion.
struct TAudioBlock {
    TMediaTime Position{}; // on the source timeline
    std::string Format;   // GStreamer's name: "F32LE", "S16LE", …
    bool Interleaved = true;
    int32_t Rate = 0;
    int32_t Channels = 0;
    const uint8_t* Data = nullptr;
    size_t Size = 0;
};

enum class TPlaybackMessageKind {
    EndOfStream, // every stream ended: the position is the duration
    Error,       // playback cannot go on; Text says why
    Warning,
    MissingDecoder, // Element and Package name what to install; Text names the stream
    StateChanged,   // State is the pipeline's new state
    StepDone,
    FrameLimit, // the pictures asked for with LimitVideoFrames have been decoded
};

struct TPlaybackMessage {
    TPlaybackMessageKind Kind = TPlaybackMessageKind::Error;
    std::string Text;
    std::string Element;
    std::string Package;
    TPlaybackState State = TPlaybackState::Stopped;
};

// What one stream decoded since it was opened.
struct TStreamStatistics {
    bool Video = false;
    std::string Codec;   // the encoded caps' media type, "video/x-h264"
    int64_t Frames = 0;  // pictures, or blocks of sound
    int64_t Samples = 0; // sound samples per channel
    int32_t Width = 0, Height = 0, Rate = 0, Channels = 0;
    TMediaTime First{-1}; // on the source timeline; -1 ns before the first
    TMediaTime Last{-1};
};

// Owned and called by one thread (the window's main thread, or the command line's); only the
// frame and sound handlers run elsewhere.
class TPlaybackPipeline {
public:
    explicit TPlaybackPipeline(TPlaybackOptions options = {});
    ~TPlaybackPipeline(); // stops playback: no streaming thread outlives it
    TPlaybackPipeline(const TPlaybackPipeline&) = delete;
    TPlaybackPipeline& operator=(const TPlaybackPipeline&) = delete;

    // Our source element over a group or a container. Fails ("Mes_CannotOpen_Splitter") when
    // no track can be played, or when GStreamer or one of its elements is missing.
    TResult OpenSource(std::unique_ptr<ISourceInterface> source);
    // GStreamer's own splitter for one file (filesrc ! qtdemux).
    TResult OpenFile(const std::filesystem::path& fileName);

    // Both wait until the first picture is decoded (or the pipeline fails); false on failure.
    bool Pause();
    bool Play();
    void Stop();
    TPlaybackState State() const;

    TMediaTime Position() const; // the duration once the end was reached
    TMediaTime Duration() const; // 0 until paused or playing
    bool EndOfStream() const { return endOfStream_; }

    // Absolute flushing seek to the key frame at or before `position` (or, `exact`, to the
    // picture shown at `position`); waits for its first picture; `landed` gets where playback
    // goes on.
    bool Seek(TMediaTime position, TMediaTime* landed = nullptr, bool exact = false);
    // The pipeline rate (4 = four times faster), applied with a seek to the current position.
    bool SetRate(double rate);
    double Rate() const { return rate_; }
    // The group replays at a new speed (frames dropped) with our element's workers suspended;
    // playback goes on at the same place of the same recording. False without a group.
    bool SetGroupSpeed(double speed);
    // Linear, 0…1.
    void SetVolume(double volume);
    // Steps the pictures while paused.
    bool StepFrames(int32_t frames);
    // The window the sink of TPlaybackOptions::VideoSink draws into (an X11 window id), kept
    // across opens; may change while playing (the output moved into another window).
    void SetWindowHandle(uintptr_t handle);
    // Where the picture goes inside that window (the whole window while empty); redraws it.
    void SetRenderRectangle(int x, int y, int width, int height);
    // The size BGRx pictures are scaled to for the frame handler (0 x 0: the decoded size); taken
    // from the next picture on, while playing too.
    void SetPictureSize(int width, int height);

    ISourceInterface* Source() const; // null on the preinstalled path
    TSourceGroup* Group() const;

    // Messages in order; waits up to timeoutMs for one (0: only what is there).
    std::optional<TPlaybackMessage> PollMessage(int32_t timeoutMs = 0);
    // Called on a streaming thread for every picture shown: hand it over, never paint there.
    void SetFrameHandler(std::function<void(const TVideoFrame&)> handler);
    void SetAudioHandler(std::function<void(const TAudioBlock&)> handler);
    // The last picture shown, at the decoded size (the full picture of a scaled one).
    std::shared_ptr<const TVideoFrame> LastFrame() const;
    // The last picture as the frame handler was given it (scaled, or YUV).
    std::shared_ptr<const TVideoFrame> LastPicture() const;
    // After n pictures, further pictures are dropped and a FrameLimit message follows.
    void LimitVideoFrames(int64_t frames);
    std::vector<TStreamStatistics> Statistics() const;
    // The decoders found missing so far (element and package), each once.
    std::vector<TPlaybackMessage> MissingDecoders() const;
    // What went wrong so far, one line per stream without a decoder ("Codec not found. Video:
    // AV01 (GStreamer element: …, Debian package: …)"), else the first error PollMessage met;
    // empty while all is well. The lines of ComposeCannotOpenMessage.
    std::vector<TMessageLine> ProblemLines() const;

    struct TImpl;

private:
    bool Open(TResult& result);
    void Close();
    bool WaitForState(int64_t timeoutMs) const;
    TMediaTime FirstPosition() const;

    std::unique_ptr<TImpl> impl_;
    double rate_ = 1.0;
    bool endOfStream_ = false;
    std::string firstError_;
};

// The message shown when a recording cannot be played, composed as the player words it:
// what failed per stream (lines), then what the file looks like. A file that cannot be read, is
// empty or is no video recording says only that, whatever the lines.
TResult ComposeCannotOpenMessage(const std::filesystem::path& fileName,
                                 const std::vector<TMessageLine>& lines);

} // namespace korvant
