// Map geometry shared by the map pane: the page of each map kind, the coordinate texts its
// script interface takes, spherical Mercator both ways, and distances on the sphere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvant {

// The radio items of the Maps menu, in menu order.
enum class TMapKind : int {
    None = 0,
    Google = 1,
    Yandex = 2,
    Yandex2 = 3,
    OpenLayers = 4,
    Leaflet = 5,
    Navitel = 6,
    Baidu = 7,
};
constexpr TMapKind DefaultMapKind = TMapKind::Leaflet;

// "/osm2.html" and so on; empty for None.
std::string_view MapPagePath(TMapKind kind);
// The menu item of the kind (its QAction's object name), and the kind of a menu item.
std::string_view MapMenuItem(TMapKind kind);
std::optional<TMapKind> MapKindOfMenuItem(std::string_view item);
// A page that loads its provider's own scripts (Google, Yandex, Baidu), not only our own.
inline bool IsProviderPage(TMapKind kind) {
    return kind == TMapKind::Google || kind == TMapKind::Yandex || kind == TMapKind::Yandex2 ||
           kind == TMapKind::Baidu;
}
// Pages that speak spherical Mercator metres instead of degrees.
bool MapUsesMercator(TMapKind kind);

// Spherical Mercator metres of a longitude / latitude, and back; 0 stays 0.
double MercatorX(double lon);
double MercatorY(double lat);
double MercatorLon(double x);
double MercatorLat(double y);

// The kind's coordinate text for latitude `lat`, longitude `lon` (degrees).
std::string MapCoordinate(TMapKind kind, double lat, double lon);
// A longitude / latitude the page reported, in degrees.
double MapReportedLon(TMapKind kind, double value);
double MapReportedLat(TMapKind kind, double value);

// Great-circle metres on the sphere of the map (6371 km); 0 for points within 1 cm.
double MapDistance(double lat1, double lon1, double lat2, double lon2);
struct TLatLon {
    double Lat = 0;
    double Lon = 0;
};
// The point `metres` away from (lat, lon) along the compass bearing `degrees`.
TLatLon MapDestination(double lat, double lon, double metres, double degrees);

// A single-quoted JavaScript string literal of UTF-8 text; the text can never end the literal.
std::string JsSingleQuoted(std::string_view text);

} // namespace korvant
