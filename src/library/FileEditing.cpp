// The list menu's operations on entries: locking, deleting, regrouping, time and track fixes.
#include "library/FileManager.h"
#include "library/LibraryModel.h"

#include "infra/UtilsFile.h"
#include "infra/UtilsStr.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/MovingInfo.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace korvant {

namespace {

// The process's umask, read without changing it (umask() would race with other threads).
mode_t CurrentUmask() {
    // The line reads like "Umask:\t0022"; the value is parsed as octal, and stoul skips the
    // leading whitespace.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    // Without the file or the line the usual default 022 is assumed.
    return 022;
}

// Locked = no write bits; unlocking gives back the owner's and what the umask allows.
bool SetFileLocked(const std::string& path, bool locked) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // All permission bits are kept, including set-id and sticky, and only write bits change.
    mode_t mode = st.st_mode & 07777;
    if (locked)
        mode &= ~static_cast<mode_t>(0222);
    else
        mode |= S_IWUSR | ((S_IWGRP | S_IWOTH) & ~CurrentUmask());
    return ::chmod(path.c_str(), mode) == 0;
}

// Drops the last four characters, which assumes a dot and a three-letter extension: "a.gpx" gives
// "a.srt". Shorter paths give an empty string, which FilesOnlyOf ignores.
std::string SubtitlePathOf(const std::string& trackPath) {
    if (trackPath.size() < 4) return {};
    return trackPath.substr(0, trackPath.size() - 4) + ".srt";
}

} // namespace

// Deleting works on the files outside the library's lock; the entry goes afterwards.
std::vector<std::string> TFileManager::DeleteItemFiles(const TFileItem& item) {
    std::vector<std::string> failed;
    for (const std::string& path : model_.FilesOnlyOf(item)) {
        std::error_code error;
        // symlink_status keeps a dangling link from being skipped; the link itself is what gets
        // removed.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) continue;
        // Write bits are given back before removal; the result is ignored, and a failed removal is
        // what gets reported.
        SetFileLocked(path, false);
        if (!std::filesystem::remove(path, error) || error) failed.push_back(path);
    }
    // The entry leaves the model even when some files could not be removed; the caller gets their
    // paths.
    RemoveItem(item);
    return failed;
}

bool TLibraryModel::HasLockedItems() const {
    std::lock_guard<std::mutex> guard(lock_);
    return std::any_of(items_.begin(), items_.end(),
                       [](const TFileItem& i) { return i.Summary.Video.Locked != 0; });
}

// Returns, per recording, track, video and derived subtitle paths that no other entry uses,
// without duplicates. Log paths of the item itself are never returned. Other entries are told
// apart by their summary video path.
std::vector<std::string> TLibraryModel::FilesOnlyOf(const TFileItem& item) const {
    std::vector<std::string> paths;
    std::set<std::string> keep;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Telemetry files that other entries still use stay.
        for (const auto& other : items_) {
            if (other.Summary.Video.Path == item.Summary.Video.Path) continue;
            for (const auto& f : other.Files) {
                keep.insert(f.Video.Path);
                if (!f.Track.Path.empty())
                    keep.insert(f.Track.Path), keep.insert(SubtitlePathOf(f.Track.Path));
                if (!f.Log.Path.empty()) keep.insert(f.Log.Path);
            }
        }
    }
    auto add = [&](const std::string& path) {
        if (!path.empty() && !keep.count(path) && std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    };
    for (const auto& f : item.Files) {
        add(f.Track.Path);
        add(f.Video.Path);
        if (!f.Track.Path.empty()) add(SubtitlePathOf(f.Track.Path));
    }
    return paths;
}

// Matches by summary video path; the last entry is moved into the gap, and the following sort
// restores the order.
bool TLibraryModel::RemoveItem(const TFileItem& item) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find_if(items_.begin(), items_.end(), [&](const TFileItem& i) {
        return i.Summary.Video.Path == item.Summary.Video.Path;
    });
    if (it == items_.end()) return false;
    *it = std::move(items_.back());
    items_.pop_back();
    SortLocked();
    return true;
}

// The return value only says whether the index was valid; ok is false when any chmod failed, and
// Locked changes only for files whose chmod worked.
bool TLibraryModel::SetItemLocked(int index, bool locked, bool& ok) {
    ok = true;
    std::lock_guard<std::mutex> guard(lock_);
    if (index < 0 || index >= static_cast<int>(items_.size())) return ok = false;
    for (auto& f : items_[index].Files) {
        if (SetFileLocked(f.Video.Path, locked))
            f.Video.Locked = locked ? 1 : 0;
        else
            ok = false;
    }
    RebuildSummary(items_[index]);
    return true;
}

void TLibraryModel::GetLogFiles(TArrayString& paths) const {
    std::lock_guard<std::mutex> guard(lock_);
    paths.clear();
    for (const auto& g : logQueue_)
        paths.push_back(g.Path);
}

bool TLibraryModel::UngroupItem(int index) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (index < 0 || index >= static_cast<int>(items_.size())) return false;
        // The first recording stays in the entry and keeps its id; every later one becomes an
        // entry of its own with a new id.
        std::vector<TFileItemSubitem> rest(items_[index].Files.begin() + 1, items_[index].Files.end());
        items_[index].Files.resize(std::min<size_t>(1, items_[index].Files.size()));
        RebuildSummary(items_[index]);
        for (auto& f : rest) {
            TFileItem single;
            single.Id = NewId();
            single.Files.push_back(std::move(f));
            RebuildSummary(single);
            items_.push_back(std::move(single));
        }
        SortLocked();
    }
    return true;
}

void TLibraryModel::UngroupAll() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<TFileItem> singles;
    // Each entry's first recording keeps the entry's id.
    for (auto& item : items_)
        for (auto& f : item.Files) {
            TFileItem single;
            // Addresses are compared before f is moved from, and moving a subitem does not change
            // its address, so the first recording is still recognised. Entries without files
            // disappear.
            single.Id = &f == &item.Files.front() ? item.Id : NewId();
            single.Files.push_back(std::move(f));
            RebuildSummary(single);
            singles.push_back(std::move(single));
        }
    items_ = std::move(singles);
    SortLocked();
}

bool TLibraryModel::AttachTrack(int index, const std::string& path, const TMovingInfo& loaded) {
    const TMovingInfo* info = &loaded;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (index < 0 || index >= static_cast<int>(items_.size())) return false;
        TGPSLogFileItem times;
        if (auto fileTimes = GetFileTimes(path)) {
            times.FileStart = FileTimeToLocalDateTime(fileTimes->CreationNs);
            times.FileEnd = FileTimeToLocalDateTime(fileTimes->WriteNs);
        }
        times.Size = FileSize(path);
        FillTrackTimes(times, *info);
        TFileItem& item = items_[index];
        // All values are in the model's day units, and six is six seconds in those units.
        const double d = item.Summary.Video.Duration, e = item.Summary.Video.End;
        const double trackStart = info->StartTime, trackEnd = info->EndTime, t = trackEnd - trackStart;
        const double six = 6 * OneSecond;
        // The video times are moved so that the video ends where the track ends when the lengths
        // differ by less than 6 s; or when they are about equal (d/(d+t) within 0.01 of 0.5) but
        // the ends differ by more than 5% of d+t; or when the track starts within 6 s of the video
        // end or after it; or when it ends within 6 s after the video start or before it. Example:
        // d = t = 10 min with ends an hour apart meets the first test.
        if (std::fabs(d - t) < six ||
            (d + t != 0 && std::fabs(d / (d + t) - 0.5) < 0.01 && std::fabs(e - trackEnd) > (d + t) / 20) ||
            trackStart + six >= e || trackEnd <= e - d + six)
            for (auto& f : item.Files)
                f.Video.End += trackEnd - e;
        for (auto& f : item.Files) {
            f.Track = TGPSLogFileItem{};
            f.Track.Path = path;
            // Every recording gets the whole track file but a summary cropped to its own span from
            // End-Duration to End.
            TMovingInfo part = info->Copy();
            part.Crop(f.Video.End, f.Video.End - f.Video.Duration);
            FillTrackSummary(f.Track, part);
            f.Track.FileStart = times.FileStart;
            f.Track.FileEnd = times.FileEnd;
            f.Track.Size = times.Size;
            f.Track.Duration = times.Duration;
            f.Track.TrackEnd = times.TrackEnd;
            f.Track.Processed = 1;
        }
        RebuildSummary(item);
    }
    return true;
}

void TLibraryModel::SetFileTrack(const std::string& path, const TMovingInfo& info) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string lower = LowerCaseAscii(path);
    // Paths are matched without regard to ASCII case, and only the first matching recording is
    // updated.
    for (auto& item : items_)
        for (auto& f : item.Files)
            if (LowerCaseAscii(f.Video.Path) == lower) {
                const double end = f.Video.End, start = end - f.Video.Duration;
                // The track is cropped only when it runs past the recording's span; otherwise it
                // is summarised as it stands.
                if (info.StartTime < start || info.EndTime > end) {
                    TMovingInfo part = info.Copy();
                    part.Crop(end, start);
                    FillTrackSummary(f.Track, part);
                } else {
                    FillTrackSummary(f.Track, info);
                }
                RebuildSummary(item);
                return;
            }
}

bool TLibraryModel::ShiftItemTime(int index, double days) {
    std::lock_guard<std::mutex> guard(lock_);
    if (index < 0 || index >= static_cast<int>(items_.size())) return false;
    // Only the recording times move; file system times and track times stay.
    for (auto& f : items_[index].Files)
        f.Video.End += days;
    RebuildSummary(items_[index]);
    return true;
}

bool TLibraryModel::SetFileDuration(const std::string& path, int64_t milliseconds) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string lower = LowerCaseAscii(path);
    for (auto& item : items_)
        for (auto& f : item.Files)
            if (LowerCaseAscii(f.Video.Path) == lower) {
                f.Video.Duration = MsToDays(milliseconds);
                // State 3 is the value AlignGroupClocksLocked requires before it trusts a duration
                // over the file times.
                f.Video.State = 3;
                RebuildSummary(item);
                return true;
            }
    return false;
}

} // namespace korvant
