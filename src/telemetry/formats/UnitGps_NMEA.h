// Plain NMEA logs, with the G-sensor sentence dialects that recorders add to them.
#pragma once

#include "telemetry/UnitGpsFormat.h"

namespace korvant {

class TGpsFormat_NMEA : public IGpsInfoFormat {
public:
    TGpsFormat_NMEA();

    TArrayString GetExtensions() override;
    bool DetectContent(TGPSLoadContext& ctx) override;
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    void BeginLoad(TGPSLoadContext& ctx) override;
    void EndLoad(TGPSLoadContext& ctx) override;
    bool ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) override;

private:
    enum TVariant : uint8_t { VariantNone, VariantBracketed, VariantGSens, VariantGSensorD, VariantA };
    long double ggaAltitude_ = 0; // of the last GGA sentence, given to the next RMC fix
    uint8_t variant_ = VariantNone;
};

} // namespace korvant
