#include "media/gst/PlaybackPipeline.h"

#include "media/RecordingFileCheck.h"
#include "media/SourceGroup.h"
#include "media/Sources.h"
#include "media/gst/GstCaps.h"
#include "media/gst/MorvexSourceFilter.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/pbutils/missing-plugins.h>
#include <gst/video/video.h>
#include <gst/video/videooverlay.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace korvant {

namespace {

constexpr int64_t StateTimeoutMs = 20000;
constexpr const char* FrameLimitMessage = "korvant-frame-limit";

// -1 ns for no time.
TMediaTime ToMediaTime(GstClockTime t) {
    return TMediaTime(GST_CLOCK_TIME_IS_VALID(t) ? static_cast<int64_t>(t) : -1);
}

std::string TrackWording(const ISourceTrack& track) {
    bool nullMajor = false;
    std::string text = DescribeMediaType(&track.MediaType, nullMajor);
    if (text.empty() || nullMajor)
        text = std::string(track.Kind == KindVideo ? "Video: " : "Audio: ") + track.Codec;
    return text;
}

TMessageLine MissingElementLine(const std::string& element, const std::string& package) {
    return {{"Mes_GstElementMissing", " " + element + " - "}, {"Mes_DebianPackage", ": " + package}};
}

} // namespace

// One decoded stream: where it comes from and what it decoded.
struct TStream {
    TStreamStatistics Stats;
    std::string Wording; // the stream's description in messages
    GstSegment Segment{};
};

struct TPlaybackPipeline::TImpl {
    TPlaybackOptions Options;
    GstElement* Pipeline = nullptr;
    GstElement* Morvex = nullptr; // our element, when used
    GstElement* Volume = nullptr;
    GstElement* VideoSink = nullptr;
    GstBus* Bus = nullptr;
    double VolumeLevel = 1.0;

    mutable std::mutex Lock; // everything below, touched by streaming threads
    std::vector<std::unique_ptr<TStream>> Streams;
    std::map<GstElement*, std::string> DecoderWording; // decodebin -> the stream it decodes
    std::vector<TPlaybackMessage> Missing;
    std::function<void(const TVideoFrame&)> FrameHandler;
    std::function<void(const TAudioBlock&)> AudioHandler;
    std::shared_ptr<const TVideoFrame> LastFrame;
    int64_t FrameLimit = -1;
    bool FrameLimitPosted = false;
    GstElement* OverlaySink = nullptr;  // the sink drawing into the window, beside the appsink
    GstElement* OverlaySize = nullptr;  // the picture size a sink that cannot scale is given
    GstElement* PictureScale = nullptr; // the size BGRx pictures are scaled to for the owner
    int PictureSize[2] = {0, 0};        // width, height; the decoded size while empty
    GstBuffer* Decoded = nullptr;       // the decoded picture the scaler works on
    GstVideoInfo DecodedInfo{};
    uintptr_t WindowHandle = 0;
    int RenderRect[4] = {0, 0, 0, 0}; // x, y, width, height; the whole window while empty

    GstElement* Make(const char* factory, TResult* failure) {
        GstElement* element = gst_element_factory_make(factory, nullptr);
        if (element == nullptr && failure != nullptr && failure->Ok()) {
            const TMessageLine line = MissingElementLine(factory, PackageOfElement(factory));
            *failure = TResult::Error(line[0].Key, line[0].Text);
            failure->Append(line[1].Key, line[1].Text);
        }
        return element;
    }

    void NoteMissing(const std::string& wording, const GstCaps* caps) {
        const TDecoderPackage what = DecoderPackageForCaps(caps);
        std::lock_guard lock(Lock);
        for (const auto& m : Missing)
            if (m.Text == wording && m.Element == what.Element) return;
        TPlaybackMessage m;
        m.Kind = TPlaybackMessageKind::MissingDecoder;
        m.Text = wording;
        m.Element = what.Element;
        m.Package = what.Package;
        Missing.push_back(m);
    }
};

namespace {

using TImpl = TPlaybackPipeline::TImpl;

struct TProbeContext {
    TImpl* Impl;
    TStream* Stream;
};

// A flushing seek starts a new run: count what it decodes. A segment tells where its buffers
// stand on the source's timeline.
void NoteStreamEvent(TImpl& impl, TStream& stream, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
        std::lock_guard lock(impl.Lock);
        const bool video = stream.Stats.Video;
        stream.Stats = TStreamStatistics{.Video = video,
                                         .Codec = stream.Stats.Codec,
                                         .Width = stream.Stats.Width,
                                         .Height = stream.Stats.Height};
        if (video) impl.FrameLimitPosted = false;
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        std::lock_guard lock(impl.Lock);
        gst_segment_copy_into(segment, &stream.Segment);
    }
}

// What to do with a picture once counted.
struct TPictureCount {
    bool Drop = false;      // beyond the frame limit
    bool PostLimit = false; // the first picture beyond it
};

// Counts a picture, up to the frame limit. Called with the lock held.
TPictureCount CountPicture(TImpl& impl, TStreamStatistics& s, TMediaTime position) {
    TPictureCount count;
    if (impl.FrameLimit >= 0 && s.Frames >= impl.FrameLimit) {
        count.Drop = true;
        if (!impl.FrameLimitPosted) {
            impl.FrameLimitPosted = true;
            count.PostLimit = true;
        }
        return count;
    }
    ++s.Frames;
    if (s.First < TMediaTime::zero()) s.First = position;
    s.Last = position;
    return count;
}

// Counts a block of sound; true (with `block` described) when the owner's sound handler wants it.
// Called with the lock held.
bool CountSound(TImpl& impl, TStreamStatistics& s, GstPad* pad, GstBuffer* buffer, TMediaTime position,
                GstAudioInfo& audio, TAudioBlock& block) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    bool handOver = false;
    if (caps != nullptr && gst_audio_info_from_caps(&audio, caps) && GST_AUDIO_INFO_BPF(&audio) > 0) {
        ++s.Frames;
        // A buffer cut at the segment's end keeps its memory; its audio meta tells the samples
        // that remain.
        const GstAudioMeta* meta = gst_buffer_get_audio_meta(buffer);
        s.Samples += meta != nullptr
                         ? static_cast<int64_t>(meta->samples)
                         : static_cast<int64_t>(gst_buffer_get_size(buffer) / GST_AUDIO_INFO_BPF(&audio));
        s.Rate = GST_AUDIO_INFO_RATE(&audio);
        s.Channels = GST_AUDIO_INFO_CHANNELS(&audio);
        if (s.First < TMediaTime::zero()) s.First = position;
        s.Last = position;
        if (impl.AudioHandler) {
            handOver = true;
            block.Position = position;
            block.Format = gst_audio_format_to_string(GST_AUDIO_INFO_FORMAT(&audio));
            block.Interleaved = GST_AUDIO_INFO_LAYOUT(&audio) == GST_AUDIO_LAYOUT_INTERLEAVED;
            block.Rate = s.Rate;
            block.Channels = s.Channels;
        }
    }
    if (caps != nullptr) gst_caps_unref(caps);
    return handOver;
}

// Tells the owner the frame limit was reached, from the element the pad belongs to.
void PostFrameLimit(GstPad* pad) {
    GstElement* element = GST_ELEMENT(gst_pad_get_parent_element(pad));
    if (element == nullptr) return;
    gst_element_post_message(element, gst_message_new_application(
                                          GST_OBJECT(element), gst_structure_new_empty(FrameLimitMessage)));
    gst_object_unref(element);
}

// Mapped as audio, so that only the samples the buffer presents are handed on; planes follow one
// another.
void HandOverSound(const std::function<void(const TAudioBlock&)>& handler, GstBuffer* buffer,
                   GstAudioInfo& audio, TAudioBlock& block) {
    GstAudioBuffer mapped;
    if (!gst_audio_buffer_map(&mapped, &audio, buffer, GST_MAP_READ)) return;
    const size_t planeBytes = mapped.n_samples * static_cast<size_t>(GST_AUDIO_INFO_BPF(&audio)) /
                              static_cast<size_t>(mapped.n_planes);
    std::string planes;
    if (mapped.n_planes == 1) {
        block.Data = static_cast<const uint8_t*>(mapped.planes[0]);
    } else {
        for (int i = 0; i < mapped.n_planes; ++i)
            planes.append(static_cast<const char*>(mapped.planes[i]), planeBytes);
        block.Data = reinterpret_cast<const uint8_t*>(planes.data());
    }
    block.Size = planeBytes * static_cast<size_t>(mapped.n_planes);
    handler(block);
    gst_audio_buffer_unmap(&mapped);
}

// Every event and buffer a decoded pad passes on: the stream's statistics, the frame limit and
// the owner's sound handler.
GstPadProbeReturn DecodedProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* context = static_cast<TProbeContext*>(data);
    TImpl& impl = *context->Impl;
    TStream& stream = *context->Stream;
    if (info->type & (GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH)) {
        NoteStreamEvent(impl, stream, GST_PAD_PROBE_INFO_EVENT(info));
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer == nullptr) return GST_PAD_PROBE_OK;
    std::function<void(const TAudioBlock&)> audioHandler;
    TAudioBlock block;
    GstAudioInfo audio;
    TPictureCount picture;
    {
        std::lock_guard lock(impl.Lock);
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        const TMediaTime position =
            ToMediaTime(gst_segment_to_stream_time(&stream.Segment, GST_FORMAT_TIME, pts));
        if (stream.Stats.Video)
            picture = CountPicture(impl, stream.Stats, position);
        else if (CountSound(impl, stream.Stats, pad, buffer, position, audio, block))
            audioHandler = impl.AudioHandler;
    }
    if (picture.PostLimit) PostFrameLimit(pad);
    if (audioHandler) HandOverSound(audioHandler, buffer, audio, block);
    return picture.Drop ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// The element of a window sink that takes the window (the sink itself, or the one inside a bin
// such as autovideosink); a new reference, or null.
GstVideoOverlay* OverlayOf(GstElement* sink) {
    if (sink == nullptr) return nullptr;
    if (GST_IS_VIDEO_OVERLAY(sink)) return GST_VIDEO_OVERLAY(gst_object_ref(sink));
    if (GST_IS_BIN(sink)) {
        GstElement* inner = gst_bin_get_by_interface(GST_BIN(sink), GST_TYPE_VIDEO_OVERLAY);
        return inner != nullptr ? GST_VIDEO_OVERLAY(inner) : nullptr;
    }
    return nullptr;
}

// Gives a window sink the owner's window and the picture's place in it. The caller holds no lock:
// the sink takes its own.
void BindOverlay(GstVideoOverlay* overlay, uintptr_t handle, const int (&rect)[4]) {
    if (overlay == nullptr || handle == 0) return;
    gst_video_overlay_set_window_handle(overlay, handle);
    if (rect[2] > 0 && rect[3] > 0)
        gst_video_overlay_set_render_rectangle(overlay, rect[0], rect[1], rect[2], rect[3]);
}

// X images are drawn at the picture's own size: that sink is given pictures scaled to its place.
bool SinkCannotScale(const std::string& factory) {
    return factory == "ximagesink";
}

// The size a sink that cannot scale is given: its place in the window (kept in aspect with
// borders), or the picture's own size while the place is empty.
void SetOverlaySize(GstElement* capsfilter, int width, int height) {
    GstCaps* caps = width > 0 && height > 0
                        ? gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width, "height", G_TYPE_INT,
                                              height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr)
                        : gst_caps_new_any();
    g_object_set(capsfilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

// The size pictures are scaled to for the owner: stretched to it whatever the aspect, or left at
// the decoded size while none is asked for.
void SetPictureCaps(GstElement* capsfilter, int width, int height) {
    GstCaps* caps = width > 0 && height > 0 ? gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width,
                                                                  "height", G_TYPE_INT, height, nullptr)
                                            : gst_caps_new_any();
    g_object_set(capsfilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

// A sink about to make a window of its own asks for ours first, on its streaming thread: it is
// given the handle the owner gave beforehand, and no widget is touched here.
GstBusSyncReply WindowHandleRequest(GstBus*, GstMessage* message, gpointer data) {
    if (!gst_is_video_overlay_prepare_window_handle_message(message)) return GST_BUS_PASS;
    auto* impl = static_cast<TImpl*>(data);
    uintptr_t handle = 0;
    int rect[4];
    {
        std::lock_guard lock(impl->Lock);
        handle = impl->WindowHandle;
        std::copy(std::begin(impl->RenderRect), std::end(impl->RenderRect), rect);
    }
    if (handle == 0) return GST_BUS_PASS;
    BindOverlay(GST_VIDEO_OVERLAY(GST_MESSAGE_SRC(message)), handle, rect);
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// The planes of a picture mapped for reading; the frame holds the buffer (and `sample`, when
// given) until its last holder lets go.
struct THeldFrame {
    GstSample* Sample = nullptr;
    GstBuffer* Buffer = nullptr;
    GstVideoFrame Frame{};
    ~THeldFrame() {
        gst_video_frame_unmap(&Frame);
        gst_buffer_unref(Buffer);
        if (Sample != nullptr) gst_sample_unref(Sample);
    }
};

std::shared_ptr<TVideoFrame> MapFrame(GstBuffer* buffer, const GstVideoInfo& info, GstSample* sample) {
    auto held = std::make_shared<THeldFrame>();
    GstVideoInfo mapped = info;
    if (!gst_video_frame_map(&held->Frame, &mapped, buffer, GST_MAP_READ)) return nullptr;
    held->Buffer = gst_buffer_ref(buffer);
    if (sample != nullptr) held->Sample = gst_sample_ref(sample);
    auto frame = std::make_shared<TVideoFrame>();
    switch (GST_VIDEO_INFO_FORMAT(&info)) {
    case GST_VIDEO_FORMAT_BGRx:
        frame->Format = TPixelFormat::BGRx;
        break;
    case GST_VIDEO_FORMAT_I420:
        frame->Format = TPixelFormat::I420;
        break;
    case GST_VIDEO_FORMAT_NV12:
        frame->Format = TPixelFormat::NV12;
        break;
    default:
        frame->Format = TPixelFormat::Other;
        break;
    }
    frame->Width = GST_VIDEO_INFO_WIDTH(&info);
    frame->Height = GST_VIDEO_INFO_HEIGHT(&info);
    for (guint i = 0; i < std::min<guint>(3, GST_VIDEO_FRAME_N_PLANES(&held->Frame)); ++i) {
        frame->Planes[i] = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&held->Frame, i));
        frame->Strides[i] = GST_VIDEO_FRAME_PLANE_STRIDE(&held->Frame, i);
    }
    frame->Data = frame->Planes[0];
    frame->Stride = frame->Strides[0];
    const GstVideoColorimetry& colour = GST_VIDEO_INFO_COLORIMETRY(&info);
    frame->Bt709 = colour.matrix == GST_VIDEO_COLOR_MATRIX_BT709;
    frame->FullRange = colour.range == GST_VIDEO_COLOR_RANGE_0_255;
    frame->Holder = std::shared_ptr<void>(held, held.get());
    return frame;
}

GstFlowReturn HandOverFrame(GstSample* pulled, TImpl* impl, bool preroll);

GstFlowReturn NewVideoSample(GstAppSink* sink, gpointer data) {
    return HandOverFrame(gst_app_sink_pull_sample(sink), static_cast<TImpl*>(data), false);
}

// The picture a paused pipeline shows: after opening, a seek or a frame step.
GstFlowReturn NewVideoPreroll(GstAppSink* sink, gpointer data) {
    return HandOverFrame(gst_app_sink_pull_preroll(sink), static_cast<TImpl*>(data), true);
}

GstFlowReturn HandOverFrame(GstSample* pulled, TImpl* impl, bool preroll) {
    if (pulled == nullptr) return GST_FLOW_EOS;
    // The sink reuses the sample it hands out; a frame the owner keeps holds a sample of its own.
    GstSample* sample = gst_sample_new(gst_sample_get_buffer(pulled), gst_sample_get_caps(pulled),
                                       gst_sample_get_segment(pulled), nullptr);
    gst_sample_unref(pulled);
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (buffer == nullptr || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
    const GstSegment* segment = gst_sample_get_segment(sample);
    const TMediaTime position =
        ToMediaTime(gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer)));
    auto frame = MapFrame(buffer, info, sample);
    gst_sample_unref(sample);
    if (!frame) return GST_FLOW_OK;
    frame->Position = position;
    frame->Preroll = preroll;
    std::function<void(const TVideoFrame&)> handler;
    {
        std::lock_guard lock(impl->Lock);
        // A picture scaled for the window keeps the decoded one it came from: the one that
        // passed the branch's queue last, as the branch converts one picture at a time.
        if (impl->Decoded != nullptr && GST_BUFFER_PTS(impl->Decoded) == GST_BUFFER_PTS(buffer) &&
            (GST_VIDEO_INFO_WIDTH(&impl->DecodedInfo) != frame->Width ||
             GST_VIDEO_INFO_HEIGHT(&impl->DecodedInfo) != frame->Height)) {
            if (auto full = MapFrame(impl->Decoded, impl->DecodedInfo, nullptr)) {
                full->Position = position;
                full->Preroll = preroll;
                frame->Full = std::move(full);
            }
        }
        impl->LastFrame = frame;
        handler = impl->FrameHandler;
    }
    if (handler) handler(*frame);
    return GST_FLOW_OK;
}

// Remembers the decoded picture entering the scaler of the window's branch.
GstPadProbeReturn KeepDecoded(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* impl = static_cast<TImpl*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer == nullptr) return GST_PAD_PROBE_OK;
    GstVideoInfo video;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    const bool known = caps != nullptr && gst_video_info_from_caps(&video, caps);
    if (caps != nullptr) gst_caps_unref(caps);
    std::lock_guard lock(impl->Lock);
    if (impl->Decoded != nullptr) gst_buffer_unref(impl->Decoded);
    impl->Decoded = known ? gst_buffer_ref(buffer) : nullptr;
    if (known) impl->DecodedInfo = video;
    return GST_PAD_PROBE_OK;
}

// The elements of one branch of a decoded stream, in link order. A branch is made whole or not
// used at all: a missing element stops the stream with an error.
struct TBranch {
    std::vector<GstElement*> Elements;

    bool Empty() const { return Elements.empty(); }
    bool Complete() const { return std::find(Elements.begin(), Elements.end(), nullptr) == Elements.end(); }
    GstElement* Head() const { return Elements.front(); }
    GstElement* Sink() const { return Elements.back(); }
    void Release() {
        for (GstElement* e : Elements)
            if (e != nullptr) gst_object_unref(e);
        Elements.clear();
    }
    void AddTo(GstElement* pipeline) const {
        for (GstElement* element : Elements)
            gst_bin_add(GST_BIN(pipeline), element);
    }
    void Link() const {
        for (size_t i = 0; i + 1 < Elements.size(); ++i)
            gst_element_link(Elements[i], Elements[i + 1]);
    }
    void SyncState() const {
        for (GstElement* element : Elements)
            gst_element_sync_state_with_parent(element);
    }
};

GstElement* MakeElement(const char* factory) {
    return gst_element_factory_make(factory, nullptr);
}

// Sets a GObject property where the element has it (sinks differ in what they offer).
void SetIfPresent(GstElement* element, const char* property, gboolean value) {
    GObject* object = G_OBJECT(element);
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(object), property))
        g_object_set(object, property, value, nullptr);
}

// Decoded output dropped: queue ! fakesink.
TBranch MakeNullBranch() {
    return {{MakeElement("queue"), MakeElement("fakesink")}};
}

// Pictures to the owner: queue ! [videoscale ! capsfilter] ! videoconvert ! appsink. The decoder's
// own I420 or NV12 pass untouched. BGRx is scaled while still YUV (a quarter of the bytes), then
// converted at the window's size.
TBranch MakeVideoSinkBranch(TImpl& impl) {
    const bool yuv = impl.Options.YuvFrames;
    TBranch branch{{MakeElement("queue")}};
    if (!yuv) {
        branch.Elements.push_back(MakeElement("videoscale"));
        // Stretched to the size asked for: the window places and flips the picture itself.
        if (branch.Sink() != nullptr) g_object_set(branch.Sink(), "add-borders", FALSE, nullptr);
        branch.Elements.push_back(MakeElement("capsfilter"));
    }
    branch.Elements.push_back(MakeElement("videoconvert"));
    GstElement* sink = MakeElement("appsink");
    if (sink != nullptr) {
        GstCaps* formats = gst_caps_from_string(yuv ? "video/x-raw, format=(string){ I420, NV12 }"
                                                    : "video/x-raw, format=(string)BGRx");
        gst_app_sink_set_caps(GST_APP_SINK(sink), formats);
        gst_caps_unref(formats);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = NewVideoSample;
        callbacks.new_preroll = NewVideoPreroll;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &impl, nullptr);
    }
    branch.Elements.push_back(sink);
    return branch;
}

// The pipeline steers the scaled size of the owner's pictures and keeps each decoded picture
// for saving at its own size.
void AttachVideoSinkBranch(TImpl& impl, const TBranch& branch) {
    impl.VideoSink = branch.Sink();
    if (impl.Options.YuvFrames) return;
    {
        std::lock_guard lock(impl.Lock);
        impl.PictureScale = branch.Elements[2];
        SetPictureCaps(impl.PictureScale, impl.PictureSize[0], impl.PictureSize[1]);
    }
    GstPad* scaled = gst_element_get_static_pad(branch.Head(), "src");
    gst_pad_add_probe(scaled, GST_PAD_PROBE_TYPE_BUFFER, KeepDecoded, &impl, nullptr);
    gst_object_unref(scaled);
}

// Sound to the sound card: queue ! audioconvert ! audioresample ! volume ! autoaudiosink.
TBranch MakeAudioChainBranch() {
    return {{MakeElement("queue"), MakeElement("audioconvert"), MakeElement("audioresample"),
             MakeElement("volume"), MakeElement("autoaudiosink")}};
}

void AttachAudioChainBranch(TImpl& impl, const TBranch& branch) {
    GstElement* volume = branch.Elements[3];
    g_object_set(volume, "volume", impl.VolumeLevel, nullptr);
    impl.Volume = volume;
}

// The window's own sink gets the pictures too, through a tee ahead of the owner's branch; the
// appsink stays, so the window knows the picture's size and a frame can be saved:
// tee, queue ! videoconvert ! [videoscale ! capsfilter] ! the window's sink.
TBranch MakeWindowTeeBranch(const TPlaybackOptions& options) {
    TBranch branch{{MakeElement("tee"), MakeElement("queue"), MakeElement("videoconvert")}};
    if (SinkCannotScale(options.VideoSink)) {
        branch.Elements.push_back(MakeElement("videoscale"));
        branch.Elements.push_back(MakeElement("capsfilter"));
    }
    branch.Elements.push_back(MakeElement(options.VideoSink.c_str()));
    // The window's mouse and keys belong to the window; the sink redraws when told to.
    if (branch.Sink() != nullptr) SetIfPresent(branch.Sink(), "handle-events", FALSE);
    return branch;
}

// Links the tee to the owner's branch and its own queue, and gives the window's sink the
// window before it starts, so a plain sink never opens a window of its own.
void AttachWindowTeeBranch(TImpl& impl, const TBranch& tee, GstElement* ownerHead) {
    const std::vector<GstElement*>& overlay = tee.Elements;
    gst_element_link(tee.Head(), ownerHead);
    tee.Link();
    uintptr_t handle = 0;
    int rect[4];
    {
        std::lock_guard lock(impl.Lock);
        impl.OverlaySink = tee.Sink();
        handle = impl.WindowHandle;
        std::copy(std::begin(impl.RenderRect), std::end(impl.RenderRect), rect);
        if (overlay.size() > 4) {
            impl.OverlaySize = overlay[overlay.size() - 2];
            SetOverlaySize(impl.OverlaySize, rect[2], rect[3]);
        }
    }
    GstVideoOverlay* target = OverlayOf(tee.Sink());
    BindOverlay(target, handle, rect);
    if (target != nullptr) gst_object_unref(target);
}

// What a decoded stream counts (pictures, samples, positions), kept from the decodebin's pad on.
void AttachStreamStatistics(TImpl& impl, GstElement* decodebin, GstPad* pad, bool video) {
    auto* stream = new TStream;
    stream->Stats.Video = video;
    gst_segment_init(&stream->Segment, GST_FORMAT_TIME);
    {
        std::lock_guard lock(impl.Lock);
        const auto found = impl.DecoderWording.find(decodebin);
        if (found != impl.DecoderWording.end()) stream->Stats.Codec = found->second;
        impl.Streams.emplace_back(stream);
    }
    if (video) {
        GstCaps* current = gst_pad_get_current_caps(pad);
        GstVideoInfo info;
        if (current != nullptr && gst_video_info_from_caps(&info, current)) {
            stream->Stats.Width = GST_VIDEO_INFO_WIDTH(&info);
            stream->Stats.Height = GST_VIDEO_INFO_HEIGHT(&info);
        }
        if (current != nullptr) gst_caps_unref(current);
    }
    gst_pad_add_probe(pad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                   GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      DecodedProbe, new TProbeContext{&impl, stream},
                      [](gpointer context) { delete static_cast<TProbeContext*>(context); });
}

enum class TDecodedKind { Video, Audio, Other };

TDecodedKind DecodedKindOf(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
    const std::string name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    gst_caps_unref(caps);
    if (name.rfind("video/", 0) == 0) return TDecodedKind::Video;
    return name.rfind("audio/", 0) == 0 ? TDecodedKind::Audio : TDecodedKind::Other;
}

// A decoded stream of a decodebin: its branch to the output (and, for pictures, to the window's
// own sink), then its statistics.
void DecodedPadAdded(GstElement* decodebin, GstPad* pad, gpointer data) {
    auto* impl = static_cast<TImpl*>(data);
    const TDecodedKind kind = DecodedKindOf(pad);
    if (kind == TDecodedKind::Other) return;
    const bool video = kind == TDecodedKind::Video;
    const TPlaybackOptions& options = impl->Options;

    TBranch output = options.NullOutput ? MakeNullBranch()
                     : video            ? MakeVideoSinkBranch(*impl)
                                        : MakeAudioChainBranch();
    TBranch tee =
        video && !options.NullOutput && !options.VideoSink.empty() ? MakeWindowTeeBranch(options) : TBranch{};
    if (!output.Complete() || !tee.Complete()) {
        output.Release();
        tee.Release();
        GST_ELEMENT_ERROR(decodebin, CORE, MISSING_PLUGIN, ("an output element is missing"), (nullptr));
        return;
    }
    SetIfPresent(output.Sink(), "sync", options.Sync ? TRUE : FALSE);
    if (!tee.Empty()) SetIfPresent(tee.Sink(), "sync", options.Sync ? TRUE : FALSE);
    if (video && options.NullOutput) impl->VideoSink = output.Sink();
    if (video && !options.NullOutput) AttachVideoSinkBranch(*impl, output);
    if (!video && !options.NullOutput) AttachAudioChainBranch(*impl, output);

    output.AddTo(impl->Pipeline);
    tee.AddTo(impl->Pipeline);
    output.Link();
    GstElement* head = output.Head();
    if (!tee.Empty()) {
        AttachWindowTeeBranch(*impl, tee, head);
        head = tee.Head();
    }
    output.SyncState();
    tee.SyncState();

    AttachStreamStatistics(*impl, decodebin, pad, video);
    GstPad* sinkPad = gst_element_get_static_pad(head, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

void UnknownType(GstElement* decodebin, GstPad*, GstCaps* caps, gpointer data) {
    auto* impl = static_cast<TImpl*>(data);
    std::string wording;
    {
        std::lock_guard lock(impl->Lock);
        const auto found = impl->DecoderWording.find(decodebin);
        if (found != impl->DecoderWording.end()) wording = found->second;
    }
    if (wording.empty()) wording = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    impl->NoteMissing(wording, caps);
}

// A pad of the source (ours or the splitter's): a decodebin of its own.
void SourcePadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* impl = static_cast<TImpl*>(data);
    GstElement* decodebin = gst_element_factory_make("decodebin", nullptr);
    if (decodebin == nullptr) return;
    std::string wording;
    if (const ISourceTrack* track = TMorvexSourceFilter::PadTrack(pad)) {
        wording = TrackWording(*track);
    } else {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
        wording = gst_structure_get_name(gst_caps_get_structure(caps, 0));
        gst_caps_unref(caps);
    }
    {
        std::lock_guard lock(impl->Lock);
        impl->DecoderWording[decodebin] = wording;
    }
    g_signal_connect(decodebin, "pad-added", G_CALLBACK(DecodedPadAdded), impl);
    g_signal_connect(decodebin, "unknown-type", G_CALLBACK(UnknownType), impl);
    gst_bin_add(GST_BIN(impl->Pipeline), decodebin);
    GstPad* sinkPad = gst_element_get_static_pad(decodebin, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    gst_element_sync_state_with_parent(decodebin);
}

TPlaybackState StateOf(GstState state) {
    return state == GST_STATE_PLAYING  ? TPlaybackState::Playing
           : state == GST_STATE_PAUSED ? TPlaybackState::Paused
                                       : TPlaybackState::Stopped;
}

} // namespace

bool VideoSinkUsable(const std::string& factory) {
    if (!InitializeMediaPipeline(nullptr)) return false;
    GstElement* sink = gst_element_factory_make(factory.c_str(), nullptr);
    if (sink == nullptr) return false;
    // READY opens the display; a sink without its display (or without XVideo) fails here.
    const bool ready = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
    return ready;
}

TPlaybackPipeline::TPlaybackPipeline(TPlaybackOptions options) : impl_(std::make_unique<TImpl>()) {
    impl_->Options = options;
}

TPlaybackPipeline::~TPlaybackPipeline() {
    Close();
}

void TPlaybackPipeline::Close() {
    if (impl_->Pipeline == nullptr) return;
    Stop();
    gst_object_unref(impl_->Bus);
    gst_object_unref(impl_->Pipeline);
    impl_->Bus = nullptr;
    impl_->Pipeline = impl_->Morvex = impl_->Volume = impl_->VideoSink = nullptr;
    std::lock_guard lock(impl_->Lock);
    impl_->OverlaySink = impl_->OverlaySize = impl_->PictureScale = nullptr;
    if (impl_->Decoded != nullptr) gst_buffer_unref(impl_->Decoded);
    impl_->Decoded = nullptr;
    impl_->Streams.clear();
    impl_->DecoderWording.clear();
    impl_->Missing.clear();
    impl_->LastFrame.reset();
}

bool TPlaybackPipeline::Open(TResult& result) {
    std::string why;
    if (!InitializeMediaPipeline(&why)) {
        result = TResult::Error("Mes_CannotOpen_Splitter", ": " + why);
        return false;
    }
    Close();
    impl_->Pipeline = gst_pipeline_new("korvant-playback");
    impl_->Bus = gst_element_get_bus(impl_->Pipeline);
    gst_bus_set_sync_handler(impl_->Bus, WindowHandleRequest, impl_.get(), nullptr);
    endOfStream_ = false;
    rate_ = 1.0;
    firstError_.clear();
    // The elements every stream needs are checked at once, so a missing one is named up front.
    for (const char* needed : {"decodebin", "queue"}) {
        GstElement* probe = impl_->Make(needed, &result);
        if (probe == nullptr) {
            Close();
            return false;
        }
        gst_object_unref(probe);
    }
    std::vector<const char*> outputs =
        impl_->Options.NullOutput
            ? std::vector<const char*>{"fakesink"}
            : std::vector<const char*>{"appsink",      "videoconvert",  "videoscale", "capsfilter",
                                       "audioconvert", "audioresample", "volume",     "autoaudiosink"};
    if (!impl_->Options.NullOutput && !impl_->Options.VideoSink.empty()) {
        outputs.push_back("tee");
        outputs.push_back(impl_->Options.VideoSink.c_str());
        if (SinkCannotScale(impl_->Options.VideoSink)) {
            outputs.push_back("videoscale");
            outputs.push_back("capsfilter");
        }
    }
    for (const char* needed : outputs) {
        GstElement* probe = impl_->Make(needed, &result);
        if (probe == nullptr) {
            Close();
            return false;
        }
        gst_object_unref(probe);
    }
    return true;
}

TResult TPlaybackPipeline::OpenSource(std::unique_ptr<ISourceInterface> source) {
    TResult result;
    if (!Open(result)) return result;
    GstElement* morvex = impl_->Make(MorvexSourceFactory, &result);
    if (morvex == nullptr) {
        Close();
        return result;
    }
    gst_bin_add(GST_BIN(impl_->Pipeline), morvex);
    impl_->Morvex = morvex;
    g_signal_connect(morvex, "pad-added", G_CALLBACK(SourcePadAdded), impl_.get());
    if (!TMorvexSourceFilter::SetSource(morvex, std::move(source))) {
        // Nothing to play: no pipeline is left to start.
        Close();
        return TResult::Error("Mes_CannotOpen_Splitter");
    }
    return result;
}

TResult TPlaybackPipeline::OpenFile(const std::filesystem::path& fileName) {
    TResult result;
    if (!Open(result)) return result;
    GstElement* file = impl_->Make("filesrc", &result);
    GstElement* demux = impl_->Make("qtdemux", &result);
    if (file == nullptr || demux == nullptr) {
        if (file != nullptr) gst_object_unref(file);
        if (demux != nullptr) gst_object_unref(demux);
        Close();
        return result;
    }
    g_object_set(file, "location", fileName.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(impl_->Pipeline), file, demux, nullptr);
    gst_element_link(file, demux);
    g_signal_connect(demux, "pad-added", G_CALLBACK(SourcePadAdded), impl_.get());
    return result;
}

bool TPlaybackPipeline::WaitForState(int64_t timeoutMs) const {
    GstState state, pending;
    const GstStateChangeReturn r = gst_element_get_state(impl_->Pipeline, &state, &pending,
                                                         static_cast<GstClockTime>(timeoutMs) * GST_MSECOND);
    return r == GST_STATE_CHANGE_SUCCESS || r == GST_STATE_CHANGE_NO_PREROLL;
}

bool TPlaybackPipeline::Pause() {
    if (impl_->Pipeline == nullptr) return false;
    if (gst_element_set_state(impl_->Pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) return false;
    return WaitForState(StateTimeoutMs);
}

bool TPlaybackPipeline::Play() {
    if (impl_->Pipeline == nullptr) return false;
    if (gst_element_set_state(impl_->Pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return false;
    return WaitForState(StateTimeoutMs);
}

void TPlaybackPipeline::Stop() {
    if (impl_->Pipeline == nullptr) return;
    gst_element_set_state(impl_->Pipeline, GST_STATE_NULL);
    gst_element_get_state(impl_->Pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
}

TPlaybackState TPlaybackPipeline::State() const {
    if (impl_->Pipeline == nullptr) return TPlaybackState::Stopped;
    GstState state = GST_STATE_NULL;
    gst_element_get_state(impl_->Pipeline, &state, nullptr, 0);
    return StateOf(state);
}

TMediaTime TPlaybackPipeline::Duration() const {
    if (impl_->Pipeline == nullptr) return {};
    gint64 duration = 0;
    if (!gst_element_query_duration(impl_->Pipeline, GST_FORMAT_TIME, &duration) || duration < 0) return {};
    return TMediaTime(duration);
}

TMediaTime TPlaybackPipeline::Position() const {
    if (impl_->Pipeline == nullptr) return {};
    // Playback stopped at the end stands at the end exactly, so "the end" reads as the end.
    if (endOfStream_) return Duration();
    gint64 position = 0;
    if (!gst_element_query_position(impl_->Pipeline, GST_FORMAT_TIME, &position) || position < 0) return {};
    return TMediaTime(position);
}

bool TPlaybackPipeline::Seek(TMediaTime position, TMediaTime* landed, bool exact) {
    if (impl_->Pipeline == nullptr || position < TMediaTime::zero()) return false;
    const int flags = GST_SEEK_FLAG_FLUSH | (exact ? GST_SEEK_FLAG_ACCURATE : GST_SEEK_FLAG_KEY_UNIT);
    if (!gst_element_seek(impl_->Pipeline, rate_, GST_FORMAT_TIME, static_cast<GstSeekFlags>(flags),
                          GST_SEEK_TYPE_SET, position.count(), GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE))
        return false;
    endOfStream_ = false;
    const bool settled = WaitForState(StateTimeoutMs);
    if (landed != nullptr) *landed = FirstPosition();
    return settled;
}

TMediaTime TPlaybackPipeline::FirstPosition() const {
    {
        // Where the first picture after the flush stands (the first sound without pictures).
        std::lock_guard lock(impl_->Lock);
        TMediaTime first(-1);
        for (const auto& s : impl_->Streams)
            if (s->Stats.First >= TMediaTime::zero() && (first < TMediaTime::zero() || s->Stats.Video))
                first = s->Stats.First;
        if (first >= TMediaTime::zero()) return first;
    }
    return Position();
}

bool TPlaybackPipeline::SetRate(double rate) {
    if (impl_->Pipeline == nullptr || !(rate > 0)) return false;
    const TMediaTime position = Position();
    const double previous = rate_;
    rate_ = rate;
    if (Seek(position)) return true;
    rate_ = previous;
    return false;
}

bool TPlaybackPipeline::SetGroupSpeed(double speed) {
    TSourceGroup* group = Group();
    if (group == nullptr || !(speed > 0)) return false;
    const bool playing = State() == TPlaybackState::Playing;
    if (playing) Pause();
    int32_t member = 0;
    const double fraction = group->FindMemberAt(Position(), member);
    TMorvexSourceFilter::SuspendWorkers(impl_->Morvex);
    group->SetSpeed(speed);
    const gint64 target = group->MemberTimeToGroupTime(member, fraction).count();
    const gboolean seeked =
        gst_element_seek(impl_->Pipeline, rate_, GST_FORMAT_TIME,
                         static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                         GST_SEEK_TYPE_SET, target, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    TMorvexSourceFilter::ResumeWorkers(impl_->Morvex);
    endOfStream_ = false;
    bool ok = seeked && WaitForState(StateTimeoutMs);
    if (playing) ok = Play() && ok;
    gst_element_post_message(impl_->Pipeline, gst_message_new_duration_changed(GST_OBJECT(impl_->Pipeline)));
    return ok;
}

void TPlaybackPipeline::SetVolume(double volume) {
    impl_->VolumeLevel = std::clamp(volume, 0.0, 1.0);
    if (impl_->Volume != nullptr) g_object_set(impl_->Volume, "volume", impl_->VolumeLevel, nullptr);
}

bool TPlaybackPipeline::StepFrames(int32_t frames) {
    if (impl_->VideoSink == nullptr || frames <= 0 || State() != TPlaybackState::Paused) return false;
    GstElement* overlay = nullptr;
    {
        std::lock_guard lock(impl_->Lock);
        if (impl_->OverlaySink != nullptr) overlay = GST_ELEMENT(gst_object_ref(impl_->OverlaySink));
    }
    // Both video sinks step together; one left behind would hold the tee back.
    bool stepped = true;
    for (GstElement* sink : {overlay, impl_->VideoSink}) {
        if (sink == nullptr) continue;
        stepped =
            gst_element_send_event(sink, gst_event_new_step(GST_FORMAT_BUFFERS, static_cast<guint64>(frames),
                                                            1.0, TRUE, FALSE)) != FALSE &&
            stepped;
    }
    if (overlay != nullptr) gst_object_unref(overlay);
    return stepped;
}

void TPlaybackPipeline::SetWindowHandle(uintptr_t handle) {
    GstVideoOverlay* overlay = nullptr;
    int rect[4];
    {
        std::lock_guard lock(impl_->Lock);
        if (impl_->WindowHandle == handle) return;
        impl_->WindowHandle = handle;
        std::copy(std::begin(impl_->RenderRect), std::end(impl_->RenderRect), rect);
        overlay = OverlayOf(impl_->OverlaySink);
    }
    BindOverlay(overlay, handle, rect);
    if (overlay != nullptr) gst_object_unref(overlay);
}

void TPlaybackPipeline::SetRenderRectangle(int x, int y, int width, int height) {
    GstVideoOverlay* overlay = nullptr;
    GstElement* size = nullptr;
    uintptr_t handle = 0;
    {
        std::lock_guard lock(impl_->Lock);
        const int rect[4] = {x, y, width, height};
        std::copy(std::begin(rect), std::end(rect), impl_->RenderRect);
        handle = impl_->WindowHandle;
        overlay = OverlayOf(impl_->OverlaySink);
        if (impl_->OverlaySize != nullptr) size = GST_ELEMENT(gst_object_ref(impl_->OverlaySize));
    }
    if (size != nullptr) {
        SetOverlaySize(size, width, height);
        gst_object_unref(size);
    }
    if (overlay == nullptr) return;
    if (handle != 0 && width > 0 && height > 0)
        gst_video_overlay_set_render_rectangle(overlay, x, y, width, height);
    // The sink draws its last picture again in the new place.
    gst_video_overlay_expose(overlay);
    gst_object_unref(overlay);
}

void TPlaybackPipeline::SetPictureSize(int width, int height) {
    std::lock_guard lock(impl_->Lock);
    if (width <= 0 || height <= 0) width = height = 0;
    if (impl_->PictureSize[0] == width && impl_->PictureSize[1] == height) return;
    impl_->PictureSize[0] = width;
    impl_->PictureSize[1] = height;
    // The capsfilter takes its own lock and asks the scaler to renegotiate on the next picture.
    if (impl_->PictureScale != nullptr) SetPictureCaps(impl_->PictureScale, width, height);
}

ISourceInterface* TPlaybackPipeline::Source() const {
    return impl_->Morvex != nullptr ? TMorvexSourceFilter::Source(impl_->Morvex) : nullptr;
}

TSourceGroup* TPlaybackPipeline::Group() const {
    return dynamic_cast<TSourceGroup*>(Source());
}

std::optional<TPlaybackMessage> TPlaybackPipeline::PollMessage(int32_t timeoutMs) {
    if (impl_->Bus == nullptr) return std::nullopt;
    const auto types = static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING |
                                                   GST_MESSAGE_ELEMENT | GST_MESSAGE_STATE_CHANGED |
                                                   GST_MESSAGE_STEP_DONE | GST_MESSAGE_APPLICATION);
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
    for (;;) {
        const gint64 left = std::max<gint64>(0, deadline - g_get_monotonic_time());
        GstMessage* message =
            gst_bus_timed_pop_filtered(impl_->Bus, static_cast<GstClockTime>(left) * 1000, types);
        if (message == nullptr) return std::nullopt;
        std::optional<TPlaybackMessage> out;
        TPlaybackMessage m;
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            endOfStream_ = true;
            m.Kind = TPlaybackMessageKind::EndOfStream;
            out = m;
            break;
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_WARNING: {
            GError* error = nullptr;
            gchar* debug = nullptr;
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
                gst_message_parse_error(message, &error, &debug);
            else
                gst_message_parse_warning(message, &error, &debug);
            m.Kind = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ? TPlaybackMessageKind::Error
                                                                    : TPlaybackMessageKind::Warning;
            m.Text = error != nullptr ? error->message : "";
            m.Element = GST_MESSAGE_SRC_NAME(message);
            if (m.Kind == TPlaybackMessageKind::Error && firstError_.empty()) firstError_ = m.Text;
            g_clear_error(&error);
            g_free(debug);
            out = m;
            break;
        }
        case GST_MESSAGE_ELEMENT:
            if (gst_is_missing_plugin_message(message)) {
                const GstStructure* s = gst_message_get_structure(message);
                GstCaps* caps = nullptr;
                gst_structure_get(s, "detail", GST_TYPE_CAPS, &caps, nullptr);
                const TDecoderPackage what = DecoderPackageForCaps(caps);
                gchar* description = gst_missing_plugin_message_get_description(message);
                m.Kind = TPlaybackMessageKind::MissingDecoder;
                m.Text = description != nullptr ? description : "";
                m.Element = what.Element;
                m.Package = what.Package;
                g_free(description);
                if (caps != nullptr) gst_caps_unref(caps);
                out = m;
            }
            break;
        case GST_MESSAGE_STATE_CHANGED:
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(impl_->Pipeline)) {
                GstState state;
                gst_message_parse_state_changed(message, nullptr, &state, nullptr);
                m.Kind = TPlaybackMessageKind::StateChanged;
                m.State = StateOf(state);
                out = m;
            }
            break;
        case GST_MESSAGE_STEP_DONE:
            m.Kind = TPlaybackMessageKind::StepDone;
            out = m;
            break;
        case GST_MESSAGE_APPLICATION:
            if (gst_message_has_name(message, FrameLimitMessage)) {
                m.Kind = TPlaybackMessageKind::FrameLimit;
                out = m;
            }
            break;
        default:
            break;
        }
        gst_message_unref(message);
        if (out) return out;
    }
}

void TPlaybackPipeline::SetFrameHandler(std::function<void(const TVideoFrame&)> handler) {
    std::lock_guard lock(impl_->Lock);
    impl_->FrameHandler = std::move(handler);
}

void TPlaybackPipeline::SetAudioHandler(std::function<void(const TAudioBlock&)> handler) {
    std::lock_guard lock(impl_->Lock);
    impl_->AudioHandler = std::move(handler);
}

std::shared_ptr<const TVideoFrame> TPlaybackPipeline::LastFrame() const {
    std::lock_guard lock(impl_->Lock);
    if (impl_->LastFrame && impl_->LastFrame->Full) return impl_->LastFrame->Full;
    return impl_->LastFrame;
}

std::shared_ptr<const TVideoFrame> TPlaybackPipeline::LastPicture() const {
    std::lock_guard lock(impl_->Lock);
    return impl_->LastFrame;
}

std::shared_ptr<const TVideoFrame> FrameAsBgrx(const std::shared_ptr<const TVideoFrame>& frame) {
    if (!frame || frame->Format == TPixelFormat::BGRx || !frame->Holder) return frame;
    // Every frame's holder is the mapped GStreamer picture (MapFrame).
    const auto* held = static_cast<const THeldFrame*>(frame->Holder.get());
    GstVideoInfo in = held->Frame.info;
    GstVideoInfo out;
    if (!gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRx, frame->Width, frame->Height)) return nullptr;
    // The converter changes neither the rate nor the interlacing.
    GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in);
    GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in);
    GST_VIDEO_INFO_INTERLACE_MODE(&out) = GST_VIDEO_INFO_INTERLACE_MODE(&in);
    GstVideoConverter* converter = gst_video_converter_new(&in, &out, nullptr);
    if (converter == nullptr) return nullptr;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&out), nullptr);
    GstVideoFrame target;
    std::shared_ptr<TVideoFrame> converted;
    if (buffer != nullptr && gst_video_frame_map(&target, &out, buffer, GST_MAP_WRITE)) {
        gst_video_converter_frame(converter, &held->Frame, &target);
        gst_video_frame_unmap(&target);
        converted = MapFrame(buffer, out, nullptr);
    }
    gst_video_converter_free(converter);
    if (buffer != nullptr) gst_buffer_unref(buffer);
    if (converted) {
        converted->Position = frame->Position;
        converted->Preroll = frame->Preroll;
    }
    return converted;
}

void TPlaybackPipeline::LimitVideoFrames(int64_t frames) {
    std::lock_guard lock(impl_->Lock);
    impl_->FrameLimit = frames;
    impl_->FrameLimitPosted = false;
}

std::vector<TStreamStatistics> TPlaybackPipeline::Statistics() const {
    std::lock_guard lock(impl_->Lock);
    std::vector<TStreamStatistics> out;
    for (const auto& s : impl_->Streams)
        out.push_back(s->Stats);
    // Pictures first, as the recordings list their tracks.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Video > b.Video; });
    return out;
}

std::vector<TPlaybackMessage> TPlaybackPipeline::MissingDecoders() const {
    std::lock_guard lock(impl_->Lock);
    return impl_->Missing;
}

std::vector<TMessageLine> TPlaybackPipeline::ProblemLines() const {
    std::vector<TMessageLine> lines;
    // A missing decoder says more than the stream error it causes.
    for (const TPlaybackMessage& m : MissingDecoders())
        lines.push_back({{"Mes_CannotOpen_Codec", ". " + m.Text + " ("},
                         {"Mes_GstElement", ": " + m.Element + ", "},
                         {"Mes_DebianPackage", ": " + m.Package + ")"}});
    if (lines.empty() && !firstError_.empty()) lines.push_back({{"", firstError_}});
    return lines;
}

namespace {
void AppendLine(TResult& r, const TMessageLine& line) {
    if (line.empty()) return;
    r.Line(line[0].Key, line[0].Text);
    for (size_t i = 1; i < line.size(); ++i)
        r.Append(line[i].Key, line[i].Text);
}

bool HasPictureOrSound(ISourceInterface& source) {
    return std::any_of(source.Tracks.begin(), source.Tracks.end(), [](const auto& track) {
        return track->Kind == KindVideo || track->Kind == KindAudio;
    });
}
} // namespace

TResult ComposeCannotOpenMessage(const std::filesystem::path& fileName,
                                 const std::vector<TMessageLine>& lines) {
    TResult r = TResult::Error("Mes_CannotOpen_Video");
    r.Text(fileName.string());
    r.Blank();
    // A file that cannot be read, or is no recording at all, says so: no splitter, codec or
    // repair would help it.
    TResult cause = CheckRecordingFile(fileName);
    const auto container = cause ? OpenSourceFile(fileName) : nullptr;
    if (cause && container && !HasPictureOrSound(*container)) cause = TResult::Error("Mes_NotARecording");
    if (!cause) {
        for (const TMessageLine& line : cause.Lines())
            AppendLine(r, line);
        return r;
    }
    for (const TMessageLine& line : lines)
        AppendLine(r, line);
    r.Blank();
    if (container && container->TrackCount() > 0) {
        for (const std::string& line : GetDescriptionLines(*container))
            r.Text(line);
        r.Line("Mes_CannotOpen_SysCodec", "?");
    } else {
        r.Line("Mes_CannotOpen_BadFile");
    }
    return r;
}

} // namespace korvant
