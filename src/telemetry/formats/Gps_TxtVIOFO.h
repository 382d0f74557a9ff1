// Space and comma separated lines: date, time, status, position, G-sensor.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_TxtVIOFO : public IGpsInfoFormat {
public:
    TGpsFormat_TxtVIOFO();
    void ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                          bool& okB) override;
};

} // namespace korvant
