// Comma separated lines of twenty fields: local date-time, position, G-sensor, speed.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFromat_TXT : public IGpsInfoFormat {
public:
    TGpsFromat_TXT();
    void ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                          bool& okB) override;

    // "yyyy/mm/dd hh:mm:ss[.fff]" at fixed places (the year may end a longer leading number); 0 when
    // malformed.
    static double ParseDateTimeText(std::string_view text);
};

} // namespace korvant
