// The GPS log converter's engine: reads logs (or recordings) into tracks and writes each track,
// or all of them merged into one, in the chosen exchange formats. The converter window and the
// command line drive it; progress and cancelling go through a callback.
#pragma once

#include "infra/Result.h"
#include "infra/UtilsFile.h" // LocalDateTimeToFileTime

#include "telemetry/GpsFormat.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvant {

class TMovingInfoLoader;

struct TLogConvertOptions {
    // Formats to write, in the order of the export list.
    std::vector<IGpsInfoFormat*> Formats;
    // Merge every readable log into one track named after its start.
    bool Join = false;
    // Empty: outputs go beside each log (merged: beside the first readable log), into
    // OutputSubfolder there when one is named.
    std::filesystem::path OutputFolder;
    // A folder name beside each log (the converter window's "converted"), created when missing.
    // Converted tracks never sit beside the recorder's own logs then.
    std::filesystem::path OutputSubfolder;
    // False: an existing output is left as it is and reported.
    bool Overwrite = true;
    // Every fix instead of one per second, and every G-sensor sample a recording stores (the
    // converter window's "GPSLog_AllPoints" box).
    bool AllPoints = false;
    // The display time shift of the main window; it only changes the tracks' names.
    double DisplayTimeOffset = 0;
};

enum class TLogConvertStage {
    ReadingFile,    // a log is about to be read
    FileRead,       // it gave a track
    FileUnreadable, // it gave no track
    OutputWritten,  // one output is complete
    OutputFailed    // one output could not be written (Result says why)
};

struct TLogConvertProgress {
    TLogConvertStage Stage = TLogConvertStage::ReadingFile;
    size_t FileIndex = 0; // of the log; the file count while the merged track is written
    size_t FileCount = 0;
    std::string File;
    std::filesystem::path Output;
    TResult Result;            // of the output
    size_t UntimedLeftOut = 0; // of the output: fixes it could not carry without a time
};

// Called at every step; returning false stops the conversion after that step. Outputs already
// written stay complete; none is left half-written.
using TLogConvertCallback = std::function<bool(const TLogConvertProgress&)>;

struct TConvertedOutput {
    std::filesystem::path Path;
    const IGpsInfoFormat* Format = nullptr;
    bool Written = false;
    TResult Result;            // why it was not written
    size_t UntimedLeftOut = 0; // fixes without a time the format cannot carry (subtitles)
};

struct TLogConvertResult {
    std::vector<TConvertedOutput> Outputs;
    std::vector<std::string> UnreadableFiles;
    size_t FilesRead = 0;
    bool Cancelled = false;
    std::filesystem::path LastWritten; // the file to show in the file browser
    bool AllSucceeded() const;
};

// Converts the logs in list order.
TLogConvertResult ConvertLogs(const std::vector<std::string>& files, const TLogConvertOptions& options,
                              TMovingInfoLoader& loader, const TLogConvertCallback& progress = {});

// One output per format for the track: the base name with its extension replaced by each
// format's, with the track's start and end as file times. `protectedPaths` (the inputs) and
// `writtenPaths` (earlier outputs of the same run) are never replaced; written outputs are added
// to the latter. Returns false when the callback asked to stop.
bool WriteTrackOutputs(const TTrackInfo& track, const std::filesystem::path& baseName,
                       const TLogConvertOptions& options,
                       const std::vector<std::filesystem::path>& protectedPaths,
                       std::vector<std::filesystem::path>& writtenPaths, TLogConvertResult& result,
                       const std::function<bool(const TConvertedOutput&)>& onOutput = {});

// The folder the outputs of this log go to.
std::filesystem::path OutputFolderOf(const TLogConvertOptions& options, const std::filesystem::path& log);
// The base name of a merged track: "Track 2013.05.12 14-05-00.log" in the folder.
std::filesystem::path JoinedBaseName(const std::filesystem::path& folder, const TTrackInfo& track);
// The base name with its extension replaced and the file name made safe.
std::filesystem::path OutputFileName(const std::filesystem::path& baseName, std::string_view extension);
// A file name valid on memory cards too: " * < > ? | and : become "_".
std::string SafeOutputFileName(std::string_view name);

// Writes the bytes to a hidden temporary file in the target's folder (created when missing) and
// renames it into place when complete, so a failure never leaves a partial file under the
// target's name. A target without write permission (locked) or that is not a regular file (a
// folder, device, pipe or socket) is never replaced; an existing one only with `overwrite`. With
// `fileTimeNs`, access and write times are set to it (the creation time cannot be set on this
// platform). The message says why it failed (for an existing target
// not to be replaced its key is "GPSLog_OutputExists").
TResult WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, bool overwrite,
                            std::optional<int64_t> fileTimeNs);

// Names of the export formats on the command line: gpx, kml, plt, dat, csv, csv-gps,
// csv-gsensor, srt.
std::string ExportFormatName(const IGpsInfoFormat& format);
// Says that `count` fixes without a time were left out of a written output.
TResult UntimedLeftOutNote(size_t count);

IGpsInfoFormat* FindExportFormat(const TGpsInfoFormats& formats, std::string_view name);

} // namespace korvant
