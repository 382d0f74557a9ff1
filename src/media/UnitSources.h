// Opening recordings and the operations every source offers on top of the model.
#pragma once

#include "media/UnitSourceInterface.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvant {

// The loaders, in the order they are tried; filled once, on first use.
const std::vector<std::unique_ptr<ISourceContainerLoader>>& SourceLoaders();

// A container with at least one track and a positive duration, or nothing. Never throws.
std::unique_ptr<TSourceContainerFile> OpenSourceFile(const std::filesystem::path& fileName);

ISourceTrack* FindVideoTrack(ISourceInterface& source);

// Description lines, each followed by CR LF.
std::string GetDescription(ISourceInterface& source);
TArrayString GetDescriptionLines(ISourceInterface& source);
// "1h02m05s", "03m07s", "09s"
std::string FormatDescriptionDuration(int64_t durationMs);

void ComputeFrameTypes(ISourceInterface& source);
// "I", "P", "B" (or "?", ".") per sample after the first key frame up to the next, at most 1000,
// from the access-unit delimiters of an H.264 track; empty for other tracks.
std::string GetFramePattern(ISourceTrack& track);

// Index of the sample at `time` (time-scale units), -1 with fewer than two samples; `time`
// becomes the found sample's time. Search for t + 1 to get the last sample starting at or before t.
int32_t FindSampleAtTime(ISourceTrack& track, double& time, bool keyRewind);

int32_t GetGopLength(ISourceTrack& track);
double GetTrackFps(const ISourceTrack& track);
double GetTrackKbps(const ISourceTrack& track);

// Joins the non-empty descriptions of a pin's media types with ", ".
std::string DescribePinMediaTypes(const std::vector<TMediaType>& pinMediaTypes);

} // namespace korvant
