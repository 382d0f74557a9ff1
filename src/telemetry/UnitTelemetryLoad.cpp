/*
 * Reads one track file into a TTrackInfo through an IMovingInfoLoader. Files ending in .mov or
 * .mp4 are opened as source containers and asked for user-data telemetry first, then for container
 * tracks. Every other file is read as text, at most 10 MiB of it, and handed to the loader's text
 * parser. TGpsManagerLoader forwards each call to the manager it holds, and its text path also
 * gives the track its RecorderLog from sideFiles_.
 */
#include "telemetry/UnitTelemetryLoad.h"

#include "infra/UnitTranslate.h"
#include "infra/UnitUtilsFile.h"
#include "infra/UnitUtilsStr.h"
#include "media/UnitSources.h"
#include "telemetry/UnitGPSManager.h"

#include <algorithm>
#include <exception>

namespace korvant {

namespace {
// 10 × 1024 × 1024 bytes; text beyond this is not read.
constexpr int64_t MaxLogFileBytes = 10485760;

// A file that cannot be opened gives empty text, which still goes to LoadFromText.
std::string ReadLogText(const std::string& fileName) {
    const auto stream = TFileStream::OpenRead(fileName);
    if (!stream) return {};
    std::string text(static_cast<size_t>(std::min(stream->Size(), MaxLogFileBytes)), '\0');
    // Shrinks to the count ReadAt reports, in case fewer bytes arrive than Size promised.
    text.resize(static_cast<size_t>(stream->ReadAt(0, text.data(), static_cast<int64_t>(text.size()))));
    return text;
}

std::string LowerExtension(const std::string& fileName) {
    const size_t dot = fileName.find_last_of('.');
    const size_t separator = fileName.find_last_of("/\\");
    // A dot before the last separator belongs to a folder: "dir.v2/log" has its dot at 3 and its
    // separator at 6, so it gives "".
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return {};
    return LowerCaseAscii(fileName.substr(dot));
}
} // namespace

bool TGpsManagerLoader::LoadFromUserData(TSourceContainerFile& container, TTrackInfo& track) {
    return manager_.LoadFromUserData(container, track);
}

bool TGpsManagerLoader::LoadFromContainerTracks(TSourceContainerFile& container, TTrackInfo& track) {
    return manager_.LoadFromContainerTracks(container, track);
}

bool TGpsManagerLoader::LoadFromText(std::string text, TTrackInfo& track) {
    track.RecorderLog = sideFiles_;
    return manager_.LoadFromText(std::move(text), track);
}

bool ReadTrackFromFile(const std::string& fileName, TTrackInfo& track, IMovingInfoLoader& loader) {
    track.Name = fileName;
    const std::string extension = LowerExtension(fileName);
    if (extension == ".mov" || extension == ".mp4") {
        const auto container = OpenSourceFile(fileName);
        if (!container) return false;
        try {
            // Short-circuit: container tracks are only tried when the user data gave nothing.
            return loader.LoadFromUserData(*container, track) ||
                   loader.LoadFromContainerTracks(*container, track);
        } catch (const std::exception&) {
            return false; // a damaged container simply has no telemetry
        }
    }
    try {
        return loader.LoadFromText(ReadLogText(fileName), track);
    } catch (const std::exception&) {
        // Text failures are reported through the loader, while container failures above are
        // silent.
        loader.ShowError(Translate("Error"), TResult::Plain("Load " + fileName));
        return false;
    }
}

} // namespace korvant
