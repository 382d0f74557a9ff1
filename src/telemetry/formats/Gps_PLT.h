// OziExplorer track point files (.plt), read and written.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_PLT : public IGpsInfoFormat {
public:
    TGpsFormat_PLT();

    bool ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) override;
    void WriteTrack(const TTrackInfo& track, TStringBuffer& out, const TExportOptions& options = {}) override;
};

} // namespace korvant
