// Fixed 132-byte records after a text header, shifted by 44 per byte.
#pragma once

#include "telemetry/formats/Gps_GPRMC.h"

namespace korvant {

class TGpsFormat_Samoon : public TGpsFormat_GPRMC {
public:
    TGpsFormat_Samoon();
    bool SplitRawItems(const std::string& data, TGPSRawItems& rawItems) override;
    void ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                          bool& okB) override;
};

} // namespace korvant
