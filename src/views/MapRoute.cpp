// The route of the map pane: the parts shown, the statement that draws them for the current
// view, the A/B markers and the click on the route.
#include "infra/Time.h"
#include "views/MapState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvant {

namespace {

constexpr double NeighbourGapDays = 6.944444444444444e-05; // 6 s
// The point budget of one view: the tolerance is doubled while the drawing box holds this many
// simplified vertices or more.
constexpr int MaxPointsInBox = 401;

// An empty optional never matches.
bool SamePoint(const std::optional<TLatLon>& a, const TLatLon& b) {
    return a && a->Lat == b.Lat && a->Lon == b.Lon;
}

// The view widened to whole cells of its own width, so small moves keep the same box.
std::optional<TGeoBox> DrawingBox(const TMapView& view) {
    // The cell size is the view's longitude width, used for latitude too. A zero or NaN width
    // gives no box and so no route script. With Left 10.3, Right 10.5 and s = 0.2: MinLon =
    // (ceil(51.5) - 1) * 0.2 = 10.2 and MaxLon = (floor(52.5) + 1) * 0.2 = 10.6.
    const double s = std::abs(view.Right - view.Left);
    if (!(s > 0)) return std::nullopt;
    auto down = [s](double edge) { return (std::ceil(edge / s) - 1) * s; };
    auto up = [s](double edge) { return (std::floor(edge / s) + 1) * s; };
    TGeoBox box;
    box.MinLon = down(std::min(view.Left, view.Right));
    box.MaxLon = up(std::max(view.Left, view.Right));
    box.MinLat = down(std::min(view.Bottom, view.Top));
    box.MaxLat = up(std::max(view.Bottom, view.Top));
    return box;
}

// A vertex with a zero coordinate counts as missing and is never inside.
bool InBox(const TGeoBox& box, const TSegmentVertex& v) {
    return v.Lon != 0 && v.Lat != 0 && v.Lon >= box.MinLon && v.Lon <= box.MaxLon && v.Lat >= box.MinLat &&
           v.Lat <= box.MaxLat;
}

// The start and finish markers skip points without a fix or with a zero coordinate.
bool Usable(const TMovingPoint& p) {
    return p.Lon != 0 && p.Lat != 0 && p.FixStatus != FixVoid;
}

} // namespace

void TMapState::ShowRoute(const std::vector<TMovingInfo>& models, const std::vector<bool>& partFlags,
                          bool joinParts, bool fit) {
    routePartFlags_ = partFlags;
    routeParts_.clear();
    for (const TMovingInfo& model : models)
        routeParts_.push_back(model.CopyPoints());
    joinParts_ = joinParts;
    // A new route is always drawn, also when the same one was cleared from the page meanwhile.
    lastRouteScript_.clear();

    // Merges neighbouring parts whose flags agree, where a part beyond the flag list counts as
    // agreeing, and where the next part starts within 6 s of the previous end. k stays put after a
    // merge, so a chain of such parts collapses into one.
    for (size_t k = 0; k + 1 < routeParts_.size();) {
        const bool sameFlag = k + 1 >= routePartFlags_.size() ||
                              (k < routePartFlags_.size() && routePartFlags_[k] == routePartFlags_[k + 1]);
        if (sameFlag && std::abs(routeParts_[k].EndTime - routeParts_[k + 1].StartTime) < NeighbourGapDays) {
            routeParts_[k].Append(routeParts_[k + 1]);
            routeParts_.erase(routeParts_.begin() + static_cast<long>(k) + 1);
            // The flag list may be shorter than the parts, so it is trimmed only when it has that
            // entry.
            if (k + 1 < routePartFlags_.size())
                routePartFlags_.erase(routePartFlags_.begin() + static_cast<long>(k) + 1);
        } else {
            ++k;
        }
    }

    if (fit) {
        // The sentinels lie outside any degree range. If no part reports bounds, min stays above
        // max and no fit is sent.
        double minLon = 1001, maxLon = -1001, minLat = 1001, maxLat = -1001;
        for (const TMovingInfo& part : routeParts_) {
            TGeoPoint low, high; // (min lon, max lat), (max lon, min lat)
            if (!part.Bounds(low, high)) continue;
            minLon = std::min(minLon, low.Lon);
            maxLon = std::max(maxLon, high.Lon);
            minLat = std::min(minLat, high.Lat);
            maxLat = std::max(maxLat, low.Lat);
        }
        if (minLon <= maxLon && minLat <= maxLat) {
            // A zoom not yet pending becomes the current zoom, capped at 14.
            if (pendingZoom_ < 1) pendingZoom_ = std::min(14, View.Zoom);
            // While the box diagonal is under 400 m, each side widens by a third of the box. The
            // 0.0001 floor on the longitude step lets a route of a single point grow too instead
            // of looping forever.
            while (MapDistance(minLat, maxLon, maxLat, minLon) < 400) {
                const double dx = std::max((maxLon - minLon) / 3, 0.0001);
                const double dy = (maxLat - minLat) / 3;
                minLon -= dx;
                maxLon += dx;
                minLat -= dy;
                maxLat += dy;
            }
            run_("SetMapBounds(" + Coordinate(minLat, minLon) + ", " + Coordinate(maxLat, maxLon) + ");",
                 false);
        }
    }
    DrawRoute();
}

std::string TMapState::RouteScript() const {
    const auto box = DrawingBox(View);
    if (routeParts_.empty() || !box) return {};

    // Starts at eight pixels' worth of metres and becomes the smallest power of two at or above
    // that, and at least 1. For example, 12 halves four times to 0.75, giving 2^4 = 16. Nearby
    // scales therefore give the same tolerance.
    double tolerance = (View.MetresPerPixelX + View.MetresPerPixelY) / 2 * 8;
    int halvings = 0;
    while (tolerance > 1 && halvings < 64) {
        tolerance /= 2;
        ++halvings;
    }
    tolerance = std::ldexp(1.0, halvings);
    // Allows at most three doublings, so a dense route is thinned a bounded number of times.
    for (int round = 0; round < 3; ++round) {
        int total = 0;
        for (const TMovingInfo& part : routeParts_)
            total += part.CountInBox(*box, tolerance);
        if (total < MaxPointsInBox) break;
        tolerance *= 2;
    }

    // A mark goes where the time since the earliest segment start crosses a new multiple of the
    // interval. lastMark starts at 0, so the start itself gets none.
    const double markInterval = TimeMarkSeconds / SecondsPerDay;
    std::string route = "ClearPath(); ";
    std::string marks;
    std::optional<TSegmentVertex> precedingLast;
    double t0 = std::numeric_limits<double>::max();
    long long lastMark = 0;
    for (size_t p = 0; p < routeParts_.size(); ++p) {
        const std::vector<TSegment> segments = routeParts_[p].Segments(tolerance);
        const bool flagged = p < routePartFlags_.size() && routePartFlags_[p];
        const std::string colour = flagged ? "\"#FF00FF\"" : "\"#FF0000\"";
        for (const TSegment& segment : segments) {
            if (segment.empty()) continue;
            t0 = std::min(t0, segment.front().Time);
            std::string polyline;
            bool joinChecked = false;
            for (size_t i = 0; i < segment.size(); ++i) {
                const TSegmentVertex& v = segment[i];
                // A vertex outside the box is still drawn when a neighbour is inside, so lines
                // leaving the view reach its edge. Runs lying wholly outside are dropped.
                const bool inside = InBox(*box, v);
                const bool previousInside = i > 0 && InBox(*box, segment[i - 1]);
                const bool nextInside = i + 1 < segment.size() && InBox(*box, segment[i + 1]);
                const bool drawn = inside || previousInside || nextInside;
                const std::string here = drawn ? Coordinate(v.Lat, v.Lon) : std::string();
                if (drawn) {
                    // One grey connector from where the previous stretch ended, at most.
                    if (joinParts_ && !joinChecked && precedingLast && precedingLast->Lon != 0 &&
                        precedingLast->Lat != 0 &&
                        MapDistance(precedingLast->Lat, precedingLast->Lon, v.Lat, v.Lon) > tolerance) {
                        route += "AddPath([" + Coordinate(precedingLast->Lat, precedingLast->Lon) + "," +
                                 here + "], \"#444444\", 0.4); ";
                    }
                    // Set by the segment's first drawn vertex whether or not a connector was
                    // added, so a segment that re-enters the view gets no second one.
                    joinChecked = true;
                    if (!polyline.empty()) polyline += ",";
                    polyline += here;
                    // The polyline closes when the track leaves the box (this vertex is drawn only
                    // as the neighbour of an inside one) or at the segment end. The next drawn
                    // vertex starts a new polyline.
                    if ((previousInside && !inside) || i + 1 == segment.size()) {
                        route += "AddPath([" + polyline + "], " + colour + ", 0.4); ";
                        polyline.clear();
                    }
                }
                const auto k = static_cast<long long>(std::floor((v.Time - t0) / markInterval));
                if (k > lastMark) {
                    lastMark = k;
                    if (drawn) marks += "AddPathMarker(\"gm_MarkerP.png\", " + here + "); ";
                }
            }
            // The connector to the next segment starts at this segment's last vertex even when it
            // lies outside the box; this carries across parts.
            precedingLast = segment.back();
        }
    }

    // The start marker is the first usable point of the first part that has one; the finish marker
    // below is the last usable point of the last such part.
    for (const TMovingInfo& part : routeParts_) {
        const auto first = std::find_if(part.Points.begin(), part.Points.end(), Usable);
        if (first == part.Points.end()) continue;
        route += "AddPathMarker(\"gm_MarkerS.png\", " + Coordinate(first->Lat, first->Lon) + "); ";
        break;
    }
    for (auto part = routeParts_.rbegin(); part != routeParts_.rend(); ++part) {
        const auto last = std::find_if(part->Points.rbegin(), part->Points.rend(), Usable);
        if (last == part->Points.rend()) continue;
        route += "AddPathMarker(\"gm_MarkerF.png\", " + Coordinate(last->Lat, last->Lon) + "); ";
        break;
    }
    return route + marks;
}

void TMapState::DrawRoute() {
    if (!MapReady || routeParts_.empty()) return;
    const std::string script = RouteScript();
    // A script identical to the last one run is skipped, so moves within the same box and
    // tolerance send nothing. lastRouteScript_ changes only after run_ succeeds, so a refused
    // script is tried again on the next call.
    if (script.empty() || script == lastRouteScript_) return;
    if (!run_(script, false)) return;
    lastRouteScript_ = script;
    // These mirror the S and F markers so that UpdateABMarkers can drop A/B markers that sit
    // exactly on them.
    routeStart_.reset();
    routeFinish_.reset();
    for (const TMovingInfo& part : routeParts_) {
        const auto first = std::find_if(part.Points.begin(), part.Points.end(), Usable);
        if (first == part.Points.end()) continue;
        routeStart_ = TLatLon{first->Lat, first->Lon};
        break;
    }
    for (auto part = routeParts_.rbegin(); part != routeParts_.rend(); ++part) {
        const auto last = std::find_if(part->Points.rbegin(), part->Points.rend(), Usable);
        if (last == part->Points.rend()) continue;
        routeFinish_ = TLatLon{last->Lat, last->Lon};
        break;
    }
}

// Finds the nearest point by squared degree difference. It counts as a hit only if that distance
// times View.MetresPerDegreeX is under ten times View.MetresPerPixelX. A time of 0 means no point
// was found.
std::optional<double> TMapState::RouteClickTime(double lon, double lat) const {
    if (lon == 0 || lat == 0) return std::nullopt;
    double best = 999999.0;
    double time = 0;
    for (const TMovingInfo& part : routeParts_) {
        for (const TMovingPoint& p : part.Points) {
            if (p.Lon == 0 || p.Lat == 0) continue;
            const double d = (p.Lon - lon) * (p.Lon - lon) + (p.Lat - lat) * (p.Lat - lat);
            if (d < best) {
                best = d;
                time = p.Time;
            }
        }
    }
    if (time == 0 || !(10 * View.MetresPerPixelX > std::sqrt(best) * View.MetresPerDegreeX))
        return std::nullopt;
    return time;
}

void TMapState::UpdateABMarkers(std::optional<TLatLon> a, std::optional<TLatLon> b) {
    auto keep = [this](std::optional<TLatLon>& point) {
        if (point && (point->Lat == 0 || point->Lon == 0 || SamePoint(routeStart_, *point) ||
                      SamePoint(routeFinish_, *point)))
            point.reset();
    };
    // Zeros and points equal to the route start or finish are dropped. One remaining point serves
    // as both A and B, and none clears the markers.
    keep(a);
    keep(b);
    if (!a) a = b;
    if (!b) b = a;
    if (!a) {
        run_("ClearMarkersAB()", false);
        return;
    }
    run_("SetAB(\"gm_MarkerA.png\", " + Coordinate(a->Lat, a->Lon) + ", \"gm_MarkerB.png\", " +
             Coordinate(b->Lat, b->Lon) + ")",
         false);
}

} // namespace korvant
