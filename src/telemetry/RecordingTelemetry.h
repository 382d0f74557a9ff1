// The telemetry of one recording as the player loads it: its own (user data, text tracks,
// hidden records), else the side file the manager finds for it; or a log file by itself.
#pragma once

#include "telemetry/MovingInfo.h"

#include <memory>
#include <string>
#include <vector>

namespace korvant {

struct TRecordingTelemetry {
    std::unique_ptr<TMovingInfo> Model; // none when nothing was found
    std::string Format;                 // the format that read it
    std::string Source;                 // the file that held it
    bool SideFilesSearched = false;     // a recording without telemetry of its own
    // Format names met on the way (see TTrackInfo::FormatsMet); the window adds them to the
    // program's seen list with RememberDevices, the command line keeps nothing.
    std::vector<std::string> FormatsMet;
};

// A recording rather than a log: a video by its extension, or a file that opens as one.
bool IsRecordingFile(const std::string& path);

// HasDate(videoEnd) stretches the track onto [videoEnd - videoDuration, videoEnd] (days); a log that
// cannot be read is reported through showError when one is given; allSensorSamples keeps every
// G-sensor sample of a recording.
TRecordingTelemetry LoadRecordingTelemetry(const std::string& path, bool quick, double videoEnd = 0,
                                           double videoDuration = 0,
                                           TGpsManagerLoader::TShowError showError = {},
                                           bool allSensorSamples = false);

} // namespace korvant
