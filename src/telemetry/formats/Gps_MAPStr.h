// Text records ("RTC:", "GPS:", "G-SENSOR:") after a two-byte 0xFE 0xFE marker.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_MAPStr : public IGpsInfoFormat {
public:
    TGpsFormat_MAPStr();

    bool DetectContent(TGPSLoadContext& ctx) override;
    bool SplitRawItems(const std::string& data, TGPSRawItems& rawItems) override;
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    void BeginLoad(TGPSLoadContext& ctx) override;
    bool ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) override;

private:
    double clockTime_ = 0;   // the last "RTC:" time
    double clockOffset_ = 0; // recorder clock minus GPS time in days; 0 while unknown
};

} // namespace korvant
