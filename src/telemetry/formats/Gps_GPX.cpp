#include "telemetry/formats/Gps_GPX.h"

#include "infra/Program.h"
#include "infra/StringBuffer.h"
#include "infra/Utils.h"
#include "infra/UtilsStr.h"
#include "infra/XmlReader.h"
#include "telemetry/formats/GpsExchange.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace korvant {

namespace {
// The fields of one "trkpt" element as they were read.
struct TPointFields {
    std::string Lat, Lon, Ele, Course, Speed;
    std::optional<std::string> Time; // absent: an untimed point
};

// False when the point has no position or a time that is not a valid one.
bool TakePoint(const TPointFields& f, TTrackItem& item) {
    item = TTrackItem{};
    item.Kind = TrackItemGps;
    item.Lat = StrToFloatAny(TrimText(f.Lat), 0);
    item.Lon = StrToFloatAny(TrimText(f.Lon), 0);
    item.Alt = StrToFloatAny(TrimText(f.Ele), 0);
    if (item.Lon == 0 || item.Lat == 0 || !IsValidPosition(item.Lat, item.Lon)) return false;
    const std::string_view time = f.Time ? TrimText(*f.Time) : std::string_view{};
    if (time.empty()) {
        item.Time = -1; // a planned route or a logger without a clock: the model allows it
    } else {
        item.Time = ParseIsoTime(time);
        if (item.Time <= 0) return false;
        item.Time += LocalTimeOffset(); // GPX times are UTC
    }
    item.Course = StrToFloatAny(TrimText(f.Course), -1);
    item.Speed = StrToFloatAny(TrimText(f.Speed), -1);
    if (item.Speed > 0) item.Speed *= 3.6; // metres per second
    return true;
}

// The child of a track point whose text is wanted; nullptr for any other.
std::string* PointField(TPointFields& f, const std::string& name) {
    if (name == "ele") return &f.Ele;
    if (name == "course") return &f.Course;
    if (name == "speed") return &f.Speed;
    if (name == "time") {
        f.Time.emplace();
        return &*f.Time;
    }
    return nullptr;
}

std::string Coordinate(double degrees) {
    return FloatToStrDot(degrees, 6, true);
}

// One point's line gathered on the stack and handed to the buffer whole: a long track is tens of
// thousands of lines of a dozen pieces each.
class TLineBuffer {
public:
    explicit TLineBuffer(TStringBuffer& out) : out_(out) {}
    TLineBuffer(const TLineBuffer&) = delete;
    TLineBuffer& operator=(const TLineBuffer&) = delete;
    ~TLineBuffer() {
        try {
            Flush(); // what was gathered before a failure is written, as the pieces were before
        } catch (...) {
        }
    }

    TLineBuffer& operator<<(std::string_view piece) {
        if (size_ + piece.size() > sizeof data_) {
            Flush();
            if (piece.size() > sizeof data_) {
                out_ << piece;
                return *this;
            }
        }
        std::memcpy(data_ + size_, piece.data(), piece.size());
        size_ += piece.size();
        return *this;
    }
    void Flush() {
        if (size_ > 0) out_.Append(std::string_view(data_, size_));
        size_ = 0;
    }

private:
    TStringBuffer& out_;
    char data_[512];
    size_t size_ = 0;
};

} // namespace

TGpsFormat_GPX::TGpsFormat_GPX()
    : IGpsInfoFormat(TGpsFormatSetup{.Description = "GPS eXchange Format",
                                     .Extension = "gpx",
                                     // Attributes may be in single quotes.
                                     .RequiredContentChars = TCharSet("/<=>"),
                                     .Keywords = {"<?xml", "<gpx"},
                                     .Exchange = true}) {}

bool TGpsFormat_GPX::DetectContent(TGPSLoadContext& ctx) {
    if (!IGpsInfoFormat::DetectContent(ctx)) return false;
    auto& items = ctx.Track.Items;
    size_t count = 0;
    // Track points only (waypoints and route points are not part of the track), each taken when
    // its element closes: a file cut short keeps every point before the cut.
    TXmlReader xml(ctx.Content);
    int depth = 0, pointDepth = 0;
    TPointFields fields;
    std::string* field = nullptr; // the point's child being read
    for (auto token = xml.Next(); token != TXmlReader::TToken::End && token != TXmlReader::TToken::Error;
         token = xml.Next()) {
        switch (token) {
        case TXmlReader::TToken::StartElement:
            ++depth;
            if (pointDepth == 0 && xml.Name() == "trkpt") {
                pointDepth = depth;
                fields = TPointFields{};
                fields.Lat = xml.Attribute("lat").value_or("");
                fields.Lon = xml.Attribute("lon").value_or("");
            } else if (pointDepth != 0 && depth == pointDepth + 1) {
                field = PointField(fields, xml.Name()); // extensions' fields of the same name are not these
            }
            break;
        case TXmlReader::TToken::EndElement:
            if (pointDepth != 0 && depth == pointDepth) {
                pointDepth = 0;
                if (count >= items.size()) items.resize(std::max<size_t>(16, items.size() * 2));
                if (TakePoint(fields, items[count])) ++count;
            }
            field = nullptr;
            --depth;
            break;
        case TXmlReader::TToken::Text:
            if (field != nullptr) *field += xml.Text();
            break;
        default:
            break;
        }
    }
    items.resize(count);
    ctx.Format = this;
    return true;
}

bool TGpsFormat_GPX::AcceptRawItem(TGPSLoadContext& /*ctx*/) {
    return false;
}

void TGpsFormat_GPX::WriteTrack(const TTrackInfo& track, TStringBuffer& out, const TExportOptions& options) {
    const double offset = LocalTimeOffset();
    // A point's line is below 200 bytes; room that stays unused is never touched.
    out.Reserve(out.Length() + 4096 + track.Name.size() * 6 + track.Description.size() * 6 +
                track.Items.size() * 200);
    // The element order is the GPX 1.0 schema's, which stricter readers enforce.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
        << "<gpx\r\n"
        << " version=\"1.0\"\r\n"
        << " creator=\"" << EscapeXml("KORVANT PLAYER " + ProgramVersion()) << "\"\r\n"
        << " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
        << " xmlns=\"http://www.topografix.com/GPX/1/0\"\r\n"
        << " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 "
           "http://www.topografix.com/GPX/1/0/gpx.xsd\">\r\n";
    if (HasDate(track.StartTime)) out << "<time>" << FormatIsoTime(track.StartTime - offset) << "</time>\r\n";
    // A track without fixes has no box.
    if (track.MinLat <= track.MaxLat && track.MinLon <= track.MaxLon &&
        IsValidPosition(track.MinLat, track.MinLon) && IsValidPosition(track.MaxLat, track.MaxLon))
        out << "<bounds minlat=\"" << Coordinate(track.MinLat) << "\" minlon=\"" << Coordinate(track.MinLon)
            << "\" maxlat=\"" << Coordinate(track.MaxLat) << "\" maxlon=\"" << Coordinate(track.MaxLon)
            << "\"/>\r\n";
    out << "<trk>\r\n"
        << "  <name>" << EscapeXml(track.Name) << "</name>\r\n"
        << "  <desc>" << EscapeXml(track.Description) << "</desc>\r\n"
        << "  <trkseg>\r\n";
    TLineBuffer line(out);
    for (const auto& item : track.Items) {
        if (item.Kind != TrackItemGps || item.FixStatus != 0) continue;
        line << "\t<trkpt lat=\"" << Coordinate(item.Lat) << "\" lon=\"" << Coordinate(item.Lon) << "\">";
        if (item.Alt != 0) line << "<ele>" << XmlDecimal(item.Alt, 1) << "</ele>";
        // Unknown times, courses and speeds are left out rather than written as made-up values.
        if (HasDate(item.Time))
            line << "<time>" << FormatIsoTime(item.Time - offset, options.AllPoints) << "</time>";
        if (item.Course >= 0) line << "<course>" << RoundedText(item.Course) << "</course>";
        if (item.Speed >= 0) line << "<speed>" << XmlDecimal(item.Speed / 3.6, 2) << "</speed>";
        line << "</trkpt>\r\n";
    }
    line.Flush();
    out << "  </trkseg>\r\n"
        << "</trk>\r\n"
        << "</gpx>\r\n";
}

} // namespace korvant
