// Plain NMEA logs, with the G-sensor sentence dialects that recorders add to them.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_NMEA : public IGpsInfoFormat {
public:
    TGpsFormat_NMEA();

    TArrayString GetExtensions() override;
    bool DetectContent(TGPSLoadContext& ctx) override;
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    void BeginLoad(TGPSLoadContext& ctx) override;
    void EndLoad(TGPSLoadContext& ctx) override;
    bool ReadRawItem(TGPSLoadContext& ctx) override;
    bool ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) override;

private:
    enum TVariant : uint8_t { VariantNone, VariantBracketed, VariantGSens, VariantGSensorD, VariantA };
    void ChooseFixSentence(TGPSLoadContext& ctx);
    // The UTC date-time of a fix's time of day, from the date known so far.
    double DateTimeOfDay(double timeOfDay);
    bool ParseGga(std::span<const std::string> fields, TTrackItem& item);
    bool ParseGll(std::span<const std::string> fields, TTrackItem& item);
    void ParseZda(std::span<const std::string> fields);

    long double ggaAltitude_ = 0; // of the last GGA sentence, given to the next RMC fix
    uint8_t variant_ = VariantNone;

    // Receivers that write no RMC: GGA (else GLL) gives the fixes, their date comes from ZDA or,
    // without ZDA, from the log file's last write.
    enum TFixSentence : uint8_t { FixSentenceUnknown, FixSentenceRmc, FixSentenceGga, FixSentenceGll };
    uint8_t fixSentence_ = FixSentenceUnknown;
    double lastUtc_ = 0; // UTC date-time of the last dated sentence; 0 = no date known
    bool datedByFile_ = false;
    bool datedBackwards_ = false;         // lastUtc_ is a ZDA further on, and no fix has been dated yet
    bool ggaFixRead_ = false;             // the record just parsed gave a GGA fix
    std::vector<int32_t> fileDatedFixes_; // their slots, moved by whole days at the end
};

} // namespace korvant
