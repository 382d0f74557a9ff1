// Google Earth KML 2.2: the first coordinate list of a file read as a track, timed from the
// file's own times; a track written as one placemark with its line.
#pragma once

#include "telemetry/UnitGpsFormat.h"

namespace korvant {

class TGpsFormat_KML : public IGpsInfoFormat {
public:
    TGpsFormat_KML();

    // Reads the points of the whole content itself.
    bool DetectContent(TGPSLoadContext& ctx) override;
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    void WriteTrack(const TTrackInfo& track, TStringBuffer& out) override;
};

} // namespace korvant
