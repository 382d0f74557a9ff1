// G-sensor readings carried as 68-byte binary samples of a text track.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_Eagle : public IGpsInfoFormat {
public:
    TGpsFormat_Eagle();
    bool DetectContent(TGPSLoadContext& ctx) override;
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    bool ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) override;
};

} // namespace korvant
