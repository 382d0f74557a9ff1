// Integer records between two "$" signs, taken as recorded.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_Chelong : public IGpsInfoFormat {
public:
    TGpsFormat_Chelong();
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    bool NeedsPostProcessing() override;
    void ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                          bool& okB) override;
};

} // namespace korvant
