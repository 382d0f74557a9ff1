// Our own GStreamer source element ("morvexsrc", "Morvex Source Splitter"): plays a source of
// the engine, a file container or a recording group, with one pad per played track. Each pad
// has its own streaming task reading samples in decode order; all reads share one lock,
// because the tracks of a source share one file stream.
//
// Time on the pads: buffer times are the track's media times (decode time for DTS, composition
// time for PTS), and each segment maps them to the source's timeline: `start` is where the
// track's edit presents the sought instant, `time` is that instant, so stream times (and the
// pipeline's position) are positions in the source, in the group's timeline for a group.
#pragma once

#include "media/SourceInterface.h"

#include <gst/gst.h>

#include <filesystem>
#include <memory>

namespace korvant {

// Makes GStreamer ready and registers our element inside the program (nothing is installed
// system-wide). Safe to call more than once and from any thread; false when GStreamer cannot
// start, with its reason.
bool InitializeMediaPipeline(std::string* error = nullptr);

// The element's factory name, for gst_element_factory_make.
inline constexpr const char* MorvexSourceFactory = "morvexsrc";

// The operations of the element beyond GStreamer's, on an element made from MorvexSourceFactory.
class TMorvexSourceFilter {
public:
    // Takes the source (also when refused) and makes a pad for every track GStreamer can name;
    // false when no pad was made. Only while the element is stopped (NULL or READY).
    static bool SetSource(GstElement* element, std::unique_ptr<ISourceInterface> source);
    // Opens the file and plays it; refused when the element already has a file.
    static bool Load(GstElement* element, const std::filesystem::path& fileName);
    static std::filesystem::path GetCurFile(GstElement* element);
    static ISourceInterface* Source(GstElement* element);
    // While suspended no pad reads the source, so its tracks may be rebuilt (a group's SetSpeed);
    // reposition the pads with a flushing seek before resuming.
    static void SuspendWorkers(GstElement* element);
    static void ResumeWorkers(GstElement* element);
    // The track a pad of the element delivers, or null.
    static ISourceTrack* PadTrack(GstPad* pad);
};

} // namespace korvant
