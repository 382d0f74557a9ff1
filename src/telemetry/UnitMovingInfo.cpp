// Building a moving info: loading, cleaning the GPS points, timing the G-sensor samples and
// deriving trip, speed, bearing and acceleration.
#include "telemetry/UnitMovingInfo.h"

#include "infra/UnitUtils.h"
#include "infra/UnitUtilsFile.h"
#include "infra/UnitUtilsStr.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

} // namespace

double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2) {
    if (std::fabs(lat1 - lat2) <= SamePlaceDegrees && std::fabs(lon1 - lon2) <= SamePlaceDegrees) return 0;
    const double phi1 = lat1 * DegToRad, phi2 = lat2 * DegToRad;
    double c = std::sin(phi1) * std::sin(phi2) +
               std::cos(phi1) * std::cos(phi2) * std::cos((lon2 - lon1) * DegToRad);
    c = std::clamp(c, 0.0, 1.0);
    return std::acos(c) * EarthRadiusM;
}

double QuickDistance(double lat1, double lon1, double lat2, double lon2) {
    const double dLat = std::fabs(lat1 - lat2), dLon = std::fabs(lon1 - lon2);
    if (dLat <= SamePlaceDegrees && dLon <= SamePlaceDegrees) return 0;
    return (dLat + dLon * (90 - std::fabs(lat2)) / 90) * MetresPerDegree;
}

TMovingInfoLoad TMovingInfo::LoadFromFile(const std::string& fileName, bool quick, double videoEnd,
                                          double videoDuration, IMovingInfoLoader& loader) {
    TMovingInfoLoad result;
    TTrackInfo track;
    const bool loaded = ReadTrackFromFile(fileName, track, loader);
    result.FormatsMet = std::move(track.FormatsMet);
    if (!loaded) return result;
    result.Format = track.FormatName;
    result.Model = std::make_unique<TMovingInfo>(CreateFromTrack(track, fileName, quick));
    if (HasDate(videoEnd)) result.Model->FitToTimeRange(videoEnd, videoDuration);
    return result;
}

TMovingInfo TMovingInfo::CreateFromTrack(const TTrackInfo& track, const std::string& fileName, bool quick) {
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

    // 1. Duplicates: the same fix reported twice within 0.02 s.
    if (points.size() > 1) {
        std::vector<int32_t> newIndex(points.size());
        size_t kept = 0;
        bool dropped = false;
        for (size_t i = 1; i < points.size(); ++i) {
            const TMovingPoint& last = points[kept];
            const TMovingPoint& point = points[i];
            const bool duplicate = std::fabs(point.Time - last.Time) <= DuplicateTime &&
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

    const size_t n = points.size();
    if (n < 2) return;

    // 2. Day jumps of receivers that get the date wrong: compare with a time three quarters in.
    {
        std::vector<double> times(n);
        for (size_t i = 0; i < n; ++i)
            times[i] = points[i].Time;
        std::sort(times.begin(), times.end());
        const size_t position = n == 2 ? 1 : (n % 2 == 0 ? n / 2 + n / 4 - 1 : n / 2 + n / 4);
        const double reference = times[position];
        double& last = points[n - 1].Time;
        const double difference = last - reference;
        if (std::fabs(difference) > 1) last -= std::trunc(difference);
        for (size_t i = n - 1; i-- > 0;) {
            const double step = points[i + 1].Time - points[i].Time;
            if (std::fabs(step) > 0.5) points[i].Time += std::round(step);
        }
        for (size_t i = 0; i + 2 < n; ++i) {
            const double a = points[i].Time, b = points[i + 1].Time, c = points[i + 2].Time;
            if (a < c && a > b + OneMillisecond) points[i + 1].Time = (a + c) / 2;
        }
    }

    // 3. Spread equal times backwards, one median step apart. A log whose times mostly repeat
    // is a recorder writing one fix a second; distinct times a few hundredths of a second apart
    // are a fast receiver and keep their own step.
    {
        std::vector<double> steps(n - 1);
        for (size_t i = 0; i + 1 < n; ++i)
            steps[i] = points[i + 1].Time - points[i].Time;
        double step = MedianOf(std::move(steps));
        if (step < OneMillisecond) step = OneSecond;
        double shift = 0;
        for (size_t i = n - 1; i-- > 0;) {
            double& time = points[i].Time;
            const double next = points[i + 1].Time;
            if (next - time < step / 20) {
                time += shift;
                if (next - time < step / 20) {
                    const double moved = time - (next - step);
                    time = next - step;
                    shift -= moved;
                }
            } else {
                shift = 0;
            }
        }
    }

    // 4. Outliers: a fix far off between close neighbours.
    for (size_t i = 0; i + 2 < n; ++i) {
        TMovingPoint& a = points[i];
        TMovingPoint& b = points[i + 1];
        TMovingPoint& c = points[i + 2];
        const TMovingPoint* d = i + 3 < n ? &points[i + 3] : nullptr;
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
    if (Points.size() > 1) {
        const double pointStart = Points.front().Time, pointEnd = Points.back().Time;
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
    auto widen = [this](double time) {
        if (!HasDate(time)) return;
        if (StartTime == 0 || time < StartTime) StartTime = time;
        if (time > EndTime) EndTime = time;
    };
    for (size_t i = 0; i < Samples.size(); ++i) {
        if (Samples[i].Index == 0) Samples[i].Index = static_cast<int32_t>(i);
        widen(Samples[i].Time);
    }
    for (const auto& point : Points)
        widen(point.Time);

    // Drop whole-degree positions and repeated void fixes; void fixes shortly before a fix comes
    // back are noise of the receiver regaining it.
    {
        size_t kept = 0;
        for (const TMovingPoint& current : Points) {
            const TMovingPoint point = current; // its slot may be overwritten below
            if (IsWholeDegree(point.Lon) || IsWholeDegree(point.Lat)) continue;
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
        for (size_t i = 0; i < n; ++i) {
            TMovingPoint& point = Points[i];
            if (point.Index == 0) point.Index = static_cast<int32_t>(i);
            if (point.Trip == 0) {
                point.Trip = lastValid ? lastValid->Trip : 0;
                if (point.FixStatus == FixValid && lastValid) {
                    const double dt = std::fabs(point.Time - lastValid->Time);
                    const double d =
                        GreatCircleDistance(lastValid->Lat, lastValid->Lon, point.Lat, point.Lon);
                    const double metresPerSecond = d / DaysToSeconds(dt + OneMillisecond);
                    if (sparse ? metresPerSecond < SparseLegSpeed
                               : metresPerSecond < 500 && d < 1000 && dt < LongStep)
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
        if (!valid(i) || Points[i].Speed >= 0) continue;
        double dt = 0;
        size_t a = i, b = i;
        bool accepted = false;
        for (size_t k = 1; k <= 10; ++k) {
            a = i >= k ? i - k : 0;
            b = std::min(i + k, n - 1);
            if (!valid(a) || !valid(b)) break;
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
        a.Accel =
            (a.Speed < 0 || b.Speed < 0 || seconds <= 0) ? 0 : (b.Speed - a.Speed) / 3.6 / seconds / 9.8;
    }
    Points[n - 1].Accel = Points[n - 2].Accel;
}

} // namespace korvant
