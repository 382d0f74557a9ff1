#include "telemetry/formats/Gps_PLT.h"

#include "infra/StringBuffer.h"
#include "infra/Utils.h"
#include "infra/UtilsStr.h"
#include "telemetry/formats/GpsExchange.h"

#include <cmath>

namespace korvant {

namespace {
constexpr double FootInMetres = 0.3048;
constexpr double UnknownAltitudeFeet = -777;
constexpr int HeaderLines = 6; // four fixed lines, the track line and the point count
} // namespace

TGpsFormat_PLT::TGpsFormat_PLT()
    : IGpsInfoFormat(TGpsFormatSetup{.Description = "Ozi Explorer",
                                     .Extension = "plt",
                                     .RequiredContentChars = TCharSet(" ,."),
                                     .ForbiddenChars = TCharSet(std::string_view("\0\t", 2)),
                                     .Keywords = {"ozi", "explorer"},
                                     .Exchange = true}) {}

bool TGpsFormat_PLT::ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) {
    if (ctx.RawIndex < HeaderLines) return false;
    static const TCharSet comma(",");
    const int count = SplitFields(ctx.RawItem->Text, comma, SplitKeepEmpty, ctx.Fields);
    if (count < 5) return false;
    const auto& f = ctx.Fields;
    item.Kind = TrackItemGps;
    item.Lat = StrToFloatAny(TrimText(f[0]), 0);
    item.Lon = StrToFloatAny(TrimText(f[1]), 0);
    // f[2] starts a new segment; the loader finds gaps itself.
    const double feet = StrToFloatAny(TrimText(f[3]), 0);
    item.Alt = feet == UnknownAltitudeFeet ? 0 : feet * FootInMetres;
    // Days, UTC; a point without a date is untimed.
    const double days = StrToFloatAny(TrimText(f[4]), 0);
    item.Time = days > 0 ? days + LocalTimeOffset() : -1;
    item.Course = -1;
    item.Speed = -1;
    return true;
}

void TGpsFormat_PLT::WriteTrack(const TTrackInfo& track, TStringBuffer& out,
                                const TExportOptions& /*options*/) {
    const double offset = LocalTimeOffset();
    size_t count = 0;
    for (const auto& item : track.Items)
        count += item.Kind == TrackItemGps && item.FixStatus == 0;
    out << "OziExplorer Track Point File Version 2.1\r\n"
        << "WGS 84\r\n"
        << "Altitude is in Feet\r\n"
        << "Reserved 3\r\n"
        << "0,2,8323327," << track.Name << ",0,0,2,8421376\r\n"
        << std::to_string(count) << "\r\n";
    for (size_t k = 0; k < track.Items.size(); ++k) {
        const TTrackItem& item = track.Items[k];
        if (item.Kind != TrackItemGps || item.FixStatus != 0) continue;
        // A new segment after a gap of more than 6 s to whatever item came before.
        const bool newSegment = k == 0 || std::fabs(item.Time - track.Items[k - 1].Time) > 6 * OneSecond;
        const double utc = item.Time - offset;
        out << FloatToStrDot(item.Lat, 6, true) << "," << FloatToStrDot(item.Lon, 6, true)
            << (newSegment ? ",1," : ",0,")
            << (item.Alt == 0 ? std::string("-777") : RoundedText(item.Alt / FootInMetres)) << ",";
        // An untimed point leaves its date fields empty, as the format allows.
        if (HasDate(item.Time))
            out << FloatToStrDot(utc, 7, true) << "," << FormatFileDate(utc) << "," << FormatFileTime(utc);
        else
            out << ",,";
        out << "," << RoundedText(item.Speed) << ",\r\n";
    }
}

} // namespace korvant
