// RMC sentence followed by altitude and three G-sensor values on one line.
#pragma once

#include "telemetry/formats/Gps_GPRMC.h"

namespace korvant {

class TGpsFormat_CamBox : public TGpsFormat_GPRMC {
public:
    TGpsFormat_CamBox();
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    void ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                          bool& okB) override;
};

} // namespace korvant
