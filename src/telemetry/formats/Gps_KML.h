// Google Earth KML 2.2: a track read from a gx:Track, from placemarks with points and time
// stamps, or from lines timed by their time span (else by the file's own times); a track
// written as one placemark with its line, or with every fix and its time as a gx:Track.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_KML : public IGpsInfoFormat {
public:
    TGpsFormat_KML();

    // Reads the points of the whole content itself.
    bool DetectContent(TGPSLoadContext& ctx) override;
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    void WriteTrack(const TTrackInfo& track, TStringBuffer& out, const TExportOptions& options = {}) override;
};

} // namespace korvant
