// Records of a 28-byte binary G-sensor header followed by a "$GA" or "$GC" sentence.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_Lukas : public IGpsInfoFormat {
public:
    TGpsFormat_Lukas();
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    void BeginLoad(TGPSLoadContext& ctx) override;
    void ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                          bool& okB) override;

private:
    std::string lastDate_ = "010112"; // from the last "$GC" sentence; "$GA" carries only the time
};

} // namespace korvant
