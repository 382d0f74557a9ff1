// A recording group: consecutive recordings strung together into one source with one
// continuous timeline, each member trimmed and sped up on its own. Its tracks hold ordinary
// sample records whose offsets point back into the members' tracks.
#pragma once

#include "infra/MediaTime.h"
#include "media/SourceInterface.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace korvant {

class TSourceGroup;

struct TSourceGroupMember {
    // Owned by the group; none when no source was given or the source was refused.
    std::unique_ptr<ISourceInterface> Source;
    TMediaTime Start{}; // on the group timeline, from the group start
    TMediaTime End{};
    // The instants on the recording's own timeline (seconds) where the member's output begins
    // (its first key frame, at or before the start asked for) and ends.
    double StartSeconds = 0;
    double EndSeconds = 0;
    double Speed = 1.0;
    // Per group track, the position of its matching track in this member's source: a later
    // recording may list its tracks in another order than the first.
    std::vector<int32_t> TrackMap;
};

// Sample Offset: low 32 bits = sample index in the member's track, high 32 bits = member number.
// Time and Duration are on the group timeline, in this track's time-scale units.
class TSourceGroupTrack : public TSourceTrackDataMap {
public:
    explicit TSourceGroupTrack(TSourceGroup* owner);
    int32_t ReadSampleData(int32_t index, void* buffer, int32_t maxLen) override;
    bool GetSampleLocation(int32_t index, const TFileStream*& stream, int64_t& offset) override;
    // The largest over the members' matching tracks, 0 when there are none.
    int32_t GetMaxSampleSize() override;
};

enum TAddSourceResult : int { AddSourceAdded = 0, AddSourceNone = 1, AddSourceMismatch = 2 };

class TSourceGroup : public ISourceInterface {
public:
    std::vector<TSourceGroupMember> Members;
    double Speed = 1.0;

    // startFraction, endFraction: 0…1 of the source's duration; speed: 4 = four times faster,
    // 0.25 = four times slower; keepAllFrames chooses shortening the frame intervals over
    // dropping frames. A refused or missing source still takes a member record (with no time
    // on the timeline), so member numbers follow the order of the calls.
    int AddSource(std::unique_ptr<ISourceInterface> source, bool keepAllFrames, double startFraction,
                  double endFraction, double speed, bool withVideo, bool withAudio);
    // Replays every member, whole and with frame dropping, at a new speed.
    void SetSpeed(double speed);
    // The member at a group position and the fraction of it played there.
    double FindMemberAt(TMediaTime time, int32_t& member) const;
    TMediaTime MemberTimeToGroupTime(int32_t member, double fraction) const;
    // The writer of the first member with a source; the caller sets its Container to the group.
    std::unique_ptr<ISourceWriter> CreateWriter() override;
    // One recording at its own speed: its data can be copied in the recording's own order.
    bool KeepsSourceLayout() const override;

    // The member's track behind a group track, or null.
    ISourceTrack* MemberTrack(int32_t member, int32_t groupTrack) const;
};

} // namespace korvant
