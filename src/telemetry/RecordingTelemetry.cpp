/*
 * Loads one file's telemetry, first from the file itself. If that gives nothing and the file is a
 * recording rather than a telemetry log, it tries the side files the GPS info manager finds,
 * stopping at the first that yields a model. One loader serves every attempt and is switched to
 * side-file mode for the search.
 */
#include "telemetry/RecordingTelemetry.h"

#include "infra/FileListCache.h"
#include "infra/UtilsStr.h"
#include "media/Sources.h"
#include "telemetry/GpsInfoManager.h"

#include <algorithm>
#include <filesystem>

namespace korvant {

bool IsRecordingFile(const std::string& path) {
    // The extension test ignores case; any other file counts only if OpenSourceFile opens it.
    const std::string extension = LowerCaseAscii(std::filesystem::path(path).extension().string());
    if (extension == ".mov" || extension == ".mp4" || extension == ".mp4v") return true;
    return OpenSourceFile(path) != nullptr;
}

TRecordingTelemetry LoadRecordingTelemetry(const std::string& path, bool quick, double videoEnd,
                                           double videoDuration, TGpsManagerLoader::TShowError showError,
                                           bool allSensorSamples) {
    TGpsManagerLoader loader(GpsInfoManager(), std::move(showError));
    loader.SetAllSensorSamples(allSensorSamples);
    TRecordingTelemetry result;
    // Format names gather across attempts without duplicates, in first-met order. Each attempt
    // replaces Model, even with nothing, while Format changes only together with a model.
    const auto take = [&](TMovingInfoLoad loaded) {
        for (auto& name : loaded.FormatsMet)
            if (std::find(result.FormatsMet.begin(), result.FormatsMet.end(), name) ==
                result.FormatsMet.end())
                result.FormatsMet.push_back(std::move(name));
        if (loaded.Model) result.Format = std::move(loaded.Format);
        result.Model = std::move(loaded.Model);
    };
    take(TMovingInfo::LoadFromFile(path, quick, videoEnd, videoDuration, loader));
    result.Source = path;
    // The side files belong to recordings; a log that cannot be read has none to stand in for it.
    if (!result.Model)
        result.SideFilesSearched = !GpsInfoManager().IsTelemetryFile(path) && IsRecordingFile(path);
    if (result.SideFilesSearched) {
        TFileListCache cache;
        loader.SetSideFiles(true);
        for (const auto& side : GpsInfoManager().FindTelemetryFiles(path, cache)) {
            take(TMovingInfo::LoadFromFile(side, quick, videoEnd, videoDuration, loader));
            if (result.Model) {
                result.Source = side;
                break;
            }
        }
    }
    return result;
}

} // namespace korvant
