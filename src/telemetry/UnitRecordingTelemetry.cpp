/*
 * Loads the telemetry that goes with a recording, first from the given file itself. If nothing
 * loads from it and the path is a recording rather than a telemetry log, it tries the side files
 * the GPS manager finds for it, stopping at the first one that loads. One wrapping loader is
 * shared by every attempt and keeps the format name of the last load that succeeded. That name
 * becomes the result's Format, and Source names the file the model actually came from.
 */
#include "telemetry/UnitRecordingTelemetry.h"

#include "infra/UnitFileListCache.h"
#include "infra/UnitUtilsStr.h"
#include "media/UnitSources.h"
#include "telemetry/UnitGPSManager.h"

#include <filesystem>

namespace korvant {

namespace {
// The manager's loader that also remembers which format read the track.
class TNamingLoader : public TGpsManagerLoader {
public:
    explicit TNamingLoader(TShowError showError)
        : TGpsManagerLoader(GpsInfoManager(), std::move(showError)) {}
    std::string FormatName;

    // Each of the three loading paths forwards to the manager's loader and only adds the format
    // bookkeeping.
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
    // Only a successful load overwrites FormatName, so a later failing attempt never erases the
    // name of an earlier success.
    bool Remember(bool loaded, const TTrackInfo& track) {
        if (loaded) FormatName = track.FormatName;
        return loaded;
    }
};
} // namespace

// The three video extensions are accepted without touching the file; any other path counts only
// when OpenSourceFile can open it as a source.
bool IsRecordingFile(const std::string& path) {
    const std::string extension = LowerCaseAscii(std::filesystem::path(path).extension().string());
    if (extension == ".mov" || extension == ".mp4" || extension == ".mp4v") return true;
    return OpenSourceFile(path) != nullptr;
}

TRecordingTelemetry LoadRecordingTelemetry(const std::string& path, bool quick, double videoEnd,
                                           double videoDuration, TGpsManagerLoader::TShowError showError) {
    TNamingLoader loader(std::move(showError));
    TRecordingTelemetry result;
    result.Model = TMovingInfo::LoadFromFile(path, quick, videoEnd, videoDuration, loader);
    result.Source = path;
    // The side files belong to recordings; a log that cannot be read has none to stand in for it.
    if (!result.Model)
        result.SideFilesSearched = !GpsInfoManager().IsTelemetryFile(path) && IsRecordingFile(path);
    if (result.SideFilesSearched) {
        TFileListCache cache;
        for (const auto& side : GpsInfoManager().FindTelemetryFiles(path, cache)) {
            // Model is overwritten on each try, so after a loop with no success it holds the last
            // failed result.
            result.Model = TMovingInfo::LoadFromFile(side, quick, videoEnd, videoDuration, loader);
            if (result.Model) {
                result.Source = side;
                break;
            }
        }
    }
    // Empty when no attempt loaded, because FormatName is set only on success.
    result.Format = loader.FormatName;
    return result;
}

} // namespace korvant
