/*
 * Builds and writes a cut without re-encoding: each crop item is a span of one recording, StartPos
 * to FinishPos as fractions of its duration, played at a speed. AddCropItem opens a recording for
 * its size, frame rate, frame pattern and start time. RemoveIntersections trims items so none runs
 * into the next. WriteCropItems checks the target and joins the items through a source group into
 * one file. It also merges each item's telemetry with TCropTelemetryJoiner into a track stored in
 * the movie, optionally writes an SRT file beside it, and stamps both with the job's end time.
 */
#include "editing/Cropping.h"

#include "infra/Translate.h"
#include "infra/Utils.h"
#include "infra/UtilsFile.h"
#include "media/SourceGroup.h"
#include "media/SourceWriter.h"
#include "media/Sources.h"
#include "media/TrackSaveInfo.h"
#include "telemetry/Subtitles.h"
#include "telemetry/formats/Gps_Kovd.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <unistd.h>

namespace korvant {

// Positions are fractions of DurationMs, so StartPos 0.5 of a 120000 ms recording lies 60000 ms
// after StartDateTime; the result is in days like StartDateTime.
double TCropItem::StartTime() const {
    return StartDateTime + MsToDays(static_cast<double>(StartPos) * static_cast<double>(DurationMs));
}

double TCropItem::FinishTime() const {
    return StartDateTime + MsToDays(static_cast<double>(FinishPos) * static_cast<double>(DurationMs));
}

// The span's length divided by the speed, e.g. 0.25 to 0.75 of 60000 ms is 30000 ms, which at
// speed 2 plays for 15 s.
double TCropItem::OutputSeconds() const {
    return static_cast<double>((FinishPos - StartPos) * DurationMs / Speed / MsPerSecond);
}

namespace {
std::string SizeText(const TCropItem& item) {
    return std::to_string(item.Width) + "x" + std::to_string(item.Height);
}
} // namespace

// Fails with the file name when the file has no video track or no positive duration; otherwise the
// item is always added, even when its frame size differs.
TResult AddCropItem(TCropItems& items, const std::string& fileName, std::shared_ptr<TMovingInfo> telemetry,
                    double startDateTime, double startPos, double finishPos, IUserPrompt& prompt,
                    const std::string& title) {
    auto source = OpenSourceFile(fileName);
    ISourceTrack* video = source ? FindVideoTrack(*source) : nullptr;
    if (video == nullptr || source->DurationMs <= 0)
        return TResult::Plain(fileName).Blank().Line("Cropping_FormatUnknown");
    TCropItem item;
    item.FileName = fileName;
    item.DurationMs = source->DurationMs;
    item.StartPos = startPos;
    item.FinishPos = finishPos;
    // A value above 1.0 (days) is taken as the real start. Otherwise the file's last write time is
    // taken as the recording's end, and the start lies one duration earlier.
    if (startDateTime > 1.0) {
        item.StartDateTime = startDateTime;
    } else if (const auto times = GetFileTimes(fileName)) {
        item.StartDateTime =
            FileTimeToLocalDateTime(times->WriteNs) - MsToDays(static_cast<double>(item.DurationMs));
    }
    item.Fps = GetTrackFps(*video);
    item.FramePattern = GetFramePattern(*video);
    item.Width = video->Width;
    item.Height = video->Height;
    item.Telemetry = std::move(telemetry);
    // Only the first earlier item with a different frame size is reported, and the warning does
    // not stop the item being added.
    for (const TCropItem& earlier : items) {
        if (earlier.Width != item.Width || earlier.Height != item.Height) {
            prompt.ShowWarning(title, TResult::Plain(earlier.FileName)
                                          .Text(SizeText(earlier))
                                          .Blank()
                                          .Text(item.FileName)
                                          .Text(SizeText(item))
                                          .Blank()
                                          .Line("Cropping_FrameNotEqual"));
            break;
        }
    }
    items.push_back(std::move(item));
    return {};
}

// Speed 4 gives "(fps) 4x" with BigFps and "(key) 4x" without; 0.25 gives "1/4x"; a speed of 0 or
// below gives "1/0x".
std::string CropSpeedText(const TCropItem& item) {
    const double speed = static_cast<double>(item.Speed);
    if (speed > 1)
        return std::string(item.BigFps ? "(fps) " : "(key) ") + std::to_string(std::llrint(speed)) + "x";
    if (speed == 1) return "1x";
    return "1/" + std::to_string(speed > 0 ? std::llrint(1 / speed) : 0) + "x";
}

// "4" gives 4 and "1/4" gives 0.25; unparsable text gives -1 through StrToIntDef's default, and
// "1/0" gives 0, so callers must reject values of 0 or below.
double ParseCropSpeed(std::string_view text) {
    if (text.starts_with("1/")) {
        const int64_t n = StrToIntDef(text.substr(2), -1);
        return n > 0 ? 1.0 / static_cast<double>(n) : static_cast<double>(n);
    }
    return static_cast<double>(StrToIntDef(text, -1));
}

// Always starts with the slow speeds 1/8 to 1. A known frame pattern adds its own fast speeds and
// key-frame period, and the empty pattern matches the last entry with period 0.
std::vector<double> CropSpeedChoices(const std::string& framePattern, int& keyFramePeriod) {
    std::vector<double> choices = {1.0 / 8, 1.0 / 4, 1.0 / 2, 1};
    struct TKnownPattern {
        const char* Pattern;
        std::vector<double> Choices;
        int Period;
    };
    static const TKnownPattern known[] = {
        {"PPPPPPPIPPPPPPPIPPPPPPPIPPPPPPP", {4, 8, 16, 32, 64, 128, 512, 1024}, 8},
        {"BBPBBPBBPBBPBBIBBPBBPBBPBBPBBIBBPBBPBBPBBPBBIBBPBBPBBPBBPBB",
         {2, 3, 8, 15, 30, 60, 120, 480, 1020},
         15},
        {"BBBPBBBPBBBPBBBPBBBPBBBPBBBPBBBIBBBPBBBPBBBPBBBPBBBPBBBPBBBPBBBIBBBPBBBPBBBPBBBPBBBPBBBPBBBPBBBIBBB"
         "PBBBPBBBP"
         "BBBPBBBPBBBPBBBPBBB",
         {2, 3, 4, 16, 32, 64, 128, 256, 1024},
         32},
        {"", {2, 3, 4, 8, 15, 30, 60, 120}, 0},
    };
    for (const auto& k : known) {
        if (framePattern == k.Pattern) {
            choices.insert(choices.end(), k.Choices.begin(), k.Choices.end());
            keyFramePeriod = k.Period;
            return choices;
        }
    }
    // Any other pattern is taken as one key frame followed by the pattern. A pattern of 11 frames
    // gives period 12 and adds 6, 12, 24, 48, 96 and 192.
    const int period = static_cast<int>(framePattern.size()) + 1;
    for (const int factor : {0, 1, 2, 4, 8, 16})
        choices.push_back(factor == 0 ? static_cast<double>(period / 2) // "(L + 1) div 2"
                                      : static_cast<double>(factor * period));
    keyFramePeriod = period;
    return choices;
}

// Walks from the second-to-last item back to the first, so an erase never shifts an index still to
// be visited; each item is compared only with the item that follows it at that moment.
void RemoveIntersections(TCropItems& items) {
    for (int i = static_cast<int>(items.size()) - 2; i >= 0; --i) {
        TCropItem& item = items[static_cast<size_t>(i)];
        const double nextStart = items[static_cast<size_t>(i) + 1].StartTime();
        if (nextStart >= item.FinishTime()) continue;
        // The overlap is cut at the next start: an item starting at 10:00:00 with 60000 ms, whose
        // successor starts at 10:00:30, gets FinishPos 0.5.
        item.FinishPos = DaysToMs(nextStart - item.StartDateTime) / std::max<int64_t>(item.DurationMs, 1);
        // An item left with nothing to play is dropped, and the item before it is then compared
        // with the one after.
        if (item.FinishPos <= item.StartPos) items.erase(items.begin() + i);
    }
}

// "clip.mp4" becomes "clip.srt": everything after the last dot is replaced.
std::string SubtitleFileName(const std::string& output) {
    const size_t dot = output.find_last_of('.');
    return (dot == std::string::npos ? output : output.substr(0, dot + 1)) + "srt";
}

// The first part fixes the joined start, which counts as unset while below NoDateUpTo. Each later
// part is shifted by the gap so that it begins where the joined track ended, then compressed by
// its speed around that point. A 10 s part at speed 2 thus adds 5 s.
void TCropTelemetryJoiner::Append(const TTrackInfo& part, double speed) {
    if (Joined.StartTime < NoDateUpTo) Joined.StartTime = Joined.EndTime = part.StartTime;
    const double gap = part.StartTime - Joined.EndTime;
    const double oldEnd = Joined.EndTime;
    const double span = (part.EndTime - part.StartTime) / speed;
    Joined.EndTime = oldEnd + span;
    // The gap is compared in either direction, since a later fragment may come from an earlier
    // recording.
    if (std::fabs(gap) > OneHour) {
        // An hour or more between fragments: the route does not run straight on.
        for (auto it = Joined.Items.rbegin(); it != Joined.Items.rend(); ++it) {
            // Only the last GPS item with a position is marked; markers and zero-position items
            // are passed over.
            if (it->Kind == TrackItemGps && (it->Lat != 0 || it->Lon != 0)) {
                it->FixStatus = 1;
                break;
            }
        }
    }
    // A GPS item without position at each end of the part's span bounds the fragment in the joined
    // track.
    TTrackItem marker;
    marker.Kind = TrackItemGps;
    marker.Time = oldEnd;
    Joined.Items.push_back(marker);
    for (TTrackItem item : part.Items) {
        item.Time -= gap;
        if (speed != 1) item.Time = oldEnd + (item.Time - oldEnd) / speed;
        Joined.Items.push_back(item);
    }
    marker.Time = oldEnd + span;
    Joined.Items.push_back(marker);
}

// Keeps position fixes at least CutFixSpacing apart and G-sensor samples at least CutSampleSpacing
// apart. Markers, fixes without position and all other items always stay. The -1e9 starting times
// keep the first fix and the first sample.
void TCropTelemetryJoiner::Thin() {
    double lastFix = -1e9, lastSample = -1e9;
    std::vector<TTrackItem> kept;
    kept.reserve(Joined.Items.size());
    for (const TTrackItem& item : Joined.Items) {
        if (item.Kind == TrackItemGps && (item.Lat != 0 || item.Lon != 0)) {
            if (item.Time - lastFix < CutFixSpacing) continue;
            lastFix = item.Time;
        } else if (item.Kind == TrackItemGSensor) {
            if (item.Time - lastSample < CutSampleSpacing) continue;
            lastSample = item.Time;
        }
        kept.push_back(item);
    }
    Joined.Items = std::move(kept);
}

namespace {
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    // The error_code overload returns false instead of throwing when either file is missing, as a
    // new output usually is.
    return std::filesystem::equivalent(a, b, error);
}

// Written beside the target and renamed over it when complete.
bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
    // The process id in the name keeps two processes writing the same target from sharing one
    // temporary file.
    const std::string temporary = path + ".part" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        // A failed write or flush removes the partial file, and the target is left untouched.
        if (!out) {
            out.close();
            std::filesystem::remove(temporary);
            return false;
        }
    }
    std::error_code error;
    // The target is checked again just before the rename; a folder or device that appeared
    // meanwhile is not replaced, and the temporary file is removed.
    if (ReplaceableByOutput(path)) {
        std::filesystem::rename(temporary, path, error);
        if (!error) return true;
    }
    std::filesystem::remove(temporary, error); // its own outcome must not hide the failed rename
    return false;
}
} // namespace

// The output is returned as given unless a copy folder is set, the output's folder does not exist,
// and it is the same folder as the copy folder after normalising. Only then is that folder
// created; if creation fails, the file name is placed in the home folder instead.
TOutputPlace PlaceOutput(const std::string& output, const std::string& copyFolder,
                         const std::string& homeFolder) {
    namespace fs = std::filesystem;
    const auto folderOf = [](const fs::path& path) {
        std::error_code ignored;
        fs::path normal = fs::absolute(path, ignored).lexically_normal();
        return normal.has_filename() ? normal : normal.parent_path(); // "/a/b/" is "/a/b"
    };
    const fs::path folder = folderOf(fs::path(output).parent_path());
    std::error_code error;
    if (copyFolder.empty() || fs::is_directory(folder, error) || folder != folderOf(copyFolder))
        return {output};
    if (ForceDirectories(folder)) return {output, TOutputPlace::FolderCreated};
    return {(fs::path(homeFolder) / fs::path(output).filename()).string(), TOutputPlace::InHomeFolder};
}

// The checks run in order: an output is set, no fragment's own file is the output, the target kind
// is accepted, and an existing file is replaced only with Force or a Yes. The folder must exist
// and there must be fragments. Declining gives a cancelled result, which the console prompt prints
// nothing for.
TResult WriteCropItems(const TCropItems& items, const TCropWriteOptions& options, IUserPrompt& prompt,
                       const TCropProgress& progress, TCropWritten* written) {
    if (options.Output.empty()) return TResult::Error("Repair_FullOutputFile");
    const std::filesystem::path output(options.Output);
    const std::filesystem::path folder = output.has_parent_path() ? output.parent_path() : ".";
    // The window keeps it as the copy folder; the engine only reports it.
    std::error_code absoluteError;
    std::string outputFolder = std::filesystem::absolute(folder, absoluteError).string();
    if (absoluteError) outputFolder = folder.string();
    if (written != nullptr) written->OutputFolder = outputFolder; // also when the write stops early
    for (const TCropItem& item : items) {
        // Writing over a fragment's own recording would lose it.
        if (SameFile(item.FileName, options.Output))
            return TResult::Error("Mes_FileExists").Text(options.Output);
    }
    // A folder, device or pipe is never written over, whatever the answer to replacing it.
    if (TResult target = CheckOutputTarget(output); !target) return target;
    if (FileExists(output) && !options.Force &&
        !prompt.AskYesNo(
            Translate("Mes_FileExists"),
            TResult::Error("Mes_FileExists").Text(options.Output).Blank().Line("Mes_SureToReplace", " ?")))
        return TResult::Cancel();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return TResult::Error("Mes_DirectoryNotExists").Text(folder.string());
    if (items.empty()) return TResult::Error("Cropping_NoFragments");

    double totalSeconds = 0;
    for (const TCropItem& item : items)
        totalSeconds += item.OutputSeconds();

    TSourceGroup group;
    double jobStart = 0, jobEnd = 0;
    // A jobStart of 0 means none yet, so the first item's start seeds the minimum; jobEnd is the
    // latest finish over all items.
    for (const TCropItem& item : items) {
        group.AddSource(OpenSourceFile(item.FileName), item.BigFps, static_cast<double>(item.StartPos),
                        static_cast<double>(item.FinishPos), static_cast<double>(item.Speed), options.Video,
                        options.Audio);
        const double s = item.StartTime(), e = item.FinishTime();
        jobStart = jobStart == 0 ? s : std::min(jobStart, s);
        jobEnd = std::max(jobEnd, e);
    }

    std::string subtitles;
    TTrackSaveInfo saveInfo;
    if (options.Meta || options.Subtitles) {
        TCropTelemetryJoiner joiner;
        int nextCue = 1;
        for (size_t i = 0; i < items.size(); ++i) {
            const TCropItem& item = items[i];
            TTrackInfo part;
            // The telemetry covers what the member really gives: from its first key frame on, so
            // that it stays with the pictures.
            double s = item.StartTime(), e = item.FinishTime();
            // A member whose source opened takes its real start and end from the group, which may
            // begin earlier at a key frame. Without a source, the item's nominal times stay.
            if (const TSourceGroupMember& member = group.Members[i]; member.Source) {
                s = item.StartDateTime + SecondsToDays(member.StartSeconds);
                e = item.StartDateTime + SecondsToDays(member.EndSeconds);
            }
            if (item.Telemetry) item.Telemetry->ToTrackInfoRange(part, true, s, e);
            part.StartTime = s;
            part.EndTime = e;
            if (options.Subtitles) {
                // Cue numbers run on across items, so the merged SRT file numbers its cues from 1
                // without repeats.
                const TSubtitleItems cues = BuildSubtitleItems(part, static_cast<double>(item.Speed),
                                                               MediaTimeToDays(group.Members[i].Start));
                subtitles += SubtitleItemsToSrt(cues, nextCue);
                nextCue += static_cast<int>(cues.size());
            }
            joiner.Append(part, static_cast<double>(item.Speed));
        }
        // Thinning runs once over the joined track, so spacing also holds across fragment
        // boundaries.
        joiner.Thin();
        if (options.Meta && !joiner.Joined.Items.empty())
            TGpsFormat_Kovd().WriteTrackRecords(joiner.Joined, saveInfo);
    }

    // Converts the write position to the member being written, -1 when the position is negative.
    // Without a callback the write always goes on; otherwise the callback's answer is returned to
    // SaveSourceToFile.
    const TWriteProgress writeProgress = [&](double seconds, double fraction) {
        int32_t entry = -1;
        if (seconds >= 0) group.FindMemberAt(SecondsToMediaTime(seconds), entry);
        return !progress || progress(seconds, fraction, entry);
    };
    TResult movie =
        SaveSourceToFile(group, output, saveInfo.Items.empty() ? nullptr : &saveInfo, writeProgress);
    // A failed movie returns at once: no subtitle file is written and *written keeps only
    // OutputFolder.
    if (!movie.Ok()) return movie;

    TCropWritten extra;
    if (!subtitles.empty()) {
        extra.SubtitleFile = SubtitleFileName(options.Output);
        // A subtitle file that cannot be written does not fail the cut. The error goes into
        // extra.Subtitles and the name is cleared, so no times are set on it.
        if (!WriteFileAtomically(extra.SubtitleFile, "\xEF\xBB\xBF" + subtitles)) {
            extra.Subtitles = TResult::Error("Cropping_SubtitlesNotWritten").Text(extra.SubtitleFile);
            extra.SubtitleFile.clear();
        }
    }
    // Both times are skipped while either bound is still 0, i.e. when no item had a start date.
    if (jobStart > 0 && jobEnd > 0) {
        // Creation times cannot be set here: the write time carries the recording's end.
        const int64_t end = LocalDateTimeToFileTime(jobEnd);
        SetFileTimes(output, end, end);
        if (!extra.SubtitleFile.empty()) SetFileTimes(extra.SubtitleFile, end, end);
    }
    extra.OutputFolder = std::move(outputFolder);
    if (written != nullptr) *written = std::move(extra);
    return {};
}

} // namespace korvant
