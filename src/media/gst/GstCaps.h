// What GStreamer is told about a track, and which element and Debian package decode it.
#pragma once

#include <gst/gst.h>

#include <string>

namespace korvant {

class ISourceTrack;

// The caps of a track's samples, or null for a track that is not played (text, unknown or
// encrypted codecs). The caller owns the caps.
GstCaps* TrackCaps(const ISourceTrack& track);

// Compressed sound needs the packet before the first one heard: its decoder overlaps packets.
bool TrackNeedsPrerollPacket(const ISourceTrack& track);

// The decoder GStreamer would use for encoded caps and the Debian package that brings it.
struct TDecoderPackage {
    std::string Element;
    std::string Package;
};
TDecoderPackage DecoderPackageForCaps(const GstCaps* caps);
// The package of a helper element the pipeline builds itself (queue, decodebin, qtdemux, …).
std::string PackageOfElement(const std::string& factoryName);

} // namespace korvant
