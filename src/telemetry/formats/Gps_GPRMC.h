// Logs of bare RMC sentences, and the RMC reading shared by the recorders that wrap them.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_GPRMC : public IGpsInfoFormat {
public:
    TGpsFormat_GPRMC();

    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    // Reads the first RMC sentence of the current raw record.
    bool ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) override;

    // Start of the RMC sentence (its talker, without the "$"), or npos.
    static size_t FindRmcStart(std::string_view text);

protected:
    explicit TGpsFormat_GPRMC(TGpsFormatSetup setup);
    // Reads the first RMC sentence of `text`; true when it carried a date-time.
    static bool ParseRmcText(TGPSLoadContext& ctx, std::string_view text, TTrackItem& item);
};

} // namespace korvant
