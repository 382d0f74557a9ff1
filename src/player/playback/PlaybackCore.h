// What the player is doing: the open entry, the seek bar's view of it, the playback pipeline and
// the position in the entry, whether it plays, loops from A to B and goes on to the next entry at
// the end. Widgets and menu items bind to its properties; the window keeps layout and wiring.
#pragma once

#include "infra/MediaTime.h"
#include "infra/Result.h"
#include "player/playback/PlayerPlayback.h"
#include "player/playback/TimelineState.h"

#include <QObject>
#include <cstdint>
#include <memory>

namespace korvant {

struct TOpenEntry;

// What a pass of the playback timer did.
enum class TPlaybackStep {
    Idle,      // paused, nothing to follow
    Played,    // the position moved on
    LoopToA,   // B was passed while looping: back to A
    NextEntry, // the entry ended while playing and the next one waits
    Ended,     // the entry played to its end: playing stopped there
};

class TPlaybackCore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool playing READ Playing WRITE SetPlaying NOTIFY PlayingChanged)
    Q_PROPERTY(bool loopAB READ LoopAB WRITE SetLoopAB NOTIFY LoopABChanged)
    Q_PROPERTY(bool autoNext READ AutoNext WRITE SetAutoNext NOTIFY AutoNextChanged)
    Q_PROPERTY(TMediaTime position READ Position NOTIFY PositionChanged)
    Q_PROPERTY(bool entryOpen READ EntryOpen NOTIFY EntryChanged)

public:
    explicit TPlaybackCore(QObject* parent = nullptr);
    ~TPlaybackCore() override;

    // The open entry, null when none is.
    TOpenEntry* Entry() const { return entry_.get(); }
    bool EntryOpen() const { return entry_ != nullptr; }
    // Takes the entry (playback of the previous one closed), at its start, the whole span shown.
    void SetEntry(std::unique_ptr<TOpenEntry> entry);
    // Closes playback and hands the entry back, so the views can let go of it before it goes.
    std::unique_ptr<TOpenEntry> TakeEntry();
    TTimelineState& Timeline() { return timeline_; }
    const TTimelineState& Timeline() const { return timeline_; }
    TPlayerPlayback* Playback() const { return playback_; }
    TJumpGuard& JumpGuard() { return jumpGuard_; }

    // Where the entry stands, from its start.
    TMediaTime Position() const { return position_; }
    // The position as the seek bar draws it (-1 without an entry).
    double PositionFraction() const;
    // The read-outs follow the mouse on the seek bar; the media waits for the release.
    void ShowPosition(TMediaTime position);
    // The pipeline's position, read without moving it.
    void ReadPosition();

    // Builds the pipeline at the position; the cannot-open message on failure.
    TResult StartPlayback(const TPlaybackChoices& choices);
    // Closes the pipeline; playing and looping stop.
    void StopPlayback();
    bool Playing() const { return playing_; }
    // Plays or pauses an active pipeline; without one, playing stays off.
    void SetPlaying(bool play);
    bool LoopAB() const { return loopAB_; }
    void SetLoopAB(bool loop);
    bool AutoNext() const { return autoNext_; }
    void SetAutoNext(bool on);

    // Moves to a position within the entry; the pipeline's message when it cannot.
    TResult SeekTo(TMediaTime position);
    // The position `seconds` on (back when negative), inside the entry.
    TMediaTime JumpTarget(double seconds) const;
    bool StepFrame();
    void BackFrames();

    // One pass of the playback timer: moves on to the next file at a file's end, reads the
    // position, and says what follows. `nextEntryWaits`: there is an entry after this one.
    TPlaybackStep Tick(bool nextEntryWaits);

signals:
    void PlayingChanged(bool playing);
    void LoopABChanged(bool loop);
    void AutoNextChanged(bool on);
    void PositionChanged(TMediaTime position);
    void EntryChanged();

private:
    void SetPosition(TMediaTime position);
    void SetPlayingState(bool play);

    std::unique_ptr<TOpenEntry> entry_;
    TTimelineState timeline_;
    TPlayerPlayback* playback_ = nullptr; // a child
    TJumpGuard jumpGuard_;
    TMediaTime position_{};
    bool playing_ = false;
    bool loopAB_ = false;
    bool autoNext_ = false;
};

} // namespace korvant
