// GoPro cameras: the GPMF metadata track ("gpmd") of their MP4 files, one payload per sample,
// with GPS fixes (GPS5, GPS9), their time and fix status (GPSU, GPSF) and the accelerometer (ACCL).
#pragma once

#include "telemetry/GpsFormat.h"

#include <string_view>

namespace korvant {

class TGpsFormat_GoPro : public IGpsInfoFormat {
public:
    TGpsFormat_GoPro();

    bool ReadContainerRawItems(TSourceContainerFile& container, TGPSRawItems& rawItems) override;
    bool HasContainerData(TSourceContainerFile& container) override;
    bool DetectContent(TGPSLoadContext& ctx) override;
    void BeginLoad(TGPSLoadContext& ctx) override;
    bool ReadRawItem(TGPSLoadContext& ctx) override;

    // The streams of one payload that carry fixes or accelerations, each whole; the rest of the
    // payload (gyroscope, exposure, faces…) is left out. Empty when there is none.
    static std::string KeepTelemetryStreams(std::string_view payload);

private:
    double PayloadDuration(const TGPSLoadContext& ctx) const;

    double clockOffset_ = 0; // local date-time of video time 0, from the GPS clock when it has one
};

} // namespace korvant
