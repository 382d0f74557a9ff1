// Lines written through a fixed character substitution up to the checksum star.
#pragma once

#include "telemetry/formats/Gps_GPRMC.h"

#include <string>
#include <string_view>

namespace korvant {

class TGpsFormat_RoadHawk : public TGpsFormat_GPRMC {
public:
    TGpsFormat_RoadHawk();
    bool AcceptRawItem(TGPSLoadContext& ctx) override;
    void ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                          bool& okB) override;

    // The plain text of a line (characters from the first "*" on are kept as they are).
    static std::string Decode(std::string_view text);
};

} // namespace korvant
