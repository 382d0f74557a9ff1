// GPS eXchange Format 1.0: track points read from any GPX, tracks written for other programs
// in the order the GPX 1.0 schema sets.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_GPX : public IGpsInfoFormat {
public:
    TGpsFormat_GPX();

    // Reads every track point of the whole content itself.
    bool DetectContent(TGPSLoadContext& ctx) override;
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    void WriteTrack(const TTrackInfo& track, TStringBuffer& out, const TExportOptions& options = {}) override;
};

} // namespace korvant
