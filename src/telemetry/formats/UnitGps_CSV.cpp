/*
 * Writes a track as a table separated by semicolons or commas, holding GPS fixes, G-sensor samples
 * or both as chosen when the format is built. Header and rows follow the user's decimal separator.
 * FormatCsvDateTime splits each time into date, time and millisecond columns.
 */
#include "telemetry/formats/UnitGps_CSV.h"

#include "infra/UnitLocale.h"
#include "infra/UnitStringBuffer.h"
#include "infra/UnitUtilsStr.h"
#include "telemetry/formats/UnitGpsExchange.h"

#include <cmath>

namespace korvant {

namespace {
std::string DescriptionOf(bool withGps, bool withSensor) {
    // With neither kind chosen, the description names the G-sensor.
    if (withGps && withSensor) return "Comma Separated Values: GPS and GSensor";
    return withGps ? "Comma Separated Values: GPS" : "Comma Separated Values: GSensor";
}
} // namespace

TGpsFormat_CSV::TGpsFormat_CSV(bool withGps, bool withSensor)
    : IGpsInfoFormat(TGpsFormatSetup{.Description = DescriptionOf(withGps, withSensor), .Extension = "csv"}),
      WithGps(withGps), WithSensor(withSensor) {}

std::string FormatCsvDateTime(TDateTime value, std::string_view separator) {
    // The day's fraction in milliseconds is rounded and only the part below a second is kept:
    // 14:30:45.250 gives 52245250 ms, so 250.
    const auto ms = static_cast<long long>(std::nearbyint(DaysToMs(value - std::floor(value)))) % MsPerSecond;
    // The fraction has its own column: the date and time name the second it falls in.
    const TDateTime second = value - MsToDays(static_cast<double>(ms));
    std::string text = FormatShortDate(second);
    text += separator;
    text += FormatLongTime(second);
    text += separator;
    text += IntToStrZero(ms, 3);
    return text;
}

void TGpsFormat_CSV::WriteTrack(const TTrackInfo& track, TStringBuffer& out,
                                const TExportOptions& /*options*/) {
    const std::string decimal = DecimalSeparator();
    // A decimal comma would split every number into two columns.
    const std::string s = decimal == "," ? ";" : ",";
    // With both kinds, a Type column tags each row as [gps] or [gsensor].
    const bool both = WithGps && WithSensor;
    if (both) out << "Type" << s;
    out << "Date" << s << "Time" << s << "ms" << s;
    // GPS rows put longitude under X and latitude under Y.
    if (WithGps)
        out << "X" << s << "Y" << s << "H" << s << "Speed" << s << "Bearing" << s << "Trip";
    else
        out << "X" << s << "Y" << s << "Z";
    out << "\r\n";

    // Sensor values get the locale's decimal separator, while coordinates and altitude keep the
    // dot.
    const auto axis = [&](double value) {
        std::string text = FloatToStrDot(value, 3, true);
        if (const size_t point = text.find('.'); point != std::string::npos) text.replace(point, 1, decimal);
        return text;
    };
    // Items of a kind not chosen for this format are skipped.
    for (const auto& item : track.Items) {
        if (item.Kind == TrackItemGps && WithGps) {
            // A fix with FixStatus other than 0 gets '?' before both coordinates and empty speed,
            // bearing and trip columns.
            const bool valid = item.FixStatus == 0;
            if (both) out << "[gps]" << s;
            out << FormatCsvDateTime(item.Time, s) << s;
            out << (valid ? "" : "?") << FloatToStrDot(item.Lon, 6, true) << s;
            out << (valid ? "" : "?") << FloatToStrDot(item.Lat, 6, true) << s;
            out << FloatToStrDot(item.Alt, 1, false) << s;
            // A negative speed or course means unknown and is left empty.
            out << (valid && item.Speed >= 0 ? RoundedText(item.Speed) : "") << s;
            out << (valid && item.Course >= 0 ? RoundedText(item.Course) : "") << s;
            out << (valid ? RoundedText(static_cast<double>(item.Trip)) : "") << s << "\r\n";
        } else if (item.Kind == TrackItemGSensor && WithSensor) {
            if (both) out << "[gsensor]" << s;
            // Each data row ends with a separator before the line break, which the header does
            // not.
            out << FormatCsvDateTime(item.Time, s) << s << axis(item.X) << s << axis(item.Y) << s
                << axis(item.Z) << s << "\r\n";
        }
    }
}

} // namespace korvant
