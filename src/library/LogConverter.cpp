/*
 * Converts telemetry logs into export files. ConvertLogs loads each listed file into a track and
 * either writes it at once through WriteTrackOutputs, one file per chosen format, or merges every
 * track into one that is written after the loop. Each output goes through WriteFileAtomically,
 * which writes a hidden temporary file beside the target, flushes it and renames it into place. It
 * refuses folders, locked files and, without overwrite, existing files. Inputs and earlier outputs
 * of the same run are never replaced, and a progress callback sees each stage and can stop the run
 * between steps.
 */
#include "library/LogConverter.h"

#include "infra/Utils.h"
#include "infra/UtilsFile.h"
#include "infra/UtilsStr.h"
#include "telemetry/MovingInfo.h"
#include "telemetry/formats/Gps_CSV.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace korvant {

namespace fs = std::filesystem;

namespace {
// The message text of a POSIX error number, as the standard library's generic category gives it.
std::string ErrorText(int code) {
    return std::generic_category().message(code);
}

// The same file, whether or not it exists yet.
bool SamePath(const fs::path& a, const fs::path& b) {
    // equivalent fails with an error when either path does not exist. weakly_canonical then
    // resolves the existing prefix and normalizes the rest, so "out/../a.gpx" and "a.gpx" match
    // when taken from the same working folder.
    std::error_code error;
    if (fs::equivalent(a, b, error)) return true;
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

bool AnySamePath(const std::vector<fs::path>& paths, const fs::path& path) {
    return std::any_of(paths.begin(), paths.end(), [&](const fs::path& p) { return SamePath(p, path); });
}

// A new hidden file beside the target, opened for writing; -1 when none can be made.
int CreateTemporary(const fs::path& target, fs::path& temporary) {
    // One generator per thread, seeded once, so conversions on different threads share no
    // generator state.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // O_EXCL fails on an existing name. Only that case (EEXIST) tries a new random name, up to 16
    // times; any other error returns -1 at once with errno set.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[24];
        // Twelve hex digits from the low 48 bits: for target "a.gpx" the name is ".a.gpx."
        // followed by the digits and ".tmp", in the target's folder.
        std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFULL));
        temporary = target.parent_path() / ("." + target.filename().string() + suffix);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Loops because write may take only part of the buffer; EINTR retries, while an error or a
// zero-byte write returns false.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Moves the complete temporary file into place; without `overwrite` an existing target stays.
bool MoveIntoPlace(const fs::path& temporary, const fs::path& target, bool overwrite) {
    // With overwrite, rename replaces an existing target in one step.
    if (overwrite) return ::rename(temporary.c_str(), target.c_str()) == 0;
    // RENAME_NOREPLACE fails with EEXIST on an existing target; EINVAL or ENOSYS mean it is
    // unsupported and lead to the fallback below.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace rename: a hard link fails on an existing name too.
    if (::link(temporary.c_str(), target.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return true;
    }
    // Other link errors, such as a file system without hard links, lead to a last check and a
    // plain rename.
    if (errno == EEXIST) return false;
    struct stat existing {};
    // lstat also finds a dangling symbolic link, which is then reported as an existing target.
    if (::lstat(target.c_str(), &existing) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(temporary.c_str(), target.c_str()) == 0;
}

// The name holds year, month and day with dots, then hour, minute and second joined by dashes,
// taken from the start rounded to the second.
std::string TrackNameOf(double startTime) {
    const TDateTimeParts t = DecodeDateTime(RoundToSecond(startTime));
    char name[64];
    std::snprintf(name, sizeof name, "Track %04d.%02d.%02d %02d-%02d-%02d", t.Year, t.Month, t.Day, t.Hour,
                  t.Minute, t.Second);
    return name;
}
} // namespace

// A cancel or any unreadable input is a failure; with neither and no outputs, all_of is true, so
// an empty run succeeds.
bool TLogConvertResult::AllSucceeded() const {
    if (Cancelled || !UnreadableFiles.empty()) return false;
    return std::all_of(Outputs.begin(), Outputs.end(), [](const TConvertedOutput& o) { return o.Written; });
}

// Each listed character becomes '_'; path separators are kept, so callers pass only a file name.
std::string SafeOutputFileName(std::string_view name) {
    std::string safe(name);
    for (char& c : safe)
        if (c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|' || c == ':') c = '_';
    return safe;
}

fs::path OutputFileName(const fs::path& baseName, std::string_view extension) {
    fs::path name = baseName;
    // replace_extension swaps the last extension or adds one: base "log/A.NMEA" with "gpx" gives
    // "log/A.gpx"; only the file name part is made safe.
    name.replace_extension(std::string(".") + std::string(extension));
    return baseName.parent_path() / SafeOutputFileName(name.filename().string());
}

fs::path OutputFolderOf(const TLogConvertOptions& options, const fs::path& log) {
    // An explicit output folder wins over the subfolder; a log given without a folder has an empty
    // parent, so its outputs go to the working folder or the bare subfolder name.
    if (!options.OutputFolder.empty()) return options.OutputFolder;
    return options.OutputSubfolder.empty() ? log.parent_path() : log.parent_path() / options.OutputSubfolder;
}

fs::path JoinedBaseName(const fs::path& folder, const TTrackInfo& track) {
    std::string name = track.Name;
    // ':' becomes '-' first, so times in a track name read "14-05-00" instead of getting the '_'
    // SafeOutputFileName would put.
    std::replace(name.begin(), name.end(), ':', '-');
    return folder / SafeOutputFileName(name + ".log");
}

TResult WriteFileAtomically(const fs::path& target, std::string_view bytes, bool overwrite,
                            std::optional<int64_t> fileTimeNs) {
    // A bare file name gives folder ".", so the temporary file is made in the working folder.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (!ForceDirectories(folder)) return TResult::Error("GPSLog_FolderNotCreated", " " + folder.string());
    struct stat existing {};
    // stat follows symbolic links, so these checks apply to a link's target. They run in order: a
    // folder, then another non-regular file, then an existing file without overwrite, then a file
    // with no write bit for anyone.
    if (::stat(target.c_str(), &existing) == 0) {
        // Never replaced, so not reported as an output that --force would replace.
        if (S_ISDIR(existing.st_mode)) return TResult::Error("GPSLog_OutputIsFolder");
        if (!ReplaceableByOutput(target)) return TResult::Error("Mes_NotRegularFile");
        if (!overwrite) return TResult::Error("GPSLog_OutputExists");
        if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return TResult::Error("GPSLog_OutputLocked");
    }
    fs::path temporary;
    const int fd = CreateTemporary(folder / target.filename(), temporary);
    if (fd < 0) return TResult::Plain(ErrorText(errno));
    // fsync runs before the rename so the data is on disk before the target's name points at it;
    // errno is saved at once, before close can change it.
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int code = errno;
    // A close error counts only when writing succeeded, so the first error code is the one
    // reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    // Times are set on the temporary file; renaming or linking keeps the same file, so the target
    // gets them.
    if (ok && fileTimeNs) SetFileTimes(temporary, *fileTimeNs, *fileTimeNs);
    // A folder, device or pipe that appeared meanwhile is kept, as one found at the start is.
    if (ok && overwrite && !ReplaceableByOutput(target)) {
        ::unlink(temporary.c_str());
        return TResult::Error("Mes_NotRegularFile");
    }
    // Without overwrite, a target created since the check makes MoveIntoPlace fail with EEXIST,
    // reported below as an existing output.
    if (ok && !MoveIntoPlace(temporary, target, overwrite)) {
        ok = false;
        code = errno;
    }
    // An empty result means success, which WriteTrackOutputs reads through Ok().
    if (ok) return {};
    ::unlink(temporary.c_str());
    // Every failure after the temporary file was made removes it; EEXIST maps to the key for an
    // existing output, and any other code to its system message.
    return code == EEXIST ? TResult::Error("GPSLog_OutputExists") : TResult::Plain(ErrorText(code));
}

// CSV names depend on the columns written: both give "csv", GPS only "csv-gps", otherwise
// "csv-gsensor"; other formats use their extension in lower case.
std::string ExportFormatName(const IGpsInfoFormat& format) {
    if (const auto* csv = dynamic_cast<const TGpsFormat_CSV*>(&format)) {
        if (csv->WithGps && csv->WithSensor) return "csv";
        return csv->WithGps ? "csv-gps" : "csv-gsensor";
    }
    return LowerCaseAscii(format.Extension);
}

TResult UntimedLeftOutNote(size_t count) {
    // The count is put into the message as its "count" field.
    return TResult::Error("GPSLog_UntimedLeftOut").Field("count", std::to_string(count));
}

// The requested name is lower-cased and compared with each format's ExportFormatName; the first
// match wins, and nullptr means no format has that name.
IGpsInfoFormat* FindExportFormat(const TGpsInfoFormats& formats, std::string_view name) {
    const std::string wanted = LowerCaseAscii(name);
    for (const auto& format : formats)
        if (ExportFormatName(*format) == wanted) return format.get();
    return nullptr;
}

bool WriteTrackOutputs(const TTrackInfo& track, const fs::path& baseName, const TLogConvertOptions& options,
                       const std::vector<fs::path>& protectedPaths, std::vector<fs::path>& writtenPaths,
                       TLogConvertResult& result,
                       const std::function<bool(const TConvertedOutput&)>& onOutput) {
    // Outputs carry the track's span: creation at its start (where the platform allows), last
    // write at its end. The KML reader times its points from these.
    std::optional<int64_t> fileTime;
    // Only a positive end time is used; otherwise the outputs keep whatever times the write gives
    // them.
    if (track.EndTime > 0) fileTime = LocalDateTimeToFileTime(track.EndTime);
    for (IGpsInfoFormat* format : options.Formats) {
        TConvertedOutput output;
        output.Format = format;
        output.Path = OutputFileName(baseName, format->Extension);
        // Inputs are checked first, so an output that would replace a log is refused even with
        // overwrite. An earlier output of this run is kept as well: logs "a.nmea" and "a.log" in
        // one folder would both map to "a.gpx".
        if (AnySamePath(protectedPaths, output.Path)) {
            output.Result = TResult::Error("GPSLog_ReplacesInput");
        } else if (AnySamePath(writtenPaths, output.Path)) {
            output.Result = TResult::Error("GPSLog_ReplacesOutput");
        } else {
            const std::string text = ExportTrackText(*format, track, {.AllPoints = options.AllPoints});
            output.Result = WriteFileAtomically(output.Path, text, options.Overwrite, fileTime);
            output.Written = output.Result.Ok();
            // Counted only for outputs that were attempted; refused outputs keep zero.
            output.UntimedLeftOut = UntimedFixesLeftOut(*format, track);
        }
        if (output.Written) {
            writtenPaths.push_back(output.Path);
            result.LastWritten = output.Path;
        }
        result.Outputs.push_back(output);
        // The callback sees each output, written or not, after it joins the result; false stops
        // before the next format.
        if (onOutput && !onOutput(output)) return false;
    }
    return true;
}

TLogConvertResult ConvertLogs(const std::vector<std::string>& files, const TLogConvertOptions& options,
                              TMovingInfoLoader& loader, const TLogConvertCallback& progress) {
    TLogConvertResult result;
    const std::vector<fs::path> inputs(files.begin(), files.end());
    std::vector<fs::path> written;
    TTrackInfo joined;
    std::optional<fs::path> joinedFolder;

    TLogConvertProgress step;
    step.FileCount = files.size();
    // Every stage goes through report; once the callback returns false, Cancelled stays set and
    // report returns false from then on, whatever the callback says.
    const auto report = [&](TLogConvertStage stage) {
        step.Stage = stage;
        if (progress && !progress(step)) result.Cancelled = true;
        return !result.Cancelled;
    };
    const auto onOutput = [&](const TConvertedOutput& output) {
        step.Output = output.Path;
        step.Result = output.Result;
        step.UntimedLeftOut = output.UntimedLeftOut;
        return report(output.Written ? TLogConvertStage::OutputWritten : TLogConvertStage::OutputFailed);
    };

    // All points: every G-sensor sample of a recording too.
    loader.SetAllSensorSamples(options.AllPoints);
    for (size_t i = 0; i < files.size() && !result.Cancelled; ++i) {
        // Reset for each file so the previous file's output fields do not show in its reports.
        step = TLogConvertProgress{};
        step.FileCount = files.size();
        step.FileIndex = i;
        step.File = files[i];
        if (!report(TLogConvertStage::ReadingFile)) break;
        // A null model marks the file unreadable and the loop goes on; a cancel asked at that
        // report ends the loop through its condition.
        const auto model = TMovingInfo::LoadFromFile(files[i], false, 0, 0, loader).Model;
        if (!model) {
            result.UnreadableFiles.push_back(files[i]);
            report(TLogConvertStage::FileUnreadable);
            continue;
        }
        ++result.FilesRead;
        // Merging converts each model into the same joined track, and the first readable log fixes
        // the output folder; the answer to the FileRead report is checked by the loop condition.
        if (options.Join) {
            model->ToTrackInfo(joined, options.DisplayTimeOffset);
            if (!joinedFolder) joinedFolder = OutputFolderOf(options, files[i]);
            report(TLogConvertStage::FileRead);
            continue;
        }
        TTrackInfo track;
        model->ToTrackInfo(track, options.DisplayTimeOffset);
        if (!report(TLogConvertStage::FileRead)) break;
        // The base keeps the log's own name and extension, which OutputFileName then swaps per
        // format.
        const fs::path base = OutputFolderOf(options, files[i]) / fs::path(files[i]).filename();
        if (!WriteTrackOutputs(track, base, options, inputs, written, result, onOutput)) break;
    }

    // The merged track is written only if the run was not cancelled, at least one log was read and
    // the track has items. Its reports carry FileIndex equal to the file count.
    if (options.Join && !result.Cancelled && joinedFolder && !joined.Items.empty()) {
        // Named after the start of the whole merged track, not of its last part.
        joined.Name = TrackNameOf(joined.StartTime + options.DisplayTimeOffset);
        step = TLogConvertProgress{};
        step.FileCount = files.size();
        step.FileIndex = files.size();
        WriteTrackOutputs(joined, JoinedBaseName(*joinedFolder, joined), options, inputs, written, result,
                          onOutput);
    }
    return result;
}

} // namespace korvant
