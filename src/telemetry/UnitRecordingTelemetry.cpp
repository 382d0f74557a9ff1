#include "telemetry/UnitRecordingTelemetry.h"

#include "infra/UnitFileListCache.h"
#include "telemetry/UnitGPSManager.h"

namespace korvant {

namespace {
// The manager's loader that also remembers which format read the track.
class TNamingLoader : public TGpsManagerLoader {
public:
    explicit TNamingLoader(TShowError showError)
        : TGpsManagerLoader(GpsInfoManager(), std::move(showError)) {}
    std::string FormatName;

    bool LoadFromUserData(TSourceContainerFile& container, TTrackInfo& track) override {
        return Remember(TGpsManagerLoader::LoadFromUserData(container, track), track);
    }
    bool LoadFromContainerTracks(TSourceContainerFile& container, TTrackInfo& track) override {
        return Remember(TGpsManagerLoader::LoadFromContainerTracks(container, track), track);
    }
    bool LoadFromText(std::string text, TTrackInfo& track) override {
        return Remember(TGpsManagerLoader::LoadFromText(std::move(text), track), track);
    }

private:
    bool Remember(bool loaded, const TTrackInfo& track) {
        if (loaded) FormatName = track.FormatName;
        return loaded;
    }
};
} // namespace

TRecordingTelemetry LoadRecordingTelemetry(const std::string& path, bool quick, double videoEnd,
                                           double videoDuration, TGpsManagerLoader::TShowError showError) {
    TNamingLoader loader(std::move(showError));
    TRecordingTelemetry result;
    result.Model = TMovingInfo::LoadFromFile(path, quick, videoEnd, videoDuration, loader);
    result.Source = path;
    if (!result.Model && !GpsInfoManager().IsTelemetryFile(path)) {
        TFileListCache cache;
        for (const auto& side : GpsInfoManager().FindTelemetryFiles(path, cache)) {
            result.Model = TMovingInfo::LoadFromFile(side, quick, videoEnd, videoDuration, loader);
            if (result.Model) {
                result.Source = side;
                break;
            }
        }
    }
    result.Format = loader.FormatName;
    return result;
}

} // namespace korvant
