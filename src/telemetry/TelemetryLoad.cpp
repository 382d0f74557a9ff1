/*
 * Reads a track from a file through a TMovingInfoLoader, choosing the route by the file's
 * lowercased extension. A MOV or MP4 is opened as a container and offered to the loader's
 * user-data reader, then to its track reader. Any other file is read whole into memory and handed
 * to the loader as text. TGpsManagerLoader forwards each call to the telemetry manager and stamps
 * text logs with its side-file flag. Exceptions from the loader become a false result.
 */
#include "telemetry/TelemetryLoad.h"

#include "infra/FilePath.h"
#include "infra/Translate.h"
#include "infra/UtilsFile.h"
#include "infra/UtilsStr.h"
#include "media/Sources.h"
#include "telemetry/GpsInfoManager.h"

#include <algorithm>
#include <exception>

namespace korvant {

namespace {
// 8 << 20 bytes, so each read asks for at most 8 MiB.
constexpr int64_t LogReadPiece = 8 << 20;

// The whole log, read in pieces up to its end; false when it is larger than any log the loader
// takes. A file that cannot be opened reads as empty.
bool ReadLogText(const std::string& fileName, std::string& text) {
    text.clear();
    const auto stream = TFileStream::OpenRead(fileName);
    // An unopenable file yields empty text and true, so the loader is handed an empty log rather
    // than a size error.
    if (!stream) return true;
    const int64_t size = stream->Size();
    if (size > MaxTelemetryTextSize) return false;
    text.resize(static_cast<size_t>(size));
    int64_t offset = 0;
    while (offset < size) {
        const int64_t got =
            stream->ReadAt(offset, text.data() + offset, std::min(LogReadPiece, size - offset));
        if (got <= 0) break;
        offset += got;
    }
    // Trims the buffer to the bytes actually read when a read stops early.
    text.resize(static_cast<size_t>(offset));
    // A log still being written may have grown since its size was taken.
    char more[65536];
    // Reads past the first size in 64 KiB pieces, checking the running total against the same
    // limit.
    for (int64_t got; (got = stream->ReadAt(offset, more, sizeof more)) > 0; offset += got) {
        if (offset + got > MaxTelemetryTextSize) return false;
        text.append(more, static_cast<size_t>(got));
    }
    return true;
}

std::string LowerExtension(const std::string& fileName) {
    const size_t dot = ExtensionDot(fileName);
    return dot == std::string::npos ? std::string() : LowerCaseAscii(fileName.substr(dot));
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

bool ReadTrackFromFile(const std::string& fileName, TTrackInfo& track, TMovingInfoLoader& loader) {
    track.Name = fileName;
    // Copied onto the track before loading, so the readers can see the setting.
    track.AllSensorSamples = loader.AllSensorSamples();
    const std::string extension = LowerExtension(fileName);
    if (extension == ".mov" || extension == ".mp4") {
        const auto container = OpenSourceFile(fileName);
        if (!container) return false;
        try {
            // Container tracks are tried only when the user-data reader returns false.
            return loader.LoadFromUserData(*container, track) ||
                   loader.LoadFromContainerTracks(*container, track);
        } catch (const std::exception&) {
            return false; // a damaged container simply has no telemetry
        }
    }
    std::string text;
    if (!ReadLogText(fileName, text)) {
        // With a loader that has no error box, this failure stays silent.
        loader.ShowError(Translate("Error"),
                         TResult::Error("Mes_LogTooLarge").Field("size", "1 GiB").Line({}, fileName));
        return false;
    }
    try {
        return loader.LoadFromText(std::move(text), track);
    } catch (const std::exception&) {
        loader.ShowError(Translate("Error"), TResult::Plain("Load " + fileName));
        return false;
    }
}

} // namespace korvant
