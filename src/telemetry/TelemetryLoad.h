// Reading a track from a log file or a recording through a loader: the telemetry manager in the
// program, a stand-in in tests.
#pragma once

#include "infra/Result.h"
#include "telemetry/GpsFormat.h"

#include <functional>
#include <string>

namespace korvant {

class TSourceContainerFile;
class TGpsInfoManager;

// What reading a track needs from the telemetry manager and from the user interface.
class TMovingInfoLoader {
public:
    virtual ~TMovingInfoLoader() = default;
    // Telemetry kept in the container's user-data block / in its tracks or hidden records.
    virtual bool LoadFromUserData(TSourceContainerFile& container, TTrackInfo& track) = 0;
    virtual bool LoadFromContainerTracks(TSourceContainerFile& container, TTrackInfo& track) = 0;
    // A whole log file's bytes, taken over by the loader.
    virtual bool LoadFromText(std::string text, TTrackInfo& track) = 0;
    // Shows an error box; headless callers leave it silent.
    virtual void ShowError(const std::string& /*title*/, const TResult& /*message*/) {}
    // Every G-sensor sample of a recording from now on, not only the views' rate.
    void SetAllSensorSamples(bool all) { allSensorSamples_ = all; }
    bool AllSensorSamples() const { return allSensorSamples_; }

private:
    bool allSensorSamples_ = false;
};

// The loader of the running program: the telemetry manager, with error boxes handed to
// `showError` (none shown when it is empty).
class TGpsManagerLoader : public TMovingInfoLoader {
public:
    using TShowError = std::function<void(const std::string& title, const TResult& message)>;
    explicit TGpsManagerLoader(TGpsInfoManager& manager, TShowError showError = {})
        : manager_(manager), showError_(std::move(showError)) {}
    // The logs read from here on are side files of a recording (TTrackInfo::RecorderLog).
    void SetSideFiles(bool sideFiles) { sideFiles_ = sideFiles; }
    bool LoadFromUserData(TSourceContainerFile& container, TTrackInfo& track) override;
    bool LoadFromContainerTracks(TSourceContainerFile& container, TTrackInfo& track) override;
    bool LoadFromText(std::string text, TTrackInfo& track) override;
    void ShowError(const std::string& title, const TResult& message) override {
        if (showError_) showError_(title, message);
    }

private:
    TGpsInfoManager& manager_;
    TShowError showError_;
    bool sideFiles_ = false;
};

// The track of a MOV/MP4 (its user data, else its tracks and hidden records) or of a log file
// (read whole). False when there is none; a log that breaks the loader or is larger than the
// loader takes is reported through the loader's error box. track.Name is the file's name.
bool ReadTrackFromFile(const std::string& fileName, TTrackInfo& track, TMovingInfoLoader& loader);

} // namespace korvant
