// Lines of "$BEGIN"-prefixed RMC and G-sensor records.
#pragma once

#include "telemetry/formats/Gps_GPRMC.h"

namespace korvant {

class TGpsFormat_RoadLine : public TGpsFormat_GPRMC {
public:
    TGpsFormat_RoadLine();
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    void ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                          bool& okB) override;
};

} // namespace korvant
