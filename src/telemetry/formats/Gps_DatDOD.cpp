/*
 * Reads and writes a tab-separated log in which each line starts with a tag. "[G]" lines give a
 * fix with local date and time, hemisphere-lettered coordinates, speed and course. "[S]" lines
 * give G-sensor values in thousandths of g, and "[B]" lines are accepted but yield nothing.
 * WriteTrack emits the same "[S]" and "[G]" layout with CRLF line ends.
 */
#include "telemetry/formats/Gps_DatDOD.h"

#include "infra/StringBuffer.h"
#include "infra/Utils.h"
#include "infra/UtilsStr.h"
#include "telemetry/formats/Gps_TXT.h"

#include <cmath>

namespace korvant {

TGpsFormat_DatDOD::TGpsFormat_DatDOD()
    : IGpsInfoFormat(
          TGpsFormatSetup{.Description = "GS600, Q3",
                          .Extension = "dat",
                          .ShortName = "dat600",
                          .RequiredContentChars = TCharSet("\t[]"),
                          .ForbiddenChars = TCharSet(std::string_view("\0,;<>", 5)).AddRange('a', 'z')}) {}

bool TGpsFormat_DatDOD::AcceptRawItem(TGPSLoadContext& ctx) {
    const std::string_view text = ctx.RawItem->Text;
    // The "[x]" tag shape and the TAB after it are checked first, so only B, G and S lines reach
    // the base character checks.
    if (text.size() < 4 || text[0] != '[' || text[2] != ']' || text[3] != '\t') return false;
    if (text[1] != 'B' && text[1] != 'G' && text[1] != 'S') return false;
    return IGpsInfoFormat::AcceptRawItem(ctx);
}

double TGpsFormat_DatDOD::HemisphereNumber(std::string_view text, char positive) {
    if (text.empty()) return 0;
    // The letter is dropped before the number is read: "S33.9" gives -33.9, and an empty field
    // gives 0.
    const double value = StrToFloatAny(text.substr(1), 0);
    return text[0] == positive ? value : -value;
}

bool TGpsFormat_DatDOD::ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) {
    static const TCharSet tab("\t");
    const int count = SplitFields(ctx.RawItem->Text, tab, SplitKeepEmpty, ctx.Fields);
    if (count < 4) return false;
    const auto& f = ctx.Fields;
    if (f[0] == "[S]") {
        item.Kind = TrackItemGSensor;
        item.Time = 0;
        // Values are in thousandths of g, so "1000" becomes 1.0.
        item.X = StrToFloatAny(f[1], 0) / 1000;
        item.Y = StrToFloatAny(f[2], 0) / 1000;
        item.Z = StrToFloatAny(f[3], 0) / 1000;
        return true;
    }
    if (f[0] == "[G]") {
        item.Kind = TrackItemGps;
        item.Time = TGpsFromat_TXT::ParseDateTimeText(f[1]); // local already
        item.Lat = HemisphereNumber(f[2], 'N');
        item.Lon = HemisphereNumber(f[3], 'E');
        // A missing speed or course column leaves -1 rather than 0.
        item.Speed = count >= 5 ? StrToFloatAny(f[4], 0) : -1;
        item.Course = count >= 6 ? StrToFloatAny(f[5], 0) : -1;
        return true;
    }
    return false; // "[B]" lines carry nothing we show
}

namespace {
std::string Rounded(double value) {
    // Under the default rounding mode, 2.5 becomes "2" and 3.5 becomes "4".
    return std::to_string(std::llrint(value)); // ties to even, as every writer rounds
}

std::string Coordinate(double value, char positive, char negative) {
    // The sign becomes the letter and only the magnitude is printed, so -33.9 with 'N' and 'S'
    // gives "S" followed by the text of 33.9.
    return (value < 0 ? negative : positive) + FloatToStrDot(std::fabs(value), 6, true);
}
} // namespace

void TGpsFormat_DatDOD::WriteTrack(const TTrackInfo& track, TStringBuffer& out,
                                   const TExportOptions& /*options*/) {
    for (const auto& item : track.Items) {
        // Only G-sensor items and GPS items with FixStatus 0 are written; items of any other kind
        // are skipped.
        if (item.Kind == TrackItemGSensor) {
            // The recorder's Z includes gravity.
            out << "[S]\t" << Rounded(item.X * 1000) << "\t" << Rounded(item.Y * 1000) << "\t"
                << Rounded((item.Z + 1) * 1000) << "\r\n";
        } else if (item.Kind == TrackItemGps && item.FixStatus == 0) {
            const TDateTimeParts t = DecodeDateTime(item.Time);
            std::string when = IntToStrZero(t.Year, 4) + "-" + IntToStrZero(t.Month, 2) + "-" +
                               IntToStrZero(t.Day, 2) + " " + IntToStrZero(t.Hour, 2) + ":" +
                               IntToStrZero(t.Minute, 2) + ":" + IntToStrZero(t.Second, 2);
            // Position-less marks (a video's start and end) keep their milliseconds.
            if (item.Lon == 0 && item.Lat == 0) when += "." + IntToStrZero(t.Millisecond, 3);
            out << "[G]\t" << when << "\t" << Coordinate(item.Lat, 'N', 'S') << "\t"
                << Coordinate(item.Lon, 'E', 'W') << "\t" << Rounded(item.Speed) << "\t"
                << Rounded(item.Course) << "\r\n";
        }
    }
}

} // namespace korvant
