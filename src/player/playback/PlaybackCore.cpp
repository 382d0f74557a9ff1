/*
 * Holds the open entry, the seek bar's state and a child TPlayerPlayback, and keeps one cached
 * position that every change goes through SetPosition, so PositionChanged fires only when the
 * position really moves. SetEntry and TakeEntry close the pipeline before the entry changes hands,
 * because TPlayerPlayback::Open keeps a pointer to the entry it plays. Playback starts from the
 * cached position: StartPlayback opens the file under it and seeks there. The window's timer calls
 * Tick, which drains the pipeline's messages, hands over between files and reports whether to
 * loop, go to the next entry or stop.
 */
#include "player/playback/PlaybackCore.h"

#include "player/playback/OpenEntry.h"

#include <algorithm>

namespace korvant {

TPlaybackCore::TPlaybackCore(QObject* parent) : QObject(parent), playback_(new TPlayerPlayback(this)) {}

TPlaybackCore::~TPlaybackCore() {
    // The pipeline reads the entry until it is closed.
    playback_->Close();
}

double TPlaybackCore::PositionFraction() const {
    // The fraction is measured against the entry's length, so with no entry there is nothing to
    // measure and -1 comes back.
    return entry_ ? entry_->FractionAt(position_) : -1.0;
}

void TPlaybackCore::SetPosition(TMediaTime position) {
    // Equal positions return early, which also keeps SetPosition({}) silent when the position is
    // already zero.
    if (position == position_) return;
    position_ = position;
    emit PositionChanged(position_);
}

void TPlaybackCore::SetEntry(std::unique_ptr<TOpenEntry> entry) {
    // The pipeline still points at the old entry, so it must close before entry_ is replaced and
    // the old entry freed.
    StopPlayback();
    entry_ = std::move(entry);
    // A fresh state shows the whole 0..1 span with both marks at 0, which counts as no selection.
    timeline_ = TTimelineState{};
    if (entry_) timeline_.Normalise(entry_->Length());
    SetPosition({});
    emit EntryChanged();
}

std::unique_ptr<TOpenEntry> TPlaybackCore::TakeEntry() {
    StopPlayback();
    std::unique_ptr<TOpenEntry> entry = std::move(entry_);
    timeline_ = TTimelineState{};
    SetPosition({});
    // EntryChanged fires only when there was an entry to take, so taking from an empty core is
    // silent.
    if (entry) emit EntryChanged();
    return entry;
}

void TPlaybackCore::ShowPosition(TMediaTime position) {
    SetPosition(position);
}

void TPlaybackCore::ReadPosition() {
    if (playback_->Active()) SetPosition(playback_->ReadPosition());
}

TResult TPlaybackCore::StartPlayback(const TPlaybackChoices& choices) {
    if (!entry_) return TResult::Error("Mes_FileNotExists");
    TResult opened = playback_->Open(*entry_, entry_->FileIndexAt(position_), choices);
    if (!opened) return opened;
    // Open leaves the chosen file where it opened, so only a position past zero needs the seek.
    if (position_ > TMediaTime::zero()) playback_->SeekTo(position_, true);
    return {};
}

void TPlaybackCore::StopPlayback() {
    playback_->Close();
    SetPlaying(false);
    SetLoopAB(false);
}

void TPlaybackCore::SetPlaying(bool play) {
    // With no pipeline, playing_ is forced false whatever was asked.
    play = play && playback_->Active();
    if (playback_->Active()) {
        if (play)
            playback_->Play();
        else
            playback_->Pause();
    }
    SetPlayingState(play);
}

void TPlaybackCore::SetPlayingState(bool play) {
    if (play == playing_) return;
    playing_ = play;
    emit PlayingChanged(playing_);
}

void TPlaybackCore::SetLoopAB(bool loop) {
    if (loop == loopAB_) return;
    loopAB_ = loop;
    emit LoopABChanged(loopAB_);
}

void TPlaybackCore::SetAutoNext(bool on) {
    if (on == autoNext_) return;
    autoNext_ = on;
    emit AutoNextChanged(autoNext_);
}

TResult TPlaybackCore::SeekTo(TMediaTime position) {
    // A request outside 0..Length, or with no entry, moves nothing and still reports success.
    if (!entry_ || position < TMediaTime::zero() || position > entry_->Length()) return {};
    SetPosition(position);
    if (!playback_->Active()) return {};
    TResult sought = playback_->SeekTo(position, true);
    // The requested position is shown first, then replaced by where the pipeline's seek left
    // LastPosition.
    SetPosition(playback_->LastPosition());
    return sought;
}

TMediaTime TPlaybackCore::JumpTarget(double seconds) const {
    if (!entry_) return {};
    // While a pipeline is active the jump counts from the live picture, so repeated jumps during
    // play add up. For example, at 10 s a jump of -15 s clamps to 0.
    const TMediaTime base = playback_->Active() ? playback_->ReadPosition() : position_;
    return std::clamp(base + SecondsToMediaTime(seconds), TMediaTime::zero(), entry_->Length());
}

bool TPlaybackCore::StepFrame() {
    if (!playback_->Active() || playback_->Playing()) return false;
    const bool stepped = playback_->StepFrame();
    SetPosition(playback_->ReadPosition());
    return stepped;
}

void TPlaybackCore::BackFrames() {
    if (!playback_->Active() || playback_->Playing()) return;
    playback_->BackFrames();
    SetPosition(playback_->LastPosition());
}

TPlaybackStep TPlaybackCore::Tick(bool nextEntryWaits) {
    if (!entry_ || !playback_->Active()) return TPlaybackStep::Idle;
    // DrainMessages must come first because it sets the ended flag that AtFileEnd reads.
    const bool ended = playback_->DrainMessages();
    // A file played one at a time hands over to the next at its end.
    if (playback_->AtFileEnd()) playback_->NextFile();
    const TMediaTime position = playback_->ReadPosition();
    if (!playback_->Playing() && !ended) return TPlaybackStep::Idle;
    // MarkB is a fraction and is turned into a time; LoopToA is returned before SetPosition, so
    // the position shown does not run past B.
    if (loopAB_ && timeline_.HasSelection() && position >= entry_->TimeAt(timeline_.MarkB))
        return TPlaybackStep::LoopToA;
    // Auto-next stops at the end of the list rather than starting it again.
    if (autoNext_ && position == entry_->Length() && playing_ && nextEntryWaits)
        return TPlaybackStep::NextEntry;
    SetPosition(position);
    if (ended) {
        // Stopped at the end already: the pipeline is left as it is.
        SetPlayingState(false);
        return TPlaybackStep::Ended;
    }
    return TPlaybackStep::Played;
}

} // namespace korvant
