/*
 * Reads and writes Google Earth KML. DetectContent takes the first coordinate list of the content
 * as a track of "lon,lat,alt" points. Because KML points carry no times, TimeFromFile then spreads
 * them over the file's creation and write times, and AcceptRawItem refuses every raw item.
 * WriteTrack writes one placemark with a view sized to the track and a line through the valid
 * fixes.
 */
#include "telemetry/formats/UnitGps_KML.h"

#include "infra/UnitProgram.h"
#include "infra/UnitStringBuffer.h"
#include "infra/UnitUtils.h"
#include "infra/UnitUtilsFile.h"
#include "infra/UnitUtilsStr.h"
#include "telemetry/formats/UnitGpsExchange.h"

#include <algorithm>
#include <cmath>

namespace korvant {

namespace {
constexpr std::string_view CoordinatesOpen = "<coordinates>";
constexpr std::string_view CoordinatesClose = "</coordinates>";

// KML points carry no times: they are spread over the file's life, ending at its last write.
void TimeFromFile(std::vector<TTrackItem>& items, const std::string& fileName) {
    const size_t n = items.size();
    if (n == 0) return;
    double created = 0, written = 0;
    if (const auto times = GetFileTimes(fileName)) {
        created = FileTimeToLocalDateTime(times->CreationNs);
        written = FileTimeToLocalDateTime(times->WriteNs);
    }
    // Points are spaced evenly between creation and last write: 11 points over 20 s give a 2 s
    // step.
    double step = n >= 2 && created < written ? (written - created) / static_cast<double>(n - 1) : 0;
    // A step below 0.2 s or above 5 s, including a step of 0, falls back to one second.
    if (step < 0.2 * OneSecond || step > 5 * OneSecond) step = OneSecond;
    // The last point lands on the write time and the others count back from it.
    for (size_t k = 0; k < n; ++k)
        items[k].Time = written - static_cast<double>(n - 1 - k) * step;
}
} // namespace

TGpsFormat_KML::TGpsFormat_KML()
    : IGpsInfoFormat(TGpsFormatSetup{.Description = "Google Earth",
                                     .Extension = "kml",
                                     .RequiredContentChars = TCharSet("/<>"),
                                     .Keywords = {"<kml", "<coordinates>"}}) {}

bool TGpsFormat_KML::DetectContent(TGPSLoadContext& ctx) {
    // The base check must pass; a KML without a usable list is still claimed, with no points.
    if (!IGpsInfoFormat::DetectContent(ctx)) return false;
    const std::string_view content = ctx.Content;
    auto& items = ctx.Track.Items;
    size_t count = 0;
    const size_t open = content.find(CoordinatesOpen);
    const size_t close = content.find(CoordinatesClose);
    // Only the first opening and first closing coordinates tags are used, and the opening one must
    // come first.
    if (content.find("<kml") != std::string_view::npos && open != std::string_view::npos &&
        close != std::string_view::npos && open < close) {
        // Starts with 1000 slots and doubles as needed; the spares are trimmed after the loop.
        items.resize(1000);
        const size_t first = open + CoordinatesOpen.size();
        // The guard keeps the length from wrapping when the closing tag begins before the text
        // would.
        const std::string_view text = content.substr(first, close > first ? close - first : 0);
        static const TCharSet separators("\t\n\r ;");
        static const TCharSet comma(",");
        size_t i = 0;
        while (i < text.size()) {
            // Tokens are separated by whitespace or ';'.
            while (i < text.size() && separators.Contains(text[i]))
                ++i;
            const size_t start = i;
            while (i < text.size() && !separators.Contains(text[i]))
                ++i;
            // An empty token means the list has been used up.
            if (i == start) break;
            // Only "lon,lat,alt" makes a point.
            if (SplitFields(text.substr(start, i - start), comma, SplitKeepEmpty, ctx.Fields) != 3) continue;
            if (count >= items.size()) items.resize(items.size() * 2);
            TTrackItem& item = items[count++];
            // A reused slot is reset, so FixStatus and the other fields start from their defaults.
            item = TTrackItem{};
            item.Kind = TrackItemGps;
            item.Lon = StrToFloatAny(ctx.Fields[0], 0);
            item.Lat = StrToFloatAny(ctx.Fields[1], 0);
            item.Alt = StrToFloatAny(ctx.Fields[2], 0);
            item.Course = -1;
            item.Speed = -1;
        }
    }
    items.resize(count);
    // The track name is passed as the file name whose times date the points.
    TimeFromFile(items, ctx.Track.Name);
    ctx.Format = this;
    return true;
}

bool TGpsFormat_KML::AcceptRawItem(TGPSLoadContext& /*ctx*/) {
    // Every raw item is refused; the points come only from DetectContent.
    return false;
}

void TGpsFormat_KML::WriteTrack(const TTrackInfo& track, TStringBuffer& out) {
    // Track times are local, so the offset turns them into UTC for the time span.
    const double offset = LocalTimeOffset();
    // The view distance is 1.2 times the larger track extent, but at least 200: a 1000 by 500 m
    // track gives 1200, a 100 m one gives 200.
    const double range = std::max(200.0, std::max(track.WidthM, track.HeightM) * 1.2);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        << "<kml creator=\"" << EscapeXml("KORVANT PLAYER " + ProgramVersion())
        << "\" xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\r\n"
        << "<Placemark>\r\n"
        << "  <name>" << EscapeXml(track.Name) << "</name>\r\n"
        << "  <description>" << EscapeXml(track.Description) << "</description>\r\n"
        << "  <LookAt>\r\n"
        << "    <longitude>" << FloatToStrDot(track.CenterLon, 6, true) << "</longitude>\r\n"
        << "    <latitude>" << FloatToStrDot(track.CenterLat, 6, true) << "</latitude>\r\n"
        << "    <range>" << RoundedText(range) << "</range>\r\n"
        << "    <altitude>0</altitude>\r\n"
        << "    <tilt>0</tilt>\r\n"
        << "    <heading>0</heading>\r\n"
        << "    <gx:TimeSpan>\r\n"
        << "      <begin>" << FormatIsoTime(track.StartTime - offset) << "</begin>\r\n"
        << "      <end>" << FormatIsoTime(track.EndTime - offset) << "</end>\r\n"
        << "    </gx:TimeSpan>\r\n"
        << "  </LookAt>\r\n"
        << "  <Style id=\"yellowLine\">\r\n"
        << "    <LineStyle>\r\n"
        << "      <color>7f00ffff</color>\r\n"
        << "      <width>4</width>\r\n"
        << "    </LineStyle>\r\n"
        << "  </Style>\r\n"
        << "  <LineString>\r\n"
        << "  <coordinates>\r\n";
    for (const auto& item : track.Items) {
        // Only GPS fixes with FixStatus 0 become line vertices, written as lon,lat,alt.
        if (item.Kind != TrackItemGps || item.FixStatus != 0) continue;
        out << "\t" << FloatToStrDot(item.Lon, 6, true) << "," << FloatToStrDot(item.Lat, 6, true) << ","
            << FloatToStrDot(item.Alt, 1, false) << "\r\n";
    }
    out << "  </coordinates>\r\n"
        << "  </LineString>\r\n"
        << "</Placemark>\r\n"
        << "</kml>\r\n";
}

} // namespace korvant
