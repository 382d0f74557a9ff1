// Tab-separated ".dat" log of tagged lines: "[G]" fixes, "[S]" G-sensor samples; read and written.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_DatDOD : public IGpsInfoFormat {
public:
    TGpsFormat_DatDOD();

    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    bool ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) override;
    void WriteTrack(const TTrackInfo& track, TStringBuffer& out, const TExportOptions& options = {}) override;

    // A number led by its hemisphere letter ("N55.75", "S33.9"): positive for `positive`,
    // negative for any other letter.
    static double HemisphereNumber(std::string_view text, char positive);
};

} // namespace korvant
