// One line of "$"-prefixed position and G-sensor records, timed by a record counter.
#pragma once

#include "infra/Time.h"
#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_LogDS10 : public IGpsInfoFormat {
public:
    TGpsFormat_LogDS10();
    bool DetectContent(TGPSLoadContext& ctx) override;
    bool SplitRawItems(const std::string& data, TGPSRawItems& rawItems) override;
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    bool ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) override;

    // Days between two counted records (about 1.0345 s).
    double TimeStep = Ds10RecordStep;

private:
    bool IsLog(std::string_view content) const;
};

} // namespace korvant
