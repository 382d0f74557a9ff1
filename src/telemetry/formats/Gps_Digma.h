// Binary chunk stream (TIME, GPSI, SENS) whose GPS payload is an RMC sentence.
#pragma once

#include "telemetry/formats/Gps_GPRMC.h"

namespace korvant {

class TGpsFormat_Digma : public TGpsFormat_GPRMC {
public:
    TGpsFormat_Digma();
    bool SplitRawItems(const std::string& data, TGPSRawItems& rawItems) override;
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    bool ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) override;
};

} // namespace korvant
