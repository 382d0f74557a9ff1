// What the map pane knows and draws, apart from the browser: the view the page reported, the
// route with its start, finish and time marks, the A/B markers, the car marker and how the map
// follows it. Every drawing ends as a statement handed to the runner, so the whole of it is
// plain code that tests read as text.
#pragma once

#include "infra/Time.h"
#include "telemetry/MovingInfo.h"
#include "views/MapGeo.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvant {

// The view the page reported last, with what is derived from it.
struct TMapView {
    double Left = 0, Top = 0, Right = 0, Bottom = 0; // degrees
    double CenterX = 0, CenterY = 0;                 // longitude, latitude
    int WidthPx = 1, HeightPx = 1;
    int Zoom = 0;
    double MetresPerPixelX = 0, MetresPerPixelY = 0;
    double MetresPerDegreeX = 0, MetresPerDegreeY = 0;
    double MarginX = 0, MarginY = 0; // degrees
    double MarkerSize = 0;           // metres
    void Derive();
    bool Contains(double lat, double lon) const;
};

// "http://callback/view?t=1&l=2" -> command "view", pairs (t, 1), (l, 2); values stay encoded.
struct TMapCallback {
    std::string Command;
    std::vector<std::pair<std::string, std::string>> Query;
    std::string Value(std::string_view key) const;
};
constexpr std::string_view MapCallbackPrefix = "http://callback/";
std::optional<TMapCallback> ParseMapCallback(std::string_view url);
// A number of a callback; anything that is not one reads as 0.
double CallbackNumber(std::string_view text);

enum class TMapArrow { Small, Normal, Big };

class TMapState {
public:
    // Runs a statement in the page; false when it did not run (not ready, hidden, failed).
    using TRunner = std::function<bool(const std::string& text, bool force)>;
    explicit TMapState(TRunner runner);

    // --- the page ---
    TMapKind Kind = TMapKind::None;
    bool MapReady = false;
    TMapView View;
    // The statement that creates the map, from the stored centre, zoom and layer.
    static std::string InitializeScript();
    // Reads a "view" or "bounds" report; widthPx / heightPx stand in for sizes below 1.
    void ApplyView(const TMapCallback& report, int widthPx, int heightPx);
    void Inited();

    // --- the route ---
    bool ShowingRoute() const { return !routeParts_.empty(); }
    void ShowRoute(const std::vector<TMovingInfo>& models, const std::vector<bool>& partFlags, bool joinParts,
                   bool fit);
    // The route statement for the current view (empty without a route or a view).
    std::string RouteScript() const;
    void DrawRoute();
    // Time of the route point nearest to the click, when the click lies within 10 pixels of it.
    std::optional<double> RouteClickTime(double lon, double lat) const;
    // Ends of the visible timeline range; a missing or zero point is left out.
    void UpdateABMarkers(std::optional<TLatLon> a, std::optional<TLatLon> b);
    double TimeMarkSeconds = 100 * SecondsPerDay; // "Don't show"
    const std::string& LastRouteScript() const { return lastRouteScript_; }

    // --- the car ---
    TMapArrow Arrow = TMapArrow::Big;
    std::string CarMarkerScript(const TMovingPoint& point, bool exact) const;
    void PlaceCarMarker(const TMovingPoint& point, bool exact);
    void ClearCar();
    void FollowCar(const TMovingPoint& point, bool playing);
    void AllowFollow() { followAllowed_ = true; }
    bool FollowAllowed() const { return followAllowed_; }
    int PendingZoom() const { return pendingZoom_; }
    // Zooms by wheel steps around the car while following, otherwise around the mouse point
    // (pixels in the map; none when outside).
    void ZoomMapByWheel(int steps, std::optional<std::pair<int, int>> mouse);

private:
    std::string Coordinate(double lat, double lon) const { return MapCoordinate(Kind, lat, lon); }
    std::string PolygonScript(const std::vector<TLatLon>& points) const;

    TRunner run_;
    bool followAllowed_ = true;
    int pendingZoom_ = -1;
    std::string lastRouteScript_;
    std::optional<TLatLon> routeStart_, routeFinish_;
    std::vector<TMovingInfo> routeParts_;
    std::vector<bool> routePartFlags_;
    bool joinParts_ = false;
    std::optional<TLatLon> car_;
};

} // namespace korvant
