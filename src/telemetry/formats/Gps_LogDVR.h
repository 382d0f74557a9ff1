// Comma-separated logs: status, date, time, position, speed in knots, optional G-sensor.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_LogDVR : public IGpsInfoFormat {
public:
    TGpsFormat_LogDVR();
    void ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                          bool& okB) override;
};

} // namespace korvant
