// Building a moving info: loading, cleaning the GPS points, timing the G-sensor samples and
// deriving trip, speed, bearing and acceleration.
#include "telemetry/MovingInfo.h"

#include "infra/Utils.h"
#include "infra/UtilsFile.h"
#include "infra/UtilsStr.h"
#include "infra/VectorState.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace korvant {

namespace {

constexpr double DegToRad = 0.0174532925199433;

constexpr double DuplicateTime = 0.02 * OneSecond;
constexpr double TwoMinutes = 120 * OneSecond;
constexpr double DefaultSensorStep = 0.1015 * OneSecond;
constexpr double WalkingSpeed = 1.3888888888888888; // m/s, 5 km/h
constexpr double SlowDriving = 5.555555555555555;   // m/s, 20 km/h
constexpr double SpeedJump = 13.88888888888889;     // m/s, 50 km/h
constexpr double LongStep = 20 * OneSecond; // a gap on a recorder's track; as the median step, a sparse track
constexpr double SparseLegSpeed = 250 / 3.6; // m/s
constexpr double WrongDateRest = 600 * OneSecond;

// The value of rank m/2 (counted from 0) in increasing order: the upper middle for an even count.
double MedianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Metres per second over a time difference in days; a jump with no time between is infinitely fast.
double SpeedMs(double metres, double days) {
    const double seconds = DaysToSeconds(std::fabs(days));
    if (seconds > 0) return metres / seconds;
    return metres > 0 ? std::numeric_limits<double>::infinity() : 0;
}

double Quick(const TMovingPoint& a, const TMovingPoint& b) {
    return QuickDistance(a.Lat, a.Lon, b.Lat, b.Lon);
}

void MarkSuspect(TMovingPoint& point) {
    // A void fix stays void: suspect ranks better than void.
    point.FixStatus = std::max<uint8_t>(point.FixStatus, FixSuspect);
}

bool IsWholeDegree(double value) {
    return value == std::trunc(value);
}

// 2. Day jumps of receivers that get the date wrong. A jump of more than half a day is a wrong
// date only when taking whole days off it leaves a step of 0 to 10 minutes; a longer rest is a
// car parked overnight. The dates most points agree on win.
void RepairDayJumps(std::vector<TMovingPoint>& points) {
    const size_t n = points.size();
    std::vector<double> shift(n, 0);
    for (size_t i = 1; i < n; ++i) {
        const double step = points[i].Time - points[i - 1].Time;
        shift[i] = shift[i - 1];
        if (std::fabs(step) <= 0.5) continue;
        const double days = std::round(step);
        const double rest = step - days;
        if (rest >= -OneMillisecond && rest <= WrongDateRest) shift[i] -= days;
    }
    std::map<double, size_t> votes;
    for (const double s : shift)
        ++votes[s];
    double agreed = shift[n - 1];
    size_t most = votes[agreed];
    for (const auto& [s, count] : votes) {
        if (count > most) {
            agreed = s;
            most = count;
        }
    }
    for (size_t i = 0; i < n; ++i)
        points[i].Time += shift[i] - agreed;
    // A single fix far out of order between two in order has a wrong time, not a wrong place in
    // the log: it goes halfway between them.
    for (size_t i = 1; i + 2 < n; ++i) {
        const double before = points[i - 1].Time, a = points[i].Time, b = points[i + 1].Time,
                     c = points[i + 2].Time;
        if (a < c && a > b + OneMillisecond && b < before) points[i + 1].Time = (a + c) / 2;
    }
}

// Runs of equal times (a receiver faster than its clock's resolution) are spread back over the
// gap before them, at most one median step apart; nothing outside a run moves.
void SpreadEqualTimes(std::vector<TMovingPoint>& points) {
    const size_t n = points.size();
    std::vector<double> steps(n - 1);
    for (size_t i = 0; i + 1 < n; ++i)
        steps[i] = points[i + 1].Time - points[i].Time;
    double step = MedianOf(std::move(steps));
    if (step < OneMillisecond) step = OneSecond;
    for (size_t first = 0; first < n;) {
        size_t last = first;
        while (last + 1 < n && points[last + 1].Time - points[first].Time < OneMillisecond)
            ++last;
        const auto count = static_cast<double>(last - first + 1);
        if (last > first) {
            const double time = points[last].Time;
            const double spacing = first > 0 ? std::min(step, (time - points[first - 1].Time) / count) : step;
            for (size_t k = first; k < last; ++k)
                points[k].Time = time - static_cast<double>(last - k) * spacing;
        }
        first = last + 1;
    }
}

// 4. Outliers: a fix far off between close neighbours. Void fixes say nothing about where the
// car was and take no part.
void MarkOutliers(std::vector<TMovingPoint>& all) {
    std::vector<TMovingPoint*> points;
    for (auto& point : all)
        if (point.FixStatus != FixVoid) points.push_back(&point);
    const size_t n = points.size();
    for (size_t i = 0; i + 2 < n; ++i) {
        TMovingPoint& a = *points[i];
        TMovingPoint& b = *points[i + 1];
        TMovingPoint& c = *points[i + 2];
        const TMovingPoint* d = i + 3 < n ? points[i + 3] : nullptr;
        const double dab = Quick(a, b), dac = Quick(a, c), dbc = Quick(b, c);
        const double dcd = d ? Quick(c, *d) : 0;
        const double vab = SpeedMs(dab, b.Time - a.Time);
        const double vac = SpeedMs(dac, c.Time - a.Time);
        const double vbc = SpeedMs(dbc, c.Time - b.Time);
        if (std::max({vab, vac, vbc}) <= WalkingSpeed) continue;

        if (std::fabs(c.Time - a.Time) < 6 * OneSecond && 8 * dac < dab) MarkSuspect(b);
        if (8 * dbc < dab && 8 * dbc < dcd) MarkSuspect(c);
        if (8 * dab < dbc && 8 * dcd < dbc) MarkSuspect(c);
        if (dcd > 0 && b.FixStatus != FixSuspect && c.FixStatus != FixSuspect) {
            const double vcd = SpeedMs(dcd, d->Time - c.Time);
            const double fastest = std::max(vbc, vab);
            if ((fastest > SlowDriving && std::fabs(vcd - vac) < 0.1 * vcd && fastest > 2 * vac) ||
                (vbc > SlowDriving && vbc > 2 * vab && vbc > 2 * vcd) || vbc > vab + SpeedJump)
                MarkSuspect(b);
        }
    }
}

} // namespace

double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2) {
    if (std::fabs(lat1 - lat2) <= SamePlaceDegrees && std::fabs(lon1 - lon2) <= SamePlaceDegrees) return 0;
    const double phi1 = lat1 * DegToRad, phi2 = lat2 * DegToRad;
    double c = std::sin(phi1) * std::sin(phi2) +
               std::cos(phi1) * std::cos(phi2) * std::cos((lon2 - lon1) * DegToRad);
    c = std::clamp(c, 0.0, 1.0);
    return std::acos(c) * EarthRadiusM;
}

namespace {
// GreatCircleDistance along a line of fixes, each latitude's sine and cosine worked out once: the
// same operations in the same order, so the same metres.
class TPathDistance {
public:
    double Step(const TMovingPoint& from, const TMovingPoint& to) {
        if (std::fabs(from.Lat - to.Lat) <= SamePlaceDegrees &&
            std::fabs(from.Lon - to.Lon) <= SamePlaceDegrees)
            return 0;
        if (for_ != &from) {
            const double phi1 = from.Lat * DegToRad;
            sin_ = std::sin(phi1);
            cos_ = std::cos(phi1);
        }
        const double phi2 = to.Lat * DegToRad;
        const double sin2 = std::sin(phi2), cos2 = std::cos(phi2);
        double c = sin_ * sin2 + cos_ * cos2 * std::cos((to.Lon - from.Lon) * DegToRad);
        c = std::clamp(c, 0.0, 1.0);
        for_ = &to;
        sin_ = sin2;
        cos_ = cos2;
        return std::acos(c) * EarthRadiusM;
    }

private:
    const TMovingPoint* for_ = nullptr; // the point sin_ and cos_ belong to
    double sin_ = 0;
    double cos_ = 0;
};
} // namespace

double QuickDistance(double lat1, double lon1, double lat2, double lon2) {
    const double dLat = std::fabs(lat1 - lat2), dLon = std::fabs(lon1 - lon2);
    if (dLat <= SamePlaceDegrees && dLon <= SamePlaceDegrees) return 0;
    return (dLat + dLon * (90 - std::fabs(lat2)) / 90) * MetresPerDegree;
}

TMovingInfoLoad TMovingInfo::LoadFromFile(const std::string& fileName, bool quick, double videoEnd,
                                          double videoDuration, TMovingInfoLoader& loader) {
    TMovingInfoLoad result;
    TTrackInfo track;
    const bool loaded = ReadTrackFromFile(fileName, track, loader);
    result.FormatsMet = std::move(track.FormatsMet);
    if (!loaded) return result;
    result.Format = track.FormatName;
    result.Model = std::make_unique<TMovingInfo>(CreateFromTrack(std::move(track), fileName, quick));
    if (HasDate(videoEnd)) result.Model->FitToTimeRange(videoEnd, videoDuration);
    return result;
}

TMovingInfo TMovingInfo::CreateFromTrack(const TTrackInfo& track, const std::string& fileName, bool quick) {
    return Build(track, nullptr, fileName, quick);
}

TMovingInfo TMovingInfo::CreateFromTrack(TTrackInfo&& track, const std::string& fileName, bool quick) {
    return Build(track, &track.Items, fileName, quick);
}

TMovingInfo TMovingInfo::Build(const TTrackInfo& track, std::vector<TTrackItem>* release,
                               const std::string& fileName, bool quick) {
    TMovingInfo model;
    size_t gpsCount = 0, sensorCount = 0;
    for (const auto& item : track.Items) {
        if (item.Kind == TrackItemGps) ++gpsCount;
        if (item.Kind == TrackItemGSensor) ++sensorCount;
    }
    model.Points.reserve(gpsCount);
    model.Samples.reserve(sensorCount);

    int32_t lastPoint = -1; // the fix an untimed sample was read with
    for (size_t i = 0; i < track.Items.size(); ++i) {
        const TTrackItem& item = track.Items[i];
        if (item.Kind == TrackItemGps) {
            TMovingPoint& point = model.Points.emplace_back();
            point.Time = item.Time;
            point.Lon = item.Lon;
            point.Lat = item.Lat;
            point.Alt = item.Alt;
            point.Course = item.Course;
            point.Speed = item.Speed;
            point.Trip = item.Trip;
            point.FixStatus = item.FixStatus;
            if (item.FixStatus == FixValid)
                model.FixQuality = 2;
            else if (model.FixQuality == 0)
                model.FixQuality = 1;
            // Void fixes at the origin stay distinct, 10 cm apart per item.
            if (point.Lon == 0 && point.Lat == 0) point.Lat = static_cast<double>(i * 10) * SamePlaceDegrees;
            lastPoint = static_cast<int32_t>(model.Points.size() - 1);
        } else if (item.Kind == TrackItemGSensor) {
            TMovingSample& sample = model.Samples.emplace_back();
            sample.Time = item.Time;
            sample.X = item.X;
            sample.Y = item.Y;
            sample.Z = item.Z;
            if (item.Time == 0) {
                // Only the first sample after a fix is linked to it.
                sample.Link = lastPoint;
                lastPoint = -1;
            }
        }
    }

    // A long log's items are not kept beside the points while these are cleaned.
    if (release != nullptr) std::vector<TTrackItem>().swap(*release);

    if (!track.NoPostProcessing) {
        model.CleanPoints();
        model.TimeSensorSamples(fileName);
        model.CenterSensorAxes();
    }
    model.ComputeSensorMagnitudes();
    model.ComputeDerived(quick);
    return model;
}

void TMovingInfo::CleanPoints() {
    auto& points = Points;

    // 1. Duplicates: the same fix reported twice within 0.02 s. Untimed points have no second
    // report to be.
    if (points.size() > 1) {
        std::vector<int32_t> newIndex(points.size());
        size_t kept = 0;
        bool dropped = false;
        for (size_t i = 1; i < points.size(); ++i) {
            const TMovingPoint& last = points[kept];
            const TMovingPoint& point = points[i];
            const bool duplicate = IsTimed(point) && IsTimed(last) &&
                                   std::fabs(point.Time - last.Time) <= DuplicateTime &&
                                   (point.Lon == 0 || point.Lat == 0 ||
                                    (std::fabs(point.Lon - last.Lon) <= SamePlaceDegrees &&
                                     std::fabs(point.Lat - last.Lat) <= SamePlaceDegrees));
            if (duplicate) {
                newIndex[i] = -1;
                dropped = true;
            } else {
                points[++kept] = point;
                newIndex[i] = static_cast<int32_t>(kept);
            }
        }
        if (dropped) {
            const auto count = static_cast<int32_t>(points.size());
            points.resize(kept + 1);
            for (auto& sample : Samples)
                if (sample.Link >= 0 && sample.Link < count)
                    sample.Link = newIndex[static_cast<size_t>(sample.Link)];
        }
    }

    // The time repairs work on the timed points alone; untimed ones keep their places.
    std::vector<size_t> slots;
    for (size_t i = 0; i < points.size(); ++i)
        if (IsTimed(points[i])) slots.push_back(i);
    if (slots.size() < 2) return;
    // When every point is timed (the usual log) the points themselves are worked on, their own
    // numbers kept aside, rather than a copy of them all.
    const bool allTimed = slots.size() == points.size();
    std::vector<int32_t> ownIndex;
    std::vector<TMovingPoint> timed;
    if (allTimed) {
        ownIndex.resize(points.size());
        for (size_t k = 0; k < points.size(); ++k)
            ownIndex[k] = points[k].Index;
        timed.swap(points);
    } else {
        timed.resize(slots.size());
        for (size_t k = 0; k < slots.size(); ++k)
            timed[k] = points[slots[k]];
    }
    for (size_t k = 0; k < slots.size(); ++k)
        timed[k].Index = static_cast<int32_t>(k); // where it came from, until written back

    RepairDayJumps(timed);
    // 3. Fixes that arrive out of order take their place by time.
    const auto earlier = [](const TMovingPoint& a, const TMovingPoint& b) { return a.Time < b.Time; };
    if (!std::is_sorted(timed.begin(), timed.end(), earlier))
        std::stable_sort(timed.begin(), timed.end(), earlier);
    SpreadEqualTimes(timed);
    MarkOutliers(timed);

    const size_t pointCount = allTimed ? timed.size() : points.size();
    std::vector<int32_t> newIndex(pointCount);
    for (size_t i = 0; i < pointCount; ++i)
        newIndex[i] = static_cast<int32_t>(i);
    for (size_t k = 0; k < slots.size(); ++k) {
        const size_t from = slots[static_cast<size_t>(timed[k].Index)];
        newIndex[from] = static_cast<int32_t>(slots[k]);
        timed[k].Index = allTimed ? ownIndex[from] : points[from].Index;
    }
    if (allTimed) {
        points.swap(timed);
    } else {
        for (size_t k = 0; k < slots.size(); ++k)
            points[slots[k]] = timed[k];
    }
    for (auto& sample : Samples)
        if (sample.Link >= 0 && static_cast<size_t>(sample.Link) < points.size())
            sample.Link = newIndex[static_cast<size_t>(sample.Link)];
}

void TMovingInfo::TimeSensorSamples(const std::string& fileName) {
    auto& samples = Samples;
    if (samples.size() == 1) samples.clear();
    if (samples.empty()) return;
    const size_t n = samples.size();

    // Samples read with a fix take its time; then repeated and missing times are cleared.
    for (auto& sample : samples)
        if (!HasDate(sample.Time) && sample.Link >= 0 && static_cast<size_t>(sample.Link) < Points.size())
            sample.Time = Points[static_cast<size_t>(sample.Link)].Time;
    double lastDistinct = 0;
    for (auto& sample : samples) {
        if (!HasDate(sample.Time) || sample.Time == lastDistinct)
            sample.Time = 0;
        else
            lastDistinct = sample.Time;
    }
    // Backwards: a time that runs against the order is cleared, and earlier times follow the jump.
    {
        double shift = 0, later = 0;
        for (size_t i = n; i-- > 0;) {
            double& time = samples[i].Time;
            if (time == 0) continue;
            time += shift;
            if (later == 0 || (time < later && later - time < 1)) {
                later = time;
            } else {
                shift -= time - later;
                time = 0;
            }
        }
    }

    bool ownTimes = false;
    for (const auto& sample : samples)
        ownTimes = ownTimes || sample.Time != 0;
    if (!ownTimes) {
        // Spread the samples over the time the recording file was being written.
        const auto times = GetFileTimes(fileName);
        if (times) {
            const double modified = FileTimeToLocalDateTime(times->WriteNs);
            double created = FileTimeToLocalDateTime(times->CreationNs);
            if (modified - created <= 0 || modified - created > 4 * OneHour)
                created = modified - DefaultSensorStep * static_cast<double>(n);
            samples.front().Time = created;
            samples.back().Time = modified;
        }
    }

    // Interpolate between timed samples and extrapolate at both ends by the sensor period.
    std::vector<double> steps;
    if (ownTimes) steps.push_back(DefaultSensorStep);
    size_t first = n, previous = n;
    for (size_t i = 0; i < n; ++i) {
        if (samples[i].Time == 0) continue;
        if (first == n) first = i;
        if (previous != n) {
            const double step =
                (samples[i].Time - samples[previous].Time) / static_cast<double>(i - previous);
            steps.push_back(step);
            for (size_t k = previous + 1; k < i; ++k)
                samples[k].Time = samples[previous].Time + step * static_cast<double>(k - previous);
        }
        previous = i;
    }
    SensorPeriod = steps.empty() ? 0 : 0.99 * MedianOf(std::move(steps));
    if (first == n) return; // nothing to time the samples by
    for (size_t k = 0; k < first; ++k)
        samples[k].Time = samples[first].Time - SensorPeriod * static_cast<double>(first - k);
    for (size_t k = previous + 1; k < n; ++k)
        samples[k].Time = samples[previous].Time + SensorPeriod * static_cast<double>(k - previous);

    // A sensor clock that disagrees with the GPS clock follows the GPS clock.
    const auto firstTimed = std::find_if(Points.begin(), Points.end(), IsTimed);
    const auto lastTimed = std::find_if(Points.rbegin(), Points.rend(), IsTimed);
    if (firstTimed != Points.end() && &*firstTimed != &*lastTimed) {
        const double pointStart = firstTimed->Time, pointEnd = lastTimed->Time;
        const double sampleStart = samples.front().Time, sampleEnd = samples.back().Time;
        const double overlap = std::min(pointEnd, sampleEnd) - std::max(pointStart, sampleStart);
        if (overlap < std::min(pointEnd - pointStart, sampleEnd - sampleStart)) {
            const double byEnd = pointEnd - sampleEnd, byStart = pointStart - sampleStart;
            const double shift = std::fabs(byEnd) <= std::fabs(byStart) ? byEnd : byStart;
            for (auto& sample : samples)
                sample.Time += shift;
        }
    }
}

void TMovingInfo::CenterSensorAxes() {
    if (Samples.empty()) return;
    std::vector<double> values(Samples.size());
    // Removes gravity and the mounting tilt.
    for (double TMovingSample::*axis : {&TMovingSample::Z, &TMovingSample::Y, &TMovingSample::X}) {
        for (size_t i = 0; i < Samples.size(); ++i)
            values[i] = Samples[i].*axis;
        const double median = MedianOf(values);
        for (auto& sample : Samples)
            sample.*axis -= median;
    }
}

void TMovingInfo::ComputeSensorMagnitudes() {
    for (size_t i = 0; i < Samples.size(); ++i) {
        TMovingSample& s = Samples[i];
        s.Magnitude = std::sqrt(s.X * s.X + s.Y * s.Y + s.Z * s.Z);
        if (i + 1 < Samples.size()) {
            const TMovingSample& next = Samples[i + 1];
            s.Change = std::sqrt((s.X - next.X) * (s.X - next.X) + (s.Y - next.Y) * (s.Y - next.Y));
        }
    }
}

void TMovingInfo::ComputeDerived(bool quick) {
    // Thousands of calls into the maths library follow: after reading a log, they would each pay
    // for the vector state the C library's routines left behind.
    ClearUpperVectorState();
    auto widen = [this](double time) {
        if (!HasDate(time)) return;
        if (StartTime == 0 || time < StartTime) StartTime = time;
        if (time > EndTime) EndTime = time;
    };
    for (size_t i = 0; i < Samples.size(); ++i) {
        if (Samples[i].Index == 0) Samples[i].Index = static_cast<int32_t>(i);
        widen(Samples[i].Time);
    }

    // Drop whole-degree positions and repeated void fixes; void fixes shortly before a fix comes
    // back are noise of the receiver regaining it. The span is that of the points that stay, and
    // of the position-less marks of a video's start and end.
    {
        size_t kept = 0;
        for (const TMovingPoint& current : Points) {
            const TMovingPoint point = current; // its slot may be overwritten below
            if (IsWholeDegree(point.Lon) || IsWholeDegree(point.Lat)) {
                if (point.FixStatus != FixVoid) widen(point.Time);
                continue;
            }
            if (point.FixStatus == FixVoid && kept > 0 && Points[kept - 1].Lon == point.Lon &&
                Points[kept - 1].Lat == point.Lat)
                continue;
            if (point.FixStatus != FixVoid && kept > 0 && Points[kept - 1].FixStatus == FixVoid) {
                for (size_t j = kept; j-- > 0;) {
                    if (std::fabs(point.Time - Points[j].Time) > TwoMinutes) break;
                    if (Points[j].FixStatus < FixVoid) {
                        kept = j + 1;
                        break;
                    }
                }
            }
            Points[kept++] = point;
        }
        Points.resize(kept);
        for (const auto& point : Points)
            widen(point.Time);
    }

    const size_t n = Points.size();
    // Trip: great-circle steps between valid fixes, leaving out jumps no car makes. A recorder
    // writes a fix every second or so, and a long step there is a jump; a route of few points far
    // apart (a median step of 20 s or more) counts every leg a car can drive.
    {
        std::vector<double> steps;
        const TMovingPoint* previous = nullptr;
        for (const TMovingPoint& point : Points) {
            if (point.FixStatus != FixValid || !HasDate(point.Time)) continue;
            if (previous) steps.push_back(std::fabs(point.Time - previous->Time));
            previous = &point;
        }
        const bool sparse = !steps.empty() && MedianOf(std::move(steps)) >= LongStep;
        const TMovingPoint* lastValid = nullptr;
        TPathDistance distance;
        for (size_t i = 0; i < n; ++i) {
            TMovingPoint& point = Points[i];
            if (point.Index == 0) point.Index = static_cast<int32_t>(i);
            if (point.Trip == 0) {
                point.Trip = lastValid ? lastValid->Trip : 0;
                if (point.FixStatus == FixValid && lastValid) {
                    const double dt = std::fabs(point.Time - lastValid->Time);
                    const double d = distance.Step(*lastValid, point);
                    const double metresPerSecond = d / DaysToSeconds(dt + OneMillisecond);
                    // Without times there is no jump to tell: the geometry is the length.
                    if (!IsTimed(point) || !IsTimed(*lastValid) ||
                        (sparse ? metresPerSecond < SparseLegSpeed
                                : metresPerSecond < 500 && d < 1000 && dt < LongStep))
                        point.Trip += d;
                }
            }
            if (point.FixStatus == FixValid) lastValid = &point;
        }
    }
    if (n > 1) {
        if (Points[0].Alt == 0 && Points[1].Alt != 0) Points[0].Alt = Points[1].Alt;
        if (Points[n - 1].Alt == 0 && Points[n - 2].Alt != 0) Points[n - 1].Alt = Points[n - 2].Alt;
    }
    if (quick || n < 2) return;

    auto valid = [this](size_t i) { return Points[i].FixStatus == FixValid; };
    auto timedValid = [&](size_t i) { return valid(i) && IsTimed(Points[i]); };
    // Bearing from the neighbours, where the receiver gave none.
    for (size_t i = 0; i < n; ++i) {
        if (!valid(i) || Points[i].Course >= 0) continue;
        const TMovingPoint& a = Points[i > 0 ? i - 1 : 0];
        const TMovingPoint& b = Points[std::min(i + 1, n - 1)];
        if (a.Lon == b.Lon && a.Lat == b.Lat) {
            Points[i].Course = -1;
        } else {
            double course =
                std::atan2((b.Lon - a.Lon) * std::cos(a.Lat * DegToRad), b.Lat - a.Lat) / DegToRad;
            if (course < 0) course += 360;
            Points[i].Course = course;
        }
    }
    // Speed from the trip over the narrowest window of valid fixes with distinct times.
    for (size_t i = 0; i < n; ++i) {
        if (!timedValid(i) || Points[i].Speed >= 0) continue;
        double dt = 0;
        size_t a = i, b = i;
        bool accepted = false;
        for (size_t k = 1; k <= 10; ++k) {
            a = i >= k ? i - k : 0;
            b = std::min(i + k, n - 1);
            if (!timedValid(a) || !timedValid(b)) break;
            dt = Points[b].Time - Points[a].Time;
            if (a == 0 || b == n - 1 ||
                (Points[a].Time != Points[i].Time && Points[b].Time != Points[i].Time && dt > 0)) {
                accepted = true;
                break;
            }
        }
        if (accepted && dt > 0)
            Points[i].Speed = static_cast<double>((Points[b].Trip - Points[a].Trip) / 1000) / DaysToHours(dt);
        else
            Points[i].Speed = -1;
    }
    // Across a gap of invalid fixes, speed and trip run linearly between the valid ends.
    {
        size_t previous = n;
        for (size_t q = 0; q < n; ++q) {
            if (!valid(q)) continue;
            const size_t p = previous;
            previous = q;
            if (p == n || q - p < 2 || Points[p].Speed < 0 || Points[q].Speed < 0) continue;
            for (size_t m = p + 1; m < q; ++m) {
                const double f = static_cast<double>(m - p) / static_cast<double>(q - p);
                TMovingPoint& point = Points[m];
                point.Course = -1;
                if (point.Speed < 0) point.Speed = Points[p].Speed + (Points[q].Speed - Points[p].Speed) * f;
                point.Trip = Points[p].Trip + (Points[q].Trip - Points[p].Trip) * static_cast<long double>(f);
            }
        }
    }
    for (auto& point : Points)
        if (point.Speed < 0) point.Speed = 0;
    for (size_t i = 1; i < n; ++i) {
        TMovingPoint& a = Points[i - 1];
        const TMovingPoint& b = Points[i];
        const double seconds = DaysToSeconds(std::fabs(a.Time - b.Time));
        a.Accel = (a.Speed < 0 || b.Speed < 0 || seconds <= 0 || !IsTimed(a) || !IsTimed(b))
                      ? 0
                      : (b.Speed - a.Speed) / 3.6 / seconds / 9.8;
    }
    Points[n - 1].Accel = Points[n - 2].Accel;
}

} // namespace korvant
