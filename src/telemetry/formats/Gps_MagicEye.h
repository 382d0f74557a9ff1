// Lines of an RMC sentence ("G") or a binary G-sensor record ("M").
#pragma once

#include "telemetry/formats/Gps_GPRMC.h"

namespace korvant {

class TGpsFormat_MagicEye : public TGpsFormat_GPRMC {
public:
    TGpsFormat_MagicEye();
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    bool ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) override;
};

} // namespace korvant
