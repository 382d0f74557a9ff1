// Spreadsheet tables of GPS fixes and/or G-sensor samples (written only).
#pragma once

#include "infra/UnitUtils.h"
#include "telemetry/UnitGpsFormat.h"

namespace korvant {

class TGpsFormat_CSV : public IGpsInfoFormat {
public:
    TGpsFormat_CSV(bool withGps, bool withSensor);

    void WriteTrack(const TTrackInfo& track, TStringBuffer& out, const TExportOptions& options = {}) override;

    const bool WithGps;
    const bool WithSensor;
};

// Date and time in the user's formats and the milliseconds, joined by the separator:
// "12.05.2019;14:30:45;250".
std::string FormatCsvDateTime(TDateTime value, std::string_view separator);

} // namespace korvant
