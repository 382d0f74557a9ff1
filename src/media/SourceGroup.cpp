#include "media/SourceGroup.h"

#include "infra/Reg.h"
#include "infra/Time.h"
#include "media/Sources.h"

#include <algorithm>
#include <cmath>

namespace korvant {

namespace {

// Every description field from Owner up to and including MediaType, except the positions.
void CopyTrackDescription(const ISourceTrack& from, ISourceTrack& to) {
    to.TrackId = from.TrackId;
    to.Kind = from.Kind;
    to.HandlerType = from.HandlerType;
    to.Codec = from.Codec;
    to.HandlerName = from.HandlerName;
    to.IsH264 = from.IsH264;
    to.CodecPrivate = from.CodecPrivate;
    to.Language = from.Language;
    to.DurationMs = from.DurationMs;
    to.Duration = from.Duration;
    to.TimeScale = from.TimeScale;
    to.Width = from.Width;
    to.Height = from.Height;
    to.Channels = from.Channels;
    to.BitsPerSample = from.BitsPerSample;
    to.SampleRate = from.SampleRate;
    to.SampleCount = from.SampleCount;
    to.TotalBytes = from.TotalBytes;
    to.ChunkSampleSize = from.ChunkSampleSize;
    to.EditMediaStart = from.EditMediaStart;
    to.EditDuration = from.EditDuration;
    to.MediaType = from.MediaType;
}

bool TracksMatch(const ISourceTrack& a, const ISourceTrack& b) {
    if (a.Kind != b.Kind || a.Codec != b.Codec || a.TimeScale != b.TimeScale) return false;
    if (a.Kind == KindVideo && (a.Width != b.Width || a.Height != b.Height)) return false;
    if (a.Kind == KindAudio &&
        (a.Channels != b.Channels || a.BitsPerSample != b.BitsPerSample || a.SampleRate != b.SampleRate))
        return false;
    return a.CodecPrivate == b.CodecPrivate;
}

TSourceSample& Append(ISourceTrack& track, const TSourceSample& sample) {
    const int32_t n = track.GetCount();
    track.SetCount(n + 1);
    TSourceSample& added = track.GetSample(n);
    added = sample;
    return added;
}

// Copies the samples first…last of a video track, dropping frames when asked: a frame is kept
// when it is the first, or when at least n frames have passed and it is an I-frame, or a P-frame
// with no P-frame skipped since the last kept one. B-frames are never kept past the first.
void AppendVideo(const ISourceTrack& from, ISourceTrack& to, int32_t first, int32_t last, double speed,
                 bool dropFrames, int n) {
    const int32_t firstAppended = to.GetCount();
    int k = n;
    bool pSkipped = false;
    for (int32_t j = first; j <= last; ++j) {
        const TSourceSample& s = from.GetSample(j);
        const bool keep = !dropFrames || j == first || (k >= n && s.FrameType == FrameI) ||
                          (k >= n && !pSkipped && s.FrameType == FrameP);
        if (!keep) {
            ++k;
            if (s.FrameType == FrameP) pSkipped = true;
            to.GetSample(to.GetCount() - 1).Duration += s.Duration / speed;
            continue;
        }
        TSourceSample& added = Append(to, s);
        added.Offset = j;
        if (speed != 1) {
            added.Time /= speed;
            added.Duration /= speed;
            // Presentation offsets live on the same clock as the decode times; left as they were,
            // B-frames would be shown before the frames they depend on.
            added.CompositionOffset = static_cast<int32_t>(std::lround(s.CompositionOffset / speed));
        }
        k = 1;
        pSkipped = false;
    }
    if (speed > 1) {
        // Whole-unit durations keep the time-to-sample table short; the cut-off fractions move on
        // so the timeline does not drift.
        for (int32_t i = firstAppended; i + 1 < to.GetCount(); ++i) {
            TSourceSample& s = to.GetSample(i);
            const double whole = std::floor(s.Duration);
            to.GetSample(i + 1).Duration += s.Duration - whole;
            s.Duration = whole;
        }
    }
}

// A cut that ends inside a run of B-frames keeps the later picture they depend on, shown after
// the last one in decode order: the member lasts until that picture has been shown, so the next
// member's first picture never takes its time.
void CoverLastPicture(ISourceTrack& to, int32_t firstAppended) {
    const int32_t count = to.GetCount();
    if (firstAppended >= count) return;
    const double origin = to.GetSample(0).CompositionOffset; // where the written edit starts
    double presentedEnd = 0;
    for (int32_t i = firstAppended; i < count; ++i) {
        const TSourceSample& s = to.GetSample(i);
        presentedEnd = std::max(presentedEnd, s.Time + s.CompositionOffset - origin + s.Duration);
    }
    TSourceSample& last = to.GetSample(count - 1);
    const double decodedEnd = last.Time + last.Duration;
    if (presentedEnd > decodedEnd) last.Duration += presentedEnd - decodedEnd;
}

// Audio keeps its packet durations: above speed 1 packets are skipped, below it each packet is
// played n times back to back.
void AppendAudio(const ISourceTrack& from, ISourceTrack& to, int32_t first, int32_t last, double speed,
                 int n) {
    const auto count = static_cast<int64_t>(std::trunc((last - first) / speed)) + 1;
    const int32_t base = to.GetCount();
    to.SetCount(base + static_cast<int32_t>(count));
    for (int64_t k = 0; k < count; ++k) {
        const auto index = first + static_cast<int32_t>(std::trunc(speed * static_cast<double>(k)));
        TSourceSample& added = to.GetSample(base + static_cast<int32_t>(k));
        added = from.GetSample(index);
        added.Offset = index;
        if (speed != 1) added.Time /= speed;
        if (speed < 1) added.Time += static_cast<double>(k % n) * added.Duration;
    }
}

// The recording's length in seconds, which trim fractions are fractions of: the container's
// duration (its movie header), or the longest track of a source without one.
double RecordingSeconds(ISourceInterface& source) {
    if (const auto* container = dynamic_cast<const TSourceContainer*>(&source);
        container && container->DurationMs > 0)
        return MsToSeconds(static_cast<double>(container->DurationMs));
    double longest = 0;
    for (const auto& track : source.Tracks)
        if (track->TimeScale > 0)
            longest =
                std::max(longest, TicksToSeconds(static_cast<double>(track->Duration), track->TimeScale));
    return longest;
}

// Where the recording's time 0 lies on the track's media timeline: its edit, less a delay before
// it (sound that starts after the picture); without an edit, video begins with its first
// frame's presentation, as the writer writes it.
double PresentationOrigin(const ISourceTrack& track) {
    if (track.EditMediaStart != 0 || track.EditDuration >= 0 || track.EditDelay != 0)
        return static_cast<double>(track.EditMediaStart - track.EditDelay);
    if (track.Kind == KindVideo) return track.GetSample(0).CompositionOffset;
    return 0;
}

double PresentedTicks(const ISourceTrack& track, int32_t index) {
    const TSourceSample& s = track.GetSample(index);
    return s.Time + s.CompositionOffset - PresentationOrigin(track);
}

// An instant in whole ticks of the track: the fractions come from millisecond durations, and a
// key frame a hair past the instant asked for is the one meant.
double ToTicks(const ISourceTrack& track, double seconds) {
    return std::round(SecondsToTicks(seconds, track.TimeScale));
}

// Where the last picture (or sound) shown ends, in seconds of the recording: where the edit
// ends (after the delay before it), or else where the last sample shown ends.
double PresentationEndSeconds(const ISourceTrack& track) {
    if (track.TimeScale <= 0) return 0;
    if (track.EditDuration >= 0)
        return TicksToSeconds(static_cast<double>(track.EditDelay + track.EditDuration), track.TimeScale);
    double end = 0;
    for (int32_t i = 0, count = track.GetCount(); i < count; ++i)
        end = std::max(end, PresentedTicks(track, i) + track.GetSample(i).Duration);
    return TicksToSeconds(end, track.TimeScale);
}

// The last key frame shown at or before the instant (the first key frame when none is).
int32_t KeyFrameShownAtOrBefore(const ISourceTrack& track, double seconds) {
    const double ticks = ToTicks(track, seconds);
    int32_t found = -1, firstKey = -1;
    for (int32_t i = 0, count = track.GetCount(); i < count; ++i) {
        if (!track.GetSample(i).IsKey) continue;
        if (firstKey < 0) firstKey = i;
        if (PresentedTicks(track, i) <= ticks) found = i;
    }
    return found >= 0 ? found : std::max(firstKey, 0);
}

// The sample whose media time holds the instant: the writer gives the copy the recording's own
// presentation edit, so the edit's lead (an encoder's priming) comes along before it.
int32_t SampleAtOrBefore(const ISourceTrack& track, double seconds) {
    // Sound that starts after the picture holds the instant that much earlier in its media.
    const double ticks = ToTicks(track, seconds) - static_cast<double>(track.EditDelay);
    int32_t lo = 0, hi = track.GetCount() - 1;
    while (lo < hi) {
        const int32_t mid = (lo + hi + 1) / 2;
        if (track.GetSample(mid).Time <= ticks)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// The last sample in decode order that is shown before the instant, so every picture and sound
// before it is kept (with B-frames, the frames they depend on come earlier in decode order).
int32_t LastSampleShownBefore(const ISourceTrack& track, double seconds) {
    const double ticks = ToTicks(track, seconds);
    for (int32_t i = track.GetCount() - 1; i >= 0; --i)
        if (PresentedTicks(track, i) < ticks) return i;
    return -1;
}

} // namespace

TSourceGroupTrack::TSourceGroupTrack(TSourceGroup* owner)
    : TSourceTrackDataMap(owner, GroupTrackPageBudget) {}

int32_t TSourceGroupTrack::ReadSampleData(int32_t index, void* buffer, int32_t maxLen) {
    if (index < 0 || index >= GetCount()) return 0;
    const TSourceSample& sample = GetSample(index);
    const auto member = static_cast<int32_t>(static_cast<uint64_t>(sample.Offset) >> 32);
    ISourceTrack* track = static_cast<TSourceGroup*>(Owner)->MemberTrack(member, Index);
    if (track == nullptr) return 0;
    return track->ReadSampleData(static_cast<int32_t>(sample.Offset & 0xFFFFFFFF), buffer, maxLen);
}

bool TSourceGroupTrack::GetSampleLocation(int32_t index, const TFileStream*& stream, int64_t& offset) {
    if (index < 0 || index >= GetCount()) return false;
    const TSourceSample& sample = GetSample(index);
    const auto member = static_cast<int32_t>(static_cast<uint64_t>(sample.Offset) >> 32);
    ISourceTrack* track = static_cast<TSourceGroup*>(Owner)->MemberTrack(member, Index);
    return track != nullptr &&
           track->GetSampleLocation(static_cast<int32_t>(sample.Offset & 0xFFFFFFFF), stream, offset);
}

int32_t TSourceGroupTrack::GetMaxSampleSize() {
    const auto* group = static_cast<TSourceGroup*>(Owner);
    int32_t largest = 0;
    for (int32_t m = 0; m < static_cast<int32_t>(group->Members.size()); ++m)
        if (ISourceTrack* track = group->MemberTrack(m, Index))
            largest = std::max(largest, track->GetMaxSampleSize());
    return largest;
}

ISourceTrack* TSourceGroup::MemberTrack(int32_t member, int32_t groupTrack) const {
    if (member < 0 || member >= static_cast<int32_t>(Members.size())) return nullptr;
    const TSourceGroupMember& m = Members[static_cast<size_t>(member)];
    if (!m.Source || groupTrack < 0 || groupTrack >= static_cast<int32_t>(m.TrackMap.size())) return nullptr;
    const int32_t position = m.TrackMap[static_cast<size_t>(groupTrack)];
    if (position < 0 || position >= m.Source->TrackCount()) return nullptr;
    return m.Source->Tracks[static_cast<size_t>(position)].get();
}

int TSourceGroup::AddSource(std::unique_ptr<ISourceInterface> source, bool keepAllFrames,
                            double startFraction, double endFraction, double speed, bool withVideo,
                            bool withAudio) {
    // A speed that is not a positive number would put samples at infinite times.
    if (!(speed > 0) || !std::isfinite(speed)) speed = 1.0;
    const auto memberNumber = static_cast<int32_t>(Members.size());
    Members.emplace_back();
    TMediaTime start{};
    if (!Tracks.empty()) {
        const ISourceTrack* lengthTrack = FindVideoTrack(*this);
        if (lengthTrack == nullptr) lengthTrack = Tracks.front().get();
        start = MsToMediaTime(lengthTrack->DurationMs);
    }
    Members.back().Start = start;

    if (source && Tracks.empty()) {
        for (int32_t i = 0; i < source->TrackCount(); ++i) {
            const ISourceTrack& from = source->Track(i);
            if (!((from.Kind == KindVideo && withVideo) || (from.Kind == KindAudio && withAudio))) continue;
            auto track = std::make_unique<TSourceGroupTrack>(this);
            CopyTrackDescription(from, *track);
            track->Index = TrackCount();
            track->SourceIndex = i;
            Tracks.push_back(std::move(track));
        }
    }
    if (!source) {
        Members.back().End = start;
        return AddSourceNone;
    }

    std::vector<int32_t> trackMap(Tracks.size(), -1);
    for (size_t t = 0; t < Tracks.size(); ++t) {
        for (int32_t i = 0; i < source->TrackCount() && trackMap[t] < 0; ++i)
            if (TracksMatch(*Tracks[t], source->Track(i))) trackMap[t] = i;
        if (trackMap[t] < 0) {
            Members.back().End = start;
            return AddSourceMismatch; // the source is freed on leaving
        }
    }
    TSourceGroupMember& member = Members.back();
    member.Source = std::move(source);
    member.TrackMap = std::move(trackMap);
    ISourceInterface& src = *member.Source;

    // One instant is one instant on every track: the fractions become seconds on the recording's
    // own timeline once, and each track finds those seconds on its own presentation timeline.
    const double recordingSeconds = RecordingSeconds(src);
    if (!(recordingSeconds > 0)) {
        member.End = start;
        return AddSourceAdded;
    }
    double startSeconds = std::clamp(startFraction, 0.0, 1.0) * recordingSeconds;
    double endSeconds = std::clamp(endFraction, 0.0, 1.0) * recordingSeconds;
    const int trimHeadMs = ReadSettingInt("trimHeadMS", 0);
    const int trimTailMs = ReadSettingInt("trimTailMS", 0);
    if (trimHeadMs > 0 && startSeconds < MsToSeconds(trimHeadMs)) startSeconds = MsToSeconds(trimHeadMs);
    if (trimTailMs > 0 && endSeconds > recordingSeconds - MsToSeconds(trimTailMs))
        endSeconds = recordingSeconds - MsToSeconds(trimTailMs);
    const bool toTheEnd = endSeconds >= recordingSeconds;

    // The first picture is the key frame shown at or before the start, so the instant where the
    // member begins moves back to it on every track.
    for (size_t t = 0; t < Tracks.size(); ++t) {
        const ISourceTrack& from = src.Track(member.TrackMap[t]);
        if (Tracks[t]->Kind != KindVideo || from.GetCount() < 2 || from.TimeScale <= 0) continue;
        const int32_t key = KeyFrameShownAtOrBefore(from, startSeconds);
        startSeconds = std::min(startSeconds, TicksToSeconds(PresentedTicks(from, key), from.TimeScale));
        break;
    }
    startSeconds = std::max(0.0, startSeconds);
    // Sound that runs on past the last picture stops with it: the next member starts there.
    double picturesEnd = -1;
    for (size_t t = 0; t < Tracks.size() && picturesEnd < 0; ++t)
        if (Tracks[t]->Kind == KindVideo) picturesEnd = PresentationEndSeconds(src.Track(member.TrackMap[t]));
    const double soundEnd = toTheEnd && picturesEnd > 0 ? picturesEnd : endSeconds;
    member.StartSeconds = startSeconds;
    member.EndSeconds = std::max(startSeconds, std::min({endSeconds, soundEnd, recordingSeconds}));
    member.Speed = speed;

    const bool dropFrames = speed > 1 && !keepAllFrames;
    if (dropFrames) ComputeFrameTypes(src);
    const int n = static_cast<int>(std::lround(speed >= 1 ? speed : 1 / speed));

    for (size_t t = 0; t < Tracks.size(); ++t) {
        ISourceTrack& to = *Tracks[t];
        ISourceTrack& from = src.Track(member.TrackMap[t]);
        // A track of a single sample has no range to cut.
        if (from.GetCount() < 2 || to.TimeScale <= 0) continue;
        const int32_t first = to.Kind == KindVideo ? KeyFrameShownAtOrBefore(from, startSeconds)
                                                   : SampleAtOrBefore(from, startSeconds);
        // To the end: every sample the track shows, which its edit may end early.
        int32_t last;
        if (!toTheEnd)
            last = LastSampleShownBefore(from, endSeconds);
        else if (to.Kind == KindVideo || picturesEnd < 0)
            last = from.EditDuration >= 0 ? LastSampleShownBefore(from, PresentationEndSeconds(from))
                                          : from.GetCount() - 1;
        else
            last = LastSampleShownBefore(from, soundEnd);
        if (last < first) continue;
        const double ts = to.TimeScale;

        const int32_t firstAppended = to.GetCount();
        if (to.Kind == KindVideo) {
            AppendVideo(from, to, first, last, speed, dropFrames, n);
            CoverLastPicture(to, firstAppended);
        } else
            AppendAudio(from, to, first, last, speed, n);

        // Through days, as sample times have always been computed, so they stay bit-identical.
        double shift = DaysToTicks(MediaTimeToDays(start), ts) - from.GetSample(first).Time / speed;
        if (to.Kind != KindVideo) {
            // The group presents its sound from the first member's edit on; a member whose edit
            // starts elsewhere in its media (another priming) keeps its own.
            shift += static_cast<double>(std::max<int64_t>(0, to.EditMediaStart) -
                                         std::max<int64_t>(0, from.EditMediaStart)) /
                     speed;
            // Sound that starts after the picture (an empty edit first) starts as late in the
            // group, when the member begins before it.
            if (from.EditDelay > 0)
                shift +=
                    std::max(0.0, static_cast<double>(from.EditDelay) - ToTicks(from, startSeconds)) / speed;
        }
        const int64_t memberBits = static_cast<int64_t>(static_cast<uint64_t>(memberNumber) << 32);
        for (int32_t i = firstAppended; i < to.GetCount(); ++i) {
            TSourceSample& s = to.GetSample(i);
            s.Offset = memberBits | (s.Offset & 0xFFFFFFFF);
            s.Time += shift;
        }
        // The group's sound is presented up to where this member's ends (the edit's end, not the
        // tail of the last packet); the edit of the group's track says so from its start.
        if (to.Kind != KindVideo) {
            const double endMedia = ToTicks(from, member.EndSeconds) - static_cast<double>(from.EditDelay) +
                                    static_cast<double>(std::max<int64_t>(0, from.EditMediaStart));
            to.EditDuration = std::max<int64_t>(0, std::llround(endMedia / speed + shift) -
                                                       std::max<int64_t>(0, to.EditMediaStart));
        }
        const TSourceSample& end = to.GetSample(to.GetCount() - 1);
        to.Duration = std::llround(end.Time + end.Duration);
        to.DurationMs = std::llround(TicksToMs(static_cast<double>(to.Duration), ts));
        if (!(member.End > TMediaTime::zero()) || to.Kind == KindVideo)
            member.End = MsToMediaTime(to.DurationMs);
    }
    // A member that gave no samples occupies no time.
    if (member.End < member.Start) member.End = member.Start;
    return AddSourceAdded;
}

void TSourceGroup::SetSpeed(double speed) {
    if (speed == Speed) return;
    Speed = speed;
    for (auto& track : Tracks) {
        track->SetCount(0);
        track->Duration = 0;
        track->DurationMs = 0;
    }
    std::vector<TSourceGroupMember> former = std::move(Members);
    Members.clear();
    for (auto& member : former)
        AddSource(std::move(member.Source), false, 0.0, 1.0, speed, true, true);
}

double TSourceGroup::FindMemberAt(TMediaTime time, int32_t& member) const {
    member = 0;
    if (Members.empty() || time <= Members.front().Start) return 0;
    const auto lastIndex = static_cast<int32_t>(Members.size()) - 1;
    if (time >= Members.back().End) {
        member = lastIndex;
        return 1.0;
    }
    auto within = [time](const TSourceGroupMember& m) {
        return m.End > m.Start ? FractionAtTime(time - m.Start, m.End - m.Start) : 0.0;
    };
    if (Members.size() == 1) return within(Members.front());
    for (int32_t i = 0; i <= lastIndex; ++i) {
        const TSourceGroupMember& m = Members[static_cast<size_t>(i)];
        if (!(m.Start < time)) {
            member = i; // in the gap before this member
            return 0;
        }
        if (time < m.End) {
            member = i;
            return within(m);
        }
    }
    return 0;
}

TMediaTime TSourceGroup::MemberTimeToGroupTime(int32_t member, double fraction) const {
    if (member < 0 || member >= static_cast<int32_t>(Members.size())) return {};
    fraction = std::clamp(fraction, 0.0, 1.0);
    const TSourceGroupMember& m = Members[static_cast<size_t>(member)];
    return m.Start + TimeAtFraction(m.End - m.Start, fraction);
}

bool TSourceGroup::KeepsSourceLayout() const {
    int32_t withSource = 0;
    for (const auto& member : Members) {
        if (!member.Source) continue;
        if (member.Speed != 1.0) return false;
        ++withSource;
    }
    return withSource == 1;
}

std::unique_ptr<ISourceWriter> TSourceGroup::CreateWriter() {
    for (auto& member : Members)
        if (member.Source) return member.Source->CreateWriter();
    return nullptr;
}

} // namespace korvant
