// ".dat" log whose characters are shifted by a per-file amount; each line holds a G-sensor
// reading and optionally an NMEA sentence.
#pragma once

#include "telemetry/GpsFormat.h"

#include <cstdint>

namespace korvant {

class TGpsFormat_DatSamoon : public IGpsInfoFormat {
public:
    TGpsFormat_DatSamoon();

    void BeginLoad(TGPSLoadContext& ctx) override;
    void ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                          bool& okB) override;

    // The smallest shift that turns the line into log characters with at least one TAB; 0 when none.
    static int32_t FindShift(std::string_view line);
    // A GGA sentence dated by `date` (ddmmyy); false without a valid checksum.
    static bool ParseGgaFields(std::span<const std::string> fields, TTrackItem& item, std::string_view date);

private:
    int32_t shift_ = 0; // 0 = not known yet
};

} // namespace korvant
