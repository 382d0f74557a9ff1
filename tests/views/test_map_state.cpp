// The map pane without a browser: coordinate texts, the route statement for a view, the click
// on the route, the car marker and following, read from the statements the pane would run.
#include "ViewsTestSupport.h"

#include "infra/Reg.h"
#include "views/MapState.h"

#include <cmath>
#include <regex>

namespace korvant {
namespace {

// One second as a fraction of a day, the unit of the time values.
constexpr double Second = 1.0 / 86400;

// Records each statement instead of running it. The runner reports success every time, so the
// state acts as if every statement ran.
struct TRecorder {
    std::vector<std::string> Scripts;
    TMapState::TRunner Runner() {
        return [this](const std::string& text, bool) {
            Scripts.push_back(text);
            return true;
        };
    }
    // rfind(prefix, 0) == 0 means that the statement starts with the prefix.
    int Count(std::string_view prefix) const {
        return static_cast<int>(std::count_if(Scripts.begin(), Scripts.end(),
                                              [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    }
};

// The [lat, lon] pairs of the AddPath statements in a colour.
std::vector<TLatLon> PathPoints(const std::string& script, const std::string& colour) {
    std::vector<TLatLon> points;
    // Captures the point list and colour of each AddPath. The lazy .*? keeps each statement's list
    // separate, and the line width must be 0.4.
    static const std::regex path(R"re(AddPath\(\[(.*?)\], "(#[0-9A-F]{6})", 0\.4\); )re");
    static const std::regex pair(R"(\[(-?[0-9.]+), (-?[0-9.]+)\])");
    for (auto it = std::sregex_iterator(script.begin(), script.end(), path); it != std::sregex_iterator();
         ++it) {
        // Paths in other colours are skipped, so the route, connectors and flagged parts can be
        // counted apart.
        if ((*it)[2] != colour) continue;
        const std::string list = (*it)[1];
        for (auto p = std::sregex_iterator(list.begin(), list.end(), pair); p != std::sregex_iterator(); ++p)
            points.push_back({std::stod((*p)[1]), std::stod((*p)[2])});
    }
    return points;
}

// Every [lat, lon] pair anywhere in the script, in the order written.
std::vector<TLatLon> MarkerPoints(const std::string& script) {
    std::vector<TLatLon> points;
    static const std::regex pair(R"(\[(-?[0-9.]+), (-?[0-9.]+)\])");
    for (auto p = std::sregex_iterator(script.begin(), script.end(), pair); p != std::sregex_iterator(); ++p)
        points.push_back({std::stod((*p)[1]), std::stod((*p)[2])});
    return points;
}

// A drive due north along 20°E: 1001 fixes 0.0001° (11.1 m) apart, one a second.
TMovingInfo NorthTrack(double startLat = 50.0, double startTime = 46000.0, int count = 1001) {
    TMovingInfo track;
    for (int i = 0; i < count; ++i) {
        TMovingPoint p;
        p.Time = startTime + i * Second;
        p.Lat = startLat + i * 0.0001;
        p.Lon = 20.0;
        p.Course = 0;
        p.Speed = 40;
        p.Index = i;
        track.Points.push_back(p);
    }
    track.StartTime = track.Points.front().Time;
    track.EndTime = track.Points.back().Time;
    // Course 0 (north), 40 km/h and fix quality 2 for every point.
    track.FixQuality = 2;
    return track;
}

// A "view" report over 19.95..20.05°E, 49.98..50.12°N, `metresPerPixel` on both axes.
TMapCallback ViewReport(double metresPerPixel, int zoom = 15, double shiftLon = 0) {
    // The box is 0.1° of longitude at 50.05°N (about 7.1 km) by 0.14° of latitude (about 15.6 km).
    // Pixels are metres divided by metres per pixel: at 3 m/px the width is about 2380 px.
    const double width = MapDistance(50.05, 19.95, 50.05, 20.05);
    const double height = MapDistance(50.12, 20.0, 49.98, 20.0);
    auto n = [](double v) { return std::to_string(v); };
    // shiftLon moves the whole box and its centre east, for pan tests.
    return *ParseMapCallback(
        "http://callback/view?t=50.12&l=" + n(19.95 + shiftLon) + "&b=49.98&r=" + n(20.05 + shiftLon) +
        "&w=" + std::to_string(std::lround(width / metresPerPixel)) +
        "&h=" + std::to_string(std::lround(height / metresPerPixel)) + "&x=" + n(20.0 + shiftLon) +
        "&y=50.05&z=" + std::to_string(zoom) + "&mt=Open%20Cycle%20Map");
}

class MapStateTest : public test::ViewsTest {};

// OpenLayers and Navitel take Mercator metres rounded to whole numbers. Yandex 1 and Baidu put
// longitude first, and the other kinds put latitude first.
TEST_F(MapStateTest, CoordinateTextsOfEveryKind) {
    const double lat = 55.751244, lon = 37.618423;
    const struct {
        TMapKind Kind;
        const char* Text;
    } cases[] = {
        {TMapKind::None, ""},
        {TMapKind::Google, "new google.maps.LatLng(55.751244, 37.618423)"},
        {TMapKind::Yandex, "new YMaps.GeoPoint(37.618423, 55.751244)"},
        {TMapKind::Yandex2, "[55.751244, 37.618423]"},
        {TMapKind::OpenLayers, "new OpenLayers.Geometry.Point(4187664, 7509054)"},
        {TMapKind::Leaflet, "[55.751244, 37.618423]"},
        {TMapKind::Navitel, "new OpenLayers.Geometry.Point(4187664, 7509054)"},
        {TMapKind::Baidu, "new BMap.Point(37.618423, 55.751244)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapCoordinate(c.Kind, lat, lon), c.Text) << static_cast<int>(c.Kind);
        EXPECT_EQ(MapKindOfMenuItem(MapMenuItem(c.Kind)), c.Kind);
    }
    // A menu item name that belongs to no map kind gives nullopt.
    EXPECT_EQ(MapKindOfMenuItem("N_View_Arrow_Big"), std::nullopt);
    EXPECT_EQ(MapCoordinate(TMapKind::Leaflet, -0.5, 0), "[-0.500000, 0.000000]");
    EXPECT_EQ(MapCoordinate(TMapKind::OpenLayers, 0, 0), "new OpenLayers.Geometry.Point(0, 0)");
}

TEST_F(MapStateTest, MercatorBothWays) {
    for (const double lat : {-85.0, -33.8688, 0.0, 40.713003, 55.751244, 89.0}) {
        EXPECT_NEAR(MercatorLat(MercatorY(lat)), lat, 1e-6) << lat;
        // Navitel reports Mercator metres, and MapReportedLat turns them back into degrees.
        // Rounding to whole metres still keeps them within 1e-5°.
        EXPECT_NEAR(MapReportedLat(TMapKind::Navitel, std::round(MercatorY(lat))), lat, 1e-5) << lat;
    }
    for (const double lon : {-179.9, -74.005767, 0.0, 37.618423, 180.0})
        EXPECT_NEAR(MercatorLon(MercatorX(lon)), lon, 1e-9) << lon;
    EXPECT_EQ(MercatorY(0), 0);
    EXPECT_EQ(MercatorLat(0), 0);
    // Latitudes beyond the projection's reach are clamped, not infinite.
    EXPECT_DOUBLE_EQ(MercatorY(90), MercatorY(89.9));
    // Leaflet already reports degrees, which pass through unchanged.
    EXPECT_EQ(MapReportedLat(TMapKind::Leaflet, 12.5), 12.5);
}

TEST_F(MapStateTest, ViewReportIsReadAndStored) {
    TRecorder recorder;
    TMapState state(recorder.Runner());
    state.Kind = TMapKind::Leaflet;
    // w=0 and h=abc are not usable sizes, so the browser's 640 × 480 is used. z=21 is stored as
    // 17.
    state.ApplyView(
        *ParseMapCallback("http://callback/view?t=50.2&l=19.9&b=49.9&r=20.1&w=0&h=abc&x=20&y=50.05"
                          "&z=21&mt=Open%20Cycle%20Map"),
        640, 480);
    EXPECT_EQ(state.View.WidthPx, 640); // below 1: the browser's size
    EXPECT_EQ(state.View.HeightPx, 480);
    EXPECT_NEAR(state.View.MetresPerPixelX, MapDistance(50.05, 19.9, 50.05, 20.1) / 640, 1e-9);
    EXPECT_NEAR(state.View.MarkerSize, 20 * state.View.MetresPerPixelX, 1e-9);
    // 15 % of 640 px is 96 px, more than 30 px, so the margin is 15 % of the 0.2° width: 0.03°.
    EXPECT_NEAR(state.View.MarginX, 0.2 * 0.15, 1e-9); // 15 % of 640 px is more than 30 px
    EXPECT_EQ(ReadSetting("gm_L"), "Open Cycle Map");
    EXPECT_EQ(ReadSetting("gm_X"), "20.000000");
    EXPECT_EQ(ReadSetting("gm_Z"), "17");
    // The zoom changed from none to 17, so the markers are cleared once.
    EXPECT_EQ(recorder.Count("ClearMarkers()"), 1); // the zoom changed

    // Stored values can only ever be values in the statement that starts the map.
    WriteSetting("gm_L", "x'); alert(1); ('");
    WriteSetting("gm_Y", "1); alert(2");
    EXPECT_EQ(TMapState::InitializeScript(),
              "initialize(40.713003, 20.000000, 17, 'x\\'); alert(1); (\\''); ");
}

TEST_F(MapStateTest, RouteIsThinnedUntilFewerThan401PointsInTheBox) {
    // Tolerance 8 x metres per pixel, rounded up to a power of two, doubled while 401 points or
    // more fall in the box, at most three times.
    const struct {
        double MetresPerPixel;
        size_t Points;
    } cases[] = {{3, 335}, {1, 335}, {0.1, 1001}};
    for (const auto& c : cases) {
        TRecorder recorder;
        TMapState state(recorder.Runner());
        state.Kind = TMapKind::Leaflet;
        state.MapReady = true;
        state.ApplyView(ViewReport(c.MetresPerPixel), 0, 0);
        state.ShowRoute({NorthTrack()}, {}, true, false);
        const std::string& script = state.LastRouteScript();
        // A route statement starts by clearing the old path.
        ASSERT_EQ(script.rfind("ClearPath(); ", 0), 0u);
        EXPECT_EQ(PathPoints(script, "#FF0000").size(), c.Points) << c.MetresPerPixel;
        // Start and finish markers sit at the first and last fix.
        EXPECT_NE(script.find("AddPathMarker(\"gm_MarkerS.png\", [50.000000, 20.000000]); "),
                  std::string::npos);
        EXPECT_NE(script.find("AddPathMarker(\"gm_MarkerF.png\", [50.100000, 20.000000]); "),
                  std::string::npos);
    }
}

TEST_F(MapStateTest, UnchangedDrawingBoxRunsNoSecondScript) {
    TRecorder recorder;
    TMapState state(recorder.Runner());
    state.Kind = TMapKind::Leaflet;
    state.MapReady = true;
    state.ApplyView(ViewReport(3), 0, 0);
    state.ShowRoute({NorthTrack()}, {}, true, false);
    EXPECT_EQ(recorder.Count("ClearPath(); "), 1);
    // A shift of 0.01° keeps the same drawing box. A shift of 0.3° moves the view off the route,
    // which needs a new box and a redraw.
    state.ApplyView(ViewReport(3, 15, 0.01), 0, 0); // a small pan stays in the same grid cell
    EXPECT_EQ(recorder.Count("ClearPath(); "), 1);
    state.ApplyView(ViewReport(3, 15, 0.3), 0, 0); // the route is left behind: a new box
    EXPECT_EQ(recorder.Count("ClearPath(); "), 2);
    // Showing the route again draws it again, even when the script is the same.
    state.ShowRoute({NorthTrack()}, {}, true, false);
    EXPECT_EQ(recorder.Count("ClearPath(); "), 3);
}

TEST_F(MapStateTest, PartsCloseInTimeAreMergedOthersJoinedByAConnector) {
    const struct {
        double GapSeconds;
        int Connectors;
        std::vector<bool> Flags;
    } cases[] = {{5, 0, {}}, {5, 1, {false, true}}, {10, 1, {}}};
    for (const auto& c : cases) {
        TRecorder recorder;
        TMapState state(recorder.Runner());
        state.Kind = TMapKind::Leaflet;
        state.MapReady = true;
        state.ApplyView(ViewReport(3), 0, 0);
        TMovingInfo first = NorthTrack(50.0, 46000.0, 400);
        // The second part starts 300 m further north.
        TMovingInfo second = NorthTrack(50.0427, first.EndTime + c.GapSeconds * Second, 400);
        state.ShowRoute({first, second}, c.Flags, true, false);
        const std::string& script = state.LastRouteScript();
        // Each connector is a two-point grey path.
        EXPECT_EQ(PathPoints(script, "#444444").size(), 2u * c.Connectors) << c.GapSeconds;
        EXPECT_EQ(PathPoints(script, "#FF00FF").empty(), c.Flags.empty()) << c.GapSeconds;
    }
}

TEST_F(MapStateTest, TimeMarksEveryInterval) {
    TRecorder recorder;
    TMapState state(recorder.Runner());
    state.Kind = TMapKind::Leaflet;
    state.MapReady = true;
    state.TimeMarkSeconds = 300;
    state.ApplyView(ViewReport(3), 0, 0);
    // Marks at 300, 600 and 900 s within 1000 s make three.
    state.ShowRoute({NorthTrack()}, {}, true, false); // 1000 s
    const std::string& script = state.LastRouteScript();
    size_t marks = 0;
    for (size_t at = script.find("gm_MarkerP.png"); at != std::string::npos;
         at = script.find("gm_MarkerP.png", at + 1))
        ++marks;
    EXPECT_EQ(marks, 3u);
    // The marks follow the route, after its start and finish markers.
    EXPECT_LT(script.find("gm_MarkerF.png"), script.find("gm_MarkerP.png"));
}

TEST_F(MapStateTest, ClickSeeksOnlyWithinTenPixelsOfTheRoute) {
    TRecorder recorder;
    TMapState state(recorder.Runner());
    state.Kind = TMapKind::Leaflet;
    state.MapReady = true;
    state.ApplyView(ViewReport(3), 0, 0);
    const TMovingInfo track = NorthTrack();
    state.ShowRoute({track}, {}, true, false);
    const TMovingPoint& target = track.Points[500];
    // Degrees of longitude per pixel, so the offsets below are counted in pixels.
    const double degreesPerPixel = state.View.MetresPerPixelX / state.View.MetresPerDegreeX;
    const auto near = state.RouteClickTime(target.Lon + 5 * degreesPerPixel, target.Lat);
    ASSERT_TRUE(near.has_value());
    EXPECT_DOUBLE_EQ(*near, target.Time);
    EXPECT_FALSE(state.RouteClickTime(target.Lon + 15 * degreesPerPixel, target.Lat).has_value());
    // (0, 0) lies far from any fix, so it seeks nowhere.
    EXPECT_FALSE(state.RouteClickTime(0, 0).has_value());
}

// Distance and compass bearing from (lat1, lon1) to (lat2, lon2).
std::pair<double, double> DistanceBearing(const TLatLon& from, const TLatLon& to) {
    const double rad = M_PI / 180;
    const double y = std::sin((to.Lon - from.Lon) * rad) * std::cos(to.Lat * rad);
    const double x = std::cos(from.Lat * rad) * std::sin(to.Lat * rad) -
                     std::sin(from.Lat * rad) * std::cos(to.Lat * rad) * std::cos((to.Lon - from.Lon) * rad);
    return {MapDistance(from.Lat, from.Lon, to.Lat, to.Lon), std::fmod(std::atan2(y, x) / rad + 360, 360)};
}

TEST_F(MapStateTest, CarArrowGrowsAndNarrowsWithSpeed) {
    TMapState state([](const std::string&, bool) { return true; });
    state.Kind = TMapKind::Leaflet;
    state.ApplyView(ViewReport(3), 0, 0);
    const double s = state.View.MarkerSize; // the big arrow
    TMovingPoint car;
    car.Lat = 50.05;
    car.Lon = 20.0;
    car.Course = 90;
    // The arrow grows by 1 + speed/300 and its rear corners narrow by 60 − speed/3 degrees: at 60
    // km/h the length is 1.2 and the angle 40°.
    const struct { double Speed, Length, Alpha; } cases[] = {{0, 1.0, 60}, {60, 1.2, 40}, {120, 1.4, 20}};
    for (const auto& c : cases) {
        car.Speed = c.Speed;
        const std::string script = state.CarMarkerScript(car, true);
        ASSERT_EQ(script.rfind("PlaceMarker([", 0), 0u);
        const auto points = MarkerPoints(script);
        ASSERT_EQ(points.size(), 4u);
        const TLatLon at{car.Lat, car.Lon};
        // With course 90 the tip lies east at bearing 90, the rear corners lie at 270 ± alpha, and
        // point 2 is the car itself.
        const double expected[][2] = {{c.Length * s, 90}, {s, 270 - c.Alpha}, {0, 0}, {s, 270 + c.Alpha}};
        for (int i : {0, 1, 3}) {
            const auto [distance, bearing] = DistanceBearing(at, points[i]);
            EXPECT_NEAR(distance, expected[i][0], 0.2) << c.Speed << " point " << i;
            EXPECT_NEAR(bearing, expected[i][1], 0.5) << c.Speed << " point " << i;
        }
        EXPECT_NEAR(points[2].Lat, car.Lat, 1e-6);
    }
    // Unknown bearing: a hexagon; a point that is not exact: a circle.
    car.Course = -1;
    EXPECT_EQ(MarkerPoints(state.CarMarkerScript(car, true)).size(), 6u);
    // A point that is not exact gets a circle whose size is 1.8 × MarkerSize rounded to a whole
    // number.
    EXPECT_EQ(state.CarMarkerScript(car, false),
              "PlaceMarkerD([50.050000, 20.000000]," + std::to_string(std::lround(1.8 * s)) + ",36)");
}

TEST_F(MapStateTest, FirstRouteFitsAtLeast400MetresThenZoomsInOncePlaying) {
    TRecorder recorder;
    TMapState state(recorder.Runner());
    state.Kind = TMapKind::Leaflet;
    state.MapReady = true;
    state.ApplyView(ViewReport(3, 16), 0, 0);
    // Three fixes only 22 m apart: a nearly parked car.
    const TMovingInfo parked = NorthTrack(50.05, 46000.0, 3); // 22 m of track
    state.ShowRoute({parked}, {}, true, true);
    ASSERT_EQ(recorder.Count("SetMapBounds("), 1);
    const std::string bounds = *std::find_if(recorder.Scripts.begin(), recorder.Scripts.end(),
                                             [](auto& s) { return s.rfind("SetMapBounds(", 0) == 0; });
    const auto corners = MarkerPoints(bounds);
    ASSERT_EQ(corners.size(), 2u);
    // The distance across the opposite corners is at least 400 m, even though the track is only 22
    // m long.
    EXPECT_GE(MapDistance(corners[0].Lat, corners[1].Lon, corners[1].Lat, corners[0].Lon), 400);
    // The closer zoom waits as pending until the car is followed while playing.
    EXPECT_EQ(state.PendingZoom(), 14);
    // The page fitted the box at zoom 12, wider than the pending 14.
    state.ApplyView(ViewReport(3, 12), 0, 0); // the page fitted the box at a wider zoom

    state.FollowCar(parked.Points[0], false); // not playing: the zoom waits
    EXPECT_EQ(recorder.Count("SetMapZoom("), 0);
    state.FollowCar(parked.Points[0], true);
    // The zoom is set around the car's position, which is given twice.
    EXPECT_EQ(recorder.Count("SetMapZoom(14,[50.050000, 20.000000],[50.050000, 20.000000])"), 1);
    // -1 means that no zoom is pending.
    EXPECT_EQ(state.PendingZoom(), -1);
}

TEST_F(MapStateTest, FollowingPansAheadUntilTheUserDragsTheMapAway) {
    TRecorder recorder;
    TMapState state(recorder.Runner());
    state.Kind = TMapKind::Leaflet;
    state.ApplyView(ViewReport(3), 0, 0);
    TMovingPoint car;
    car.Lat = 50.05;
    car.Lon = 20.0;
    car.Course = 0;
    state.PlaceCarMarker(car, true);
    state.FollowCar(car, true); // in the middle: nothing to do
    EXPECT_EQ(recorder.Count("PanTo("), 0);
    // 50.115 lies within the top margin of a box that ends at 50.12, and the car heads north.
    car.Lat = 50.115; // near the top edge, heading north
    state.FollowCar(car, true);
    ASSERT_EQ(recorder.Count("PanTo("), 1);
    EXPECT_GT(state.View.CenterY, car.Lat); // the new centre lies ahead of the car
    EXPECT_TRUE(state.View.Contains(car.Lat, car.Lon));

    // The user drags the map so the car is out of sight: no more panning until a seek.
    state.ApplyView(ViewReport(3, 15, 1.0), 0, 0);
    EXPECT_FALSE(state.FollowAllowed());
    state.FollowCar(car, true);
    EXPECT_EQ(recorder.Count("PanTo("), 1);
    // AllowFollow turns following back on, so the next call pans again.
    state.AllowFollow();
    state.FollowCar(car, true);
    EXPECT_EQ(recorder.Count("PanTo("), 2);
}

TEST_F(MapStateTest, ABMarkersLeaveOutRouteEndsAndZeros) {
    TRecorder recorder;
    TMapState state(recorder.Runner());
    state.Kind = TMapKind::Leaflet;
    state.MapReady = true;
    state.ApplyView(ViewReport(3), 0, 0);
    state.ShowRoute({NorthTrack()}, {}, true, false);
    // A and B at the route's start and finish show nothing, so the markers are cleared.
    state.UpdateABMarkers(TLatLon{50.0, 20.0}, TLatLon{50.1, 20.0}); // both are the route's ends
    EXPECT_EQ(recorder.Scripts.back(), "ClearMarkersAB()");
    // B at latitude 0 is left out, and A's position is used for both markers.
    state.UpdateABMarkers(TLatLon{50.02, 20.0}, TLatLon{0, 20.0});
    EXPECT_EQ(
        recorder.Scripts.back(),
        "SetAB(\"gm_MarkerA.png\", [50.020000, 20.000000], \"gm_MarkerB.png\", [50.020000, 20.000000])");
}

} // namespace
} // namespace korvant
