// Tab-separated ".log" of fixes: local date-time, hemisphere-led position, altitude, speed, course.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_LogDOD : public IGpsInfoFormat {
public:
    TGpsFormat_LogDOD();
    bool ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) override;
};

} // namespace korvant
