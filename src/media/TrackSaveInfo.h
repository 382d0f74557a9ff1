// The program's own telemetry records as they go into a written file's telemetry track: the
// telemetry layer fills the list, the writer stores one text sample per record.
#pragma once

#include <string>
#include <vector>

namespace korvant {

struct TTrackSaveInfoItem {
    double TimeOffset = 0; // days from the start of the written source
    std::string Data;      // the record bytes
};

struct TTrackSaveInfo {
    std::vector<TTrackSaveInfoItem> Items;
};

} // namespace korvant
