// Queries of a moving info: values at an instant, graph columns, map polylines, summaries, time
// fitting and export back to a track.
#include "telemetry/MovingInfo.h"

#include "infra/Utils.h"
#include "infra/UtilsStr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvant {

namespace {

// ValueAt uses this so that a time less than 3 s past either end still gets that end's fix or
// sample rather than a default value.
constexpr double EndTolerance = 3 * OneSecond; // ValueAt answers this far beyond the first and last
constexpr double WellCovered = 6 * OneSecond;  // fixes closer than this interpolate exactly
// ValueAt also counts a time within 1.5 s of either bracketing fix as exact, however far apart the
// two fixes are.
constexpr double NearFix = 1.5 * OneSecond;
constexpr double SegmentGap = 6 * OneSecond;  // a longer gap ends a map polyline run
constexpr double ShortRange = 20 * OneSecond; // a cut this short also gets the fix before it
// ToTrackInfoRange adds the fix before a short range only when it lies less than this before the
// first fix in the range.
constexpr double NeighbourFix = 6 * OneSecond;

// Serves both the double fields and the long double Trip; the factor is cast to T, so the
// arithmetic stays in T.
template <typename T> T Lerp(T a, T b, double f) {
    return a + (b - a) * static_cast<T>(f);
}

// [lo, hi] around `time` for a time-ordered array: lo is the last element at or before it, hi the
// next one (or lo itself at the last element).
template <typename Element>
void Bracket(const std::vector<Element>& elements, double time, size_t& lo, size_t& hi) {
    // upper_bound finds the first element strictly later than `time`. With times 10, 20, 30 and
    // time 20 it gives index 2, so lo = 1 (the 20) and hi = 2 (the 30). The elements must not be
    // empty.
    const auto it = std::upper_bound(elements.begin(), elements.end(), time,
                                     [](double t, const Element& e) { return t < e.Time; });
    hi = static_cast<size_t>(it - elements.begin());
    if (hi == 0) hi = 1; // only for times out of order
    lo = hi - 1;
    // At or past the last element lo and hi coincide, so callers see equal times and take that
    // element unchanged.
    if (hi >= elements.size()) hi = lo;
}

// A negative course stands for none, so the other one is returned as it is; when both are negative
// the second is returned.
double InterpolateCourse(double a, double b, double f) {
    if (a < 0) return b;
    if (b < 0) return a;
    // The short way round: 350 and 10 meet at 0.
    if (std::fabs(a - b) > 180) (a < b ? a : b) += 360;
    // For 350 and 10 at f = 0.5, 10 becomes 370, the result is 360, and that wraps to 0.
    double course = a + (b - a) * f;
    if (course >= 360) course -= 360;
    return course;
}

// Adds values to graph columns: the first value gives a column its time, later ones widen it.
class TColumnFiller {
public:
    explicit TColumnFiller(std::vector<TGraphColumn>& columns) : columns_(columns) {}

    void Add(size_t column, double time, double value) {
        // Runs of values of one column stay in registers instead of bouncing through memory.
        if (column != openIndex_) {
            Flush();
            openIndex_ = column;
            // Count starts at 0 because the lines below count this first value as well.
            open_ = {value, value, 0, time};
        }
        open_.Min = std::min(open_.Min, value);
        open_.Max = std::max(open_.Max, value);
        ++open_.Count;
    }

    void Flush() {
        if (open_.Count == 0) return;
        TGraphColumn& c = columns_[openIndex_];
        // An empty column takes the run whole, time included; a filled column keeps the time of
        // its first run and only widens.
        if (c.Count == 0) {
            c = open_;
        } else {
            c.Min = std::min(c.Min, open_.Min);
            c.Max = std::max(c.Max, open_.Max);
            c.Count += open_.Count;
        }
        open_.Count = 0;
    }

private:
    std::vector<TGraphColumn>& columns_;
    TGraphColumn open_;
    // No column is open at first, so the first Add always opens one.
    size_t openIndex_ = static_cast<size_t>(-1);
};

// Bins time-ordered elements into columns spread evenly over [start, end], with column k centred
// on start + k * width. Elements outside the range only add values interpolated at its edges.
template <typename Element, typename Value>
void FillColumns(const std::vector<Element>& elements, Value value, double start, double end,
                 std::vector<TGraphColumn>& columns) {
    const size_t count = columns.size();
    // With 11 columns over 0 to 10, each is 1 wide, 3.4 lands in column 3 and 3.6 in column 4. A
    // single column is made four times the range wide, so every time in range rounds to 0.
    const double width = count > 1 ? (end - start) / static_cast<double>(count - 1) : (end - start) * 4;
    // An empty, reversed or NaN range draws nothing.
    if (!(width > 0)) return;
    const double perColumn = 1 / width;

    auto at = [&](const Element& a, const Element& b, double time) {
        const double va = value(a), vb = value(b);
        // Linear interpolation between two elements; equal times give a's value instead of
        // dividing by zero.
        return b.Time == a.Time ? va : va + (vb - va) * (time - a.Time) / (b.Time - a.Time);
    };

    TColumnFiller filler(columns);
    // Elements before the range only matter as the one just before it; the arrays are in time
    // order, so the walk may begin there.
    auto it = std::partition_point(elements.begin(), elements.end(),
                                   [start](const Element& e) { return e.Time < start; });
    // This is the last element before start, or none when no element lies before the range.
    const Element* previous = it == elements.begin() ? nullptr : &*(it - 1);
    const Element* beyond = nullptr;
    for (; it != elements.end(); ++it) {
        const Element& e = *it;
        if (e.Time > end) {
            beyond = &e;
            break;
        }
        // Never negative here (e.Time >= start), so adding a half rounds; a library call would
        // double the cost of the walk.
        const auto column =
            static_cast<long>((e.Time - start) * perColumn + 0.5); // NOLINT(bugprone-incorrect-roundings)
        // The curve enters the range from a value before it.
        if (previous && column != 0 && previous->Time < start && previous->Time > 0)
            filler.Add(0, start, at(*previous, e, start));
        if (column >= 0 && static_cast<size_t>(column) < count)
            filler.Add(static_cast<size_t>(column), e.Time, value(e));
        previous = &e;
    }
    filler.Flush();
    // The curve leaves the range towards a value after it (and may span all of it).
    if (columns.back().Count == 0 && beyond && previous) {
        filler.Add(count - 1, end, at(*previous, *beyond, end));
        if (previous->Time < start) filler.Add(0, start, at(*previous, *beyond, start));
        filler.Flush();
    }
}

// Pads to at least two digits; larger values keep all of theirs.
std::string TwoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// 0.5 day gives 43200 s and shows as 12:00:00. Hours do not wrap at 24, and negative spans show as
// 0:00:00.
std::string DurationText(double days) {
    // Whole seconds rounded up, forgiving the rounding noise of day fractions.
    const long long seconds = std::max(0LL, static_cast<long long>(std::ceil(DaysToSeconds(days) - 1e-6)));
    return std::to_string(seconds / SecondsPerHour) + ":" +
           TwoDigits(static_cast<int>(seconds / SecondsPerMinute % 60)) + ":" +
           TwoDigits(static_cast<int>(seconds % SecondsPerMinute));
}

TTrackItem PointItem(const TMovingPoint& p) {
    TTrackItem item;
    item.Kind = TrackItemGps;
    item.Time = p.Time;
    item.Lon = p.Lon;
    item.Lat = p.Lat;
    item.Alt = p.Alt;
    item.Course = p.Course;
    item.Speed = p.Speed;
    item.Trip = p.Trip;
    item.FixStatus = p.FixStatus;
    return item;
}

TTrackItem SampleItem(const TMovingSample& s) {
    TTrackItem item;
    item.Kind = TrackItemGSensor;
    item.Time = s.Time;
    item.X = s.X;
    item.Y = s.Y;
    item.Z = s.Z;
    return item;
}

} // namespace

// Indices can skip numbers, for example after LinkSequence shifts them. The count is therefore the
// larger of the stored points and the span of their indices: indices 5 to 14 over 8 points give
// 10.
int32_t TMovingInfo::PointCount() const {
    if (Points.empty()) return 0;
    return std::max(static_cast<int32_t>(Points.size()), Points.back().Index - Points.front().Index + 1);
}

// Taken from the last sample's index, so samples of earlier models count too once LinkSequence has
// shifted the numbering.
int32_t TMovingInfo::SensorCount() const {
    return Samples.empty() ? 0 : Samples.back().Index + 1;
}

// Trip is a running distance, so the length is last minus first, in metres as AvgSpeed reads it;
// with no points it is 0.
double TMovingInfo::Length() const {
    return Points.empty() ? 0 : static_cast<double>(Points.back().Trip - Points.front().Trip);
}

// Converts metres to km and days to hours. 12000 m between timed points half an hour apart give 24
// km/h. The result is -1 when there are no timed points or no positive span.
double TMovingInfo::AvgSpeed() const {
    // Over the timed stretch only: untimed points have no time to drive their part in.
    const auto first = std::find_if(Points.begin(), Points.end(), IsTimed);
    const auto last = std::find_if(Points.rbegin(), Points.rend(), IsTimed);
    // When a timed point exists from the front, one also exists from the back, so only first needs
    // checking.
    if (first == Points.end()) return -1;
    const double span = last->Time - first->Time;
    if (span <= 0) return -1;
    return (static_cast<double>(last->Trip - first->Trip) / 1000) / DaysToHours(span);
}

// An index out of range gives a default point; the index counts positions in Points, not the Index
// field.
TMovingPoint TMovingInfo::GetPoint(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= Points.size()) return {};
    return Points[static_cast<size_t>(index)];
}

// Samples are not copied; the copy holds the points with their time range, sensor period and fix
// quality.
TMovingInfo TMovingInfo::CopyPoints() const {
    TMovingInfo copy;
    copy.Points = Points;
    copy.StartTime = StartTime;
    copy.EndTime = EndTime;
    copy.SensorPeriod = SensorPeriod;
    copy.FixQuality = FixQuality;
    return copy;
}

// Both arrays are appended as they are, so they stay in time order only when other comes later;
// nothing is renumbered here.
void TMovingInfo::Append(const TMovingInfo& other) {
    Points.insert(Points.end(), other.Points.begin(), other.Points.end());
    Samples.insert(Samples.end(), other.Samples.begin(), other.Samples.end());
    // 0 is "no time", not the earliest.
    if (other.StartTime != 0 && (StartTime == 0 || other.StartTime < StartTime)) StartTime = other.StartTime;
    // EndTime and FixQuality take the larger value, and the sensor period comes from other only
    // when this one is 0.
    EndTime = std::max(EndTime, other.EndTime);
    FixQuality = std::max(FixQuality, other.FixQuality);
    if (SensorPeriod == 0) SensorPeriod = other.SensorPeriod;
}

// Shifts each model by the last index and trip of the nearest earlier model that had any, so that
// all models number and measure as one run. After a model whose points end at index 99 and trip
// 5000, the next model's index 0 becomes 100 and each of its trips grows by 5000. Shifts build on
// already shifted values, so the models must be in order and the call made once. Null entries are
// skipped.
void TMovingInfo::LinkSequence(const std::vector<TMovingInfo*>& models) {
    // A file without telemetry in between does not restart the numbering or the trip.
    const TMovingInfo* withPoints = nullptr;
    const TMovingInfo* withSamples = nullptr;
    for (TMovingInfo* model : models) {
        if (!model) continue;
        if (withPoints) {
            const int32_t indexShift = withPoints->Points.back().Index + 1;
            const long double tripShift = withPoints->Points.back().Trip;
            for (auto& point : model->Points) {
                point.Index += indexShift;
                point.Trip += tripShift;
            }
        }
        if (withSamples) {
            const int32_t indexShift = withSamples->Samples.back().Index + 1;
            for (auto& sample : model->Samples)
                sample.Index += indexShift;
        }
        if (!model->Points.empty()) withPoints = model;
        if (!model->Samples.empty()) withSamples = model;
    }
}

void TMovingInfo::CopyAltitudes(const TMovingInfo& source) {
    if (Points.empty() || source.Points.empty()) return;
    const auto& from = source.Points;
    // Leading source points with Alt 0 are skipped, and so are source points earlier than this
    // model's first point.
    size_t s = 0;
    while (s < from.size() && (from[s].Alt == 0 || from[s].Time < Points.front().Time))
        ++s;
    size_t j = 0;
    size_t previous = Points.size(); // none yet
    // Each source altitude goes to the first own point at or after its time. Source points later
    // than this model's last point are dropped, and both arrays must be in time order.
    for (; s < from.size(); ++s) {
        while (j < Points.size() && Points[j].Time < from[s].Time)
            ++j;
        if (j >= Points.size()) break;
        Points[j].Alt = from[s].Alt;
        // Own points between two targets get a straight-line altitude by array position: targets
        // at 2 (100 m) and 6 (140 m) give point 4 120 m. Several source points hitting one target
        // leave the last altitude there.
        if (previous < j) {
            const double a = Points[previous].Alt, b = Points[j].Alt;
            for (size_t m = previous + 1; m < j; ++m)
                Points[m].Alt =
                    a + (b - a) * static_cast<double>(m - previous) / static_cast<double>(j - previous);
        }
        previous = j;
    }
}

// Keeps elements with start <= Time <= end by trimming only at the two ends, so out-of-order
// elements in the middle stay. Kept points are renumbered from 0 and their trip is rebased to 0.
void TMovingInfo::Crop(double end, double start) {
    size_t first = 0, last = Points.size();
    while (first < last && Points[first].Time < start)
        ++first;
    while (last > first && Points[last - 1].Time > end)
        --last;
    const bool pointsRemoved = first > 0 || last < Points.size();
    if (pointsRemoved) {
        Points.erase(Points.begin() + static_cast<std::ptrdiff_t>(last), Points.end());
        Points.erase(Points.begin(), Points.begin() + static_cast<std::ptrdiff_t>(first));
        if (!Points.empty()) {
            const long double base = Points.front().Trip;
            for (size_t i = 0; i < Points.size(); ++i) {
                Points[i].Trip -= base;
                Points[i].Index = static_cast<int32_t>(i);
            }
        }
    }

    first = 0, last = Samples.size();
    while (first < last && Samples[first].Time < start)
        ++first;
    while (last > first && Samples[last - 1].Time > end)
        --last;
    const bool samplesRemoved = first > 0 || last < Samples.size();
    if (samplesRemoved) {
        Samples.erase(Samples.begin() + static_cast<std::ptrdiff_t>(last), Samples.end());
        Samples.erase(Samples.begin(), Samples.begin() + static_cast<std::ptrdiff_t>(first));
        for (size_t i = 0; i < Samples.size(); ++i)
            Samples[i].Index = static_cast<int32_t>(i);
    }

    // When nothing was removed, the start and end times are left as they were.
    if (!pointsRemoved && !samplesRemoved) return;
    // Otherwise the range becomes [start, end], widened only where kept elements lie outside it.
    StartTime = start;
    EndTime = end;
    if (!Points.empty()) {
        StartTime = std::min(StartTime, Points.front().Time);
        EndTime = std::max(EndTime, Points.back().Time);
    }
    if (!Samples.empty()) {
        StartTime = std::min(StartTime, Samples.front().Time);
        EndTime = std::max(EndTime, Samples.back().Time);
    }
}

// Linearly maps [StartTime, EndTime] onto [end - duration, end]. With a recorded span of 100 s and
// a duration of 50 s the scale is 0.5, and a point 40 s after StartTime moves to 20 s after the
// new start. Nothing changes unless duration is positive, end is at least NoDateUpTo and the
// current span is non-empty.
void TMovingInfo::FitToTimeRange(double end, double duration) {
    if (!(duration > 0 && end >= NoDateUpTo && EndTime - StartTime > 0)) return;
    const double start = end - duration;
    if (StartTime == start && EndTime == end) return;
    const double scale = duration / (EndTime - StartTime);
    auto fit = [&](double& t) {
        // Times of 0 or less are untimed and stay as they are.
        if (t > 0) t = start + (t - StartTime) * scale;
    };
    for (auto& point : Points)
        fit(point.Time);
    for (auto& sample : Samples)
        fit(sample.Time);
    StartTime = start;
    EndTime = end;
}

TMovingValue TMovingInfo::ValueAt(double time) const {
    TMovingValue value;
    // Samples and points are looked up independently. A model without a positive, non-empty time
    // range, or a time outside a series by EndTolerance or more, leaves that part default.
    if (!(StartTime > 0 && StartTime < EndTime)) return value;

    if (!Samples.empty()) {
        const TMovingSample& first = Samples.front();
        const TMovingSample& last = Samples.back();
        if (time >= first.Time && time <= last.Time) {
            size_t lo, hi;
            Bracket(Samples, time, lo, hi);
            const TMovingSample& a = Samples[lo];
            const TMovingSample& b = Samples[hi];
            value.Sample = a;
            // When both bracket times are equal, which happens at the last element, the element is
            // returned as it is, its own time included.
            if (b.Time > a.Time) {
                const double f = (time - a.Time) / (b.Time - a.Time);
                TMovingSample& g = value.Sample;
                g.Time = time;
                g.X = Lerp(a.X, b.X, f);
                g.Y = Lerp(a.Y, b.Y, f);
                g.Z = Lerp(a.Z, b.Z, f);
                g.Magnitude = Lerp(a.Magnitude, b.Magnitude, f);
                g.Change = Lerp(a.Change, b.Change, f);
            }
        } else if (time < first.Time && first.Time - time < EndTolerance) {
            value.Sample = first;
        } else if (time > last.Time && time - last.Time < EndTolerance) {
            value.Sample = last;
        }
    }

    if (!Points.empty()) {
        const TMovingPoint& first = Points.front();
        const TMovingPoint& last = Points.back();
        if (time >= first.Time && time <= last.Time) {
            size_t lo, hi;
            Bracket(Points, time, lo, hi);
            const TMovingPoint& a = Points[lo];
            const TMovingPoint& b = Points[hi];
            value.Point = a;
            if (b.Time > a.Time) {
                const double f = (time - a.Time) / (b.Time - a.Time);
                TMovingPoint& p = value.Point;
                p.Time = time;
                p.Lon = Lerp(a.Lon, b.Lon, f);
                p.Lat = Lerp(a.Lat, b.Lat, f);
                p.Speed = Lerp(a.Speed, b.Speed, f);
                p.Trip = Lerp(a.Trip, b.Trip, f);
                // An altitude of 0 is a missing one.
                p.Alt = a.Alt == 0 ? b.Alt : b.Alt == 0 ? a.Alt : Lerp(a.Alt, b.Alt, f);
                p.Course = InterpolateCourse(a.Course, b.Course, f);
            }
            // Exact needs valid fixes on both sides, and also either a gap under 6 s or a time
            // within 1.5 s of one of the fixes. With fixes 10 s apart, 1 s after the first is
            // exact and 5 s after is not.
            value.Exact = a.FixStatus == FixValid && b.FixStatus == FixValid &&
                          (b.Time - a.Time < WellCovered || std::fabs(time - a.Time) <= NearFix ||
                           std::fabs(b.Time - time) <= NearFix);
        } else if (time < first.Time && first.Time - time < EndTolerance) {
            value.Point = first;
            value.Exact = first.FixStatus == FixValid;
        } else if (time > last.Time && time - last.Time < EndTolerance) {
            value.Point = last;
            value.Exact = last.FixStatus == FixValid;
        }
    }
    return value;
}

void TMovingInfo::SampleSeries(TMovingSeries series, double start, double end,
                               std::vector<TGraphColumn>& columns) const {
    // Resetting comes first, because TColumnFiller gives a column its time only while the column
    // is still empty.
    std::fill(columns.begin(), columns.end(), TGraphColumn{});
    if (columns.empty()) return;
    switch (series) {
    case TMovingSeries::Speed:
        FillColumns(
            Points, [](const TMovingPoint& p) { return p.Speed; }, start, end, columns);
        break;
    case TMovingSeries::Altitude:
        FillColumns(
            Points, [](const TMovingPoint& p) { return p.Alt; }, start, end, columns);
        break;
    case TMovingSeries::Magnitude:
        FillColumns(
            Samples, [](const TMovingSample& s) { return s.Magnitude; }, start, end, columns);
        break;
    case TMovingSeries::Change:
        FillColumns(
            Samples, [](const TMovingSample& s) { return s.Change; }, start, end, columns);
        break;
    case TMovingSeries::X:
        FillColumns(
            Samples, [](const TMovingSample& s) { return s.X; }, start, end, columns);
        break;
    case TMovingSeries::Y:
        FillColumns(
            Samples, [](const TMovingSample& s) { return s.Y; }, start, end, columns);
        break;
    case TMovingSeries::Z:
        FillColumns(
            Samples, [](const TMovingSample& s) { return s.Z; }, start, end, columns);
        break;
    }
}

// Calls visit(point, startsPolyline) for every vertex the thinning keeps: runs of valid fixes
// without long gaps, first and last of each run always, others at least `tolerance` metres from
// the vertex kept before. A run continues the previous polyline when it begins within tolerance
// of that polyline's end.
template <typename Visit> void TMovingInfo::WalkThinned(double tolerance, Visit&& visit) const {
    const size_t n = Points.size();
    // A negative tolerance is derived from the point count: n / 500 metres, kept between 5 and 20,
    // so 5000 points give 10 m.
    if (tolerance < 0) tolerance = std::min(std::max(static_cast<double>(n) / 500, 5.0), 20.0);
    auto distance = [](const TMovingPoint& a, const TMovingPoint& b) {
        return GreatCircleDistance(a.Lat, a.Lon, b.Lat, b.Lon);
    };
    const TMovingPoint* lastKept = nullptr;
    size_t i = 0;
    while (i < n) {
        // Fixes that are not valid break runs and are never visited.
        if (Points[i].FixStatus != FixValid) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j + 1 < n && Points[j + 1].FixStatus == FixValid &&
               Points[j + 1].Time - Points[j].Time <= SegmentGap)
            ++j;
        // The very first visit has no kept vertex before it, so it always starts a polyline.
        const bool continues = lastKept && distance(*lastKept, Points[i]) <= tolerance;
        visit(Points[i], !continues);
        lastKept = &Points[i];
        // Interior points are measured against the last kept vertex, not their neighbour, so a
        // slow drift is kept once it adds up to the tolerance.
        for (size_t k = i + 1; k < j; ++k) {
            if (distance(*lastKept, Points[k]) >= tolerance) {
                visit(Points[k], false);
                lastKept = &Points[k];
            }
        }
        // A run of one point is visited only once, as its first.
        if (j > i) {
            visit(Points[j], false);
            lastKept = &Points[j];
        }
        i = j + 1;
    }
}

std::vector<TSegment> TMovingInfo::Segments(double tolerance) const {
    std::vector<TSegment> segments;
    // This relies on the first visit always starting a polyline, so back() exists whenever a
    // vertex arrives.
    WalkThinned(tolerance, [&](const TMovingPoint& p, bool startsPolyline) {
        if (startsPolyline) segments.emplace_back();
        segments.back().push_back({p.Lon, p.Lat, p.Time});
    });
    return segments;
}

int TMovingInfo::CountInBox(const TGeoBox& box, double tolerance) const {
    int count = 0;
    // Only vertices the thinning keeps are counted, and the box edges are inclusive.
    WalkThinned(tolerance, [&](const TMovingPoint& p, bool) {
        if (p.Lon >= box.MinLon && p.Lon <= box.MaxLon && p.Lat >= box.MinLat && p.Lat <= box.MaxLat) ++count;
    });
    return count;
}

bool TMovingInfo::Bounds(TGeoPoint& minCorner, TGeoPoint& maxCorner) const {
    // Only valid fixes count. With none, the method returns false and leaves both corners
    // untouched.
    bool found = false;
    TGeoPoint low, high;
    for (const auto& p : Points) {
        if (p.FixStatus != FixValid) continue;
        if (!found) {
            low = high = {p.Lon, p.Lat};
            found = true;
        }
        low.Lon = std::min(low.Lon, p.Lon);
        low.Lat = std::max(low.Lat, p.Lat);
        high.Lon = std::max(high.Lon, p.Lon);
        high.Lat = std::min(high.Lat, p.Lat);
    }
    if (found) {
        minCorner = low;
        maxCorner = high;
    }
    return found;
}

// Adds this model to a track that may already hold others: the start and end widen, items are
// appended, the bounds grow and Length accumulates. AvgSpeed uses the track totals, while the name
// and duration use this model's own times.
void TMovingInfo::ToTrackInfo(TTrackInfo& track, double displayTimeOffset) const {
    // A StartTime of 0 is unset, on either side.
    if (StartTime > 0 && (track.StartTime == 0 || track.StartTime > StartTime)) track.StartTime = StartTime;
    track.EndTime = std::max(track.EndTime, EndTime);

    // Merged in time order; a sample less than 1 ms before a fix counts as its time and follows it.
    track.Items.reserve(track.Items.size() + Points.size() + Samples.size());
    size_t i = 0, k = 0;
    while (i < Points.size() || k < Samples.size()) {
        // A fix at 10.0005 s and a sample at 10 s: the fix is less than 1 ms past the sample, so
        // it goes first.
        if (k >= Samples.size() || (i < Points.size() && Points[i].Time < Samples[k].Time + OneMillisecond))
            track.Items.push_back(PointItem(Points[i++]));
        else
            track.Items.push_back(SampleItem(Samples[k++]));
    }

    for (const auto& p : Points) {
        if (p.FixStatus != FixValid) continue;
        track.MinLon = std::min(track.MinLon, p.Lon);
        track.MaxLon = std::max(track.MaxLon, p.Lon);
        track.MinLat = std::min(track.MinLat, p.Lat);
        track.MaxLat = std::max(track.MaxLat, p.Lat);
    }
    // Centre and size are set only when the box is not inverted. Width is measured along the
    // centre latitude and height along the centre longitude.
    if (track.MinLon <= track.MaxLon && track.MinLat <= track.MaxLat) {
        track.CenterLon = (track.MinLon + track.MaxLon) / 2;
        track.CenterLat = (track.MinLat + track.MaxLat) / 2;
        track.WidthM = GreatCircleDistance(track.CenterLat, track.MaxLon, track.CenterLat, track.MinLon);
        track.HeightM = GreatCircleDistance(track.MaxLat, track.CenterLon, track.MinLat, track.CenterLon);
    }

    track.Length += Length();
    // Computed over the whole track's span, so gaps between merged models lower it; it is 0 when
    // the span is empty.
    track.AvgSpeed = track.EndTime > track.StartTime
                         ? (track.Length / 1000) / DaysToHours(track.EndTime - track.StartTime)
                         : 0;

    // The display offset shifts only the name, not the stored times.
    const TDateTimeParts t = DecodeDateTime(RoundToSecond(StartTime + displayTimeOffset));
    char name[64];
    std::snprintf(name, sizeof name, "Track %04d.%02d.%02d %02d-%02d-%02d", t.Year, t.Month, t.Day, t.Hour,
                  t.Minute, t.Second);
    track.Name = HasDate(StartTime) ? name : "Track"; // a route without times has no date to name
    track.Description = "Duration: " + DurationText(EndTime - StartTime) + ". " +
                        "Length: " + std::to_string(std::llround(track.Length)) + "m. " +
                        "AvgSpeed: " + FormatFixed(track.AvgSpeed, 1, false) + "km/h.";
}

// Replaces the items with the fixes and samples from start on, merged in time order. Fixes that
// are not valid are left out unless includeSuspect is set, while samples are always kept.
void TMovingInfo::ToTrackInfoRange(TTrackInfo& track, bool includeSuspect, double start, double end) const {
    track.Items.clear();
    auto addPoint = [&](const TMovingPoint& p) {
        if (includeSuspect || p.FixStatus == FixValid) track.Items.push_back(PointItem(p));
    };
    // A linear scan from the front; both arrays are in time order.
    auto firstAtOrAfter = [start](const auto& elements) {
        size_t i = 0;
        while (i < elements.size() && elements[i].Time < start)
            ++i;
        return i;
    };
    size_t i = firstAtOrAfter(Points);
    size_t k = firstAtOrAfter(Samples);

    // A short range shows where the car came from.
    if (end - start < ShortRange && i < Points.size() && i > 0 &&
        Points[i].Time - Points[i - 1].Time < NeighbourFix)
        addPoint(Points[i - 1]);
    // Samples earlier than each fix go before it. Fixes run up to and including end, samples only
    // up to before end.
    for (; i < Points.size() && Points[i].Time <= end; ++i) {
        for (; k < Samples.size() && Samples[k].Time < Points[i].Time; ++k)
            track.Items.push_back(SampleItem(Samples[k]));
        addPoint(Points[i]);
    }
    for (; k < Samples.size() && Samples[k].Time < end; ++k)
        track.Items.push_back(SampleItem(Samples[k]));
}

} // namespace korvant
