// Playback of the open entry in the window: the transport controls, the speed strip, volume,
// the 100 ms synchronisation timer with A-B looping, the next file and the timeline following
// the picture, and the screen saver held off while playing.
#include "infra/Locale.h"
#include "infra/Translate.h"
#include "infra/Utils.h"
#include "library/FileManager.h"
#include "player/filelist/FileListPanel.h"
#include "player/filelist/FileListView.h"
#include "player/video/VideoOutput.h"
#include "player/window/ControlPanel.h"
#include "player/window/FormMain.h"
#include "services/FirmwareUpdate.h"
#include "views/TimelinePanel.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#ifdef KORVANT_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#endif

namespace korvant {

namespace {

// The offset one Jump hands to the core's JumpTarget, scaled by the direction, so -1 asks for
// -8.312 and 1 for 8.312.
constexpr double JumpSeconds = 8.312;

// Wall-clock milliseconds since the epoch, the one time base Jump gives to both Accept and Relax
// of the jump guard.
int64_t NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Builds the item names from the kind, for "MSVideo" N_Playback_Decoder_MSVideo_Force and then
// ..._Never, and falls back to Auto when neither is checked; Force is tested first, so it wins if
// both were checked.
TDecoderChoice ChoiceOf(const TMenuSet& menus, const char* kind) {
    const std::string base = std::string("N_Playback_Decoder_") + kind + "_";
    if (menus.Action((base + "Force").c_str())->isChecked()) return TDecoderChoice::Force;
    if (menus.Action((base + "Never").c_str())->isChecked()) return TDecoderChoice::Never;
    return TDecoderChoice::Auto;
}

} // namespace

// The timer is only created here and PlayPause starts it; each frame the playback delivers goes to
// ShowFrame, and the video output exists before ConnectPlayback ends with EnablePlaybackControls.
void TFormMain::BuildPlayback() {
    syncTimer_ = new QTimer(this);
    syncTimer_->setObjectName("TimerSync");
    connect(syncTimer_, &QTimer::timeout, this, &TFormMain::SyncTimerTick);
    connect(core_->Playback(), &TPlayerPlayback::FrameArrived, this, &TFormMain::ShowFrame);
    CreateChosenVideoOutput();
    ConnectPlayback();
}

// Read afresh from the menu check marks on every StartPlayback, so a changed item only counts when
// the entry is opened again.
TPlaybackChoices TFormMain::PlaybackChoices() const {
    TPlaybackChoices choices;
    choices.OwnSource = menus_.Action(TMenuItem::N_Playback_Splitter_Int_MOV)->isChecked();
    choices.GstSplitter = menus_.Action(TMenuItem::N_Playback_Splitter_DSShow)->isChecked();
    choices.Video = ChoiceOf(menus_, "MSVideo");
    choices.Audio = ChoiceOf(menus_, "MSAudio");
    return choices;
}

// Each control is wired both ways: user actions call into the core, and the core's signals move
// the button and the check marks, so a state the core changes by itself also shows. The final
// EnablePlaybackControls makes the controls match whether an entry is loaded.
void TFormMain::ConnectPlayback() {
    // The play button and the loop and next-entry items show the core's state and ask it for
    // changes; the items start from their remembered check marks.
    QToolButton* play = controlPanel_->ButtonPlay();
    connect(play, &QToolButton::clicked, this, [this](bool checked) { PlayPause(checked); });
    connect(core_, &TPlaybackCore::PlayingChanged, play, &QToolButton::setChecked);
    QAction* loop = menus_.Action(TMenuItem::N_View_Time_LoopAB);
    // The remembered value is pushed before toggled is connected, so the core starts in step
    // without a toggled signal.
    core_->SetLoopAB(loop->isChecked());
    connect(loop, &QAction::toggled, core_, &TPlaybackCore::SetLoopAB);
    connect(core_, &TPlaybackCore::LoopABChanged, this, [this, loop](bool on) {
        // The mark is set only when it differs, so a change that began at the menu does not go
        // round through SetLoopAB again.
        if (loop->isChecked() != on) SetMenuItemChecked(*loop, on);
    });
    QAction* autoNext = menus_.Action(TMenuItem::N_Playback_AutoNext);
    core_->SetAutoNext(autoNext->isChecked());
    connect(autoNext, &QAction::toggled, core_, &TPlaybackCore::SetAutoNext);
    connect(core_, &TPlaybackCore::AutoNextChanged, autoNext, &QAction::setChecked);
    // Stopping from the button also drops the list selection.
    connect(controlPanel_->ButtonStop(), &QToolButton::clicked, this, [this] {
        StopPlayback();
        fileList_->ClearSelection();
    });
    connect(controlPanel_->ButtonFrameNext(), &QToolButton::clicked, this, &TFormMain::StepFrame);
    connect(controlPanel_->ButtonFramePrev(), &QToolButton::clicked, this, &TFormMain::BackFrames);
    connect(controlPanel_->PlaySpeed(), &TPlaySpeedStrip::RateChosen, this, &TFormMain::SetPlaySpeed);
    // The slider's integer becomes a fraction, 50 giving 0.5; the same scaling is applied once
    // below so the volume matches the slider before it is first moved.
    connect(controlPanel_->Volume(), &QSlider::valueChanged, this,
            [this](int value) { core_->Playback()->SetVolume(value / 100.0); });
    core_->Playback()->SetVolume(controlPanel_->Volume()->value() / 100.0);

    // Connects the named menu action's triggered signal to a handler on this window.
    auto on = [this](const char* name, auto handler) {
        connect(menus_.Action(name), &QAction::triggered, this, handler);
    };
    on("N_Playback_Play", [this] {
        // The menu follows the button's enabled state, which EnablePlaybackControls ties to a
        // loaded entry.
        if (!controlPanel_->ButtonPlay()->isEnabled()) return;
        PlayPause(!core_->Playing());
    });
    on("N_Playback_Stop", [this] {
        // In full screen the first Stop only leaves full screen; a second one stops.
        if (FullScreenShown()) {
            ToggleFullScreen();
            return;
        }
        // With no entry there is nothing to stop and the selection is kept.
        if (!core_->Entry()) return;
        StopPlayback();
        fileList_->ClearSelection();
    });
    on("N_Playback_JumpBack", [this] { Jump(-1); });
    on("N_Playback_JumpForward", [this] { Jump(1); });
    on("N_Playback_FrameNext", [this] { StepFrame(); });
    on("N_Playback_FramePrev", [this] { BackFrames(); });
    // A changed source or decoder takes effect with the next opening of the entry.
    for (const char* name : {"N_Playback_Splitter_Int_MOV", "N_Playback_Splitter_DSShow",
                             "N_Playback_Decoder_MSVideo_Force", "N_Playback_Decoder_MSVideo_Auto",
                             "N_Playback_Decoder_MSVideo_Never", "N_Playback_Decoder_MSAudio_Force",
                             "N_Playback_Decoder_MSAudio_Auto", "N_Playback_Decoder_MSAudio_Never"}) {
        // Reopens the entry at the remembered row and position; when nothing is active the changed
        // item just waits for the next opening.
        on(name, [this] {
            if (!core_->Playback()->Active()) return;
            const int row = OpenedRow();
            const TMediaTime position = core_->Position();
            StopPlayback();
            OpenRecording(row, false);
            SeekTo(position);
        });
    }
    on("N_VideoZoom_ZoomIn", [this] { ApplyVideoZoom(TZoomCommand::In); });
    on("N_VideoZoom_ZoomOut", [this] { ApplyVideoZoom(TZoomCommand::Out); });
    connect(controlPanel_->ButtonVideoZoomIn(), &QToolButton::clicked, this,
            [this] { ApplyVideoZoom(TZoomCommand::In); });
    connect(controlPanel_->ButtonVideoZoomOut(), &QToolButton::clicked, this,
            [this] { ApplyVideoZoom(TZoomCommand::Out); });
    // Each percent names its item, 200 giving "N_VideoZoom_200", and is passed on to
    // ApplyVideoZoom.
    for (int percent : {800, 400, 200, 100, 50, 25, 10}) {
        const std::string name = "N_VideoZoom_" + std::to_string(percent);
        on(name.c_str(), [this, percent] { ApplyVideoZoom(TZoomCommand::Percent, percent); });
    }
    on("N_VideoZoom_Other", [this] { CustomZoomDialog(); });
    for (const char* name :
         {"N_VideoZoom_Custom", "N_VideoZoom_Letterbox", "N_VideoZoom_PanAndScan", "N_VideoZoom_Stretch",
          "N_VideoZoom_NotLinear", "N_VideoZoom_FlipV", "N_VideoZoom_FlipH"}) {
        // The action is looked up once and captured, so the handler receives the item itself.
        QAction* item = menus_.Action(name);
        on(name, [this, item] { SelectZoomMode(*item); });
    }
    // All three renderer items lead to the same ChangeVideoOutput, which reads the chosen one.
    for (const char* name : {"N_Playback_Renderer_NUL", "N_Playback_Renderer_WMR", "N_Playback_Renderer_EVR"})
        on(name, [this] { ChangeVideoOutput(); });
    on("N_FullScreen", [this] { ToggleFullScreen(); });
    on("N_Playback_Save_Frame", [this] { SaveCurrentFrame(false); });
    on("N_Playback_Save_Window", [this] { SaveCurrentFrame(true); });
    EnablePlaybackControls();
}

// Opens the entry in the core with the current menu choices under a wait cursor; report decides
// whether a failure is shown in a message window. Returns false with no entry or a failed open,
// and the controls are refreshed either way.
bool TFormMain::StartPlayback(bool report) {
    if (!core_->Entry()) return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // YUV frames are asked for only when an output exists and takes them; with no output this is
    // false.
    core_->Playback()->SetYuvFrames(videoOutput_ != nullptr && videoOutput_->TakesYuv());
    TResult opened = core_->StartPlayback(PlaybackChoices());
    QApplication::restoreOverrideCursor();
    if (!opened) {
        EnablePlaybackControls();
        if (report)
            ShowMessageWindow(QString::fromStdString(RenderResult(opened)),
                              QString::fromStdString(Translate("Error")), TMessageButtons::Ok,
                              TMessageIcon::Error, this);
        return false;
    }
    // The zoom is applied only after a successful open.
    ApplyVideoZoom();
    EnablePlaybackControls();
    return true;
}

// Opens the entry on the first press if nothing is active, even for a pause, then sets the core,
// the button, the timer and the screen saver, and ends with a SyncTick so the read-outs update
// without waiting for the timer.
void TFormMain::PlayPause(bool play) {
    if (!core_->Entry()) return;
    QToolButton* button = controlPanel_->ButtonPlay();
    if (!core_->Playback()->Active() && !StartPlayback(true)) {
        // A click has flipped the button already.
        button->setChecked(core_->Playing());
        return;
    }
    if (play) ShowPlayingCaption();
    core_->SetPlaying(play);
    // The button shows what the core reports rather than the requested state.
    button->setChecked(core_->Playing());
    if (play) {
        // The timer runs only while playing, so a paused entry gets no ticks.
        syncTimer_->start(syncIntervalMs_);
        InhibitScreenSaver(true);
    } else {
        syncTimer_->stop();
        InhibitScreenSaver(false);
    }
    EnablePlaybackControls();
    if (!FullScreenShown()) panelVideo_->setFocus();
    SyncTick();
}

// Enabled by state: loaded gives play and speed, active gives stop and zoom, active and paused
// gives frame stepping on buttons and menu; a loaded entry not yet opened has only play and speed.
void TFormMain::EnablePlaybackControls() {
    const bool loaded = core_->Entry() != nullptr;
    const bool active = core_->Playback() != nullptr && core_->Playback()->Active();
    const bool paused = active && !core_->Playback()->Playing();
    controlPanel_->ButtonPlay()->setEnabled(loaded);
    controlPanel_->PlaySpeed()->setEnabled(loaded);
    controlPanel_->ButtonStop()->setEnabled(active);
    controlPanel_->ButtonVideoZoomIn()->setEnabled(active);
    controlPanel_->ButtonVideoZoomOut()->setEnabled(active);
    controlPanel_->ButtonFrameNext()->setEnabled(paused);
    controlPanel_->ButtonFramePrev()->setEnabled(paused);
    menus_.Action(TMenuItem::N_Playback_FrameNext)->setEnabled(paused);
    menus_.Action(TMenuItem::N_Playback_FramePrev)->setEnabled(paused);
}

// Nothing happens with no entry or a length of zero, or when the guard rejects this press time.
// After the seek the guard is relaxed when the target has no GPS point or the window is in full
// screen.
void TFormMain::Jump(int direction) {
    if (!core_->Entry() || core_->Entry()->Length() <= TMediaTime::zero()) return;
    const int64_t now = NowMs();
    if (!core_->JumpGuard().Accept(now)) return;
    const TMediaTime target = core_->JumpTarget(direction * JumpSeconds);
    SeekTo(target);
    if (!core_->Entry()->ValueAt(target).HasPoint() || FullScreenShown()) core_->JumpGuard().Relax(now);
}

// Only while active and paused; frameStepping_ stays set until a SeekTo made while paused clears
// it.
void TFormMain::StepFrame() {
    if (!core_->Playback()->Active() || core_->Playback()->Playing()) return;
    core_->StepFrame();
    frameStepping_ = true;
    SyncTick();
}

// Unlike StepFrame, this leaves frameStepping_ as it is.
void TFormMain::BackFrames() {
    if (!core_->Playback()->Active() || core_->Playback()->Playing()) return;
    core_->BackFrames();
    SyncTick();
}

// The rate goes straight to the playback; SyncTick redraws the read-outs at once.
void TFormMain::SetPlaySpeed(double rate) {
    core_->Playback()->SetRate(rate);
    SyncTick();
}

// Skipped with no entry, inactive playback or a hidden window. The core's verdict picks the step:
// LoopToA and NextEntry return after acting, while Ended and Played go on to the timeline and the
// read-outs.
void TFormMain::SyncTimerTick() {
    if (!core_->Entry() || !core_->Playback()->Active() || !isVisible()) return;
    switch (core_->Tick(HasNextRow())) {
    case TPlaybackStep::Idle:
        return;
    case TPlaybackStep::LoopToA:
        // MarkA is a fraction of the entry, which TimeAt turns into a time to seek to.
        SeekTo(core_->Entry()->TimeAt(core_->Timeline().MarkA));
        return;
    case TPlaybackStep::NextEntry:
        OpenNextRow();
        return;
    case TPlaybackStep::Ended:
        // Played to the end without a next entry: the button has come up.
        syncTimer_->stop();
        InhibitScreenSaver(false);
        // Ended falls through to the drawing below, so the last position is still shown.
        EnablePlaybackControls();
        break;
    case TPlaybackStep::Played:
        break;
    }
    TTimelineState& timeline = core_->Timeline();
    // Only when Follow reports a changed visible range are the bar and the map given the new
    // range.
    if (timeline.Follow(core_->PositionFraction(), core_->Entry()->Length())) {
        timelinePanel_->SetRange(timeline.VisibleStart, timeline.VisibleEnd);
        MapRange();
    }
    // Only the timer's pass lets the map follow the car.
    syncByTimer_ = true;
    SyncTick();
    // Reset at once, so a SyncTick from any other caller passes false to MapSync.
    syncByTimer_ = false;
}

// With 5 entries an open row 3 gives true, row 4 gives 5 < 5 and false, and no open row (-1) gives
// false.
bool TFormMain::HasNextRow() const {
    const int row = OpenedRow();
    return row >= 0 && row + 1 < fileManager_->Model().EntryCount();
}

// The selection is cleared and playback stopped before the next row is selected and opened.
void TFormMain::OpenNextRow() {
    if (!HasNextRow()) return;
    const int next = OpenedRow() + 1;
    fileList_->ClearSelection();
    StopPlayback();
    fileList_->SelectRow(next);
    OpenRecording(next, true);
}

void TFormMain::ShowPlayingCaption() {
    if (!core_->Entry()) return;
    const TFileItem& item = core_->Entry()->Item;
    QString caption =
        QString::fromStdString(item.Summary.Video.Name) + "    " + QString::fromStdString(item.DateText);
    // Distance and speed are added only when the entry has them; the speed unit follows the
    // imperial setting.
    if (!item.DistanceText.empty()) caption += "    " + QString::fromStdString(item.DistanceText);
    if (!item.SpeedText.empty()) {
        caption += "    " + QString::fromStdString(item.SpeedText) + " " +
                   QString::fromStdString(Translate(UseImperialUnits() ? "MilesPerH" : "KmetersPerH"));
    }
    caption += "  -  KORVANT PLAYER";
    // The recorder the firmware check recognised last, when there is one.
    if (const std::string recorder = LastRecorderLabel(); !recorder.empty()) {
        caption += "  -  " + QString::fromStdString(recorder);
    }
    setWindowTitle(caption);
}

// A non-zero cookie means an inhibit is held. A second inhibit while one is held sends nothing, an
// invalid reply leaves the cookie at 0 so a later release sends nothing, and a release sets it
// back to 0.
void TFormMain::InhibitScreenSaver(bool inhibit) {
#ifdef KORVANT_HAVE_QTDBUS
    // The desktop's screen saver over the session bus; without the service nothing is held.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered("org.freedesktop.ScreenSaver"))
        return;
    QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                         "org.freedesktop.ScreenSaver", bus);
    if (inhibit && screenSaverCookie_ == 0) {
        QDBusReply<uint> reply =
            saver.call("Inhibit", "KORVANT PLAYER", QString::fromStdString(Translate("N_Playback_Play")));
        if (reply.isValid()) screenSaverCookie_ = reply.value();
    } else if (!inhibit && screenSaverCookie_ != 0) {
        saver.call("UnInhibit", screenSaverCookie_);
        screenSaverCookie_ = 0;
    }
#else
    (void)inhibit;
#endif
}

} // namespace korvant
