// Lines with "$GS:" G-sensor and "$G:" position records in local time.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_HDW : public IGpsInfoFormat {
public:
    TGpsFormat_HDW();
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    void ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                          bool& okB) override;
};

} // namespace korvant
