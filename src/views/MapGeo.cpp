/*
 * Implements the map geometry. A table indexed by TMapKind gives each kind's page path and menu
 * item. MapCoordinate builds the constructor text each page's script expects, converting to
 * Mercator metres for the OpenLayers and Navitel pages. Spherical helpers measure distances and
 * project points, and JsSingleQuoted escapes text for statements run in the page.
 */
#include "views/MapGeo.h"

#include "infra/UtilsStr.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvant {

namespace {

struct TKindInfo {
    std::string_view Page;
    std::string_view MenuItem;
};

// Indexed by the enum's value, so the rows must stay in TMapKind order.
constexpr std::array<TKindInfo, 8> Kinds{{
    {"", "N_View_NoMaps"},
    {"/gm.html", "N_View_GoogleMaps"},
    {"/ym.html", "N_View_YandexMaps"},
    {"/ym2.html", "N_View_YandexMaps2"},
    {"/osm.html", "N_View_OpenStreetMaps"},
    {"/osm2.html", "N_View_OpenStreetMaps2"},
    {"/nm.html", "N_View_NavitelMaps"},
    {"/bm.html", "N_View_BaiduMaps"},
}};

// A value outside the table falls back to row 0 (None): an empty page and the no-maps item.
const TKindInfo& Info(TMapKind kind) {
    const int index = static_cast<int>(kind);
    return Kinds[index >= 0 && index < static_cast<int>(Kinds.size()) ? index : 0];
}

constexpr double Pi = 3.14159265358979323846;
constexpr double Rad = Pi / 180;
constexpr double MapEarthRadius = 6371000.0;
constexpr double SamePlace = 8.993216059187305e-08;

std::string Number(double value) {
    return FormatFixed(value, 6);
}

std::string Metres(double value) {
    return FormatFixed(std::round(value), 0);
}

} // namespace

std::string_view MapPagePath(TMapKind kind) {
    return Info(kind).Page;
}

std::string_view MapMenuItem(TMapKind kind) {
    return Info(kind).MenuItem;
}

// Returns nullopt for a name that no row carries.
std::optional<TMapKind> MapKindOfMenuItem(std::string_view item) {
    for (size_t i = 0; i < Kinds.size(); ++i)
        if (Kinds[i].MenuItem == item) return static_cast<TMapKind>(i);
    return std::nullopt;
}

bool MapUsesMercator(TMapKind kind) {
    return kind == TMapKind::OpenLayers || kind == TMapKind::Navitel;
}

double MercatorX(double lon) {
    return lon == 0 ? 0 : lon * 111319.49077777778;
}

double MercatorY(double lat) {
    // The latitude is clamped to ±89.9 because log(tan(...)) grows without bound toward the poles;
    // 0 returns early so an unset coordinate stays exactly 0.
    if (lat == 0) return 0;
    const double clamped = std::clamp(lat, -89.9, 89.9);
    return std::log(std::tan((90 + clamped) * Pi / 360)) * 6378136.999112156;
}

double MercatorLon(double x) {
    return x == 0 ? 0 : x * 8.983152842445679e-06;
}

double MercatorLat(double y) {
    return y == 0 ? 0 : std::atan(std::exp(y * 1.5678559431056452e-07)) * 114.59155902616465 - 90;
}

// Yandex and Baidu take longitude first, while Google and the array form take latitude first.
// Degrees get six decimals and Mercator pages get whole metres. None gives an empty string.
std::string MapCoordinate(TMapKind kind, double lat, double lon) {
    switch (kind) {
    case TMapKind::Google:
        return "new google.maps.LatLng(" + Number(lat) + ", " + Number(lon) + ")";
    case TMapKind::Yandex:
        return "new YMaps.GeoPoint(" + Number(lon) + ", " + Number(lat) + ")";
    case TMapKind::OpenLayers:
    case TMapKind::Navitel:
        return "new OpenLayers.Geometry.Point(" + Metres(MercatorX(lon)) + ", " + Metres(MercatorY(lat)) +
               ")";
    case TMapKind::Baidu:
        return "new BMap.Point(" + Number(lon) + ", " + Number(lat) + ")";
    case TMapKind::Yandex2:
    case TMapKind::Leaflet:
        return "[" + Number(lat) + ", " + Number(lon) + "]";
    case TMapKind::None:
        break;
    }
    return {};
}

double MapReportedLon(TMapKind kind, double value) {
    return MapUsesMercator(kind) ? MercatorLon(value) : value;
}

double MapReportedLat(TMapKind kind, double value) {
    return MapUsesMercator(kind) ? MercatorLat(value) : value;
}

// Uses the spherical law of cosines. The cosine is clamped to [0, 1] so rounding cannot take acos
// out of its domain, which also caps the result at a quarter of the circumference.
double MapDistance(double lat1, double lon1, double lat2, double lon2) {
    if (std::abs(lat1 - lat2) < SamePlace && std::abs(lon1 - lon2) < SamePlace) return 0;
    const double c = std::sin(lat1 * Rad) * std::sin(lat2 * Rad) +
                     std::cos(lat1 * Rad) * std::cos(lat2 * Rad) * std::cos((lon2 - lon1) * Rad);
    return std::acos(std::clamp(c, 0.0, 1.0)) * MapEarthRadius;
}

// The angular distance is d = metres / R. The longitude is wrapped into [-180, 180) by adding 540
// before the remainder: 190 gives 730, which is 10 mod 360, giving -170.
TLatLon MapDestination(double lat, double lon, double metres, double degrees) {
    const double d = metres / MapEarthRadius;
    const double bearing = degrees * Rad;
    const double phi1 = lat * Rad;
    const double phi2 =
        std::asin(std::sin(phi1) * std::cos(d) + std::cos(phi1) * std::sin(d) * std::cos(bearing));
    const double lambda2 = lon * Rad + std::atan2(std::sin(bearing) * std::sin(d) * std::cos(phi1),
                                                  std::cos(d) - std::sin(phi1) * std::sin(phi2));
    double outLon = lambda2 / Rad;
    outLon = std::fmod(outLon + 540.0, 360.0) - 180.0;
    return {phi2 / Rad, outLon};
}

// Backslash and quote are escaped so the literal cannot close early, and line breaks because a
// literal may not span lines. Other bytes pass through unchanged, so UTF-8 stays intact.
std::string JsSingleQuoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '<':
            out += "\\x3c";
            break; // never "</script>" in a page
        default:
            out += c;
        }
    }
    return out + "'";
}

} // namespace korvant
