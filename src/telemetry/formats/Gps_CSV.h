// Spreadsheet tables of GPS fixes and/or G-sensor samples: written in the program's own layout,
// and read back from any table whose header names latitude and longitude columns.
#pragma once

#include "infra/Utils.h"
#include "telemetry/GpsFormat.h"

#include <span>

namespace korvant {

class TGpsFormat_CSV : public IGpsInfoFormat {
public:
    TGpsFormat_CSV(bool withGps, bool withSensor);

    bool DetectContent(TGPSLoadContext& ctx) override;
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    bool ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) override;
    void WriteTrack(const TTrackInfo& track, TStringBuffer& out, const TExportOptions& options = {}) override;

    const bool WithGps;
    const bool WithSensor;

private:
    // The header's columns, -1 where it has none; set when the content is detected.
    struct TColumns {
        int Lat = -1, Lon = -1, Alt = -1, Speed = -1, Course = -1;
        int DateTime = -1, Date = -1, Time = -1, Ms = -1, Type = -1;
        double SpeedToKmh = 3.6; // metres per second unless the header says otherwise
        bool OwnLayout = false;  // written by this program: local times in the user's formats
    };
    TColumns columns_;
    char delimiter_ = ',';
    bool header_ = false;

    double RowTime(std::span<const std::string> fields) const;
};

// Date, time and the milliseconds as the table writes them, joined by the separator:
// "2019-05-12,14:30:45,250".
std::string FormatCsvDateTime(TDateTime value, std::string_view separator);

} // namespace korvant
