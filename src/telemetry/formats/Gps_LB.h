// G-sensor readings in 24-byte "GSEN" records with their own local date-time.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_LB : public IGpsInfoFormat {
public:
    TGpsFormat_LB();
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    bool ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) override;
};

} // namespace korvant
