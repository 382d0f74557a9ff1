// The telemetry model of one recording: cleaned GPS points and G-sensor samples, what is derived
// from them (trip, speed, bearing, acceleration, G magnitude) and the queries the views ask while
// a video plays.
#pragma once

#include "infra/Result.h"
#include "infra/Time.h"
#include "telemetry/GpsFormat.h"
#include "telemetry/TelemetryLoad.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvant {

// Earth radius of both distance helpers, and one degree on that sphere.
constexpr double EarthRadiusM = 6371000.0;
constexpr double MetresPerDegree = 111194.92664455873735;
// 1 cm in degrees: closer positions count as the same place.
constexpr double SamePlaceDegrees = 8.993216059187305e-08;

// Metres along the great circle; 0 for positions within 1 cm of each other.
double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2);
// A cheap Manhattan-style estimate in metres, good enough to compare neighbouring fixes.
double QuickDistance(double lat1, double lon1, double lat2, double lon2);

enum TFixStatus : uint8_t { FixValid = 0, FixSuspect = 1, FixVoid = 2 };

struct TMovingPoint {
    double Time = 0;
    double Lon = 0;
    double Lat = 0;
    double Alt = 0;
    double Course = 0;    // degrees clockwise from north; -1 unknown
    double Speed = 0;     // km/h
    long double Trip = 0; // metres from the first point
    uint8_t FixStatus = FixValid;
    int32_t Index = 0; // numbering across removals and across the linked files of one item
    double Accel = 0;  // longitudinal acceleration in g towards the next point
};

// A point read without a time (a planned route, a logger without a clock) keeps Time -1.
inline bool IsTimed(const TMovingPoint& point) {
    return HasDate(point.Time);
}

struct TMovingSample {
    double Time = 0;
    double X = 0, Y = 0, Z = 0; // g
    double Magnitude = 0;       // length of (X, Y, Z)
    double Change = 0;          // horizontal change towards the next sample
    int32_t Link = 0;           // the GPS point the sample was read with, -1 none
    int32_t Index = 0;
};

// One pixel column of a timeline graph.
struct TGraphColumn {
    double Min = 0;
    double Max = 0;
    int32_t Count = 0; // 0 = no data
    double Time = 0;   // date-time of the column's values, 0 unknown
};

// The series a timeline graph can show.
enum class TMovingSeries { Speed, Altitude, Magnitude, Change, X, Y, Z };

// The values at one instant; a zero Time means "nothing there".
struct TMovingValue {
    TMovingPoint Point;
    TMovingSample Sample;
    bool Exact = false; // the point lies on a well-covered stretch of valid fixes
    bool HasPoint() const { return Point.Time != 0; }
    bool HasSample() const { return Sample.Time != 0; }
};

struct TSegmentVertex {
    double Lon = 0;
    double Lat = 0;
    double Time = 0;
};
using TSegment = std::vector<TSegmentVertex>;

struct TGeoPoint {
    double Lon = 0;
    double Lat = 0;
};

struct TGeoBox {
    double MinLon = 0, MinLat = 0, MaxLon = 0, MaxLat = 0;
};

struct TMovingInfoLoad;

class TMovingInfo {
public:
    std::vector<TMovingSample> Samples; // in time order
    std::vector<TMovingPoint> Points;   // in time order
    double StartTime = 0;               // earliest point or sample; 0 none
    double EndTime = 0;
    double SensorPeriod = 0; // 0.99 x the median interval between timed samples, days
    uint8_t FixQuality = 0;  // 0 no points, 1 points without a valid fix, 2 a valid fix

    // A log file or a MOV/MP4 with telemetry; no model when there is none or it cannot be read.
    // With HasDate(videoEnd) the timeline is stretched onto [videoEnd - videoDuration, videoEnd].
    static TMovingInfoLoad LoadFromFile(const std::string& fileName, bool quick, double videoEnd,
                                        double videoDuration, TMovingInfoLoader& loader);
    // quick skips speed and bearing derivation (enough for a summary).
    static TMovingInfo CreateFromTrack(const TTrackInfo& track, const std::string& fileName, bool quick);
    // The same, letting the track's items go as soon as they are copied.
    static TMovingInfo CreateFromTrack(TTrackInfo&& track, const std::string& fileName, bool quick);

    // --- building steps, in the order CreateFromTrack runs them ---
    void CleanPoints();
    void TimeSensorSamples(const std::string& fileName);
    void CenterSensorAxes();
    void ComputeSensorMagnitudes();
    void ComputeDerived(bool quick);

    // --- queries ---
    int32_t PointCount() const;
    int32_t SensorCount() const;
    double Length() const;   // metres
    double AvgSpeed() const; // km/h; -1 unknown
    TMovingPoint GetPoint(int32_t index) const;

    TMovingInfo Copy() const { return *this; }
    TMovingInfo CopyPoints() const; // without samples
    void Append(const TMovingInfo& other);

    // Makes the models of consecutive files of one item continue each other's numbering and trip.
    static void LinkSequence(const std::vector<TMovingInfo*>& models);
    void CopyAltitudes(const TMovingInfo& source);
    void Crop(double end, double start);
    void FitToTimeRange(double end, double duration);

    TMovingValue ValueAt(double time) const;
    // Fills the columns (their count is the columns' size) for [start, end].
    void SampleSeries(TMovingSeries series, double start, double end,
                      std::vector<TGraphColumn>& columns) const;

    // Thinned polylines for the map; tolerance < 0 picks one by point count.
    std::vector<TSegment> Segments(double tolerance) const;
    int CountInBox(const TGeoBox& box, double tolerance) const;
    // (min longitude, max latitude) and (max longitude, min latitude) over valid points; false,
    // and the corners untouched, when there is none.
    bool Bounds(TGeoPoint& minCorner, TGeoPoint& maxCorner) const;

    // Appends to a track (several models may be merged into one). displayTimeOffset is the time
    // shift chosen for display, used for the track's name.
    void ToTrackInfo(TTrackInfo& track, double displayTimeOffset = 0) const;
    // Refills the track's items with the points in [start, end] and samples in [start, end).
    void ToTrackInfoRange(TTrackInfo& track, bool includeSuspect, double start, double end) const;

private:
    // CreateFromTrack; `release`, when given, is emptied once the items are copied.
    static TMovingInfo Build(const TTrackInfo& track, std::vector<TTrackItem>* release,
                             const std::string& fileName, bool quick);
    template <typename Visit> void WalkThinned(double tolerance, Visit&& visit) const;
};

// A model loaded from a file, with what the load met.
struct TMovingInfoLoad {
    std::unique_ptr<TMovingInfo> Model;  // none when nothing was read
    std::string Format;                  // the format that read the track
    std::vector<std::string> FormatsMet; // names met on the way, also when nothing was read
    explicit operator bool() const { return Model != nullptr; }
};

} // namespace korvant
