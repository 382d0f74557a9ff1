/*
 * Plays an entry's files through TPlaybackPipeline, either all together as one source group or one
 * file at a time, and converts between entry positions and pipeline media time through each file's
 * FileStart..FileEnd span. OpenFileAt builds a fresh pipeline for a file and reapplies the window,
 * picture size, volume and rate kept on this object, so settings made while closed take effect at
 * the next open. In one-file mode SeekTo rebuilds the pipeline when a seek crosses into another
 * file, and NextFile does the same at a file's end. Pictures from the streaming threads wait under
 * frameLock_ in a single slot, with at most one queued FrameArrived outstanding until TakeFrame
 * clears it. ApplyDecoderChoices adjusts GStreamer's process-wide decoder ranks before each open.
 */
#include "player/playback/PlayerPlayback.h"

#include "media/SourceGroup.h"
#include "media/Sources.h"
#include "player/playback/OpenEntry.h"

#include <QMetaObject>
#include <cmath>
#include <filesystem>
#include <gst/gst.h>

namespace korvant {

namespace {

using namespace std::chrono_literals;

// SeekTo skips any seek whose target lies within this much of the pipeline's current position.
constexpr TMediaTime SeekTolerance = 1s;
// A file whose position comes this close to its duration has ended.
constexpr TMediaTime EndSlack = 100ns;
// The picture before one shown starts before this much earlier.
constexpr TMediaTime JustBefore = 100ns;

// A file's media maps linearly onto its span in the entry.
TMediaTime ToEntry(const TOpenEntry& entry, int i, double fraction) {
    // For example, a file spanning 10 s to 40 s of the entry, at media fraction 0.5, maps to 10 +
    // 30 × 0.5 = 25 s.
    return entry.FileStart(i) + TimeAtFraction(entry.FileEnd(i) - entry.FileStart(i), fraction);
}

double LocalFraction(const TOpenEntry& entry, int i, TMediaTime position) {
    const TMediaTime span = entry.FileEnd(i) - entry.FileStart(i);
    // A file without a span maps every position to its start.
    if (span <= 0ns) return 0;
    // Positions outside the file are pinned to its ends. For example, with a file spanning 10 s to
    // 40 s, position 50 s gives 1.33, which is clamped to 1.
    return std::clamp(FractionAtTime(position - entry.FileStart(i), span), 0.0, 1.0);
}

} // namespace

bool TJumpGuard::Accept(int64_t nowMs) {
    // For example, after an accept at 1000 ms, a call at 2100 ms is refused (1100 < 1200) and one
    // at 2200 ms is accepted and becomes the new mark. The initial INT64_MIN / 2 lets the first
    // call pass without the subtraction overflowing.
    if (nowMs - lastMs_ < PauseMs) return false;
    lastMs_ = nowMs;
    return true;
}

TPlayerPlayback::TPlayerPlayback(QObject* parent) : QObject(parent) {}

TPlayerPlayback::~TPlayerPlayback() {
    Close();
}

void TPlayerPlayback::Close() {
    // The pipeline joins its streaming threads before the slot goes.
    pipeline_.reset();
    // Emptying the slot and framePosted_ lets the next open post FrameArrived again.
    std::lock_guard lock(frameLock_);
    pendingFrame_.reset();
    framePosted_ = false;
    usesGroup_ = false;
    fileIndex_ = -1;
    entry_ = nullptr;
    ended_ = false;
}

TResult TPlayerPlayback::Open(const TOpenEntry& entry, int fileIndex, const TPlaybackChoices& choices) {
    Close();
    // An entry with no files fails before entry_ is stored, so the object stays closed.
    if (entry.Item.Files.empty()) return TResult::Error("Mes_FileNotExists");
    entry_ = &entry;
    choices_ = choices;
    // Each Open starts at normal speed; volume carries over from earlier opens.
    rate_ = 1.0;
    lastPosition_ = {};
    // A negative or too large index is clamped to the first or last file.
    return OpenFileAt(std::clamp(fileIndex, 0, int(entry.Item.Files.size()) - 1));
}

TResult TPlayerPlayback::OpenFileAt(int fileIndex) {
    const TOpenEntry& entry = *entry_;
    const TVideoFileItem& video = entry.Item.Files[size_t(fileIndex)].Video;
    const std::filesystem::path path = video.Path;
    // Auto ranks the hardware decoder up only for H.264 at one of these sizes.
    static const std::pair<int, int> HintSizes[] = {
        {1920, 1080}, {1440, 1080}, {1280, 720}, {800, 600}, {640, 480}};
    bool videoHint = false;
    for (const auto& [w, h] : HintSizes)
        videoHint |= video.IsH264 && video.Width == w && video.Height == h;
    // Ranks are set before the pipeline is built so its decoder selection sees them.
    ApplyDecoderChoices(choices_, videoHint, video.HasAacAudio != 0);

    pipeline_.reset();
    usesGroup_ = false;
    // Sync is turned off exactly when the output is dropped.
    auto pipeline = std::make_unique<TPlaybackPipeline>(TPlaybackOptions{.NullOutput = choices_.NullOutput,
                                                                         .Sync = !choices_.NullOutput,
                                                                         .VideoSink = videoSink_,
                                                                         .YuvFrames = yuvFrames_});
    pipeline->SetPictureSize(pictureSize_[0], pictureSize_[1]);
    // The window handle and rectangle are applied only when a sink has been named.
    if (!videoSink_.empty()) {
        pipeline->SetWindowHandle(videoWindow_);
        pipeline->SetRenderRectangle(videoPlace_[0], videoPlace_[1], videoPlace_[2], videoPlace_[3]);
    }
    std::unique_ptr<ISourceInterface> source;
    // Every file is offered to the group. A mismatch, or no file opening at all, falls back to
    // playing this one file as its own source.
    if (choices_.OwnSource) {
        auto group = std::make_unique<TSourceGroup>();
        bool refused = false, any = false;
        for (const TFileItemSubitem& file : entry.Item.Files) {
            auto member = OpenSourceFile(file.Video.Path);
            any |= member != nullptr;
            if (group->AddSource(std::move(member), true, 0.0, 1.0, 1.0, true, true) == AddSourceMismatch) {
                refused = true;
                break;
            }
        }
        if (!refused && any) {
            source = std::move(group);
            usesGroup_ = true;
        } else {
            // Files that differ from one another are played one at a time.
            source = OpenSourceFile(path);
        }
    }
    TResult opened;
    // Order of attempts: our own source, then GStreamer's splitter on the path, else an error that
    // tells a missing file from an unsupported one.
    if (source) {
        opened = pipeline->OpenSource(std::move(source));
    } else if (choices_.GstSplitter) {
        opened = pipeline->OpenFile(path);
    } else {
        opened =
            TResult::Error(std::filesystem::exists(path) ? "Mes_CannotOpen_Splitter" : "Mes_FileNotExists");
    }
    // Pausing is the first state change, so a failure here is reported as a codec problem.
    if (opened && !pipeline->Pause()) opened = TResult::Error("Mes_CannotOpen_Codec");
    // A splitter that gives up on the file may only say so in its messages, or by giving
    // neither a duration nor a picture.
    if (opened && pipeline->Duration() <= 0ns && !pipeline->LastFrame())
        opened = TResult::Error("Mes_CannotOpen_Splitter");
    // Messages queued during opening are drained; any error or missing decoder among them fails
    // the open.
    while (opened) {
        const auto message = pipeline->PollMessage(0);
        if (!message) break;
        if (message->Kind == TPlaybackMessageKind::Error ||
            message->Kind == TPlaybackMessageKind::MissingDecoder)
            opened = TResult::Error("Mes_CannotOpen_Splitter");
    }
    if (!opened) {
        // The pipeline's own problem lines are preferred, and the TResult's lines are used only
        // when it has none.
        std::vector<TMessageLine> lines = pipeline->ProblemLines();
        if (lines.empty()) lines = opened.Lines();
        usesGroup_ = false;
        return ComposeCannotOpenMessage(path, lines);
    }
    // Runs on a streaming thread: each picture replaces any unread one, and a queued FrameArrived
    // is posted only if none is pending. For example, three pictures before the main thread runs
    // give one signal, and TakeFrame returns the third.
    pipeline->SetFrameHandler([this](const TVideoFrame& frame) {
        auto copy = std::make_shared<TVideoFrame>(frame);
        std::lock_guard lock(frameLock_);
        pendingFrame_ = std::move(copy);
        if (framePosted_) return;
        framePosted_ = true;
        QMetaObject::invokeMethod(
            this, [this] { emit FrameArrived(); }, Qt::QueuedConnection);
    });
    pipeline->SetVolume(volume_);
    // Open resets rate_ to 1, so this matters when SeekTo or NextFile reopens on another file
    // mid-entry; a group takes the speed as group speed.
    if (rate_ != 1.0) {
        if (usesGroup_)
            pipeline->SetGroupSpeed(rate_);
        else
            pipeline->SetRate(rate_);
    }
    // pipeline_ is set only after success, so a failed open leaves Active() false.
    pipeline_ = std::move(pipeline);
    fileIndex_ = fileIndex;
    ended_ = false;
    // The first picture goes straight into the slot and FrameArrived is emitted directly here,
    // without a queued post.
    if (auto frame = pipeline_->LastPicture()) {
        std::lock_guard lock(frameLock_);
        pendingFrame_ = frame;
    }
    emit FrameArrived();
    return {};
}

bool TPlayerPlayback::Playing() const {
    return pipeline_ && pipeline_->State() == TPlaybackState::Playing;
}

bool TPlayerPlayback::Play() {
    if (!pipeline_) return false;
    // After end-of-stream, Play restarts from this file's start in one-file mode, or from the
    // group's start.
    if (ended_) {
        // Played to the end: start again from the beginning of this file.
        SeekTo(entry_ && !usesGroup_ ? entry_->FileStart(fileIndex_) : TMediaTime::zero(), true);
        ended_ = false;
    }
    return pipeline_->Play();
}

bool TPlayerPlayback::Pause() {
    return pipeline_ && pipeline_->Pause();
}

TMediaTime TPlayerPlayback::MediaToPosition(TMediaTime media) const {
    // Before any open, every mapping gives zero.
    if (!entry_ || fileIndex_ < 0) return {};
    if (usesGroup_) {
        int32_t member = 0;
        // The group names the member under the media time and the fraction within it; the member
        // is clamped to the entry's files.
        const double fraction = pipeline_->Group()->FindMemberAt(media, member);
        member = std::clamp(member, 0, int(entry_->Item.Files.size()) - 1);
        return ToEntry(*entry_, member, fraction);
    }
    const TMediaTime duration = pipeline_ ? pipeline_->Duration() : TMediaTime::zero();
    // In one-file mode the fraction is of the file's duration; an unknown duration maps to the
    // file's start.
    const double fraction = duration > 0ns ? std::clamp(FractionAtTime(media, duration), 0.0, 1.0) : 0.0;
    return ToEntry(*entry_, fileIndex_, fraction);
}

TMediaTime TPlayerPlayback::PositionToMedia(TMediaTime position) const {
    if (!entry_ || fileIndex_ < 0) return {};
    // This is the inverse of MediaToPosition. For example, for a file spanning 10 s to 40 s of the
    // entry, position 25 s gives fraction 0.5, which is 30 s of a 60 s file.
    const int i = std::max(0, entry_->FileIndexAt(position));
    const double fraction = LocalFraction(*entry_, i, position);
    if (usesGroup_) return pipeline_->Group()->MemberTimeToGroupTime(i, fraction);
    return TimeAtFraction(pipeline_ ? pipeline_->Duration() : TMediaTime::zero(), fraction);
}

TMediaTime TPlayerPlayback::ReadPosition() const {
    if (!pipeline_ || !entry_) return lastPosition_;
    // Ended with another file still to come, the position is mapped normally instead.
    if (ended_ && (usesGroup_ || fileIndex_ + 1 >= int(entry_->Item.Files.size()))) {
        // The end of the recording is the entry's end exactly, so the next entry can follow.
        return entry_->Length();
    }
    return MediaToPosition(pipeline_->Position());
}

bool TPlayerPlayback::AtFileEnd() const {
    // Only a one-file pipeline with a following file can be at a file end; a group plays straight
    // through.
    if (!pipeline_ || !entry_ || usesGroup_ || fileIndex_ + 1 >= int(entry_->Item.Files.size())) return false;
    const TMediaTime duration = pipeline_->Duration();
    // A position within EndSlack of the duration counts as the end even before end-of-stream
    // arrives.
    return duration > 0ns && (ended_ || pipeline_->Position() >= duration - EndSlack);
}

TResult TPlayerPlayback::NextFile() {
    if (!AtFileEnd()) return {};
    const bool wasPlaying = Playing();
    // A gap between files jumps to the next file's start; when files overlap, play resumes at the
    // end of the file just played.
    const TMediaTime next = std::max(entry_->FileEnd(fileIndex_), entry_->FileStart(fileIndex_ + 1));
    TResult sought = SeekTo(next, true);
    // Starts playing again if it was playing before the handover.
    if (wasPlaying && pipeline_) pipeline_->Play();
    // The boundary itself is recorded, overriding where SeekTo's seek landed.
    lastPosition_ = next;
    return sought;
}

TResult TPlayerPlayback::SeekTo(TMediaTime position, bool reopen) {
    if (!entry_ || position < 0ns || position > entry_->Length()) return {};
    int index = std::max(0, entry_->FileIndexAt(position));
    // A position in a gap before a file is moved to that file's start.
    if (position < entry_->FileStart(index)) position = entry_->FileStart(index);
    lastPosition_ = position;
    if (index != fileIndex_ && !usesGroup_) {
        const bool wasPlaying = Playing();
        // On failure pipeline_ stays null, so Active() turns false while entry_ is kept.
        if (TResult opened = OpenFileAt(index); !opened) return opened;
        if (wasPlaying) pipeline_->Play();
    }
    if (!pipeline_) return {};
    if (reopen || pipeline_->State() != TPlaybackState::Stopped) {
        const TMediaTime target = PositionToMedia(position);
        // A target within a second of the current media time is not sought unless the file has
        // ended. For example, at 12.4 s a target of 13.0 s leaves the media alone and
        // lastPosition_ keeps the request.
        if (std::chrono::abs(target - pipeline_->Position()) > SeekTolerance || ended_) {
            TMediaTime landed = target;
            if (pipeline_->Seek(target, &landed)) {
                ended_ = false;
                lastPosition_ = MediaToPosition(landed);
            }
        }
    }
    return {};
}

bool TPlayerPlayback::StepFrame() {
    if (!pipeline_ || Playing()) return false;
    return pipeline_->StepFrames(1);
}

void TPlayerPlayback::BackFrames() {
    if (!pipeline_ || !entry_ || entry_->Length() <= 0ns) return;
    // The picture before the one shown: decoded from the key frame before it, shown alone.
    const auto shown = pipeline_->LastFrame();
    if (!shown || shown->Position <= 0ns) return;
    // The shown picture's position is pipeline media time, so the landing point is mapped back to
    // the entry through MediaToPosition.
    const TMediaTime before = shown->Position - JustBefore;
    TMediaTime landed = before;
    if (pipeline_->Seek(before, &landed, true)) {
        ended_ = false;
        lastPosition_ = MediaToPosition(landed);
    }
}

void TPlayerPlayback::SetRate(double rate) {
    // A non-positive rate is ignored; a kept rate is applied again at the next OpenFileAt.
    if (rate <= 0) return;
    rate_ = rate;
    if (!pipeline_) return;
    if (usesGroup_) {
        pipeline_->SetGroupSpeed(rate);
    } else {
        pipeline_->SetRate(rate);
    }
}

void TPlayerPlayback::SetVolume(double volume) {
    volume_ = std::clamp(volume, 0.0, 1.0);
    if (pipeline_) pipeline_->SetVolume(volume_);
}

void TPlayerPlayback::SetVideoWindow(const std::string& sink, uintptr_t handle) {
    videoSink_ = sink;
    // An empty sink also clears the handle.
    videoWindow_ = sink.empty() ? 0 : handle;
    if (pipeline_) pipeline_->SetWindowHandle(videoWindow_);
}

void TPlayerPlayback::SetYuvFrames(bool yuv) {
    // This is read only when OpenFileAt builds the next pipeline.
    yuvFrames_ = yuv;
}

void TPlayerPlayback::SetPictureSize(int width, int height) {
    pictureSize_[0] = width;
    pictureSize_[1] = height;
    if (pipeline_) pipeline_->SetPictureSize(width, height);
}

void TPlayerPlayback::PlaceVideoWindow(int x, int y, int width, int height) {
    const int place[4] = {x, y, width, height};
    std::copy(std::begin(place), std::end(place), videoPlace_);
    if (pipeline_) pipeline_->SetRenderRectangle(x, y, width, height);
}

bool TPlayerPlayback::DrainMessages() {
    if (!pipeline_) return false;
    bool ended = false;
    while (auto message = pipeline_->PollMessage(0)) {
        // Every queued message is consumed but only end-of-stream counts; ended_ is never cleared
        // here, only by a seek, an open or Play.
        if (message->Kind == TPlaybackMessageKind::EndOfStream) ended = true;
    }
    if (ended) ended_ = true;
    return ended;
}

std::shared_ptr<const TVideoFrame> TPlayerPlayback::TakeFrame() {
    std::lock_guard lock(frameLock_);
    // Clearing the flag lets the next picture post again; after the move the slot is empty, so a
    // second call returns null.
    framePosted_ = false;
    return std::move(pendingFrame_);
}

std::shared_ptr<const TVideoFrame> TPlayerPlayback::LastFrame() const {
    return pipeline_ ? pipeline_->LastFrame() : nullptr;
}

void ApplyDecoderChoices(const TPlaybackChoices& choices, bool videoHint, bool audioHint) {
    if (!gst_is_initialized()) return;
    // Force, or Auto with a hint, gives PRIMARY + 10; Never gives NONE; Auto without a hint
    // returns the decoder's original rank.
    auto rankFor = [](TDecoderChoice choice, bool hint, guint normal) -> guint {
        if (choice == TDecoderChoice::Force || (choice == TDecoderChoice::Auto && hint))
            return GST_RANK_PRIMARY + 10;
        if (choice == TDecoderChoice::Never) return GST_RANK_NONE;
        return normal;
    };
    // Listing down to rank NONE still finds decoders that an earlier Never set to NONE.
    GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
    for (GList* item = factories; item != nullptr; item = item->next) {
        auto* factory = GST_ELEMENT_FACTORY(item->data);
        const std::string name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
        const bool hardware = name.rfind("va", 0) == 0 && name.find("dec") != std::string::npos;
        const bool fdk = name == "fdkaacdec";
        if (!hardware && !fdk) continue;
        // The rank the decoder came with is kept on it, so Auto can return to it.
        static const char* const Normal = "korvant-normal-rank";
        auto* feature = GST_PLUGIN_FEATURE(factory);
        gpointer stored = g_object_get_data(G_OBJECT(feature), Normal);
        // The rank is stored plus one so a stored rank of 0 differs from no data. For example, an
        // original 256 is stored as 257 and read back as 256.
        const guint normal = stored ? GPOINTER_TO_UINT(stored) - 1 : gst_plugin_feature_get_rank(feature);
        if (!stored) g_object_set_data(G_OBJECT(feature), Normal, GUINT_TO_POINTER(normal + 1));
        gst_plugin_feature_set_rank(feature, hardware ? rankFor(choices.Video, videoHint, normal)
                                                      : rankFor(choices.Audio, audioHint, normal));
    }
    gst_plugin_feature_list_free(factories);
}

} // namespace korvant
