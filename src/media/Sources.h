// Opening recordings and the operations every source offers on top of the model.
#pragma once

#include "media/SourceInterface.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvant {

// The loaders, in the order they are tried; filled once, on first use.
const std::vector<std::unique_ptr<ISourceContainerLoader>>& SourceLoaders();

// One writer per container class; a loader marks what it read with the class whose writer can
// rebuild it (TSourceContainer::WriterClass).
struct TSourceWriterEntry {
    TSourceWriterClass Class;
    // A writer over the container, reading sample data and template atoms from its file.
    std::unique_ptr<ISourceWriter> (*Create)(TSourceContainerFile& container);
};
const std::vector<TSourceWriterEntry>& SourceWriters();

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

// Where a track is presented on the recording's timeline, in seconds: its edit list applied to
// the media times of its sample index.
struct TTrackPresentation {
    double Start = 0;    // the first presented instant
    double Duration = 0; // how long the track is presented from there
    // Added to a sample's media time ((Time + CompositionOffset) / TimeScale) gives its
    // presented time.
    double Shift = 0;
};
TTrackPresentation GetTrackPresentation(const ISourceTrack& track);
// How long the recording is presented, in seconds: its movie header's duration, as players
// show it; without one, from the first presented instant of any track to the last.
double GetPresentedDuration(const ISourceInterface& source);

int32_t GetGopLength(ISourceTrack& track);
double GetTrackFps(const ISourceTrack& track);
double GetTrackKbps(const ISourceTrack& track);

// Joins the non-empty descriptions of a pin's media types with ", ".
std::string DescribePinMediaTypes(const std::vector<TMediaType>& pinMediaTypes);

} // namespace korvant
