// GPS eXchange Format 1.0: track points read from any GPX, tracks written for other programs.
#pragma once

#include "telemetry/UnitGpsFormat.h"

namespace korvant {

class TGpsFormat_GPX : public IGpsInfoFormat {
public:
    TGpsFormat_GPX();

    // Reads every track point of the whole content itself.
    bool DetectContent(TGPSLoadContext& ctx) override;
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    void WriteTrack(const TTrackInfo& track, TStringBuffer& out) override;
};

} // namespace korvant
