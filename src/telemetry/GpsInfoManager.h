// Finds and loads the telemetry of a recording or a log file through the registered formats.
#pragma once

#include "infra/FileListCache.h"
#include "telemetry/GpsFormat.h"
#include "telemetry/GpsFormatList.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvant {

class TSourceContainerFile;

// The two coordinate flips of the View menu; the main window supplies them.
class ICoordinateFlips {
public:
    virtual ~ICoordinateFlips() = default;
    virtual bool FlipLongitude() const = 0;
    virtual bool FlipLatitude() const = 0;
};

// Every load works on format objects of its own, made from the registrations, so loads on
// different threads never wait for each other. The format names met during a load (a hidden
// record's "mov" + format, the tagged format that read the track) are reported in the track's
// FormatsMet; storing them is the caller's choice.
class TGpsInfoManager {
public:
    explicit TGpsInfoManager(std::span<const TGpsFormatRegistration> registrations);
    virtual ~TGpsInfoManager() = default;
    TGpsInfoManager(const TGpsInfoManager&) = delete;
    TGpsInfoManager& operator=(const TGpsInfoManager&) = delete;

    TArrayString Extensions; // distinct, in registration order
    // The side-file search order: every extension a device format reads (registration order),
    // then those only exchange formats read.
    TArrayString SideFileExtensions;

    // The side file with extension `ext` that belongs to `video` (empty when none).
    virtual std::string FindSideFile(const std::string& video, bool sameFolderOnly, TFileListCache& cache,
                                     const std::string& ext);
    std::string SearchSideFile(const std::string& base, bool sameFolderOnly, TFileListCache& cache,
                               const std::string& ext);
    // Existing side files: device logs before exchange tracks; within each, the video's own folder
    // first, then the GPS/INFO/gps folders.
    TArrayString FindTelemetryFiles(const std::string& video, TFileListCache& cache);

    // The text is taken over: a long log is never held twice.
    bool LoadFromText(std::string text, TTrackInfo& track);
    bool LoadFromUserData(TSourceContainerFile& container, TTrackInfo& track);
    bool LoadFromContainerTracks(TSourceContainerFile& container, TTrackInfo& track);
    bool HasTelemetry(TSourceContainerFile& container);
    bool IsTelemetryFile(std::string_view name) const;
    std::string FilterText() const;

    // Null until the main window exists: no flips then.
    void SetCoordinateFlips(const ICoordinateFlips* flips) { flips_ = flips; }

private:
    // A fresh instance of every format, for one load or one question.
    TGpsInfoFormats CreateFormats() const;
    static void SplitIntoRawItems(const TGpsInfoFormats& formats, const std::string& data,
                                  TGPSRawItems& rawItems);
    // byLines: the content's lines are the records, cut one at a time (rawItems is then unused).
    bool Load(const TGpsInfoFormats& formats, std::string content, TGPSRawItems& rawItems, TTrackInfo& track,
              double duration, std::string_view tag, bool byLines = false);
    static void ReadLoop(const TGpsInfoFormats& formats, TGPSLoadContext& ctx, bool byLines);
    static void ReadRecord(TGPSLoadContext& ctx, const std::vector<IGpsInfoFormat*>& candidates);
    void ApplyCoordinateCorrections(TTrackInfo& track) const;

    std::vector<TGpsFormatFactory> factories_; // the available formats in trying order; never changed
    size_t deviceExtensionCount_ = 0;          // the first ones of SideFileExtensions
    const ICoordinateFlips* flips_ = nullptr;  // set once by the main window before it loads anything
};

// The manager with every format, created on first use and kept for the whole run.
TGpsInfoManager& GpsInfoManager();

// The name with its last run of digits moved by `delta` (same width, zero-padded); empty
// without digits, or when `mustExist` and no such file exists (then the on-disk spelling is
// returned). Digits of a short extension such as ".mp4" are not the clip number.
std::string NeighbourName(std::string_view name, int delta, bool mustExist, TFileListCache* cache = nullptr);

// Post-load steps, exposed for the loader's own tests.
void TrimTrailingFixes(const TTrackInfo& track, int32_t& count);
void AlignTimes(TGPSLoadContext& ctx);
void MergeSensorFile(TTrackInfo& track, int32_t& count);

} // namespace korvant
