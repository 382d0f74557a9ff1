// Joining recordings into entries, splitting them at gaps and correcting clocks inside an entry.
#include "library/LibraryModel.h"

#include <algorithm>
#include <cmath>
#include <ranges>
#include <utility>

namespace korvant {

namespace {

// The gap from a's end to b's start may run from half the limit backwards up to the full limit
// forwards: with 3 s, b may start 1.5 s before a ends. Both spans must exceed 1 s, and b must
// start and end more than 1 s after a does.
bool AdjacentTest(double as, double ae, double bs, double be, double limit) {
    const double gap = bs - ae;
    return -0.5 * limit <= gap && gap <= limit && ae - as > OneSecond && be - bs > OneSecond &&
           bs - as > OneSecond && be - ae > OneSecond;
}

bool Adjacent(const TVideoFileItem& a, const TVideoFileItem& b, double limit) {
    // Adjacency by file system times or by recording times is enough.
    return AdjacentTest(a.FileStart, a.FileEnd, b.FileStart, b.FileEnd, limit) ||
           AdjacentTest(a.End - a.Duration, a.End, b.End - b.Duration, b.End, limit);
}

bool KnownFormat(const TVideoFileItem& v) {
    return !v.Codec.empty() && v.Width > 0 && v.Height > 0;
}

// The recording span of an entry's files (start, end); empty (0, 0) without dated files.
std::pair<double, double> RecordingSpan(const TFileItem& item) {
    double start = 0, end = 0;
    for (const auto& file : item.Files) {
        const TVideoFileItem& v = file.Video;
        // The negated test also drops a NaN duration; a start of 0 doubles as "none found yet".
        if (!(v.Duration > 0) || !HasDate(v.End)) continue;
        start = start == 0 ? v.End - v.Duration : std::min(start, v.End - v.Duration);
        end = std::max(end, v.End);
    }
    return {start, end};
}

// Recordings of one drive share one picture format and follow one another. Files of another
// codec or picture size, or lying over each other by more than 2 s (another camera, a copy, an
// edit), are never joined automatically, however close their times.
bool MayJoin(const TFileItem& a, const TFileItem& b) {
    const TVideoFileItem* format = nullptr;
    // The first file of known format in either entry sets the format that every other known-format
    // file must match; unknown formats are ignored.
    for (const TFileItem* item : {&a, &b})
        for (const auto& file : item->Files) {
            const TVideoFileItem& v = file.Video;
            if (!KnownFormat(v)) continue;
            if (format == nullptr)
                format = &v;
            else if (v.Codec != format->Codec || v.Width != format->Width || v.Height != format->Height)
                return false;
        }
    const auto [sa, ea] = RecordingSpan(a);
    const auto [sb, eb] = RecordingSpan(b);
    // Example: a recording 10:00 to 10:05 and another 10:04 to 10:10 overlap by 60 s, more than 2
    // s, so they are not joined.
    return !(ea > sa && eb > sb && std::min(ea, eb) - std::max(sa, sb) > 2 * OneSecond);
}

// Clock offset of a file's own times, computed as for a track.
double OwnClockOffset(const TVideoFileItem& v) {
    TGPSLogFileItem t;
    t.FileStart = v.FileStart;
    t.FileEnd = v.FileEnd;
    t.Duration = v.Duration;
    t.TrackEnd = v.End;
    return TrackClockOffset(t);
}

} // namespace

// Sorts by the column, then walks neighbours. After a join k stays put, so the grown entry is
// compared with its next neighbour, and its summary is rebuilt once, when it stops growing.
void TLibraryModel::AutoJoinWalk(double limit, int column) {
    SortItems(items_, column, false);
    int changed = -1;
    size_t k = 0;
    while (k + 1 < items_.size()) {
        const TVideoFileItem& a = items_[k].Files.back().Video;
        const TVideoFileItem& b = items_[k + 1].Files.front().Video;
        if (Adjacent(a, b, limit) && RecordingDistance(a, b) < 100 && MayJoin(items_[k], items_[k + 1])) {
            auto& target = items_[k].Files;
            auto& source = items_[k + 1].Files;
            target.insert(target.end(), std::make_move_iterator(source.begin()),
                          std::make_move_iterator(source.end()));
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(k) + 1);
            changed = static_cast<int>(k);
        } else {
            if (changed == static_cast<int>(k)) RebuildSummary(items_[k]);
            ++k;
        }
    }
    // The last entry needs its rebuild here if it was still growing when the walk ended.
    if (changed == static_cast<int>(k) && k < items_.size()) RebuildSummary(items_[k]);
}

void TLibraryModel::AutoJoin() {
    std::lock_guard<std::mutex> guard(lock_);
    AutoJoinLocked();
}

void TLibraryModel::AutoJoinLocked() {
    // The strict 3 s limit runs before the looser 10 s one, each over two sort orders, so the
    // closest pairs are joined first.
    for (const double limit : {3 * OneSecond, 10 * OneSecond}) {
        AutoJoinWalk(limit, 5);
        AutoJoinWalk(limit, 0);
    }
}

// 1.0 means "never join": the same entry, mismatched formats, undated or empty spans, or one span
// inside the other within half a second. Otherwise it returns an overlap or gap scaled by f.
double TLibraryModel::ItemDistance(int i, int j) const {
    if (i == j || !MayJoin(items_[i], items_[j])) return 1.0;
    const TVideoFileItem& a = items_[i].Summary.Video;
    const TVideoFileItem& b = items_[j].Summary.Video;
    const double ei = a.End, si = a.Duration > 0 ? a.End - a.Duration : 0;
    const double ej = b.End, sj = b.Duration > 0 ? b.End - b.Duration : 0;
    if (ei <= si || ej <= sj || si < NoDateUpTo || sj < NoDateUpTo) return 1.0;
    if ((si >= sj - GroupHalfSecond && ei <= ej + GroupHalfSecond) ||
        (sj >= si - GroupHalfSecond && ej <= ei + GroupHalfSecond))
        return 1.0;
    int n = RecordingDistance(items_[i].Files.back().Video, items_[j].Files.front().Video);
    // A RecordingDistance of 1 costs nothing; every further step adds 10%, so n = 3 gives f = 1.3.
    if (n == 1) n = 0;
    const double f = n / 10.0 + 1;
    double d;
    // j starts inside i and ends after it: the overlap times f, and beyond a minute it does not
    // count.
    if (0 < sj && sj < ei && ei < ej) {
        d = f * (ei - sj);
        return d > GroupOneMinute ? 1.0 : d;
    }
    if (0 < si && si <= ej && ej <= ei) {
        d = f * (ej - si);
        return d > GroupOneMinute ? 1.0 : d;
    }
    // Disjoint spans: the smaller of the two end-to-start gaps, capped at 1.0 before scaling by f.
    d = 1.0;
    if (ei > 0) d = std::min(std::fabs(ei - sj), d);
    if (ej > 0) d = std::min(std::fabs(ej - si), d);
    return f * d;
}

// The first index is the target; the others are appended to it and then removed by moving the last
// entry into their slots.
void TLibraryModel::MergeItemsLocked(const std::vector<int>& indexes, bool finish) {
    if (indexes.empty()) return;
    const int t = indexes[0];
    if (t < 0 || t >= static_cast<int>(items_.size())) return;
    std::vector<int> removed;
    for (size_t k = 1; k < indexes.size(); ++k) {
        const int c = indexes[k];
        if (c == t || c < 0 || c >= static_cast<int>(items_.size())) continue;
        if (!finish) {
            // Without finish only the span is widened, so the next ItemDistance sees the grown
            // entry; the full summary and the sort are left to the caller.
            TVideoFileItem& s = items_[t].Summary.Video;
            SpanUnion(s.End, s.Duration, items_[c].Summary.Video.End, items_[c].Summary.Video.Duration);
        }
        auto& files = items_[c].Files;
        items_[t].Files.insert(items_[t].Files.end(), files.begin(), files.end());
        removed.push_back(c);
    }
    for (const int index : std::views::reverse(removed)) {
        // Removing from the highest index down means the entry moved into a slot always comes from
        // beyond any index still to be removed; the target stays in place because it precedes
        // every source.
        if (index + 1 < static_cast<int>(items_.size())) items_[index] = std::move(items_.back());
        items_.pop_back();
    }
    if (finish) {
        RebuildSummary(items_[t]);
        SortLocked();
    }
}

bool TLibraryModel::MergeItems(const std::vector<int>& indexes, bool finish) {
    std::lock_guard<std::mutex> guard(lock_);
    // Removing moves the last entry into the gap, so the sources must follow the target, ascending.
    for (size_t k = 1; k < indexes.size(); ++k)
        if (indexes[k] <= indexes[0] || (k > 1 && indexes[k] <= indexes[k - 1])) return false;
    MergeItemsLocked(indexes, finish);
    return true;
}

void TLibraryModel::SplitAtGaps() {
    std::lock_guard<std::mutex> guard(lock_);
    SplitAtGapsLocked();
}

void TLibraryModel::SplitAtGapsLocked() {
    // The count is taken first, so parts split off in this call are not examined again; a part
    // with a second gap is split only on a later call.
    const size_t count = items_.size();
    for (size_t i = 0; i < count; ++i) {
        auto& files = items_[i].Files;
        for (size_t k = 0; k + 1 < files.size(); ++k) {
            const TVideoFileItem &a = files[k].Video, &b = files[k + 1].Video;
            // 0.5 is in the same day units as Duration (MsToDays), so a gap or overlap of over
            // twelve hours between consecutive recordings splits the entry.
            if (std::fabs(a.End - (b.End - b.Duration)) > 0.5) {
                TFileItem split;
                split.Id = NewId();
                split.Files.assign(files.begin() + static_cast<std::ptrdiff_t>(k) + 1, files.end());
                files.resize(k + 1);
                RebuildSummary(items_[i]);
                RebuildSummary(split);
                items_.push_back(std::move(split));
                // Only the first gap of each entry is split per call.
                break;
            }
        }
    }
}

void TLibraryModel::AlignGroupClocks() {
    std::lock_guard<std::mutex> guard(lock_);
    AlignGroupClocksLocked();
}

void TLibraryModel::AlignGroupClocksLocked() {
    for (auto& item : items_) {
        bool changed = false;
        auto& files = item.Files;
        // A file whose creation time is far before its end while its real length is short.
        int r = -1;
        // The first recording whose file times span over four hours while its duration (State 3)
        // is under four hours is taken as the reference.
        for (size_t k = 0; k < files.size() && r < 0; ++k) {
            const TVideoFileItem& v = files[k].Video;
            if (v.FileEnd - v.FileStart > 4 * OneHour && v.State == 3 && v.Duration > 0 &&
                v.Duration < 4 * OneHour)
                r = static_cast<int>(k);
        }
        if (r >= 0) {
            TVideoFileItem& rv = files[r].Video;
            // Moves the reference's creation time so its file span equals its duration: 08:00 to
            // 14:00 with a 1 h duration gives a 5 h shift and a start of 13:00.
            const double shift = rv.FileEnd - rv.FileStart - rv.Duration;
            rv.FileStart += shift;
            auto follow = [&](double& value, double limit) {
                if (HasDate(value) && value + shift <= limit) {
                    value += shift;
                    changed = true;
                    return true;
                }
                return false;
            };
            for (size_t k = 0; k < files.size(); ++k) {
                if (static_cast<int>(k) == r) continue;
                TFileItemSubitem& f = files[k];
                // The other recordings' times move by the same shift only where the result stays
                // at or before the reference's new start or end; an end follows only when its
                // start did.
                if (follow(f.Video.FileStart, rv.FileStart)) follow(f.Video.FileEnd, rv.FileStart);
                if (follow(f.Video.End, rv.End)) {
                    follow(f.Track.TrackEnd, rv.End);
                    follow(f.Log.TrackEnd, rv.End);
                }
                follow(f.Track.FileStart, rv.FileStart);
                follow(f.Track.FileEnd, rv.FileStart);
                follow(f.Log.FileStart, rv.FileStart);
                follow(f.Log.FileEnd, rv.FileStart);
            }
        }
        if (files.size() >= 2) {
            auto borrow = [&](TFileItemSubitem& x) {
                std::vector<double> offsets;
                for (const auto& m : files)
                    if (&m != &x && !m.Track.Path.empty() && m.Track.TrackKind > x.Track.TrackKind &&
                        HasDate(m.Track.FileEnd) && HasDate(m.Video.FileEnd))
                        offsets.push_back(TrackClockOffset(m.Track));
                if (offsets.empty()) return;
                std::sort(offsets.begin(), offsets.end());
                // The lower middle value is used: with four offsets, index 1. A zero median leaves
                // the recording as it is.
                const double median = offsets[(offsets.size() - 1) / 2];
                if (median == 0) return;
                double delta;
                // With its own track, track end and video end both move by the distance from the
                // track's offset to the median; otherwise the video's own file times give the
                // offset.
                if (!x.Track.Path.empty()) {
                    delta = median - TrackClockOffset(x.Track);
                    x.Track.TrackEnd += delta;
                } else {
                    delta = median - OwnClockOffset(x.Video);
                }
                x.Video.End += delta;
                changed = true;
            };
            // Recordings whose track or log has kind 1 are corrected first, then those with
            // neither track nor log; offsets are borrowed only from tracks of a higher kind.
            for (auto& x : files)
                if (x.Track.TrackKind == 1 || x.Log.TrackKind == 1) borrow(x);
            for (auto& x : files)
                if (x.Track.Path.empty() && x.Log.Path.empty()) borrow(x);
        }
        if (changed) RebuildSummary(item);
    }
}

void TLibraryModel::Regroup() {
    bool joined = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        AutoJoinLocked();
        AlignGroupClocksLocked();
        SplitAtGapsLocked();
        // Greedy merging: each round scans all pairs, merges the closest qualifying one and starts
        // over, until none qualifies or the work is terminated.
        for (;;) {
            if (terminated_) break;
            int bi = -1, bj = -1;
            double best = 0.9;
            const int count = static_cast<int>(items_.size());
            for (int i = 0; i < count; ++i)
                for (int j = i + 1; j < count; ++j) {
                    const double d = ItemDistance(i, j);
                    const double di = items_[i].Summary.Video.Duration, dj = items_[j].Summary.Video.Duration;
                    // 1/240 of a day is six minutes; otherwise up to 0.25 of a day is allowed when
                    // four times the distance is shorter than either entry. Example: d = 0.01
                    // (14.4 min) qualifies only if an entry lasts over 0.04 (57.6 min).
                    const bool qualifies = d < 1.0 / 240 || (d < 0.25 && (4 * d < di || 4 * d < dj));
                    if (qualifies && d < best) best = d, bi = i, bj = j;
                }
            if (bi < 0) break;
            MergeItemsLocked({bi, bj}, false);
            joined = true;
        }
        AlignGroupClocksLocked();
        SplitAtGapsLocked();
        // Merges with finish false only widened the spans, so a full rebuild of every summary is
        // needed once anything was joined.
        if (joined)
            for (auto& item : items_)
                RebuildSummary(item);
        SortLocked();
    }
}

} // namespace korvant
