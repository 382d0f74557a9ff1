/*
 * Reads and writes GPX 1.0 tracks. DetectContent scans the whole content for track point blocks
 * and turns each into a fix with ReadPoint, storing them in the track, and AcceptRawItem refuses
 * every raw item. WriteTrack emits the header, the bounds and one track segment of valid fixes. It
 * converts local times and km/h into the UTC and metres per second that GPX uses.
 */
#include "telemetry/formats/UnitGps_GPX.h"

#include "infra/UnitProgram.h"
#include "infra/UnitStringBuffer.h"
#include "infra/UnitUtils.h"
#include "infra/UnitUtilsStr.h"
#include "telemetry/formats/UnitGpsExchange.h"

#include <algorithm>
#include <cmath>

namespace korvant {

namespace {
// The trailing space means only a trkpt tag that has attributes is found.
constexpr std::string_view PointOpen = "<trkpt ";
constexpr std::string_view PointClose = "</trkpt>";

// Reads one "<trkpt ...>...</trkpt>" block; false when it has no position or no valid time.
bool ReadPoint(std::string_view block, TTrackItem& item) {
    // The slot may still hold a rejected earlier point, so it is reset first.
    item = TTrackItem{};
    item.Kind = TrackItemGps;
    item.Lat = StrToFloatAny(GetXmlValue(block, "lat"), 0);
    item.Lon = StrToFloatAny(GetXmlValue(block, "lon"), 0);
    item.Alt = StrToFloatAny(GetXmlValue(block, "ele"), 0);
    item.Time = ParseIsoTime(GetXmlValue(block, "time"));
    // A latitude or longitude of exactly 0 counts as missing, as does a time that ParseIsoTime
    // rejects.
    if (item.Lon == 0 || item.Lat == 0 || item.Time <= 0) return false;
    item.Time += LocalTimeOffset(); // GPX times are UTC
    item.Course = StrToFloatAny(GetXmlValue(block, "course"), -1);
    item.Speed = StrToFloatAny(GetXmlValue(block, "speed"), -1);
    // Only positive speeds are converted, so -1 for unknown stays -1; 10 m/s becomes 36 km/h.
    if (item.Speed > 0) item.Speed *= 3.6; // metres per second
    return true;
}

std::string Coordinate(double degrees) {
    return FloatToStrDot(degrees, 6, true);
}
} // namespace

TGpsFormat_GPX::TGpsFormat_GPX()
    : IGpsInfoFormat(TGpsFormatSetup{.Description = "GPS eXchange Format",
                                     .Extension = "gpx",
                                     .RequiredContentChars = TCharSet("\"/<=>"),
                                     .Keywords = {"<?xml", "<gpx"}}) {}

bool TGpsFormat_GPX::DetectContent(TGPSLoadContext& ctx) {
    // The base check must pass first; after that the content counts as GPX even when no point is
    // read.
    if (!IGpsInfoFormat::DetectContent(ctx)) return false;
    const std::string_view content = ctx.Content;
    auto& items = ctx.Track.Items;
    size_t count = 0;
    // Point blocks only; waypoints and route points are not part of the track.
    const size_t limit = content.size() > 16 ? content.size() - 16 : 0;
    size_t position = 0;
    while (position < limit) {
        const size_t open = content.find(PointOpen, position);
        if (open == std::string_view::npos || open >= limit) break;
        const size_t close = content.find(PointClose, open + 1);
        if (close == std::string_view::npos || close >= limit) break;
        // Storage doubles from 16 slots; a rejected point leaves count unchanged, so its slot is
        // reused.
        if (count >= items.size()) items.resize(std::max<size_t>(16, items.size() * 2));
        // The block stops before the closing tag, and the next search starts just after that tag's
        // '<'.
        if (ReadPoint(content.substr(open, close - open), items[count])) ++count;
        position = close + 1;
    }
    // Drops the spare slots left by doubling.
    items.resize(count);
    // Marks this format as the one that read the content.
    ctx.Format = this;
    return true;
}

bool TGpsFormat_GPX::AcceptRawItem(TGPSLoadContext& /*ctx*/) {
    // Every raw item is refused; the points come only from DetectContent.
    return false;
}

void TGpsFormat_GPX::WriteTrack(const TTrackInfo& track, TStringBuffer& out) {
    // Track times are local, so subtracting the offset gives the UTC that GPX expects.
    const double offset = LocalTimeOffset();
    const std::string start = FormatIsoTime(track.StartTime - offset);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
        << "<gpx\r\n"
        << " version=\"1.0\"\r\n"
        << " creator=\"" << EscapeXml("KORVANT PLAYER " + ProgramVersion()) << "\"\r\n"
        << " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
        << " xmlns=\"http://www.topografix.com/GPX/1/0\"\r\n"
        << " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 "
           "http://www.topografix.com/GPX/1/0/gpx.xsd\">\r\n"
        << "<time>" << start << "</time>\r\n"
        << "<bounds minlat=\"" << Coordinate(track.MinLat) << "\" minlon=\"" << Coordinate(track.MinLon)
        << "\" maxlat=\"" << Coordinate(track.MaxLat) << "\" maxlon=\"" << Coordinate(track.MaxLon)
        << "\"/>\r\n"
        << "<trk>\r\n"
        << "  <name>" << EscapeXml(track.Name) << "</name>\r\n"
        << "  <desc>" << EscapeXml(track.Description) << "</desc>\r\n"
        << "  <time>" << start << "</time>\r\n"
        << "  <trkseg>\r\n";
    for (const auto& item : track.Items) {
        // Only GPS fixes with FixStatus 0 are written.
        if (item.Kind != TrackItemGps || item.FixStatus != 0) continue;
        out << "\t<trkpt lat=\"" << Coordinate(item.Lat) << "\" lon=\"" << Coordinate(item.Lon) << "\">"
            << "<time>" << FormatIsoTime(item.Time - offset) << "</time>"
            << "<course>" << RoundedText(item.Course) << "</course>"
            << "<speed>" << FloatToStrDot(item.Speed / 3.6, 2, false) << "</speed>";
        // An altitude of exactly 0 is taken as unknown and left out.
        if (item.Alt != 0) out << "<ele>" << FloatToStrDot(item.Alt, 1, false) << "</ele>";
        out << "</trkpt>\r\n";
    }
    out << "  </trkseg>\r\n"
        << "</trk>\r\n"
        << "</gpx>\r\n";
}

} // namespace korvant
