/*
 * Tests the moving-telemetry model TMovingInfo end to end with gtest. Covered areas are distance
 * formulas, cleaning of points (duplicates, bad times, spikes, void fixes), derived speed, course,
 * trip and acceleration, timing of sensor samples, queries, export to TTrackInfo, map segments and
 * loading from files. Helpers in the anonymous namespace build fixes, points and samples around
 * one base place and time. Most tests either fill Points and Samples directly and call a single
 * step (CleanPoints, ComputeDerived, TimeSensorSamples) or go through CreateFromTrack or
 * LoadFromFile, which run the whole pipeline. Times are day-based doubles in which S is one
 * second, so every time tolerance is a fraction of a day.
 */
#include "telemetry/GpsInfoManager.h"
#include "telemetry/MovingInfo.h"
#include "telemetry/Subtitles.h"

#include "infra/Translate.h"
#include "infra/Utils.h"
#include "infra/UtilsFile.h"

#include "GpsTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

using namespace korvant;
using namespace korvant::test;

namespace {

// Every test time is T0 plus multiples of S, and a whole 1 added to a time moves it by a day.
const double T0 = EncodeDateTime({2024, 5, 1, 10, 0, 0, 0});
constexpr double S = OneSecond;
// Used for all time comparisons, because day-based doubles keep only about a microsecond of
// precision near T0.
constexpr double Tiny = 1e-4 * OneSecond; // 0.1 ms

// A 40 km/h drive north, one fix per second, at a place with no whole-degree coordinates.
constexpr double BaseLat = 55.5123, BaseLon = 37.6123;
// Metres covered in one second at 40 km/h (about 11.11 m), which is the spacing of consecutive
// one-second fixes.
constexpr double StepM = 40 / 3.6;
// Converts metres to degrees of latitude; for longitude the tests also divide by cos(latitude), as
// in the spike test and TripSpeedCourseAndAcceleration.
constexpr double DegPerM = 1 / MetresPerDegree;

// Course -1 and, by default, speed -1 leave nothing for the model to copy, so the model must
// derive both values itself.
TTrackItem Fix(double time, double lat, double lon, uint8_t status = FixValid, double speed = -1) {
    TTrackItem item = GpsFix(time, lat, lon);
    item.Course = -1;
    item.Speed = speed;
    item.FixStatus = status;
    return item;
}

// Mirrors Fix for tests that fill TMovingPoint vectors directly and skip CreateFromTrack; note
// that speed comes before status here, while Fix takes status first.
TMovingPoint Point(double time, double lat, double lon, double speed = -1, uint8_t status = FixValid) {
    TMovingPoint p;
    p.Time = time;
    p.Lat = lat;
    p.Lon = lon;
    p.Speed = speed;
    p.Course = -1;
    p.FixStatus = status;
    return p;
}

// A time of 0 is what TimesSamples uses for a sample without a time.
TMovingSample Sample(double time, double x = 0, double y = 0, double z = 0) {
    TMovingSample s;
    s.Time = time;
    s.X = x;
    s.Y = y;
    s.Z = z;
    return s;
}

// Fixes one second apart, each metresPerSecond further north. For example, Drive(12) covers 11
// steps, about 122.2 m.
TTrackInfo Drive(int count, double metresPerSecond = StepM) {
    TTrackInfo track;
    for (int i = 0; i < count; ++i)
        track.Items.push_back(Fix(T0 + i * S, BaseLat + i * metresPerSecond * DegPerM, BaseLon));
    return track;
}

// An independent haversine reference for GreatCircleDistance. The constant r turns the degree
// inputs into radians, and EarthRadiusM is shared, so results agree within the test's tolerance.
double Haversine(double lat1, double lon1, double lat2, double lon2) {
    const double r = 0.0174532925199433;
    const double a = std::pow(std::sin((lat2 - lat1) * r / 2), 2) +
                     std::cos(lat1 * r) * std::cos(lat2 * r) * std::pow(std::sin((lon2 - lon1) * r / 2), 2);
    return 2 * EarthRadiusM * std::asin(std::sqrt(a));
}

} // namespace

// Great-circle values come from the reference above. Quick values follow |dlat| + |dlon|·(90 −
// lat)/90 degrees times MetresPerDegree. At 60° one degree of longitude counts a third, and in the
// sixth case the latitude 59.9343 of the second point scales the longitude difference.
TEST(MovingDistance, FormulasAgainstKnownValues) {
    struct Case {
        double lat1, lon1, lat2, lon2, greatCircle, quick;
    } cases[] = {
        {55.75, 37.62, 55.75, 37.62, 0, 0},
        {55.75, 37.62, 55.75 + 8e-8, 37.62 - 8e-8, 0, 0}, // closer than 1 cm
        {0, 0, 0, 1, MetresPerDegree, MetresPerDegree},
        {0, 0, 1, 0, MetresPerDegree, MetresPerDegree},
        {60, 10, 60, 11, Haversine(60, 10, 60, 11), MetresPerDegree / 3},
        {55.7558, 37.6173, 59.9343, 30.3351, Haversine(55.7558, 37.6173, 59.9343, 30.3351),
         (4.1785 + 7.2822 * (90 - 59.9343) / 90) * MetresPerDegree},
        // Beyond a quarter of the globe the cosine is clamped at 0.
        {0, 0, 0, 180, EarthRadiusM * M_PI / 2, 180 * MetresPerDegree},
    };
    // The tolerance is 1 cm plus one part in a billion, which leaves room for the case tens of
    // thousands of kilometres long.
    for (const auto& c : cases) {
        EXPECT_NEAR(GreatCircleDistance(c.lat1, c.lon1, c.lat2, c.lon2), c.greatCircle,
                    0.01 + c.greatCircle * 1e-9)
            << c.lat2 << " " << c.lon2;
        EXPECT_NEAR(QuickDistance(c.lat1, c.lon1, c.lat2, c.lon2), c.quick, 1e-6) << c.lat2 << " " << c.lon2;
    }
}

// Two points 0.01 s apart at the same place count as a duplicate, and the later one is removed.
// Sample links are then renumbered: a link to the removed point becomes -1, and links past it move
// down by one (3 becomes 2).
TEST(MovingClean, DuplicateFixIsRemovedAndItsSampleUnlinked) {
    TMovingInfo m;
    m.Points = {Point(T0, BaseLat, BaseLon), Point(T0 + S, BaseLat + 1e-4, BaseLon),
                Point(T0 + 1.01 * S, BaseLat + 1e-4, BaseLon), Point(T0 + 2 * S, BaseLat + 2e-4, BaseLon)};
    m.Samples = {Sample(0), Sample(0), Sample(0)};
    m.Samples[0].Link = 1;
    m.Samples[1].Link = 2; // read with the duplicate
    m.Samples[2].Link = 3;
    // Removes the third point, whose time T0 + 1.01 s falls on the second point's position.
    m.CleanPoints();
    ASSERT_EQ(m.Points.size(), 3u);
    // The surviving last point keeps its own time; only its position in the vector changes.
    EXPECT_NEAR(m.Points[2].Time, T0 + 2 * S, Tiny);
    EXPECT_EQ(m.Samples[0].Link, 1);
    EXPECT_EQ(m.Samples[1].Link, -1);
    EXPECT_EQ(m.Samples[2].Link, 2);
}

// Points are 1e-5° apart (about 1.1 m), so no duplicate removal interferes and only times change.
// A +1 or -1 in a time is a whole day. The expected values show that equal times spread backwards
// one second each, or over the gap before them (T0, T0+S, T0+S gives T0+0.5 S). Date slips are
// judged by the date most fixes share, and a true overnight gap is left alone.
TEST(MovingClean, RepairsTimes) {
    struct Case {
        const char* what;
        std::vector<double> times, expected;
    } cases[] = {
        {"last point a day late",
         {T0, T0 + S, T0 + 2 * S, T0 + 3 * S, T0 + 1 + 4 * S},
         {T0, T0 + S, T0 + 2 * S, T0 + 3 * S, T0 + 4 * S}},
        {"point in the middle a day early",
         {T0, T0 + S, T0 - 1 + 2 * S, T0 + 3 * S, T0 + 4 * S},
         {T0, T0 + S, T0 + 2 * S, T0 + 3 * S, T0 + 4 * S}},
        {"three equal times", {T0, T0, T0}, {T0 - 2 * S, T0 - S, T0}},
        {"a run of equal times spreads over the gap before it; nothing earlier moves",
         {T0, T0 + S, T0 + S, T0 + 3 * S},
         {T0, T0 + 0.5 * S, T0 + S, T0 + 3 * S}},
        {"a point out of order between its neighbours",
         {T0, T0 + S, T0 - 5 * S, T0 + 3 * S, T0 + 4 * S},
         {T0, T0 + S, T0 + 2 * S, T0 + 3 * S, T0 + 4 * S}},
        {"fixes arriving out of order are sorted, the others keep their times",
         {T0, T0 + S, T0 + 4 * S, T0 + 2 * S, T0 + 3 * S, T0 + 5 * S},
         {T0, T0 + S, T0 + 2 * S, T0 + 3 * S, T0 + 4 * S, T0 + 5 * S}},
        {"a swapped pair of millisecond times",
         {T0 + 0.013 * S, T0 + 1.007 * S, T0 + 2.994 * S, T0 + 2.011 * S, T0 + 4.002 * S},
         {T0 + 0.013 * S, T0 + 1.007 * S, T0 + 2.011 * S, T0 + 2.994 * S, T0 + 4.002 * S}},
        {"two days of driving: the night is no wrong date",
         {T0, T0 + 540 * S, T0 + 1 - 600 * S, T0 + 1 - 60 * S},
         {T0, T0 + 540 * S, T0 + 1 - 600 * S, T0 + 1 - 60 * S}},
        {"a day late for the last two of five: the dates most fixes have win",
         {T0, T0 + S, T0 + 2 * S, T0 + 1 + 3 * S, T0 + 1 + 4 * S},
         {T0, T0 + S, T0 + 2 * S, T0 + 3 * S, T0 + 4 * S}},
    };
    // Each case builds a fresh model, so the state of one case never carries into the next.
    for (const auto& c : cases) {
        TMovingInfo m;
        for (size_t i = 0; i < c.times.size(); ++i)
            m.Points.push_back(Point(c.times[i], BaseLat + static_cast<double>(i) * 1e-5, BaseLon));
        m.CleanPoints();
        ASSERT_EQ(m.Points.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(m.Points[i].Time, c.expected[i], Tiny) << c.what << " #" << i;
    }
}

// The middle fix is pushed 300 m east; dividing by cos(latitude) turns the metres into longitude
// degrees at BaseLat.
TEST(MovingClean, SpikeIsSuspectAndNotDrawn) {
    TTrackInfo track = Drive(12);
    const double spikeLon = BaseLon + 300 * DegPerM / std::cos(BaseLat * M_PI / 180);
    track.Items[6].Lon = spikeLon;
    // CreateFromTrack runs cleaning and derivation, and the suspect fix stays in Points with only
    // its status changed.
    const TMovingInfo m = TMovingInfo::CreateFromTrack(track, "", false);
    ASSERT_EQ(m.Points.size(), 12u);
    EXPECT_EQ(m.Points[6].FixStatus, FixSuspect);
    // Index 5, the fix just before the spike, is left out of the check.
    for (size_t i : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 9u, 10u, 11u})
        EXPECT_EQ(m.Points[i].FixStatus, FixValid) << i;
    // No drawn vertex may sit at the spike's longitude, so Segments leaves suspect fixes out.
    for (const auto& segment : m.Segments(0))
        for (const auto& v : segment)
            EXPECT_NE(v.Lon, spikeLon);
    // The trip runs past the spike as if it were not there.
    EXPECT_NEAR(m.Length(), 11 * StepM, 0.5);
}

// Void fixes sit at 0,0 and would look like a jump of thousands of kilometres. The test expects
// them to be dropped before the outlier check, so none of the real fixes next to them becomes
// suspect.
TEST(MovingClean, VoidFixesTakeNoPartInTheOutlierTest) {
    // A loss of fix on both sides (void fixes at the origin) of a straight drive.
    TTrackInfo track;
    for (int i = 0; i < 3; ++i)
        track.Items.push_back(Fix(T0 + i * S, 0, 0, FixVoid));
    for (int i = 3; i < 13; ++i)
        track.Items.push_back(Fix(T0 + i * S, BaseLat + i * StepM * DegPerM, BaseLon));
    for (int i = 13; i < 16; ++i)
        track.Items.push_back(Fix(T0 + i * S, 0, 0, FixVoid));
    const TMovingInfo m = TMovingInfo::CreateFromTrack(track, "", false);
    // Sixteen items minus three void ones on each side leaves 10.
    ASSERT_EQ(m.Points.size(), 10u);
    for (const auto& point : m.Points)
        EXPECT_EQ(point.FixStatus, FixValid) << (point.Time - T0) / S;
    // The summary spans the points that remain.
    EXPECT_NEAR(m.StartTime, T0 + 3 * S, Tiny);
    EXPECT_NEAR(m.EndTime, T0 + 12 * S, Tiny);
    EXPECT_NEAR(m.Length(), 9 * StepM, 0.5);
}

// The repeated second on fix 5 is resolved as in RepairsTimes: point 4 moves to 3.5 s and point 5
// keeps 4 s, while points 0 to 3 are untouched. Fixes with time -1 keep -1 and stay valid.
// StartTime and EndTime come only from the timed fixes.
TEST(MovingClean, UntimedPointsKeepTheirPlacesAndTimedOnesTheirTimes) {
    // Timed fixes with a repeated second, then a route without times 1 km a step.
    TTrackInfo track = Drive(6);
    track.Items[5].Time = track.Items[4].Time;
    for (int i = 0; i < 4; ++i)
        track.Items.push_back(Fix(-1, BaseLat + 0.01 + i * 1000 * DegPerM, BaseLon + 0.01));
    const TMovingInfo m = TMovingInfo::CreateFromTrack(track, "", false);
    ASSERT_EQ(m.Points.size(), 10u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(m.Points[i].Time, T0 + i * S, Tiny) << i;
    EXPECT_NEAR(m.Points[4].Time, T0 + 3.5 * S, Tiny);
    EXPECT_NEAR(m.Points[5].Time, T0 + 4 * S, Tiny);
    for (size_t i = 6; i < 10; ++i) {
        EXPECT_EQ(m.Points[i].Time, -1) << i;
        EXPECT_EQ(m.Points[i].FixStatus, FixValid) << i;
    }
    EXPECT_NEAR(m.StartTime, T0, Tiny);
    EXPECT_NEAR(m.EndTime, T0 + 4 * S, Tiny);
    // The route's length is its geometry; the speed is that of the timed part.
    const double toRoute =
        GreatCircleDistance(m.Points[5].Lat, m.Points[5].Lon, m.Points[6].Lat, m.Points[6].Lon);
    // Five timed steps, plus the leg to the first route point, plus three 1 km route legs.
    EXPECT_NEAR(m.Length(), 5 * StepM + toRoute + 3000, 1);
    // Five steps of 11.11 m in 4 s is 13.9 m/s, which is 50 km/h. This shows the average uses the
    // timed part's length over its time span.
    EXPECT_NEAR(m.AvgSpeed(), 50, 0.5); // five steps in four seconds

    // A route alone: no times made up, no speed.
    TTrackInfo route;
    for (int i = 0; i < 5; ++i)
        route.Items.push_back(Fix(-1, BaseLat + i * 1000 * DegPerM, BaseLon));
    const TMovingInfo r = TMovingInfo::CreateFromTrack(route, "", false);
    ASSERT_EQ(r.Points.size(), 5u);
    // With no timed point at all, StartTime stays 0 and AvgSpeed reports -1 instead of making up a
    // value.
    EXPECT_EQ(r.StartTime, 0);
    EXPECT_NEAR(r.Length(), 4000, 1);
    EXPECT_EQ(r.AvgSpeed(), -1);
}

// Legs from point 0 to point 9 are four steps north, three steps east at 40 km/h, then two east at
// 50 km/h. The `lat +=` inside the first call means point 0 is already one step north of BaseLat.
TEST(MovingDerived, TripSpeedCourseAndAcceleration) {
    // North at 40 km/h, then east at 40 km/h speeding up to 50 km/h.
    TMovingInfo m;
    double lat = BaseLat, lon = BaseLon;
    // One metre of longitude in degrees at BaseLat, where a degree of longitude is shorter than a
    // degree of latitude by the factor cos(latitude).
    const double lonPerM = DegPerM / std::cos(BaseLat * M_PI / 180);
    for (int i = 0; i < 5; ++i)
        m.Points.push_back(Point(T0 + i * S, lat += StepM * DegPerM, lon));
    for (int i = 5; i < 10; ++i)
        m.Points.push_back(Point(T0 + i * S, lat, lon += (i < 8 ? StepM : 50 / 3.6) * lonPerM));
    // Speed and course start at -1 in every point, so ComputeDerived has to produce them from
    // positions and times.
    m.ComputeDerived(false);
    ASSERT_EQ(m.Points.size(), 10u);
    EXPECT_NEAR(m.Points[2].Speed, 40, 0.1);
    EXPECT_NEAR(m.Points[2].Course, 0, 0.1);
    EXPECT_NEAR(m.Points[7].Course, 90, 0.5);
    EXPECT_NEAR(m.Points[9].Speed, 50, 0.1);
    // Trip is the sum of all legs up to point 9: seven legs at 11.11 m plus two at 13.89 m, about
    // 105.5 m.
    EXPECT_NEAR(static_cast<double>(m.Points[9].Trip), 7 * StepM + 2 * 50 / 3.6, 0.3);
    EXPECT_EQ(m.Points[9].Index, 9);
    // 40 -> 45 km/h in one second.
    EXPECT_NEAR(m.Points[7].Accel, (m.Points[8].Speed - m.Points[7].Speed) / 3.6 / 9.8, 1e-6);
    // The last point has no following leg, so it repeats the previous point's acceleration.
    EXPECT_EQ(m.Points[9].Accel, m.Points[8].Accel);
    // Length is in metres and the time span in days; multiplying the days by 24 gives hours, so
    // the average comes out in km/h.
    EXPECT_NEAR(m.AvgSpeed(), (m.Length() / 1000) / (9 * S * 24), 1e-4);
}

// A 1500 m leg in one second is not counted, so point 1's trip stays 0 and only the following
// 11.11 m leg adds to it.
TEST(MovingDerived, TripIgnoresJumpsAndGapsAreBridged) {
    TMovingInfo jump;
    jump.Points = {Point(T0, BaseLat, BaseLon), Point(T0 + S, BaseLat + 1500 * DegPerM, BaseLon),
                   Point(T0 + 2 * S, BaseLat + (1500 + StepM) * DegPerM, BaseLon)};
    jump.ComputeDerived(true);
    EXPECT_EQ(jump.Points[1].Trip, 0);
    EXPECT_NEAR(static_cast<double>(jump.Points[2].Trip), StepM, 0.01);

    // A fix without speed between fixes of 40 and 60 km/h two positions apart gets 50.
    TMovingInfo gap;
    // The middle point is suspect and has no speed. Trip of 20 is preset on the last point, and
    // course 123 on the middle one, to show which values ComputeDerived replaces.
    gap.Points = {Point(T0, BaseLat, BaseLon, 40), Point(T0 + S, BaseLat + 1e-4, BaseLon, -1, FixSuspect),
                  Point(T0 + 2 * S, BaseLat + 2e-4, BaseLon, 60)};
    gap.Points[2].Trip = 20;
    gap.Points[1].Course = 123;
    gap.ComputeDerived(false);
    // The speed is filled with the mean of its neighbours, (40 + 60) / 2; the trip is filled
    // halfway between 0 and 20, and the course is cleared to -1.
    EXPECT_DOUBLE_EQ(gap.Points[1].Speed, 50);
    EXPECT_DOUBLE_EQ(static_cast<double>(gap.Points[1].Trip), 10);
    EXPECT_EQ(gap.Points[1].Course, -1);
}

// A 1.5 km leg in two minutes is 1.5 / (2/60) = 45 km/h. The 20 km leg in two minutes is 600 km/h,
// so the trip stays at 4500 across it and then adds the next 1.5 km.
TEST(MovingDerived, SparseRoutesCountEveryLegACarCanDrive) {
    // Fixes two minutes apart: 1.5 km legs (45 km/h), then a 20 km jump (600 km/h) that no car makes.
    constexpr double Minutes2 = 120 * S;
    const double north[] = {0, 1500, 3000, 4500, 24500, 26000};
    TMovingInfo route;
    for (size_t i = 0; i < std::size(north); ++i)
        route.Points.push_back(
            Point(T0 + static_cast<double>(i) * Minutes2, BaseLat + north[i] * DegPerM, BaseLon));
    route.ComputeDerived(false);
    const double trips[] = {0, 1500, 3000, 4500, 4500, 6000};
    for (size_t i = 0; i < std::size(trips); ++i)
        EXPECT_NEAR(static_cast<double>(route.Points[i].Trip), trips[i], 1) << i;
    EXPECT_NEAR(route.Points[1].Speed, 45, 0.05);

    // Through the whole model: the speedometer and the subtitles show what the trip says.
    TTrackInfo track;
    for (int i = 0; i < 4; ++i)
        track.Items.push_back(Fix(T0 + i * Minutes2, BaseLat + i * 1500 * DegPerM, BaseLon));
    const TMovingInfo m = TMovingInfo::CreateFromTrack(track, "", false);
    EXPECT_NEAR(m.Length(), 4500, 1);
    EXPECT_NEAR(m.AvgSpeed(), 45, 0.05);
    // Halfway between fixes 1 and 2, ValueAt interpolates the trip to 2250 and keeps the leg speed
    // of 45.
    const TMovingPoint point = m.ValueAt(T0 + 1.5 * Minutes2).Point;
    EXPECT_NEAR(point.Speed, 45, 0.05);
    EXPECT_NEAR(static_cast<double>(point.Trip), 2250, 1);
    TTrackInfo exported;
    m.ToTrackInfo(exported);
    // Exported item 2 is the third fix, whose trip is 3000 m, and the subtitle template reads that
    // value.
    EXPECT_EQ(ExpandSubtitleTemplate(exported.Items[2], "%track% m, %speed% km/h"), "3000 m, 45 km/h");

    // A recorder's track (a fix a second) keeps the guard: a 300 m leg after a 30 s gap is a jump.
    TTrackInfo dense = Drive(10);
    // This fix comes 30 s after the last one and 300 m further on, about 36 km/h. The expected
    // length still excludes it, which shows a tight limit applies to one-second recordings when
    // this flag is true.
    dense.Items.push_back(Fix(T0 + 39 * S, dense.Items.back().Lat + 300 * DegPerM, BaseLon));
    const TMovingInfo d = TMovingInfo::CreateFromTrack(dense, "", true);
    EXPECT_NEAR(d.Length(), 9 * StepM, 0.01);
}

// The expected result keeps fixes at 0, 4, 200 and 400 s. The whole-degree longitude is dropped,
// and so are both voids just before the fix returns. The void 200 s before the next fix is kept.
TEST(MovingDerived, DropsBadPoints) {
    TMovingInfo m;
    m.Points = {
        Point(T0, BaseLat, BaseLon),
        Point(T0 + S, BaseLat + 1e-4, 37.0),                       // whole degree
        Point(T0 + 2 * S, BaseLat + 2e-4, BaseLon, -1, FixVoid),   // void, before the fix returns
        Point(T0 + 3 * S, BaseLat + 2e-4, BaseLon, -1, FixVoid),   // void repeat
        Point(T0 + 4 * S, BaseLat + 3e-4, BaseLon),                // the fix returns
        Point(T0 + 200 * S, BaseLat + 4e-4, BaseLon, -1, FixVoid), // void, long before the next fix
        Point(T0 + 400 * S, BaseLat + 5e-4, BaseLon),
    };
    m.ComputeDerived(true);
    std::vector<double> times;
    for (const auto& p : m.Points)
        times.push_back(std::round((p.Time - T0) / S));
    // Times are rounded to whole seconds so that day-based rounding cannot fail the vector
    // comparison.
    EXPECT_EQ(times, (std::vector<double>{0, 4, 200, 400}));
    EXPECT_EQ(m.StartTime, T0);
    EXPECT_EQ(m.EndTime, T0 + 400 * S);
}

// A time of 0 marks an untimed sample. Each case states the SensorPeriod the model must report. In
// the third case the out-of-order T0+5P is cleared, and the earlier samples are placed P apart,
// backwards from the interpolated time.
TEST(MovingSensor, TimesSamples) {
    const double P = 0.1 * S;
    struct Case {
        const char* what;
        std::vector<double> times, expected;
        double period;
    } cases[] = {
        {"interpolated between timed samples",
         {T0, 0, 0, T0 + 3 * P},
         {T0, T0 + P, T0 + 2 * P, T0 + 3 * P},
         0.99 * 0.1015 * S},
        {"repeated times cleared, the tail extrapolated",
         {T0, T0, T0 + 2 * P, T0 + 2 * P, 0},
         {T0, T0 + P, T0 + 2 * P, T0 + 2 * P + 0.99 * 0.1015 * S, T0 + 2 * P + 2 * 0.99 * 0.1015 * S},
         0.99 * 0.1015 * S},
        {"a time running against the order is cleared and earlier ones follow",
         {T0, T0 + P, T0 + 5 * P, T0 + 3 * P},
         {T0 - 2 * P, T0 - P, T0 + P, T0 + 3 * P},
         0.99 * 0.1015 * S},
        {"ten per second",
         {T0, T0 + P, T0 + 2 * P, T0 + 3 * P, T0 + 4 * P},
         {T0, T0 + P, T0 + 2 * P, T0 + 3 * P, T0 + 4 * P},
         0.99 * P},
    };
    for (const auto& c : cases) {
        TMovingInfo m;
        for (double t : c.times)
            m.Samples.push_back(Sample(t));
        // The empty string means no media file, so no file times are available to fall back on.
        m.TimeSensorSamples("");
        ASSERT_EQ(m.Samples.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(m.Samples[i].Time, c.expected[i], Tiny) << c.what << " #" << i;
        EXPECT_NEAR(m.SensorPeriod, c.period, 1e-6 * S) << c.what;
    }

    // With a single sample no period can be measured, and TimeSensorSamples clears the list.
    TMovingInfo single;
    single.Samples = {Sample(T0)};
    single.TimeSensorSamples("");
    EXPECT_TRUE(single.Samples.empty());
}

// Three fixes a second apart are each followed by four sensor samples. Each sample takes the time
// of the fix it follows, plus quarter-second steps.
TEST(MovingSensor, LinkedSamplesTakeTheFixTimeAndFollowTheGpsClock) {
    TTrackInfo track;
    for (int i = 0; i < 3; ++i) {
        track.Items.push_back(Fix(T0 + i * S, BaseLat + i * 1e-4, BaseLon));
        for (int k = 0; k < 4; ++k)
            track.Items.push_back(SensorSample(0, 0.1 * k, 0.2, 1.0));
    }
    const TMovingInfo m = TMovingInfo::CreateFromTrack(track, "", false);
    ASSERT_EQ(m.Samples.size(), 12u);
    // Between fixes the samples share the second; past the last fix they run at the sensor period.
    EXPECT_NEAR(m.SensorPeriod, 0.99 * 0.25 * S, 1e-6 * S);
    for (size_t i = 0; i < 12; ++i) {
        // Samples 0 to 8 sit 0.25 s apart from T0; sample 8 is the first after the last fix, at
        // T0+2 s. Samples 9 to 11 follow it at SensorPeriod steps.
        const double expected = i <= 8 ? T0 + 0.25 * S * static_cast<double>(i)
                                       : T0 + 2 * S + m.SensorPeriod * static_cast<double>(i - 8);
        EXPECT_NEAR(m.Samples[i].Time, expected, Tiny) << i;
    }
    // Gravity and tilt removed.
    EXPECT_NEAR(m.Samples[0].Z, 0, 1e-12);
    EXPECT_NEAR(m.Samples[0].Y, 0, 1e-12);
    EXPECT_NEAR(m.Samples[0].X, -0.2, 1e-12);
    EXPECT_NEAR(m.Samples[0].Change, 0.1, 1e-12);
    // The last sample has no successor, so its change is 0.
    EXPECT_EQ(m.Samples[11].Change, 0);
    EXPECT_EQ(m.SensorCount(), 12);

    // A sensor clock 100 s off is moved onto the fixes by the smaller of the two end shifts.
    TMovingInfo off;
    off.Points = {Point(T0, BaseLat, BaseLon), Point(T0 + 10 * S, BaseLat + 1e-3, BaseLon)};
    for (int i = 0; i <= 10; ++i)
        off.Samples.push_back(Sample(T0 + 100 * S + i * 0.1 * S));
    off.TimeSensorSamples("");
    EXPECT_NEAR(off.Samples.back().Time, T0 + 10 * S, Tiny);
    EXPECT_NEAR(off.Samples.front().Time, T0 + 9 * S, Tiny);
}

// Five untimed samples are spread evenly from the file's creation time to its write time,
// (modified − created) / 4 apart.
TEST(MovingSensor, UntimedSamplesSpreadOverTheFileTimes) {
    korvant::test::TTempDir dir("moving_sensor");
    const auto file = dir / "REC0001.MOV";
    korvant::test::WriteFile(file, "x");
    const auto before = GetFileTimes(file);
    ASSERT_TRUE(before);
    // Ten minutes after creation, in nanoseconds; 600LL keeps the product in 64 bits.
    const int64_t written = before->CreationNs + 600LL * 1000000000LL; // ten minutes of recording
    ASSERT_TRUE(SetFileTimes(file, written, written));
    const auto times = GetFileTimes(file);
    // File times come in Unix nanoseconds and are turned into day-based local time, the form the
    // model's sample times are compared in.
    const double modified = UnixSecondsToDateTime(times->WriteNs / 1e9) + LocalTimeOffset();
    double created = UnixSecondsToDateTime(times->CreationNs / 1e9) + LocalTimeOffset();
    // Where the file system has no birth time, the expected creation time is worked back from the
    // modification time instead.
    if (!times->HasBirthTime) created = modified - 0.1015 * S * 5;

    TTrackInfo track;
    for (int i = 0; i < 5; ++i)
        track.Items.push_back(SensorSample(-1, 0.1, 0.1, 1));
    const TMovingInfo m = TMovingInfo::CreateFromTrack(track, file.string(), false);
    ASSERT_EQ(m.Samples.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(m.Samples[i].Time, created + (modified - created) * static_cast<double>(i) / 4, Tiny)
            << i;
    // There are no fixes, so the quality stays 0.
    EXPECT_EQ(m.FixQuality, 0);
}

// Three fixes are 1 s and then 10 s apart. Point 0 has altitude 0 and trips are preset.
// ComputeSensorMagnitudes prepares the samples, and StartTime and EndTime are set by hand because
// ComputeDerived is not called.
TEST(MovingQuery, ValueAt) {
    TMovingInfo m;
    m.Points = {Point(T0, BaseLat, BaseLon, 40), Point(T0 + S, BaseLat + 2e-4, BaseLon + 2e-4, 60),
                Point(T0 + 11 * S, BaseLat + 4e-4, BaseLon, 60)};
    m.Points[0].Course = 350;
    m.Points[1].Course = 10;
    m.Points[2].Course = -1;
    m.Points[0].Alt = 0;
    m.Points[1].Alt = 150;
    m.Points[2].Alt = 170;
    m.Points[1].Trip = 30;
    m.Points[2].Trip = 60;
    m.Samples = {Sample(T0, 0.1, 0.2, 0.3), Sample(T0 + 0.1 * S, 0.3, 0.4, 0.5)};
    m.ComputeSensorMagnitudes();
    m.StartTime = T0;
    m.EndTime = T0 + 11 * S;

    struct Case {
        double at;
        bool hasPoint;
        double lat, speed, alt, course, trip;
        bool exact;
    } cases[] = {
        {T0, true, BaseLat, 40, 150, 350, 0, true},                 // a zero altitude is a missing one
        {T0 + 0.5 * S, true, BaseLat + 1e-4, 50, 150, 0, 15, true}, // bearings 350 and 10 meet at 0
        {T0 + 0.25 * S, true, BaseLat + 0.5e-4, 45, 150, 355, 7.5, true},
        {T0 + 6 * S, true, BaseLat + 3e-4, 60, 160, 10, 45, false},  // mid-gap of 10 s
        {T0 + 2 * S, true, BaseLat + 2.2e-4, 60, 152, 10, 33, true}, // within 1.5 s of a fix
        {T0 - 2 * S, true, BaseLat, 40, 0, 350, 0, true},
        {T0 + 13 * S, true, BaseLat + 4e-4, 60, 170, -1, 60, true}, // 2 s after the last
        {T0 + 15 * S, false, 0, 0, 0, 0, 0, false},                 // 4 s after the last
        {T0 - 4 * S, false, 0, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        const TMovingValue v = m.ValueAt(c.at);
        const double seconds = (c.at - T0) / S;
        ASSERT_EQ(v.HasPoint(), c.hasPoint) << seconds;
        EXPECT_EQ(v.Exact, c.exact) << seconds;
        if (!c.hasPoint) continue;
        EXPECT_NEAR(v.Point.Lat, c.lat, 1e-9) << seconds;
        // Day-based times carry about a microsecond: compare to 1e-5 of the values.
        EXPECT_NEAR(v.Point.Speed, c.speed, 1e-3) << seconds;
        EXPECT_NEAR(v.Point.Alt, c.alt, 1e-3) << seconds;
        // std::remainder folds the difference into ±180, so a result of 355 or -5 compares equal
        // to 355. The next two checks keep the course in [-1, 360).
        EXPECT_NEAR(std::remainder(v.Point.Course - c.course, 360), 0, 1e-3) << seconds;
        EXPECT_GE(v.Point.Course, -1);
        EXPECT_LT(v.Point.Course, 360);
        EXPECT_NEAR(static_cast<double>(v.Point.Trip), c.trip, 1e-3) << seconds;
    }

    const TMovingValue half = m.ValueAt(T0 + 0.05 * S);
    ASSERT_TRUE(half.HasSample());
    // Halfway between samples with X 0.1 and 0.3, X is interpolated to 0.2 and the time to the
    // query time.
    EXPECT_NEAR(half.Sample.X, 0.2, 1e-5);
    EXPECT_NEAR(half.Sample.Time, T0 + 0.05 * S, Tiny);
    EXPECT_NEAR(m.ValueAt(T0 + 2 * S).Sample.X, 0.3, 1e-12); // the last sample, within 3 s
    EXPECT_FALSE(m.ValueAt(T0 + 4 * S).HasSample());

    // With no points at all, ValueAt returns a value without a point.
    TMovingInfo empty;
    EXPECT_FALSE(empty.ValueAt(T0).HasPoint());
}

// Speed equals the elapsed seconds (0, 10, …, 40), so each column's min and max show which time it
// was sampled at.
TEST(MovingQuery, SampleSeriesColumns) {
    TMovingInfo m;
    for (int i = 0; i < 5; ++i)
        m.Points.push_back(Point(T0 + 10 * i * S, BaseLat, BaseLon, 10.0 * i));

    struct Case {
        const char* what;
        double start, end;
        size_t columns;
        std::vector<int> counts;
        std::vector<double> mins, maxs;
    } cases[] = {
        {"one value per column",
         T0,
         T0 + 40 * S,
         5,
         {1, 1, 1, 1, 1},
         {0, 10, 20, 30, 40},
         {0, 10, 20, 30, 40}},
        {"two values share a column", T0, T0 + 30 * S, 3, {1, 2, 1}, {0, 10, 30}, {0, 20, 30}},
        {"entering and leaving between values",
         T0 + 4 * S,
         T0 + 36 * S,
         5,
         {1, 1, 1, 1, 1},
         {4, 10, 20, 30, 36},
         {4, 10, 20, 30, 36}},
        {"range between two values", T0 + 12 * S, T0 + 14 * S, 3, {1, 0, 1}, {12, 0, 14}, {12, 0, 14}},
        {"after the data", T0 + 50 * S, T0 + 60 * S, 2, {0, 0}, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<TGraphColumn> columns(c.columns);
        m.SampleSeries(TMovingSeries::Speed, c.start, c.end, columns);
        for (size_t i = 0; i < c.columns; ++i) {
            EXPECT_EQ(columns[i].Count, c.counts[i]) << c.what << " #" << i;
            EXPECT_NEAR(columns[i].Min, c.mins[i], 1e-4) << c.what << " #" << i;
            EXPECT_NEAR(columns[i].Max, c.maxs[i], 1e-4) << c.what << " #" << i;
        }
    }

    // A column's time is the range start, the time of the value it holds, or the range end, as the
    // three checks show.
    std::vector<TGraphColumn> columns(5);
    m.SampleSeries(TMovingSeries::Speed, T0 + 4 * S, T0 + 36 * S, columns);
    EXPECT_NEAR(columns[0].Time, T0 + 4 * S, Tiny);
    EXPECT_NEAR(columns[1].Time, T0 + 10 * S, Tiny);
    EXPECT_NEAR(columns[4].Time, T0 + 36 * S, Tiny);
    // There are no samples, so every magnitude column stays empty.
    m.SampleSeries(TMovingSeries::Magnitude, T0, T0 + 40 * S, columns);
    for (const auto& column : columns)
        EXPECT_EQ(column.Count, 0);
}

// Five points 10 s apart with trips 0 to 400, and five samples 5 s after each point.
TEST(MovingQuery, CropAndFit) {
    auto make = [] {
        TMovingInfo m;
        for (int i = 0; i < 5; ++i) {
            m.Points.push_back(Point(T0 + i * 10 * S, BaseLat, BaseLon));
            m.Points.back().Trip = 100.0 * i;
            m.Points.back().Index = i;
            m.Samples.push_back(Sample(T0 + i * 10 * S + 5 * S));
            m.Samples.back().Index = i;
        }
        m.StartTime = T0;
        m.EndTime = T0 + 45 * S;
        return m;
    };

    TMovingInfo cropped = make();
    // Times are given with the later one first; the kept range is 8 to 32 s, holding points at 10,
    // 20 and 30 s and samples at 15 and 25 s.
    cropped.Crop(T0 + 32 * S, T0 + 8 * S);
    ASSERT_EQ(cropped.Points.size(), 3u);
    ASSERT_EQ(cropped.Samples.size(), 2u);
    // Trip is rebased to 0 at the first kept point (100 becomes 0, 300 becomes 200), and Index is
    // renumbered from 0.
    EXPECT_EQ(cropped.Points[0].Trip, 0);
    EXPECT_EQ(cropped.Points[2].Trip, 200);
    EXPECT_EQ(cropped.Points[2].Index, 2);
    EXPECT_EQ(cropped.Samples[0].Index, 0);
    EXPECT_EQ(cropped.StartTime, T0 + 8 * S);
    EXPECT_EQ(cropped.EndTime, T0 + 32 * S);
    EXPECT_EQ(cropped.Length(), 200);

    // The model spans T0 to T0+45 s. Fitting to a 90 s span ending at T0+90 s stretches it
    // twofold. Fitting to 45 s ending at T0+1000 s shifts it by 955 s. A zero duration or an end
    // of 1.5 days leaves it unchanged.
    struct FitCase {
        double end, duration;
        double firstPoint, lastSample, start;
    } fits[] = {
        {T0 + 90 * S, 90 * S, T0, T0 + 90 * S, T0},                         // stretched twofold
        {T0 + 1000 * S, 45 * S, T0 + 955 * S, T0 + 1000 * S, T0 + 955 * S}, // moved
        {T0 + 45 * S, 45 * S, T0, T0 + 45 * S, T0},                         // already there
        {T0 + 90 * S, 0, T0, T0 + 45 * S, T0},                              // no duration: untouched
        {1.5, 45 * S, T0, T0 + 45 * S, T0},                                 // no date: untouched
    };
    for (const auto& f : fits) {
        TMovingInfo m = make();
        m.FitToTimeRange(f.end, f.duration);
        EXPECT_NEAR(m.Points.front().Time, f.firstPoint, Tiny);
        EXPECT_NEAR(m.Samples.back().Time, f.lastSample, Tiny);
        EXPECT_NEAR(m.StartTime, f.start, Tiny);
    }
}

// LinkSequence continues b's numbering and trip after a's: indexes 0 to 2 become 3 to 5, and trips
// 0, 5, 10 become 20, 25, 30. The empty model in between is skipped, and a is left unchanged.
TEST(MovingQuery, LinkSequenceAndAltitudes) {
    TMovingInfo a, empty, b;
    for (int i = 0; i < 3; ++i) {
        a.Points.push_back(Point(T0 + i * S, BaseLat, BaseLon));
        a.Points.back().Index = i;
        a.Points.back().Trip = 10.0 * i;
        a.Samples.push_back(Sample(T0 + i * S));
        a.Samples.back().Index = i;
        b.Points.push_back(Point(T0 + (60 + i) * S, BaseLat, BaseLon));
        b.Points.back().Index = i;
        b.Points.back().Trip = 5.0 * i;
    }
    TMovingInfo::LinkSequence({&a, &empty, &b});
    EXPECT_EQ(b.Points[0].Index, 3);
    EXPECT_EQ(b.Points[2].Index, 5);
    EXPECT_EQ(b.Points[2].Trip, 30);
    EXPECT_EQ(a.Points[2].Trip, 20);

    // Altitudes are interpolated by time from the source's points: 100 at 1 s and 160 at 4 s give
    // 120 and 140 between them. Own points outside the source's later range keep 0. The source
    // point before T0 is not used, so T0 also keeps 0 instead of a value between 999 and 100.
    TMovingInfo own;
    for (int i = 0; i < 6; ++i)
        own.Points.push_back(Point(T0 + i * S, BaseLat, BaseLon));
    TMovingInfo source;
    source.Points = {Point(T0 - S, 0, 0), Point(T0 + S, 0, 0), Point(T0 + 4 * S, 0, 0)};
    source.Points[0].Alt = 999; // before our track
    source.Points[1].Alt = 100;
    source.Points[2].Alt = 160;
    own.CopyAltitudes(source);
    std::vector<double> alts;
    for (const auto& p : own.Points)
        alts.push_back(p.Alt);
    EXPECT_EQ(alts, (std::vector<double>{0, 100, 120, 140, 160, 0}));
}

TEST(MovingQuery, CountsAndSummaries) {
    TMovingInfo m;
    EXPECT_EQ(m.PointCount(), 0);
    EXPECT_EQ(m.AvgSpeed(), -1);
    EXPECT_EQ(m.Length(), 0);
    m.Points = {Point(T0, BaseLat, BaseLon)};
    EXPECT_EQ(m.AvgSpeed(), -1);
    m.Points.push_back(Point(T0 + S, BaseLat, BaseLon));
    m.Points.back().Index = 9; // numbering kept across removed points
    // PointCount is the last point's Index plus one, not the vector size.
    EXPECT_EQ(m.PointCount(), 10);
    // Position 5 is past the end, so GetPoint returns a default point with time 0; position 1
    // returns the second element.
    EXPECT_EQ(m.GetPoint(5).Time, 0);
    EXPECT_EQ(m.GetPoint(1).Index, 9);
    EXPECT_EQ(m.CopyPoints().Samples.size(), 0u);

    TGeoPoint low{1, 1}, high{1, 1};
    const TMovingInfo drive = TMovingInfo::CreateFromTrack(Drive(3), "", false);
    // Bounds gives low the greatest latitude and high the least, and returns false when only void
    // fixes exist.
    ASSERT_TRUE(drive.Bounds(low, high));
    EXPECT_EQ(low.Lon, BaseLon);
    EXPECT_NEAR(low.Lat, BaseLat + 2 * StepM * DegPerM, 1e-12);
    EXPECT_NEAR(high.Lat, BaseLat, 1e-12);
    TMovingInfo voidOnly;
    voidOnly.Points = {Point(T0, BaseLat, BaseLon, -1, FixVoid)};
    EXPECT_FALSE(voidOnly.Bounds(low, high));
}

// Points 100 s apart with trips 0 and 1000; the samples lie just before the first fix, between the
// fixes and at the last fix's time.
TEST(MovingExport, ToTrackInfoMergesAndSummarises) {
    TMovingInfo m;
    m.Points = {Point(T0, BaseLat, BaseLon, 36), Point(T0 + 100 * S, BaseLat + 0.01, BaseLon + 0.01, 36)};
    m.Points[1].Trip = 1000;
    m.Samples = {Sample(T0 - 0.0005 * S, 1), Sample(T0 + 50 * S, 2), Sample(T0 + 100 * S, 3)};
    m.StartTime = T0;
    m.EndTime = T0 + 100.2 * S;

    TTrackInfo track;
    m.ToTrackInfo(track);
    std::vector<int> kinds;
    for (const auto& item : track.Items)
        kinds.push_back(item.Kind);
    // A sample of the same time (or a hair before) follows the fix.
    EXPECT_EQ(kinds, (std::vector<int>{1, 2, 2, 1, 2}));
    EXPECT_EQ(track.Items[1].X, 1);
    EXPECT_EQ(track.StartTime, T0);
    EXPECT_EQ(track.Length, 1000);
    // The centre is the midpoint of the latitudes. The height is the 0.01° latitude span in
    // metres.
    EXPECT_NEAR(track.CenterLat, BaseLat + 0.005, 1e-12);
    EXPECT_NEAR(track.HeightM, 0.01 * MetresPerDegree, 0.01);
    EXPECT_EQ(track.Name, "Track 2024.05.01 10-00-00");
    // The average uses EndTime − StartTime: 1000 m over 100.2 s is 9.98 m/s, which shows as 35.9
    // km/h.
    EXPECT_EQ(track.Description, "Duration: 0:01:41. Length: 1000m. AvgSpeed: 35.9km/h.");

    // A second file appends and widens the summary.
    TMovingInfo next = m;
    for (auto& p : next.Points)
        p.Time += 200 * S;
    next.Samples.clear();
    next.StartTime += 200 * S;
    next.EndTime += 200 * S;
    // The second argument is one hour in days. The name is rebuilt from the appended start time,
    // 200 s later, plus that hour; StartTime and the summed length widen the existing summary.
    next.ToTrackInfo(track, 1.0 / 24);
    EXPECT_EQ(track.Items.size(), 7u);
    EXPECT_EQ(track.StartTime, T0);
    EXPECT_EQ(track.Length, 2000);
    EXPECT_EQ(track.Name, "Track 2024.05.01 11-03-20");
}

// Fixes every 5 s and samples 2.5 s after each one; the fix at 15 s is suspect.
TEST(MovingExport, ToTrackInfoRange) {
    TMovingInfo m;
    for (int i = 0; i < 6; ++i) {
        m.Points.push_back(Point(T0 + i * 5 * S, BaseLat + i * 1e-4, BaseLon));
        m.Samples.push_back(Sample(T0 + (i * 5 + 2.5) * S, 0.1 * i));
    }
    m.Points[3].FixStatus = FixSuspect;

    // Seconds from T0, negative for samples.
    auto times = [](const TTrackInfo& t) {
        std::vector<double> out;
        for (const auto& item : t.Items)
            out.push_back((item.Kind == TrackItemGps ? 1 : -1) * std::round((item.Time - T0) / S * 10) / 10);
        return out;
    };
    struct Case {
        double start, end;
        bool suspect;
        std::vector<double> items;
    } cases[] = {
        {T0 + 5 * S, T0 + 26 * S, true, {5, -7.5, 10, -12.5, 15, -17.5, 20, -22.5, 25}},
        {T0 + 5 * S, T0 + 26 * S, false, {5, -7.5, 10, -12.5, -17.5, 20, -22.5, 25}},
        {T0 + 6 * S, T0 + 19 * S, true, {5, -7.5, 10, -12.5, 15, -17.5}}, // short: the fix before too
        {T0 + 7.5 * S, T0 + 12.5 * S, true, {5, -7.5, 10}},               // samples end before `end`
        {T0 + 40 * S, T0 + 41 * S, true, {}},
    };
    for (const auto& c : cases) {
        TTrackInfo track;
        track.Items.push_back(Fix(T0, 1, 1)); // emptied first
        m.ToTrackInfoRange(track, c.suspect, c.start, c.end);
        EXPECT_EQ(times(track), c.items) << (c.start - T0) / S;
    }
}

// Forty one-second fixes, with 10 s added from index 20 on and fix 30 made suspect.
// NoPostProcessing is set on the track before CreateFromTrack.
TEST(MovingMap, SegmentsAndBoxCounts) {
    TTrackInfo track = Drive(40);
    // A gap of 10 s after the 20th fix, and a suspect fix in the 30th place.
    for (size_t i = 20; i < 40; ++i)
        track.Items[i].Time += 10 * S;
    track.Items[30].FixStatus = FixSuspect;
    track.NoPostProcessing = true;
    const TMovingInfo m = TMovingInfo::CreateFromTrack(track, "", false);

    const auto fine = m.Segments(1);
    // The runs are fixes 0 to 19, fixes 20 to 29, and fixes 31 to 39; the suspect fix belongs to
    // none of them.
    ASSERT_EQ(fine.size(), 3u); // the gap and the suspect fix each end a run
    EXPECT_EQ(fine[0].size(), 20u);
    EXPECT_EQ(fine[1].size(), 10u);
    EXPECT_EQ(fine[2].size(), 9u);

    // Thinning keeps the ends of each run and vertices at least the tolerance apart; a run that
    // starts within tolerance of the previous end continues that polyline.
    const auto coarse = m.Segments(50);
    ASSERT_EQ(coarse.size(), 1u);
    std::vector<size_t> kept;
    for (const auto& v : coarse[0])
        for (size_t i = 0; i < m.Points.size(); ++i)
            if (m.Points[i].Time == v.Time) kept.push_back(m.Points[i].Index);
    // At 11.11 m a step, every fifth fix (55.6 m) is the first to reach 50 m, and the run ends 19,
    // 20, 29, 31 and 39 are always kept. Vertices are matched back to Points by exact time.
    EXPECT_EQ(kept, (std::vector<size_t>{0, 5, 10, 15, 19, 20, 25, 29, 31, 36, 39}));

    // TGeoBox takes longitude before latitude for each corner.
    const TGeoBox all{BaseLon - 1e-3, BaseLat - 1e-3, BaseLon + 1e-3, BaseLat + 1};
    // Thirty-nine of forty fixes: the suspect one is not counted.
    EXPECT_EQ(m.CountInBox(all, 1), 39);
    size_t coarseCount = 0;
    for (const auto& s : coarse)
        coarseCount += s.size();
    EXPECT_EQ(m.CountInBox(all, 50), static_cast<int>(coarseCount));
    // Bounds included: a box whose edge is the first fix holds it.
    const TGeoBox first{BaseLon, BaseLat, BaseLon, BaseLat};
    EXPECT_EQ(m.CountInBox(first, 1), 1);
}

namespace {
// TFakeLoader records the text it is handed and can throw on demand. For any non-empty text it
// returns an 11-fix drive. It stores whatever ShowError receives. Both container paths return
// false, so only the text path yields a track.
class TFakeLoader : public TMovingInfoLoader {
public:
    std::string text;
    bool throws = false;
    std::string errorTitle, errorText;
    bool LoadFromUserData(TSourceContainerFile&, TTrackInfo&) override { return false; }
    bool LoadFromContainerTracks(TSourceContainerFile&, TTrackInfo&) override { return false; }
    bool LoadFromText(std::string content, TTrackInfo& track) override {
        if (throws) throw std::runtime_error("bad log");
        text = content;
        if (content.empty()) return false;
        track = Drive(11);
        return true;
    }
    void ShowError(const std::string& title, const TResult& message) override {
        errorTitle = title;
        errorText = RenderResult(message);
    }
};
} // namespace

// The 11-fix drive spans 10 s. Fitting it to 20 s ending at T0+100 s stretches it, so it starts at
// T0+80 s.
TEST(MovingLoad, LoadsThroughTheManagerAndFitsToTheVideo) {
    korvant::test::TTempDir dir("moving_load");
    const std::string log = (dir / "FILE0001.nmea").string();
    korvant::test::WriteFile(log, "$GPRMC,1");

    TFakeLoader loader;
    auto m = TMovingInfo::LoadFromFile(log, false, T0 + 100 * S, 20 * S, loader).Model;
    ASSERT_TRUE(m);
    EXPECT_EQ(loader.text, "$GPRMC,1");
    EXPECT_NEAR(m->StartTime, T0 + 80 * S, Tiny);
    EXPECT_NEAR(m->Points.back().Time, T0 + 100 * S, Tiny);

    // Missing files make LoadFromFile return a false result without calling ShowError.
    EXPECT_FALSE(TMovingInfo::LoadFromFile((dir / "none.nmea").string(), true, 0, 0, loader));
    EXPECT_FALSE(TMovingInfo::LoadFromFile((dir / "none.MOV").string(), true, 0, 0, loader));
    EXPECT_TRUE(loader.errorText.empty());

    // A throw inside the loader becomes a false result and an error titled "Error" whose text
    // names the file.
    loader.throws = true;
    EXPECT_FALSE(TMovingInfo::LoadFromFile(log, true, 0, 0, loader));
    EXPECT_EQ(loader.errorTitle, "Error");
    EXPECT_EQ(loader.errorText, "Load " + log);
}

// Ten RMC sentences are built one second apart. The latitude minutes rise by 0.006 a fix, because
// the four-digit fraction grows by 60 each time.
TEST(MovingLoad, ReadsAnNmeaLogThroughTheTelemetryManager) {
    korvant::test::TTempDir dir("moving_nmea");
    std::string log;
    for (int i = 0; i < 10; ++i) {
        char body[128];
        std::snprintf(body, sizeof body, "GPRMC,1000%02d.000,A,5530.%04d,N,03736.7380,E,21.6,0.0,010524,,,A",
                      i, 7380 + 60 * i);
        // The NMEA checksum is the XOR of every character between '$' and '*', written as two hex
        // digits.
        unsigned char sum = 0;
        for (const char* c = body; *c; ++c)
            sum ^= static_cast<unsigned char>(*c);
        char line[160];
        std::snprintf(line, sizeof line, "$%s*%02X\r\n", body, sum);
        log += line;
    }
    const std::string path = (dir / "FILE0001.NMEA").string();
    korvant::test::WriteFile(path, log);

    TGpsManagerLoader loader(GpsInfoManager());
    const auto m = TMovingInfo::LoadFromFile(path, false, 0, 0, loader).Model;
    ASSERT_TRUE(m);
    ASSERT_EQ(m->Points.size(), 10u);
    EXPECT_EQ(m->FixQuality, 2);
    // 55 degrees and 30.738 minutes, converted to decimal degrees.
    EXPECT_NEAR(m->Points[0].Lat, 55 + 30.738 / 60, 1e-9);
    EXPECT_NEAR(m->Points[9].Time - m->Points[0].Time, 9 * S, Tiny);
    // Sentence times are UTC, and the model stores them shifted by LocalTimeOffset.
    EXPECT_NEAR(m->Points[0].Time, EncodeDateTime({2024, 5, 1, 10, 0, 0, 0}) + LocalTimeOffset(), Tiny);
    // Nine legs of 0.006 minutes of latitude each, converted to metres.
    EXPECT_NEAR(m->Length(), 9 * 0.006 / 60 * MetresPerDegree, 0.1);
}

// Forty thousand fixes in two formats. Each log is padded per fix so that the files pass the sizes
// in minimumBytes, and the loader must still return every fix and the last time.
TEST(MovingLoad, ReadsLongLogsWhole) {
    constexpr int Fixes = 40000;
    const TDateTime base = EncodeDateTime({2024, 5, 1, 6, 0, 0, 0});
    // Recorders' NMEA logs carry satellite sentences beside every fix: about 300 bytes a fix.
    std::string nmea;
    const std::string satellites = NmeaSentence("GPGSV,3,1,12" + std::string(230, ',')) + "\r\n";
    const std::string rmcLog = NmeaTrackText(base, 0, Fixes - 1);
    for (size_t from = 0; from < rmcLog.size();) {
        // end points just past the line's newline, so each RMC line is copied whole before the
        // satellite sentence is appended.
        const size_t end = rmcLog.find('\n', from) + 1;
        nmea.append(rmcLog, from, end - from).append(satellites);
        from = end;
    }
    // Programs' KML tracks: a placemark with a long description for every fix.
    std::string kml = "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n";
    const std::string description = "<description>" + std::string(900, 'd') + "</description>";
    for (int i = 0; i < Fixes; ++i) {
        // KML times are written in UTC with a Z suffix, so the local offset is taken off here; the
        // loader adds it back, and the expected times are base + i seconds.
        const TDateTimeParts t = DecodeDateTime(base + i * S - LocalTimeOffset());
        char point[200];
        std::snprintf(point, sizeof point,
                      "<Placemark><TimeStamp><when>%04d-%02d-%02dT%02d:%02d:%02dZ</when></TimeStamp>"
                      "<Point><coordinates>%.6f,%.6f,150</coordinates></Point>",
                      t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, BaseLon + i * 7e-6,
                      BaseLat + i * 7e-6);
        kml.append(point).append(description).append("</Placemark>\n");
    }
    kml += "</Document></kml>\n";

    TTempDir dir("moving_long_logs");
    const struct {
        const char* name;
        // References to the strings built above, which outlive the loop.
        const std::string& text;
        size_t minimumBytes;
    } cases[] = {{"drive.nmea", nmea, 12u << 20}, {"drive.kml", kml, 40u << 20}};
    for (const auto& c : cases) {
        // Confirms each text really reaches its intended size before loading.
        ASSERT_GE(c.text.size(), c.minimumBytes) << c.name;
        const std::string path = (dir / c.name).string();
        WriteFile(path, c.text);
        TGpsManagerLoader loader(GpsInfoManager());
        const auto m = TMovingInfo::LoadFromFile(path, false, 0, 0, loader).Model;
        ASSERT_TRUE(m) << c.name;
        EXPECT_EQ(m->Points.size(), static_cast<size_t>(Fixes)) << c.name;
        EXPECT_NEAR(m->Points.back().Time, base + (Fixes - 1) * S, Tiny) << c.name;
    }
}

// The file is made one byte larger than MaxTelemetryTextSize by resizing alone. LoadFromFile must
// refuse it before reading, so the loader never gets its text.
TEST(MovingLoad, ALogLargerThanTheLoaderTakesIsAnErrorThatSaysSo) {
    // Loads the built-in language strings so the rendered error message has text to search.
    LoadLanguagesFrom(BuiltInLangResources(), 1033);
    TTempDir dir("moving_huge_log");
    const auto path = dir / "huge.nmea";
    WriteFile(path.string(), "");
    std::filesystem::resize_file(path, MaxTelemetryTextSize + 1); // sparse: nothing is written
    TFakeLoader loader;
    EXPECT_FALSE(TMovingInfo::LoadFromFile(path.string(), false, 0, 0, loader).Model);
    EXPECT_TRUE(loader.text.empty()); // never handed to the loader
    // The message states the limit in GiB and names the file.
    EXPECT_NE(loader.errorText.find("1 GiB"), std::string::npos) << loader.errorText;
    EXPECT_NE(loader.errorText.find(path.string()), std::string::npos) << loader.errorText;
}
