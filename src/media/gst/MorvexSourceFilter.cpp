/*
 * A GStreamer source element that plays an ISourceInterface. It has one sometimes-pad per track
 * that TrackCaps can describe, and each pad is driven by its own pad task. SetSource, directly or
 * through Load, creates the pads while the element is at READY or below. Activating a pad
 * repositions it to the start and starts PadLoop. Each call of PadLoop delivers one sample, or the
 * pending stream-start, caps, segment and end-of-stream events. HandleSeek flushes and pauses
 * every pad, repositions them all under ReadLock, resets the flow combiner and restarts the tasks.
 * ReadLock guards each pad's delivery fields and Suspended, FlowLock guards the combiner, and
 * SeekLock guards seek handling.
 */
#include "media/gst/MorvexSourceFilter.h"

#include "infra/MediaTime.h"
#include "media/SourceGroup.h"
#include "media/Sources.h"
#include "media/gst/GstCaps.h"

#include <gst/base/gstflowcombiner.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

GST_DEBUG_CATEGORY_STATIC(morvex_debug);
#define GST_CAT_DEFAULT morvex_debug

namespace korvant {

namespace {

// One played track: its pad and where its delivery stands. The delivery fields are written by
// the seek path while the pad's task is paused, and by the task itself, always under ReadLock.
struct TMorvexPad {
    GstElement* Element = nullptr;
    GstPad* Pad = nullptr;
    ISourceTrack* Track = nullptr;
    bool Video = false;
    // Set for compressed sound whose decoder needs the packet before the seek point; Reposition
    // then starts one packet earlier.
    bool Preroll = false;
    TMediaTime Shift{}; // media time + shift = the track's time on the source timeline
    // An owned reference, released in RemovePads or finalize. The same caps go out in the caps
    // event and answer caps queries.
    GstCaps* Caps = nullptr;

    // Index of the next sample PadLoop delivers; a value at or past the track's count means the
    // pad has ended.
    int32_t NextSample = 0;
    // Cleared on activation, so stream-start and caps are sent again before anything else.
    bool StreamStarted = false;
    // Set by Reposition, so the next PadLoop call sends Segment before any buffer.
    bool NewSegment = true;
    // Limits end-of-stream to one per segment, whether the last sample was reached or downstream
    // asked to stop.
    bool EndOfStreamSent = false;
    // Marks the first buffer after a reposition as discontinuous.
    bool Discont = true;
    GstSegment Segment{};
    // The sequence number of the seek (or activation) that set this segment; the segment and
    // end-of-stream events carry it.
    uint32_t Seqnum = 0;
};

// State shared by all pads of one element; it is created in morvex_source_init and deleted in
// finalize.
struct TMorvexState {
    std::filesystem::path FileName;
    // Owns the source. Every pad's Track points into it, so SetSource removes the pads before
    // replacing it.
    std::unique_ptr<ISourceInterface> Source;
    std::vector<std::unique_ptr<TMorvexPad>> Pads;
    std::mutex ReadLock;
    bool Suspended = false; // under ReadLock
    // Serialises seeks, which can arrive through several pads and through the element at the same
    // time.
    std::mutex SeekLock;
    // The last handled seek's sequence number, used to drop repeats of that seek.
    uint32_t LastSeekSeqnum = GST_SEQNUM_INVALID;
    double Rate = 1.0;
    std::mutex FlowLock;
    // Combines the pads' flow results, so one unlinked pad does not stop the element; guarded by
    // FlowLock.
    GstFlowCombiner* Flows = nullptr;
    // One group id for every pad's stream-start, so downstream treats the pads as one group.
    guint GroupId = 0;
};

// GStreamer's clock times at the pads are media times; a time before 0 is sent as 0.
GstClockTime ToClockTime(TMediaTime time) {
    return static_cast<GstClockTime>(std::max<int64_t>(0, time.count()));
}

} // namespace
} // namespace korvant

using korvant::TMorvexPad;
using korvant::TMorvexState;

// Declares MorvexSource as a final GstElement subtype whose instance holds only a pointer to the
// C++ state.
G_BEGIN_DECLS
#define MORVEX_TYPE_SOURCE (morvex_source_get_type())
G_DECLARE_FINAL_TYPE(MorvexSource, morvex_source, MORVEX, SOURCE, GstElement)
G_END_DECLS

struct _MorvexSource {
    GstElement parent;
    // Owned: created in morvex_source_init and deleted in finalize.
    TMorvexState* State;
};

G_DEFINE_TYPE(MorvexSource, morvex_source, GST_TYPE_ELEMENT)

static GstStaticPadTemplate video_template =
    GST_STATIC_PAD_TEMPLATE("video_%u", GST_PAD_SRC, GST_PAD_SOMETIMES, GST_STATIC_CAPS_ANY);
// Both templates accept any caps; each pad is fixed to its own track's caps once it is created.
static GstStaticPadTemplate audio_template =
    GST_STATIC_PAD_TEMPLATE("audio_%u", GST_PAD_SRC, GST_PAD_SOMETIMES, GST_STATIC_CAPS_ANY);

namespace korvant {
namespace {

// Valid only for elements of this type; callers pass the pad's parent or the element itself.
TMorvexState& StateOf(GstElement* element) {
    return *MORVEX_SOURCE(element)->State;
}

// The pad's private pointer, which SetSource points at its TMorvexPad.
TMorvexPad* PadOf(GstPad* pad) {
    return static_cast<TMorvexPad*>(gst_pad_get_element_private(pad));
}

// The sample's presentation time in the track's time-scale units: its decode time plus its
// composition offset.
double PresentedTicks(const ISourceTrack& track, int32_t i) {
    const TSourceSample& s = track.GetSample(i);
    return s.Time + s.CompositionOffset;
}

// The last sample whose decode time is at or before `ticks`, 0 when none is.
int32_t LastDecodedAtOrBefore(const ISourceTrack& track, double ticks) {
    // Binary search that takes decode times to rise with the index. mid rounds up, so setting lo =
    // mid always makes progress. E.g. with times 0, 10, 20 and ticks 15: mid 1 (10 ≤ 15) gives lo
    // 1, then mid 2 (20 > 15) gives hi 1, so the result is 1.
    int32_t lo = 0, hi = track.GetCount() - 1;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo + 1) / 2;
        if (track.GetSample(mid).Time <= ticks)
            lo = mid;
        else
            hi = mid - 1;
    }
    // Both an empty track and a time before the first sample give 0.
    return std::max(lo, 0);
}

// The key frame shown at or before `ticks` (media time): the first key frame when none is.
int32_t KeyFrameAtOrBefore(const ISourceTrack& track, double ticks) {
    const int32_t count = track.GetCount();
    if (count == 0) return 0;
    // Pictures are shown no earlier than decoded, a few frames late at most with B-frames.
    const int32_t from = std::min(count - 1, LastDecodedAtOrBefore(track, ticks) + 16);
    for (int32_t i = from; i >= 0; --i)
        if (track.GetSample(i).IsKey && PresentedTicks(track, i) <= ticks) return i;
    // No key frame is shown by then, e.g. the time is before the first picture. Fall back to the
    // first key frame, or to 0 when the track has none.
    for (int32_t i = 0; i < count; ++i)
        if (track.GetSample(i).IsKey) return i;
    return 0;
}

// The first video pad in track order; only this pad drives the key-frame correction.
TMorvexPad* FirstVideoPad(TMorvexState& st) {
    for (auto& pad : st.Pads)
        if (pad->Video) return pad.get();
    return nullptr;
}

// The key-frame correction: a seek lands on the key frame shown at or before the position, so
// the picture starts whole; every other track starts from there too. Under ReadLock.
TMediaTime KeyFrameTarget(TMorvexState& st, TMediaTime target) {
    TMorvexPad* video = FirstVideoPad(st);
    // Without video, samples or a positive time scale, the target stays as asked.
    if (video == nullptr || video->Track->GetCount() == 0 || video->Track->TimeScale <= 0) return target;
    const ISourceTrack& track = *video->Track;
    // The pad's shift is removed to get the track's media time. The + 0.5 lets a frame up to half
    // a tick after the target count as at or before it, absorbing rounding in the conversion.
    const double ticks = MediaTimeToTicks(target - video->Shift, track.TimeScale) + 0.5;
    const int32_t key = KeyFrameAtOrBefore(track, ticks);
    const TMediaTime keyTime = TicksToMediaTime(PresentedTicks(track, key), track.TimeScale) + video->Shift;
    // The result is never later than asked and never negative. E.g. for a 5 s target, a key frame
    // at 4 s gives 4 s; when the first key frame is shown at 6 s, the result stays 5 s.
    return std::max(TMediaTime::zero(), std::min(target, keyTime));
}

// Where the track's edit puts its media times on the source timeline. A group replayed at
// another speed keeps the first recording's edit, while its pictures' times were scaled.
TMediaTime PresentationShift(const TMorvexPad& pad, ISourceInterface* source) {
    // The shift in seconds comes from the track's edit list. E.g. in a group whose first member
    // plays at speed 2, a 2 s shift becomes 1 s for video while audio keeps 2 s.
    double shift = GetTrackPresentation(*pad.Track).Shift;
    if (const auto* group = dynamic_cast<const TSourceGroup*>(source);
        pad.Video && group != nullptr && !group->Members.empty() && group->Members.front().Speed > 0)
        shift /= group->Members.front().Speed;
    return SecondsToMediaTime(shift);
}

// Points the pad at `target` on the source timeline: video from the key frame at or before it,
// other tracks from the packet holding it (and the one before, for decoders that overlap).
void Reposition(TMorvexPad& pad, TMediaTime target, double rate, uint32_t seqnum) {
    const ISourceTrack& track = *pad.Track;
    const int32_t count = track.GetCount();
    int32_t index = 0;
    if (count > 0 && track.TimeScale > 0) {
        // The same half-tick tolerance as in KeyFrameTarget.
        const double ticks = MediaTimeToTicks(target - pad.Shift, track.TimeScale) + 0.5;
        if (pad.Video) {
            index = KeyFrameAtOrBefore(track, ticks);
        } else {
            index = LastDecodedAtOrBefore(track, ticks);
            // E.g. if the target falls within packet 7, the index is 7, or 6 for a preroll track,
            // so its decoder gets the overlap before the first packet heard.
            if (pad.Preroll && index > 0) --index;
        }
    }
    pad.NextSample = index;
    pad.NewSegment = true;
    pad.EndOfStreamSent = false;
    pad.Discont = true;
    pad.Seqnum = seqnum;
    gst_segment_init(&pad.Segment, GST_FORMAT_TIME);
    pad.Segment.rate = rate;
    // Media times before 0 (sound that starts after the picture) run on the segment's base.
    const TMediaTime start = target - pad.Shift;
    // E.g. shift 1 s and target 0.4 s: start is -0.6 s, so the segment has start 0, base 0.6 s and
    // time 1 s. For a 3 s target: start 2 s, base 0, time 3 s.
    pad.Segment.start = ToClockTime(start);
    pad.Segment.base = ToClockTime(-start);
    pad.Segment.time = ToClockTime(target + std::max(TMediaTime::zero(), -start));
    pad.Segment.position = pad.Segment.start;
    // Sound stops where its edit ends: the tail of the last packet is never heard.
    if (!pad.Video && track.EditDuration >= 0 && track.TimeScale > 0) {
        // The edit's end in media time is its media start (0 when negative) plus its length. E.g.
        // a start of 1000 and a duration of 48000 at scale 48000 stop at about 1.02 s.
        const TMediaTime stop = TicksToMediaTime(
            static_cast<double>(std::max<int64_t>(0, track.EditMediaStart) + track.EditDuration),
            track.TimeScale);
        // Kept at or after start, so a target past the edit's end gives an empty segment rather
        // than one that ends before it starts.
        pad.Segment.stop = std::max(ToClockTime(stop), pad.Segment.start);
    }
}

// The source position: the furthest next sample over the pads; -1 while suspended.
TMediaTime CurrentPosition(TMorvexState& st, TMediaTime duration) {
    std::lock_guard lock(st.ReadLock);
    if (st.Suspended) return TMediaTime(-1);
    TMediaTime position{};
    for (auto& pad : st.Pads) {
        const ISourceTrack& track = *pad->Track;
        if (track.TimeScale <= 0) continue;
        // A pad that has run out counts as being at the end, which is the longest track's
        // duration.
        if (pad->NextSample >= track.GetCount()) {
            position = std::max(position, duration);
            continue;
        }
        position = std::max(
            position, TicksToMediaTime(PresentedTicks(track, pad->NextSample), track.TimeScale) + pad->Shift);
    }
    // Never negative; 0 with no pads, or when no pad has a positive time scale.
    return std::max(TMediaTime::zero(), position);
}

// The longest duration among the played tracks; tracks without a pad do not count.
TMediaTime Duration(TMorvexState& st) {
    TMediaTime longest{};
    for (auto& pad : st.Pads)
        longest = std::max(longest, MsToMediaTime(pad->Track->DurationMs));
    return longest;
}

// Each pad gets its own reference, and the caller's reference is dropped at the end, so the caller
// must not use the event afterwards.
void PushEventAll(TMorvexState& st, GstEvent* event) {
    for (auto& pad : st.Pads)
        gst_pad_push_event(pad->Pad, gst_event_ref(event));
    gst_event_unref(event);
}

void PadLoop(gpointer data);

// Flush-start makes blocked pushes return, so the pad tasks can be paused. Then every pad is
// repositioned under ReadLock and the combiner is reset. Flush-stop and the restarted tasks resume
// delivery. The caller keeps ownership of the event.
gboolean HandleSeek(GstElement* element, GstEvent* event) {
    TMorvexState& st = StateOf(element);
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType startType, stopType;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    const uint32_t seqnum = gst_event_get_seqnum(event);
    // Absolute, flushing, forward seeks in time, and only while paused or playing.
    if (format != GST_FORMAT_TIME || startType != GST_SEEK_TYPE_SET || start < 0 || !(rate > 0) ||
        !(flags & GST_SEEK_FLAG_FLUSH) || GST_STATE(element) < GST_STATE_PAUSED) {
        GST_DEBUG_OBJECT(element, "seek refused");
        return FALSE;
    }
    std::lock_guard seekLock(st.SeekLock);
    // Every sink forwards the pipeline's seek: handle it once.
    if (seqnum == st.LastSeekSeqnum) return TRUE;
    st.LastSeekSeqnum = seqnum;
    // With no pads, the seek's sequence number is recorded but the seek is refused.
    if (st.Pads.empty()) return FALSE;

    GstEvent* flushStart = gst_event_new_flush_start();
    gst_event_set_seqnum(flushStart, seqnum);
    PushEventAll(st, flushStart);
    for (auto& pad : st.Pads)
        gst_pad_pause_task(pad->Pad);
    {
        std::lock_guard lock(st.ReadLock);
        for (auto& pad : st.Pads)
            pad->Shift = PresentationShift(*pad, st.Source.get());
        // An accurate seek reads from the key frame before `start` but shows nothing before it.
        const TMediaTime asked(start);
        const TMediaTime target = (flags & GST_SEEK_FLAG_ACCURATE) ? asked : KeyFrameTarget(st, asked);
        GST_DEBUG_OBJECT(element, "seek to %" GST_TIME_FORMAT " lands at %" GST_TIME_FORMAT,
                         GST_TIME_ARGS(start), GST_TIME_ARGS(ToClockTime(target)));
        st.Rate = rate;
        for (auto& pad : st.Pads)
            Reposition(*pad, target, rate, seqnum);
    }
    {
        std::lock_guard lock(st.FlowLock);
        // Flow results from before the flush must not count against the new segments.
        gst_flow_combiner_reset(st.Flows);
    }
    // TRUE resets running time, so the new segments run from zero.
    GstEvent* flushStop = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(flushStop, seqnum);
    PushEventAll(st, flushStop);
    for (auto& pad : st.Pads)
        gst_pad_start_task(pad->Pad, PadLoop, pad.get(), nullptr);
    return TRUE;
}

// Delivers one sample (or the pending events, or the end of the stream) and returns.
void PadLoop(gpointer data) {
    auto* pad = static_cast<TMorvexPad*>(data);
    TMorvexState& st = StateOf(pad->Element);
    std::vector<GstEvent*> events;
    GstBuffer* buffer = nullptr;
    bool ended = false;
    {
        // Everything read from the pad and the track happens under ReadLock. Events and the buffer
        // are pushed only after it is released, because a push can block downstream while
        // HandleSeek needs the lock.
        std::unique_lock lock(st.ReadLock);
        // While suspended, the task sleeps a millisecond and returns without reading; the task
        // calls it again.
        if (st.Suspended) {
            lock.unlock();
            g_usleep(1000);
            return;
        }
        if (!pad->StreamStarted) {
            // Stream-start and caps go first, once per activation, with the element's shared group
            // id.
            gchar* id = gst_pad_create_stream_id(pad->Pad, pad->Element, GST_PAD_NAME(pad->Pad));
            GstEvent* streamStart = gst_event_new_stream_start(id);
            g_free(id);
            gst_event_set_group_id(streamStart, st.GroupId);
            events.push_back(streamStart);
            events.push_back(gst_event_new_caps(pad->Caps));
            pad->StreamStarted = true;
        }
        if (pad->NewSegment) {
            GstEvent* segment = gst_event_new_segment(&pad->Segment);
            gst_event_set_seqnum(segment, pad->Seqnum);
            events.push_back(segment);
            pad->NewSegment = false;
        }
        ISourceTrack& track = *pad->Track;
        const int32_t n = pad->NextSample;
        if (n >= track.GetCount() || track.TimeScale <= 0) {
            // Once per segment: a pad seeked back from its end ends again.
            if (!pad->EndOfStreamSent) {
                pad->EndOfStreamSent = true;
                GstEvent* eos = gst_event_new_eos();
                gst_event_set_seqnum(eos, pad->Seqnum);
                events.push_back(eos);
            }
            ended = true;
        } else {
            // Advanced before the read, so a failed read still moves on to the next sample.
            pad->NextSample = n + 1;
            const TSourceSample s = track.GetSample(n);
            const auto size = static_cast<gsize>(std::max(0, s.Size));
            buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
            GstMapInfo map;
            gsize got = 0;
            if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
                got = static_cast<gsize>(
                    std::max(0, track.ReadSampleData(n, map.data, static_cast<int32_t>(size))));
                gst_buffer_unmap(buffer, &map);
            }
            // A negative size is read as 0 bytes, and a short read shrinks the buffer to the bytes
            // returned.
            gst_buffer_set_size(buffer, static_cast<gssize>(std::min(got, size)));
            // Timestamps are media times without the pad's shift; the segment's start and base
            // carry the shift.
            GST_BUFFER_PTS(buffer) =
                ToClockTime(TicksToMediaTime(s.Time + s.CompositionOffset, track.TimeScale));
            GST_BUFFER_DTS(buffer) = ToClockTime(TicksToMediaTime(s.Time, track.TimeScale));
            GST_BUFFER_DURATION(buffer) =
                static_cast<GstClockTime>(TicksToMediaTime(s.Duration, track.TimeScale).count());
            GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(n);
            // Only video marks non-key samples as delta units; every audio buffer counts as a key
            // unit.
            if (pad->Video && !s.IsKey) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
            if (pad->Discont) {
                GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
                pad->Discont = false;
            }
        }
    }
    for (GstEvent* event : events)
        gst_pad_push_event(pad->Pad, event);
    // After end-of-stream the task pauses; a seek or a reactivation starts it again.
    if (ended) {
        gst_pad_pause_task(pad->Pad);
        return;
    }
    const GstFlowReturn result = gst_pad_push(pad->Pad, buffer);
    if (result == GST_FLOW_OK) return;
    GstFlowReturn combined;
    {
        std::lock_guard lock(st.FlowLock);
        // The combiner answers for the whole element. E.g. NOT_LINKED on one pad while another
        // returns OK combines to OK.
        combined = gst_flow_combiner_update_pad_flow(st.Flows, pad->Pad, result);
    }
    GST_DEBUG_OBJECT(pad->Pad, "pausing: %s (all pads: %s)", gst_flow_get_name(result),
                     gst_flow_get_name(combined));
    gst_pad_pause_task(pad->Pad);
    // A flush is under way; the seek or deactivation that caused it restarts or stops the task.
    if (result == GST_FLOW_FLUSHING) return;
    if (result == GST_FLOW_EOS) {
        // Downstream wants nothing more of this segment: end it.
        std::unique_lock lock(st.ReadLock);
        if (!pad->EndOfStreamSent) {
            pad->EndOfStreamSent = true;
            lock.unlock();
            gst_pad_push_event(pad->Pad, gst_event_new_eos());
        }
        return;
    }
    // A pad nobody decodes stops alone; the element fails only when every pad does.
    if (combined == GST_FLOW_NOT_LINKED || combined < GST_FLOW_EOS) {
        // Posts the flow error on the bus, then ends this pad's stream.
        GST_ELEMENT_FLOW_ERROR(pad->Element, combined);
        gst_pad_push_event(pad->Pad, gst_event_new_eos());
    }
}

// Seeks sent upstream to any pad go to HandleSeek, which does not take ownership, so the event is
// released here. Every other event gets default handling.
gboolean PadEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const gboolean done = HandleSeek(GST_ELEMENT(parent), event);
        gst_event_unref(event);
        return done;
    }
    return gst_pad_event_default(pad, parent, event);
}

gboolean PadQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
    TMorvexState& st = StateOf(GST_ELEMENT(parent));
    switch (GST_QUERY_TYPE(query)) {
    // Duration and the seeking range both use the longest played track's duration, from 0.
    case GST_QUERY_DURATION: {
        GstFormat format;
        gst_query_parse_duration(query, &format, nullptr);
        if (format != GST_FORMAT_TIME) return FALSE;
        gst_query_set_duration(query, GST_FORMAT_TIME, Duration(st).count());
        return TRUE;
    }
    case GST_QUERY_POSITION: {
        GstFormat format;
        gst_query_parse_position(query, &format, nullptr);
        if (format != GST_FORMAT_TIME) return FALSE;
        // While suspended, CurrentPosition gives -1 and the query is declined.
        const TMediaTime position = CurrentPosition(st, Duration(st));
        if (position < TMediaTime::zero()) return FALSE;
        gst_query_set_position(query, GST_FORMAT_TIME, position.count());
        return TRUE;
    }
    case GST_QUERY_SEEKING: {
        GstFormat format;
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        if (format != GST_FORMAT_TIME) return FALSE;
        gst_query_set_seeking(query, GST_FORMAT_TIME, TRUE, 0, Duration(st).count());
        return TRUE;
    }
    // Answers with the pad's fixed caps, narrowed by the filter when one is given. The query holds
    // its own reference, so the local one is dropped.
    case GST_QUERY_CAPS: {
        GstCaps* filter;
        gst_query_parse_caps(query, &filter);
        TMorvexPad* p = PadOf(pad);
        GstCaps* caps = filter != nullptr ? gst_caps_intersect_full(filter, p->Caps, GST_CAPS_INTERSECT_FIRST)
                                          : gst_caps_ref(p->Caps);
        gst_query_set_caps_result(query, caps);
        gst_caps_unref(caps);
        return TRUE;
    }
    default:
        return gst_pad_query_default(pad, parent, query);
    }
}

gboolean PadActivateMode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
    // Only push mode is offered. Deactivation stops the task, waiting for its current call to
    // return.
    if (mode != GST_PAD_MODE_PUSH) return FALSE;
    TMorvexPad* p = PadOf(pad);
    TMorvexState& st = StateOf(GST_ELEMENT(parent));
    if (!active) return gst_pad_stop_task(pad);
    {
        std::lock_guard lock(st.ReadLock);
        // Activation resets the seek state, so the next seek is handled whatever its sequence
        // number.
        st.Rate = 1.0;
        st.LastSeekSeqnum = GST_SEQNUM_INVALID;
        // Every pad starts where the picture starts, like after a seek to 0.
        for (auto& other : st.Pads)
            other->Shift = PresentationShift(*other, st.Source.get());
        // Each activation gets a fresh sequence number for its first segment. Repositioning to the
        // key-frame target of 0 starts the pad where the first picture is shown.
        Reposition(*p, KeyFrameTarget(st, TMediaTime::zero()), 1.0, gst_util_seqnum_next());
        p->StreamStarted = false;
    }
    return gst_pad_start_task(pad, PadLoop, p, nullptr);
}

// Removes every pad from the combiner and the element and releases its caps; the TMorvexPad
// objects are destroyed with the vector.
void RemovePads(GstElement* element) {
    TMorvexState& st = StateOf(element);
    for (auto& pad : st.Pads) {
        gst_flow_combiner_remove_pad(st.Flows, pad->Pad);
        gst_element_remove_pad(element, pad->Pad);
        gst_caps_unref(pad->Caps);
    }
    st.Pads.clear();
}

} // namespace
} // namespace korvant

// Releases the caps of any pads still listed, the combiner and the state, then chains to the
// parent class.
static void morvex_source_finalize(GObject* object) {
    MorvexSource* self = MORVEX_SOURCE(object);
    // The element's own dispose has taken the pads away already.
    for (auto& pad : self->State->Pads)
        gst_caps_unref(pad->Caps);
    gst_flow_combiner_free(self->State->Flows);
    delete self->State;
    G_OBJECT_CLASS(morvex_source_parent_class)->finalize(object);
}

// Seeks sent to the element itself take the same path as seeks arriving on a pad; the sequence
// check in HandleSeek stops one seek from running twice.
static gboolean morvex_source_send_event(GstElement* element, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const gboolean done = korvant::HandleSeek(element, event);
        gst_event_unref(event);
        return done;
    }
    return GST_ELEMENT_CLASS(morvex_source_parent_class)->send_event(element, event);
}

static GstStateChangeReturn morvex_source_change_state(GstElement* element, GstStateChange transition) {
    // Entering PAUSED clears flow results left over from a previous run.
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        std::lock_guard lock(korvant::StateOf(element).FlowLock);
        gst_flow_combiner_reset(korvant::StateOf(element).Flows);
    }
    return GST_ELEMENT_CLASS(morvex_source_parent_class)->change_state(element, transition);
}

static void morvex_source_class_init(MorvexSourceClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    objectClass->finalize = morvex_source_finalize;
    elementClass->send_event = morvex_source_send_event;
    elementClass->change_state = morvex_source_change_state;
    gst_element_class_add_static_pad_template(elementClass, &video_template);
    gst_element_class_add_static_pad_template(elementClass, &audio_template);
    gst_element_class_set_static_metadata(elementClass, "Morvex Source Splitter", "Source/Demuxer",
                                          "Plays recordings and recording groups, one pad per track",
                                          "KORVANT PLAYER");
}

// The state and combiner live as long as the object. The group id is taken once per element, so
// every source later set on it shares that id.
static void morvex_source_init(MorvexSource* self) {
    self->State = new TMorvexState;
    self->State->Flows = gst_flow_combiner_new();
    self->State->GroupId = gst_util_group_id_next();
    GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_SOURCE);
}

namespace korvant {

namespace {
// Registers the element under the factory name held in MorvexSourceFactory, with rank none, so
// autoplugging never picks it.
gboolean PluginInit(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(morvex_debug, "morvexsrc", 0, "Morvex Source Splitter");
    return gst_element_register(plugin, MorvexSourceFactory, GST_RANK_NONE, MORVEX_TYPE_SOURCE);
}
} // namespace

// GStreamer is initialised and the element registered once per process. Later calls return the
// stored result and, on failure, copy the stored reason into error when it is given.
bool InitializeMediaPipeline(std::string* error) {
    static std::once_flag once;
    static bool ready = false;
    static std::string reason;
    std::call_once(once, [] {
        GError* failure = nullptr;
        if (!gst_init_check(nullptr, nullptr, &failure)) {
            reason = failure != nullptr ? failure->message : "GStreamer cannot start";
            g_clear_error(&failure);
            return;
        }
        ready = gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "korvant",
                                           "The program's own media elements", PluginInit, "1.0", "LGPL",
                                           "korvant", "KORVANT PLAYER", "https://korvant.invalid") != FALSE;
        if (!ready) reason = "the source element could not be registered";
    });
    if (!ready && error != nullptr) *error = reason;
    return ready;
}

// Replaces the source only while the element is at READY or below. The old pads are removed first,
// then one pad is made for each track that has caps. Returns false for a null source, or when no
// track can be played.
bool TMorvexSourceFilter::SetSource(GstElement* element, std::unique_ptr<ISourceInterface> source) {
    g_return_val_if_fail(MORVEX_IS_SOURCE(element), false);
    if (GST_STATE(element) > GST_STATE_READY) return false;
    TMorvexState& st = StateOf(element);
    RemovePads(element);
    st.Source = std::move(source);
    if (!st.Source) return false;
    guint videoCount = 0, audioCount = 0;
    for (auto& track : st.Source->Tracks) {
        GstCaps* caps = TrackCaps(*track);
        if (caps == nullptr) continue;
        auto pad = std::make_unique<TMorvexPad>();
        pad->Element = element;
        pad->Track = track.get();
        pad->Video = track->Kind == KindVideo;
        pad->Preroll = TrackNeedsPrerollPacket(*track);
        pad->Shift = PresentationShift(*pad, st.Source.get());
        pad->Caps = caps;
        const bool video = pad->Video;
        // Each kind counts from 0 on its own; e.g. tracks video, audio, video give video_0,
        // audio_0 and video_1.
        gchar* name = g_strdup_printf(video ? "video_%u" : "audio_%u", video ? videoCount++ : audioCount++);
        pad->Pad = gst_pad_new_from_static_template(video ? &video_template : &audio_template, name);
        g_free(name);
        // Lets the pad callbacks find this TMorvexPad; the unique_ptr in Pads keeps it alive until
        // RemovePads.
        gst_pad_set_element_private(pad->Pad, pad.get());
        gst_pad_set_event_function(pad->Pad, PadEvent);
        gst_pad_set_query_function(pad->Pad, PadQuery);
        gst_pad_set_activatemode_function(pad->Pad, PadActivateMode);
        gst_pad_use_fixed_caps(pad->Pad);
        gst_flow_combiner_add_pad(st.Flows, pad->Pad);
        gst_element_add_pad(element, pad->Pad);
        st.Pads.push_back(std::move(pad));
    }
    // Signalled even when no pad was made.
    gst_element_no_more_pads(element);
    return !st.Pads.empty();
}

// Loads only once per element: a second call returns false without opening anything, even when the
// first call failed.
bool TMorvexSourceFilter::Load(GstElement* element, const std::filesystem::path& fileName) {
    g_return_val_if_fail(MORVEX_IS_SOURCE(element), false);
    TMorvexState& st = StateOf(element);
    if (!st.FileName.empty()) return false;
    st.FileName = fileName;
    return SetSource(element, OpenSourceFile(fileName));
}

std::filesystem::path TMorvexSourceFilter::GetCurFile(GstElement* element) {
    // Returns an empty path for other elements instead of logging a critical warning.
    if (!MORVEX_IS_SOURCE(element)) return {};
    return StateOf(element).FileName;
}

ISourceInterface* TMorvexSourceFilter::Source(GstElement* element) {
    g_return_val_if_fail(MORVEX_IS_SOURCE(element), nullptr);
    return StateOf(element).Source.get();
}

// Once this returns, no task is reading from the track, though one may still push a sample it read
// before. Position queries are declined until ResumeWorkers.
void TMorvexSourceFilter::SuspendWorkers(GstElement* element) {
    g_return_if_fail(MORVEX_IS_SOURCE(element));
    TMorvexState& st = StateOf(element);
    std::lock_guard lock(st.ReadLock);
    st.Suspended = true;
}

void TMorvexSourceFilter::ResumeWorkers(GstElement* element) {
    g_return_if_fail(MORVEX_IS_SOURCE(element));
    TMorvexState& st = StateOf(element);
    std::lock_guard lock(st.ReadLock);
    st.Suspended = false;
}

// Takes and then releases a reference to the parent. Gives null for a pad with no parent or a pad
// of another element type.
ISourceTrack* TMorvexSourceFilter::PadTrack(GstPad* pad) {
    GstObject* parent = gst_pad_get_parent(pad);
    if (parent == nullptr) return nullptr;
    ISourceTrack* track = nullptr;
    if (MORVEX_IS_SOURCE(parent)) track = PadOf(pad)->Track;
    gst_object_unref(parent);
    return track;
}

} // namespace korvant
