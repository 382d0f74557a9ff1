// G-sensor sentences "$PTEKD".
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_PTEKD : public IGpsInfoFormat {
public:
    TGpsFormat_PTEKD();
    // Requires "$PTEKD" anywhere in the line before the base class's own acceptance checks run.
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    bool ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) override;
};

} // namespace korvant
