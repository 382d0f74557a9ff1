// Fixed-size binary records behind a doubled marker byte, plain or masked with one XOR byte.
#pragma once

#include "telemetry/GpsFormat.h"

namespace korvant {

class TGpsFormat_MAP : public IGpsInfoFormat {
public:
    TGpsFormat_MAP();

    TArrayString GetExtensions() override;
    bool DetectContent(TGPSLoadContext& ctx) override;
    bool SplitRawItems(const std::string& data, TGPSRawItems& rawItems) override;
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    void BeginLoad(TGPSLoadContext& ctx) override;
    bool ReadRawItem(TGPSLoadContext& ctx) override;

    // Fourteen digits yyyymmddhhmmss at byte `at`, the year within [minYear, maxYear]; 0 otherwise.
    static double ParseMapTime(std::string_view text, size_t at, int minYear, int maxYear);

private:
    bool IsMarker(char c) const { return markers_.Contains(c); }
    bool IsDigit(char c) const { return digits_.Contains(c); }
    bool IsRecordStart(std::string_view data, size_t at) const;

    TCharSet markers_;        // the marker byte, plain and masked
    TCharSet digits_;         // "0".."9", plain and masked
    double clockOffset_ = -1; // recorder clock minus GPS time in days; -1 while unknown
};

} // namespace korvant
