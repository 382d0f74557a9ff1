// The "GPS INFORMATION" block of a recording's user data: numbered frames, each with a line of
// subtitle-style text (position, date and time, G-sensor values).
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_Panorama : public IGpsInfoFormat {
public:
    TGpsFormat_Panorama();
    bool SplitRawItems(const std::string& data, TGPSRawItems& rawItems) override;
    void ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                          bool& okB) override;
};

} // namespace korvant
