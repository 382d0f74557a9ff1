#include "telemetry/formats/Gps_KML.h"

#include "infra/Program.h"
#include "infra/StringBuffer.h"
#include "infra/Utils.h"
#include "infra/UtilsStr.h"
#include "infra/XmlReader.h"
#include "telemetry/formats/GpsExchange.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace korvant {

namespace {

// The ways a KML file holds a track, best first: a gx:Track has a time per point, placemarks
// with a Point and a TimeStamp one each, lines and untimed points none.
enum class TPieceKind { Track, TimedPoint, Line, Point };

// One geometry of the file in document order.
struct TPiece {
    TPieceKind Kind = TPieceKind::Line;
    std::vector<TTrackItem> Points;
    int Span = -1;      // the time span of its nearest placemark or folder that has one
    size_t Container{}; // how many placemarks and folders were open around it
};

struct TSpan {
    double Begin = 0, End = 0;
};

// A Document, Folder or Placemark still open.
struct TContainer {
    int Depth = 0;
    size_t FirstPiece = 0;
    int Span = -1;
    double Stamp = 0; // its TimeStamp
};

TTrackItem KmlPoint(double lon, double lat, double alt) {
    TTrackItem item;
    item.Kind = TrackItemGps;
    item.Lon = lon;
    item.Lat = lat;
    item.Alt = alt;
    item.Course = -1;
    item.Speed = -1;
    item.Time = -1;
    return item;
}

// "lon,lat[,alt]" tuples; a token of other field counts or outside the coordinate ranges gives
// nothing. With `whole` false the text broke off and its last token may be cut short.
void ReadCoordinates(std::string_view text, bool whole, TArrayString& fields, std::vector<TTrackItem>& out) {
    static const TCharSet separators("\t\n\r ;");
    static const TCharSet comma(",");
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && separators.Contains(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && !separators.Contains(text[i]))
            ++i;
        if (i == start || (!whole && i == text.size())) break;
        const int n = SplitFields(text.substr(start, i - start), comma, SplitKeepEmpty, fields);
        if (n != 2 && n != 3) continue;
        const double lon = StrToFloatAny(fields[0], 0), lat = StrToFloatAny(fields[1], 0);
        if (!IsValidPosition(lat, lon)) continue;
        out.push_back(KmlPoint(lon, lat, n == 3 ? StrToFloatAny(fields[2], 0) : 0));
    }
}

// A KML time as a local date-time; 0 when it is not a full date and time.
double KmlTime(std::string_view text) {
    const double utc = ParseIsoTime(TrimText(text));
    return utc > 0 ? utc + LocalTimeOffset() : 0;
}

class TKmlReader {
public:
    TKmlReader(std::string_view content, TArrayString& fields) : xml_(content), fields_(fields) {}

    void Read() {
        for (auto token = xml_.Next(); token != TXmlReader::TToken::End; token = xml_.Next()) {
            if (token == TXmlReader::TToken::Error) {
                BreakOff();
                break;
            }
            if (token == TXmlReader::TToken::StartElement) Start();
            if (token == TXmlReader::TToken::EndElement) End();
            if (token == TXmlReader::TToken::Text && collecting_) text_ += xml_.Text();
        }
    }

    std::vector<TPiece> Pieces;
    std::vector<TSpan> Spans;

private:
    const std::string& Parent() const {
        static const std::string none;
        return path_.size() >= 2 ? path_[path_.size() - 2] : none;
    }

    void Start() {
        path_.push_back(xml_.Name());
        const std::string& name = path_.back();
        collecting_ = false;
        if (name == "Document" || name == "Folder" || name == "Placemark") {
            containers_.push_back(TContainer{static_cast<int>(path_.size()), Pieces.size()});
        } else if (name == "Track") {
            track_ = Pieces.size();
            Pieces.push_back(TPiece{TPieceKind::Track, {}, -1, containers_.size()});
            whens_.clear();
            coords_.clear();
        } else if (name == "TimeSpan") {
            span_ = TSpan{};
        } else if (name == "coordinates" || name == "when" || name == "coord" || name == "begin" ||
                   name == "end") {
            collecting_ = true;
            text_.clear();
        }
    }

    void End() {
        if (path_.empty()) return;
        const std::string name = std::move(path_.back());
        const std::string& parent = Parent();
        if (collecting_) {
            collecting_ = false;
            if (name == "coordinates" && (parent == "LineString" || parent == "Point")) {
                TPiece piece{
                    parent == "Point" ? TPieceKind::Point : TPieceKind::Line, {}, -1, containers_.size()};
                ReadCoordinates(text_, true, fields_, piece.Points);
                if (!piece.Points.empty()) Pieces.push_back(std::move(piece));
            } else if (name == "when" && parent == "Track") {
                whens_.push_back(KmlTime(text_));
            } else if (name == "coord" && parent == "Track") {
                coords_.push_back(text_);
            } else if (name == "when" && parent == "TimeStamp" && !containers_.empty()) {
                containers_.back().Stamp = KmlTime(text_);
            } else if (name == "begin" && parent == "TimeSpan") {
                span_.Begin = KmlTime(text_);
            } else if (name == "end" && parent == "TimeSpan") {
                span_.End = KmlTime(text_);
            }
        } else if (name == "Track") {
            FinishTrack();
        } else if (name == "TimeSpan") {
            // A span in a placemark's or folder's own view (LookAt) times it as well.
            if (span_.Begin > 0 && span_.End >= span_.Begin && !containers_.empty() &&
                containers_.back().Span < 0) {
                containers_.back().Span = static_cast<int>(Spans.size());
                Spans.push_back(span_);
            }
        } else if (!containers_.empty() && containers_.back().Depth == static_cast<int>(path_.size())) {
            CloseContainer();
        }
        path_.pop_back();
    }

    void FinishTrack() {
        if (track_ >= Pieces.size()) return;
        auto& points = Pieces[track_].Points;
        for (size_t k = 0; k < coords_.size(); ++k) {
            double lon = 0, lat = 0, alt = 0;
            const int n = SplitFields(coords_[k], TCharSet(" \t\r\n"), 0, fields_);
            if (n != 2 && n != 3) continue;
            lon = StrToFloatAny(fields_[0], 0);
            lat = StrToFloatAny(fields_[1], 0);
            if (n == 3) alt = StrToFloatAny(fields_[2], 0);
            if (!IsValidPosition(lat, lon)) continue;
            TTrackItem item = KmlPoint(lon, lat, alt);
            // A point whose time is missing or broken stays untimed rather than borrowing one.
            if (k < whens_.size() && whens_[k] > 0) item.Time = whens_[k];
            points.push_back(item);
        }
        // A track without any time is a line.
        if (std::none_of(points.begin(), points.end(), [](const TTrackItem& p) { return p.Time > 0; }))
            Pieces[track_].Kind = TPieceKind::Line;
        track_ = SIZE_MAX;
    }

    void CloseContainer() {
        const TContainer container = containers_.back();
        containers_.pop_back();
        for (size_t i = container.FirstPiece; i < Pieces.size(); ++i) {
            TPiece& piece = Pieces[i];
            if (piece.Span < 0) piece.Span = container.Span;
            if (piece.Kind == TPieceKind::Point && container.Stamp > 0 &&
                piece.Container == containers_.size() + 1) {
                piece.Kind = TPieceKind::TimedPoint;
                for (auto& point : piece.Points)
                    point.Time = container.Stamp;
            }
        }
    }

    // A file cut short (or ending in the zeros of a card that lost power): what was read whole
    // counts, the coordinate list being read up to its last complete tuple.
    void BreakOff() {
        if (collecting_ && path_.size() >= 2 && path_.back() == "coordinates" && Parent() == "LineString") {
            TPiece piece{TPieceKind::Line, {}, -1, containers_.size()};
            ReadCoordinates(text_ + xml_.UnreadText(), false, fields_, piece.Points);
            if (!piece.Points.empty()) Pieces.push_back(std::move(piece));
        }
        if (track_ != SIZE_MAX) FinishTrack(); // its points whose coordinate closed
        while (!containers_.empty())
            CloseContainer();
    }

    TXmlReader xml_;
    TArrayString& fields_;
    std::vector<std::string> path_;
    std::vector<TContainer> containers_;
    bool collecting_ = false;
    std::string text_;
    size_t track_ = SIZE_MAX;
    std::vector<double> whens_;
    std::vector<std::string> coords_;
    TSpan span_;
};

// Spreads untimed points evenly over their span.
void TimeFromSpan(std::vector<TTrackItem*>& points, const TSpan& span) {
    const size_t n = points.size();
    for (size_t k = 0; k < n; ++k)
        points[k]->Time = n < 2 ? span.Begin
                                : span.Begin + (span.End - span.Begin) * static_cast<double>(k) /
                                                   static_cast<double>(n - 1);
}

// The points of the best layout the file has, in document order.
std::vector<TTrackItem> TrackOf(const std::vector<TPiece>& pieces, const std::vector<TSpan>& spans) {
    size_t counts[4] = {};
    for (const auto& piece : pieces)
        counts[static_cast<size_t>(piece.Kind)] += piece.Points.size();
    TPieceKind best = TPieceKind::Point;
    for (const TPieceKind kind : {TPieceKind::Line, TPieceKind::TimedPoint, TPieceKind::Track})
        if (counts[static_cast<size_t>(kind)] > 0) best = kind;
    // A few time-stamped places beside a longer line are sights on a route, not its points.
    if (best == TPieceKind::TimedPoint &&
        counts[static_cast<size_t>(TPieceKind::TimedPoint)] < counts[static_cast<size_t>(TPieceKind::Line)])
        best = TPieceKind::Line;
    std::vector<TTrackItem> items;
    std::vector<size_t> spanOf; // per item: its span, or SIZE_MAX when it needs one
    for (const auto& piece : pieces) {
        if (piece.Kind != best) continue;
        for (const auto& point : piece.Points) {
            items.push_back(point);
            spanOf.push_back(piece.Span >= 0 ? static_cast<size_t>(piece.Span) : SIZE_MAX);
        }
    }
    if (best == TPieceKind::Track || best == TPieceKind::TimedPoint) return items;
    // Lines and untimed points: by the span they were read under. Without one they stay untimed:
    // a file's own times change with every copy.
    std::vector<std::vector<TTrackItem*>> bySpan(spans.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (spanOf[i] < spans.size()) bySpan[spanOf[i]].push_back(&items[i]);
    for (size_t s = 0; s < spans.size(); ++s)
        TimeFromSpan(bySpan[s], spans[s]);
    return items;
}

std::string Degrees(double value) {
    return FloatToStrDot(value, 6, true);
}

} // namespace

TGpsFormat_KML::TGpsFormat_KML()
    : IGpsInfoFormat(TGpsFormatSetup{.Description = "Google Earth",
                                     .Extension = "kml",
                                     .RequiredContentChars = TCharSet("/<>"),
                                     // A gx:Track has no coordinate list, and long style blocks
                                     // may push the first one far down.
                                     .Keywords = {"<kml"},
                                     .Exchange = true}) {}

bool TGpsFormat_KML::DetectContent(TGPSLoadContext& ctx) {
    if (!IGpsInfoFormat::DetectContent(ctx)) return false;
    TKmlReader reader(ctx.Content, ctx.Fields);
    reader.Read();
    ctx.Track.Items = TrackOf(reader.Pieces, reader.Spans);
    ctx.Format = this;
    return true;
}

bool TGpsFormat_KML::AcceptRawItem(TGPSLoadContext& /*ctx*/) {
    return false;
}

void TGpsFormat_KML::WriteTrack(const TTrackInfo& track, TStringBuffer& out, const TExportOptions& options) {
    const double offset = LocalTimeOffset();
    const double range = std::max(200.0, std::max(track.WidthM, track.HeightM) * 1.2);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        << "<kml creator=\"" << EscapeXml("KORVANT PLAYER " + ProgramVersion())
        << "\" xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\r\n"
        << "<Placemark>\r\n"
        << "  <name>" << EscapeXml(track.Name) << "</name>\r\n"
        << "  <description>" << EscapeXml(track.Description) << "</description>\r\n"
        << "  <LookAt>\r\n"
        << "    <longitude>" << Degrees(track.CenterLon) << "</longitude>\r\n"
        << "    <latitude>" << Degrees(track.CenterLat) << "</latitude>\r\n"
        << "    <range>" << RoundedText(range) << "</range>\r\n"
        << "    <altitude>0</altitude>\r\n"
        << "    <tilt>0</tilt>\r\n"
        << "    <heading>0</heading>\r\n";
    // A route without times has no span: its points stay untimed when read back.
    if (HasDate(track.StartTime))
        out << "    <gx:TimeSpan>\r\n"
            << "      <begin>" << FormatIsoTime(track.StartTime - offset) << "</begin>\r\n"
            << "      <end>" << FormatIsoTime(track.EndTime - offset) << "</end>\r\n"
            << "    </gx:TimeSpan>\r\n";
    out << "  </LookAt>\r\n"
        << "  <Style id=\"yellowLine\">\r\n"
        << "    <LineStyle>\r\n"
        << "      <color>7f00ffff</color>\r\n"
        << "      <width>4</width>\r\n"
        << "    </LineStyle>\r\n"
        << "  </Style>\r\n";
    const auto written = [](const TTrackItem& item) {
        return item.Kind == TrackItemGps && item.FixStatus == 0;
    };
    const bool anyTime = std::any_of(track.Items.begin(), track.Items.end(), [&](const TTrackItem& item) {
        return written(item) && HasDate(item.Time);
    });
    if (options.AllPoints && anyTime) {
        // Every fix with its own time, so the track reads back as it was.
        out << "  <gx:Track>\r\n";
        for (const auto& item : track.Items)
            if (written(item))
                out << "\t<when>" << (HasDate(item.Time) ? FormatIsoTime(item.Time - offset, true) : "")
                    << "</when>\r\n";
        for (const auto& item : track.Items)
            if (written(item))
                out << "\t<gx:coord>" << Degrees(item.Lon) << " " << Degrees(item.Lat) << " "
                    << XmlDecimal(item.Alt, 1) << "</gx:coord>\r\n";
        out << "  </gx:Track>\r\n";
    } else {
        out << "  <LineString>\r\n"
            << "  <coordinates>\r\n";
        for (const auto& item : track.Items)
            if (written(item))
                out << "\t" << Degrees(item.Lon) << "," << Degrees(item.Lat) << "," << XmlDecimal(item.Alt, 1)
                    << "\r\n";
        out << "  </coordinates>\r\n"
            << "  </LineString>\r\n";
    }
    out << "</Placemark>\r\n"
        << "</kml>\r\n";
}

} // namespace korvant
