/*
 * Keeps the map pane's model of the page and turns it into statements for the runner. Callback
 * URLs from the page are parsed into a command and pairs, and a view report is folded into
 * TMapView, whose Derive fills the scales and margins. The centre, zoom and layer are also stored
 * as settings. Car markers, following and wheel zoom read those derived fields, so they give
 * sensible results only after a report has been applied. car_, followAllowed_ and pendingZoom_ are
 * shared: PlaceCarMarker sets car_, ApplyView withdraws following when the car lies outside the
 * reported bounds, and FollowCar uses up a pending zoom once playback runs.
 */
#include "views/MapState.h"

#include "infra/Reg.h"
#include "infra/Translate.h"
#include "infra/UtilsStr.h"

#include <QByteArray>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace korvant {

namespace {

constexpr double Pi = 3.14159265358979323846;

// Zero becomes an empty setting, so StoredNumber falls back to the start value of the translation
// table instead of reading 0. Other values keep six decimals.
std::string SettingNumber(double value) {
    return value == 0 ? std::string() : FormatFixed(value, 6);
}

// Accepts only text that is wholly a decimal integer within int range. "12" gives 12, while
// "12.5", "12px", "+5", an empty text or an overflowing number all give 0.
int CallbackInteger(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// A stored number, or the start value of the translation table when it is empty or not a number.
double StoredNumber(std::string_view setting, std::string_view startKey) {
    const std::string stored = ReadSetting(setting);
    const double fallback = StrToFloatAny(Translate(startKey), 0);
    return stored.empty() ? fallback : StrToFloatAny(stored, fallback);
}

} // namespace

// Width is measured along the centre latitude and height along the centre longitude with
// MapDistance, then divided by the pixel size and by the degree span. A zero degree span leaves
// the per-degree values and the margins at 0.
void TMapView::Derive() {
    const double widthMetres = MapDistance(CenterY, Left, CenterY, Right);
    const double heightMetres = MapDistance(Top, CenterX, Bottom, CenterX);
    // ApplyView keeps WidthPx and HeightPx at 1 or more, and 1 is also their default, so these
    // divisions have a nonzero divisor.
    MetresPerPixelX = widthMetres / WidthPx;
    MetresPerPixelY = heightMetres / HeightPx;
    MetresPerDegreeX = Right != Left ? widthMetres / std::abs(Right - Left) : 0;
    MetresPerDegreeY = Top != Bottom ? heightMetres / std::abs(Top - Bottom) : 0;
    // Each margin is 15% of the pixel side but at least 30 px, converted to degrees. For example,
    // 800 px gives 120 px; at 5 m per pixel and 100000 m per degree that is 0.006 degrees. A 150
    // px side would give 22.5 px, which is raised to 30.
    const double marginXPx = std::max(0.15 * WidthPx, 30.0);
    const double marginYPx = std::max(0.15 * HeightPx, 30.0);
    MarginX = MetresPerDegreeX > 0 ? marginXPx * MetresPerPixelX / MetresPerDegreeX : 0;
    MarginY = MetresPerDegreeY > 0 ? marginYPx * MetresPerPixelY / MetresPerDegreeY : 0;
    MarkerSize = 20 * MetresPerPixelX;
}

// The bounds are ordered with min and max, so the test holds whichever of Left/Right or Top/Bottom
// is larger. Points on an edge count as inside.
bool TMapView::Contains(double lat, double lon) const {
    return lon >= std::min(Left, Right) && lon <= std::max(Left, Right) && lat >= std::min(Top, Bottom) &&
           lat <= std::max(Top, Bottom);
}

// Returns the first pair with this key. A missing key and an empty value both give an empty
// string.
std::string TMapCallback::Value(std::string_view key) const {
    for (const auto& [k, v] : Query)
        if (k == key) return v;
    return {};
}

std::optional<TMapCallback> ParseMapCallback(std::string_view url) {
    if (url.substr(0, MapCallbackPrefix.size()) != MapCallbackPrefix) return std::nullopt;
    std::string_view rest = url.substr(MapCallbackPrefix.size());
    TMapCallback callback;
    const size_t question = rest.find('?');
    callback.Command = std::string(rest.substr(0, question));
    if (question == std::string_view::npos) return callback;
    std::string_view query = rest.substr(question + 1);
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const size_t eq = pair.find('=');
        if (eq != std::string_view::npos)
            callback.Query.emplace_back(std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return callback;
}

double CallbackNumber(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Besides requiring the whole text to parse, infinities and NaN, which from_chars accepts as
    // "inf" or "nan", also read as 0.
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value) ? value : 0;
}

TMapState::TMapState(TRunner runner) : run_(std::move(runner)) {}

std::string TMapState::InitializeScript() {
    // Numbers are written anew and the layer quoted, so a stored text can only ever be a value.
    const double y = StoredNumber("gm_Y", "gmStartY");
    const double x = StoredNumber("gm_X", "gmStartX");
    // The zoom is rounded to the nearest integer, so a stored "12.6" opens at 13. The arguments go
    // latitude first, then longitude, zoom and layer.
    const int zoom = static_cast<int>(std::lround(StoredNumber("gm_Z", "gmStartZoom")));
    return "initialize(" + FormatFixed(y, 6) + ", " + FormatFixed(x, 6) + ", " + std::to_string(zoom) + ", " +
           JsSingleQuoted(ReadSetting("gm_L")) + "); ";
}

// The remembered route statement refers to the page as it was before initialization, so it is
// dropped before DrawRoute runs.
void TMapState::Inited() {
    MapReady = true;
    lastRouteScript_.clear();
    DrawRoute();
}

void TMapState::ApplyView(const TMapCallback& report, int widthPx, int heightPx) {
    const int previousZoom = View.Zoom;
    // Unknown keys are ignored, and keys missing from the report keep their previous values.
    // Coordinates pass through MapReportedLat/Lon for the map kind, while sizes and zoom must be
    // whole integers.
    for (const auto& [key, value] : report.Query) {
        const double number = CallbackNumber(value);
        if (key == "t")
            View.Top = MapReportedLat(Kind, number);
        else if (key == "l")
            View.Left = MapReportedLon(Kind, number);
        else if (key == "b")
            View.Bottom = MapReportedLat(Kind, number);
        else if (key == "r")
            View.Right = MapReportedLon(Kind, number);
        else if (key == "y")
            View.CenterY = MapReportedLat(Kind, number);
        else if (key == "x")
            View.CenterX = MapReportedLon(Kind, number);
        else if (key == "w")
            View.WidthPx = CallbackInteger(value);
        else if (key == "h")
            View.HeightPx = CallbackInteger(value);
        else if (key == "z")
            View.Zoom = CallbackInteger(value);
        else if (key == "mt")
            WriteSetting("gm_L",
                         QByteArray::fromPercentEncoding(QByteArray::fromStdString(value)).toStdString());
    }
    // A missing or non-integer size reads as 0, so the caller's size takes its place. It is never
    // below 1, which keeps Derive's divisions defined.
    if (View.WidthPx < 1) View.WidthPx = std::max(1, widthPx);
    if (View.HeightPx < 1) View.HeightPx = std::max(1, heightPx);
    View.Derive();
    WriteSetting("gm_X", SettingNumber(View.CenterX));
    WriteSetting("gm_Y", SettingNumber(View.CenterY));
    // While a zoom is pending, the stored zoom is left alone. Otherwise it is clamped into 10..17,
    // so zoom 19 is stored as 17 and 3 as 10.
    if (pendingZoom_ < 1) WriteSetting("gm_Z", std::to_string(std::max(10, std::min(View.Zoom, 17))));
    // Marker sizes come from MarkerSize, which depends on the scale, so markers drawn at the old
    // zoom are cleared.
    if (View.Zoom != previousZoom) run_("ClearMarkers()", false);
    // Following is allowed only when a car is placed and lies within the new bounds. FollowCar
    // allows it again once the car is inside the shrunk area.
    followAllowed_ = car_ && View.Contains(car_->Lat, car_->Lon);
    DrawRoute();
}

// Joins the points with commas inside one array, each formatted by MapCoordinate for the map kind.
// For example, two points give PlaceMarker([c1,c2]).
std::string TMapState::PolygonScript(const std::vector<TLatLon>& points) const {
    std::string text = "PlaceMarker([";
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0) text += ",";
        text += Coordinate(points[i].Lat, points[i].Lon);
    }
    return text + "])";
}

std::string TMapState::CarMarkerScript(const TMovingPoint& point, bool exact) const {
    const double lat = point.Lat, lon = point.Lon;
    // Without an exact position, a round marker of 1.8 marker sizes, rounded to whole metres,
    // replaces the arrow.
    if (!exact) {
        return "PlaceMarkerD(" + Coordinate(lat, lon) + "," +
               FormatFixed(std::round(1.8 * View.MarkerSize), 0) + ",36)";
    }
    // Small halves the marker size, Normal divides it by 1.6 and Big uses it whole. A 100 m marker
    // thus gives s = 50, 62.5 or 100.
    const double s = View.MarkerSize / (Arrow == TMapArrow::Small    ? 2.0
                                        : Arrow == TMapArrow::Normal ? 1.6
                                                                     : 1.0);
    auto p = [&](double d, double bearing) { return MapDestination(lat, lon, d, bearing); };
    const double b = point.Course;
    // A course of -1 draws a hexagon of radius s/2 with corners at bearings 30, 90, …, 330.
    if (b == -1) {
        std::vector<TLatLon> hexagon;
        for (double angle = 30; angle < 360; angle += 60)
            hexagon.push_back(p(s / 2, angle));
        return PolygonScript(hexagon);
    }
    // The small arrow has its tip s ahead and wings s/2 out at 120 and 240 degrees, with the car
    // position as the notch.
    if (Arrow == TMapArrow::Small)
        return PolygonScript({p(s, b), p(s / 2, b + 120), {lat, lon}, p(s / 2, b + 240)});
    // Faster means narrower and longer. At speed 0 the wings sit 60 degrees off the tail and the
    // tip at s; at 90 they sit 30 off and the tip at 1.3 s; from speed 120 the angle stays at 20.
    const double alpha = std::max(60 - point.Speed / 3, 20.0);
    const double length = (point.Speed / 300 + 1) * s;
    return PolygonScript({p(length, b), p(s, b + 180 - alpha), {lat, lon}, p(s, b + 180 + alpha)});
}

void TMapState::PlaceCarMarker(const TMovingPoint& point, bool exact) {
    // The position is kept for FollowCar's view test and as the anchor of wheel zoom.
    car_ = TLatLon{point.Lat, point.Lon};
    run_(CarMarkerScript(point, exact), false);
}

void TMapState::ClearCar() {
    // Without car_, ZoomMapByWheel anchors on the mouse point, and the next ApplyView disallows
    // following.
    car_.reset();
    run_("ClearMarkers()", false);
}

void TMapState::FollowCar(const TMovingPoint& point, bool playing) {
    const double lat = point.Lat, lon = point.Lon;
    // A pending zoom is applied once, on the first call while playing. The map pans to the car and
    // zooms in only if the current zoom is lower; then the pending value is cleared and following
    // re-enabled.
    if (playing && pendingZoom_ > 0) {
        run_("PanTo(" + Coordinate(lat, lon) + ")", false);
        if (View.Zoom < pendingZoom_) {
            const std::string car = Coordinate(lat, lon);
            run_("SetMapZoom(" + std::to_string(pendingZoom_) + "," + car + "," + car + ")", false);
            View.Zoom = pendingZoom_;
        }
        pendingZoom_ = -1;
        followAllowed_ = true;
    }
    // The car counts as comfortably inside when it lies within the bounds shrunk by the margins on
    // every side. In that case the view stays put and following is re-armed.
    const bool insideShrunk = lon >= std::min(View.Left, View.Right) + View.MarginX &&
                              lon <= std::max(View.Left, View.Right) - View.MarginX &&
                              lat >= std::min(View.Top, View.Bottom) + View.MarginY &&
                              lat <= std::max(View.Top, View.Bottom) - View.MarginY;
    if (insideShrunk) {
        followAllowed_ = true;
        return;
    }
    if (!followAllowed_) return;
    double centreLat = lat, centreLon = lon;
    const double bearing = point.Course;
    // With a valid course, a and b are the half-width and half-height in metres less the margins,
    // and r is that ellipse's radius along the bearing (bearing 0 gives b, bearing 90 gives a).
    // The centre moves 0.7 r ahead of the car.
    if (bearing >= 0 && bearing <= 360) {
        const double a =
            std::max(1.0, View.WidthPx * View.MetresPerPixelX / 2 - View.MarginX * View.MetresPerDegreeX);
        const double b =
            std::max(1.0, View.HeightPx * View.MetresPerPixelY / 2 - View.MarginY * View.MetresPerDegreeY);
        const double theta = bearing * Pi / 180;
        const double r = 1 / std::sqrt(std::pow(std::sin(theta) / a, 2) + std::pow(std::cos(theta) / b, 2));
        const TLatLon centre = MapDestination(lat, lon, 0.7 * r, bearing);
        centreLat = centre.Lat;
        centreLon = centre.Lon;
    }
    // The bounds shift by the same degrees as the centre, so the margin test above stays usable
    // until the page reports the new view.
    const double shiftLon = centreLon - View.CenterX, shiftLat = centreLat - View.CenterY;
    View.Left += shiftLon;
    View.Right += shiftLon;
    View.CenterX = centreLon;
    View.Top += shiftLat;
    View.Bottom += shiftLat;
    View.CenterY = centreLat;
    run_("PanTo(" + Coordinate(centreLat, centreLon) + ")", false);
}

void TMapState::ZoomMapByWheel(int steps, std::optional<std::pair<int, int>> mouse) {
    std::optional<TLatLon> anchor;
    // The car is the anchor while following. Otherwise the mouse pixel is converted to degrees
    // from the top-left corner, which needs nonzero per-degree scales.
    if (followAllowed_ && car_) {
        anchor = car_;
    } else if (mouse && View.MetresPerDegreeX != 0 && View.MetresPerDegreeY != 0) {
        anchor = TLatLon{View.Top - mouse->second * View.MetresPerPixelY / View.MetresPerDegreeY,
                         View.Left + mouse->first * View.MetresPerPixelX / View.MetresPerDegreeX};
    }
    std::string anchorText = "null", centreText = "null";
    if (anchor) {
        // The distance from the anchor to the new centre is divided by 2^steps, keeping the anchor
        // at the same spot on screen. For example, one step in with the centre 0.02 degrees east
        // of the anchor puts the new centre 0.01 east; one step out puts it 0.04 east.
        const double scale = std::pow(2.0, steps);
        anchorText = Coordinate(anchor->Lat, anchor->Lon);
        centreText = Coordinate(anchor->Lat + (View.CenterY - anchor->Lat) / scale,
                                anchor->Lon + (View.CenterX - anchor->Lon) / scale);
    }
    // Without an anchor, both points are passed as null. The requested zoom is not clamped here.
    run_("SetMapZoom(" + std::to_string(View.Zoom + steps) + "," + anchorText + "," + centreText + ")",
         false);
}

} // namespace korvant
