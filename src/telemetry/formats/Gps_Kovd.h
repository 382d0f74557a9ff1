// The program's own telemetry records, embedded in the text track of the files it cuts.
#pragma once

#include "media/TrackSaveInfo.h"
#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_Kovd : public IGpsInfoFormat {
public:
    TGpsFormat_Kovd();

    bool DetectContent(TGPSLoadContext& ctx) override;
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    bool ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) override;
    bool NeedsPostProcessing() override;
    void WriteTrackRecords(const TTrackInfo& track, TTrackSaveInfo& saveInfo) override;

private:
    // From the last start record; kept between loads until the next start record replaces it.
    double startTime_ = 0;
};

} // namespace korvant
