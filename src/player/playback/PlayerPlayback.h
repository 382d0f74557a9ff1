// Playback of the open entry on the media pipeline, on the main thread: opening its files as one
// group (or the chosen file alone when the group refuses it), play and pause, seeks on the
// entry's timeline (media time from the entry's start), frame steps, play speed and volume.
// Pictures come from the streaming threads through one slot and reach the window by a queued call.
#pragma once

#include "infra/Result.h"
#include "media/gst/PlaybackPipeline.h"

#include <QObject>
#include <cstdint>
#include <memory>
#include <mutex>

namespace korvant {

struct TOpenEntry;

enum class TDecoderChoice { Force, Auto, Never };

struct TPlaybackChoices {
    bool OwnSource = true; // our source element over a group
    bool GstSplitter = true;     // GStreamer's own splitter when ours has no source
    TDecoderChoice Video = TDecoderChoice::Auto;
    TDecoderChoice Audio = TDecoderChoice::Auto;
    bool NullOutput = false; // sound and pictures dropped (benchmarks)
};

// Accepts a jump only 1.2 s after the previous one.
class TJumpGuard {
public:
    static constexpr int64_t PauseMs = 1200;
    bool Accept(int64_t nowMs);
    // The next jump may come 0.1 s after this one (no GPS point, or full screen).
    void Relax(int64_t nowMs) { lastMs_ = nowMs - 1100; }
    void Clear() { lastMs_ = INT64_MIN / 2; }

private:
    int64_t lastMs_ = INT64_MIN / 2;
};

class TPlayerPlayback : public QObject {
    Q_OBJECT
public:
    explicit TPlayerPlayback(QObject* parent = nullptr);
    ~TPlayerPlayback() override;

    // Builds the pipeline for the file of `entry` at `fileIndex` (the entry must outlive the
    // playback) and shows its first picture paused; the composed cannot-open message on failure.
    TResult Open(const TOpenEntry& entry, int fileIndex, const TPlaybackChoices& choices);
    void Close();
    bool Active() const { return pipeline_ != nullptr; }
    bool Playing() const;
    bool Play();
    bool Pause();

    // Where the picture stands in the entry; the end of the last file is the entry's length.
    TMediaTime ReadPosition() const;
    // A pipeline of one file has played it to its end and another file follows.
    bool AtFileEnd() const;
    // Opens the file after the one played at its start, playing on when it played.
    TResult NextFile();
    // Moves to a position in the entry; media within 1 s of the target is left alone.
    TResult SeekTo(TMediaTime position, bool reopen);
    bool StepFrame();
    // Back a second, shown paused.
    void BackFrames();
    void SetRate(double rate);
    void SetVolume(double volume);
    // Pictures also go to GStreamer's `sink` drawn into the native window `handle` (the "Simple"
    // output), from the next open; an empty sink: none. The handle is taken at once.
    void SetVideoWindow(const std::string& sink, uintptr_t handle);
    // Where the picture goes in that window; redraws it.
    void PlaceVideoWindow(int x, int y, int width, int height);
    // Pictures come as the decoder's YUV planes (an output converting them itself), from the
    // next open; else as BGRx scaled to SetPictureSize (0 x 0: the decoded size), at once.
    void SetYuvFrames(bool yuv);
    void SetPictureSize(int width, int height);

    bool UsesGroup() const { return usesGroup_; }
    int FileIndex() const { return fileIndex_; }
    // Where the last seek or step landed.
    TMediaTime LastPosition() const { return lastPosition_; }
    // Messages of the pipeline since the last call; true when the end was reached.
    bool DrainMessages();
    std::shared_ptr<const TVideoFrame> TakeFrame();
    std::shared_ptr<const TVideoFrame> LastFrame() const;
    TPlaybackPipeline* Pipeline() const { return pipeline_.get(); }

    // Where a position of the pipeline (the group's or the file's) lies in the entry.
    TMediaTime MediaToPosition(TMediaTime media) const;
    // The pipeline's position of a position in the entry.
    TMediaTime PositionToMedia(TMediaTime position) const;

signals:
    // A new picture waits in TakeFrame.
    void FrameArrived();

private:
    TResult OpenFileAt(int fileIndex);

    const TOpenEntry* entry_ = nullptr;
    TPlaybackChoices choices_;
    std::unique_ptr<TPlaybackPipeline> pipeline_;
    bool usesGroup_ = false;
    int fileIndex_ = -1;
    TMediaTime lastPosition_{};
    double rate_ = 1.0;
    double volume_ = 1.0;
    bool ended_ = false;
    std::string videoSink_;
    uintptr_t videoWindow_ = 0;
    int videoPlace_[4] = {0, 0, 0, 0};
    bool yuvFrames_ = false;
    int pictureSize_[2] = {0, 0};

    mutable std::mutex frameLock_;
    std::shared_ptr<const TVideoFrame> pendingFrame_;
    bool framePosted_ = false;
};

// Hardware decoders (VA-API) by the decoder choice: Force raises them above the software ones,
// Never leaves them out, Auto ranks them for `hint` (an H.264 picture of a common size) only.
// The sound choice does the same for the Fraunhofer AAC decoder where it is installed.
void ApplyDecoderChoices(const TPlaybackChoices& choices, bool videoHint, bool audioHint);

} // namespace korvant
