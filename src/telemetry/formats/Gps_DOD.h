// Records hidden in "free" atoms right after the samples of a recording's second (audio) track.
#pragma once

#include "telemetry/GpsFormat.h"

#include <cstdint>

namespace korvant {

class TGpsFormat_DOD : public IGpsInfoFormat {
public:
    TGpsFormat_DOD();

    bool ReadContainerRawItems(TSourceContainerFile& container, TGPSRawItems& rawItems) override;
    bool HasContainerData(TSourceContainerFile& container) override;
    bool DetectContent(TGPSLoadContext& ctx) override;
    void BeginLoad(TGPSLoadContext& ctx) override;
    void ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                          bool& okB) override;

private:
    void ParseFixedRecord(std::string_view body, TTrackItem& itemA, bool& okA);
    void ParseBlockRecord(std::string_view body, TTrackItem& itemA, TTrackItem& itemB, bool& okA, bool& okB);

    int32_t lastSequence_ = 0; // running number of the last block a fix was taken from
};

} // namespace korvant
