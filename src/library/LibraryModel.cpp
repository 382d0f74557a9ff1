/*
 * Implements the library model, where each public method takes lock_ once and the helpers ending
 * in "Locked", plus WorkArrived, RebuildSummary and the sort helpers, expect it held. The worker
 * calls TakePreviewWork for a copy of the next recording or log and reads it without the lock.
 * StoreFile, StoreLog and ApplyLog then put the result back, finding the recording again by path
 * because joining and sorting may have moved it. Each arrival of work bumps workGeneration_ and
 * calls onWork_ under the lock, and IdleIfNoWorkSince compares that generation before the worker
 * goes idle. FinishFolder joins, sorts and clears the status after each folder scan.
 */
#include "library/LibraryModel.h"

#include "infra/FileListCache.h"
#include "infra/FilePath.h"
#include "infra/Locale.h"
#include "infra/Translate.h"
#include "infra/UtilsFile.h"
#include "infra/UtilsStr.h"
#include "telemetry/MovingInfo.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>

namespace korvant {

namespace fs = std::filesystem;

namespace {

// File name without folder and extension, a trailing "." removed.
std::string BaseName(const std::string& path) {
    std::string name = WithoutExtension(FileNameOf(path));
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    return name;
}

// The first `count` UTF-8 characters of a text.
std::string FirstCharacters(const std::string& text, int count) {
    // Counts characters, not bytes: continuation bytes (10xxxxxx) are passed over, so a character
    // is never cut. For "ñu" with count 1, end moves to 1, byte 0xB1 is a continuation byte, end
    // moves to 2, and both bytes of "ñ" are kept.
    size_t end = 0;
    for (int k = 0; k < count && end < text.size(); ++k)
        do
            ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
    return text.substr(0, end);
}

// Copies only the log's span and size, so a track keeps the summary FillTrackSummary gave it but
// carries the log's times.
void CopyTimeFields(TGPSLogFileItem& target, const TGPSLogFileItem& source) {
    target.FileStart = source.FileStart;
    target.FileEnd = source.FileEnd;
    target.Size = source.Size;
    target.Duration = source.Duration;
    target.TrackEnd = source.TrackEnd;
}

std::string PreviewText(int percent) {
    return TranslateDef("Preview", "Preview") + " " + std::to_string(percent) + "%";
}

} // namespace

void TranslateListTexts(TListTextSettings& settings) {
    settings.DistanceUnit = TranslateDef("Kmeters", "km");
    // The miles suffix is kept to at most two characters whatever the translation's length.
    settings.MilesUnit = FirstCharacters(TranslateDef("Miles", "mi"), 2);
    settings.TodayText = TranslateDef("today", "today");
    settings.YesterdayText = TranslateDef("yesterday", "yesterday");
    settings.DecimalSeparator = DecimalSeparator();
    settings.GroupSeparator = GroupSeparator();
}

TLibraryModel::TLibraryModel(const std::atomic<bool>& terminated, std::function<void()> onWork)
    : terminated_(terminated), onWork_(std::move(onWork)) {
    TranslateListTexts(settings_);
    items_.reserve(1000);
    logQueue_.reserve(1000);
}

// Unique in the process: an id of a library that was replaced never names an entry of its successor.
TEntryId TLibraryModel::NewId() {
    // Shared by every model in the process and atomic, so ids from different threads never repeat;
    // starting past NoEntry means no entry ever gets that id.
    static std::atomic<TEntryId> next{NoEntry + 1};
    return next++;
}

// --- snapshot reads ---

int TLibraryModel::EntryCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(items_.size());
}

void TLibraryModel::GetItem(int index, TFileItem& item) const {
    std::lock_guard<std::mutex> guard(lock_);
    // An index outside the list gives a default entry rather than failing, since the list can
    // shrink between a row count and this read.
    if (index >= 0 && index < static_cast<int>(items_.size()))
        item = items_[index];
    else
        item = TFileItem{};
}

bool TLibraryModel::GetItemById(TEntryId id, TFileItem& item) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const TFileItem& candidate : items_)
        if (candidate.Id == id) {
            item = candidate;
            return true;
        }
    item = TFileItem{};
    return false;
}

TEntryId TLibraryModel::IdAt(int index) const {
    std::lock_guard<std::mutex> guard(lock_);
    return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index].Id : NoEntry;
}

int TLibraryModel::IndexOfId(TEntryId id) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (id == NoEntry) return -1;
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Id == id) return static_cast<int>(i);
    return -1;
}

TEntryId TLibraryModel::EntryOfFile(uint64_t device, uint64_t inode) const {
    std::lock_guard<std::mutex> guard(lock_);
    // A zero device and inode counts as no file, so a recording whose file facts were never read
    // cannot be matched this way.
    if (device == 0 && inode == 0) return NoEntry;
    for (const TFileItem& item : items_)
        for (const TFileItemSubitem& f : item.Files)
            if (f.Video.Device == device && f.Video.Inode == inode) return item.Id;
    return NoEntry;
}

void TLibraryModel::Read(
    const std::function<void(const std::vector<TFileItem>&, const std::string&)>& reader) const {
    std::lock_guard<std::mutex> guard(lock_);
    // The reader runs under lock_, which is a plain std::mutex, so calling the model from inside
    // it would deadlock.
    reader(items_, statusText_);
}

std::string TLibraryModel::StatusText() const {
    std::lock_guard<std::mutex> guard(lock_);
    return statusText_;
}

TListTextSettings TLibraryModel::TextSettings() const {
    std::lock_guard<std::mutex> guard(lock_);
    return settings_;
}

// --- queues ---

void TLibraryModel::WorkArrived() {
    // Called with lock_ held, so onWork_ runs under it too; the bumped generation is what
    // IdleIfNoWorkSince checks.
    ++workGeneration_;
    if (onWork_) onWork_();
}

void TLibraryModel::QueueFolder(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    folderQueue_.push_back(path);
    WorkArrived();
}

void TLibraryModel::QueueFolders(const std::vector<std::string>& folders) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const std::string& folder : folders) {
        // The duplicate check ignores ASCII case only.
        const std::string lower = LowerCaseAscii(folder);
        if (std::none_of(folderQueue_.begin(), folderQueue_.end(),
                         [&](const std::string& f) { return LowerCaseAscii(f) == lower; }))
            folderQueue_.push_back(folder);
    }
    // The worker is woken even when every folder was already queued.
    WorkArrived();
}

void TLibraryModel::SetStatusText(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    statusText_ = text;
}

TPreviewWork TLibraryModel::TakePreviewWork(bool telemetryEnabled) {
    using TKind = TPreviewWork::TKind;
    TPreviewWork work;
    // Folders come first and stay queued until FinishFolder, then unread recording facts, then
    // logs, then tracks; when nothing is left Kind stays None and the status text is not changed.
    std::lock_guard<std::mutex> guard(lock_);
    if (!folderQueue_.empty()) {
        work.Kind = TKind::Folder;
        work.Folder = folderQueue_.front();
        return work;
    }
    // Recordings are taken from the end of the list, the first unread one found counts.
    int total = 0, unreadVideos = 0, unsoughtTracks = 0, trackPosition = 0;
    int videoItem = -1, videoFile = -1, trackItem = -1, trackFile = -1;
    for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i) {
        const auto& files = items_[i].Files;
        for (int k = 0; k < static_cast<int>(files.size()); ++k) {
            // `unreadVideos++ == 0` counts every unread file but keeps the position of only the
            // first one met. Because the scan starts at the end, that is the last such file in
            // list order.
            if (!files[k].Video.InfoRead && unreadVideos++ == 0) videoItem = i, videoFile = k;
            if (!files[k].Track.Processed && unsoughtTracks++ == 0)
                trackItem = i, trackFile = k, trackPosition = total;
            ++total;
        }
    }
    // Logs are read shortest span first.
    int unreadLogs = 0;
    double shortest = 0;
    for (int g = static_cast<int>(logQueue_.size()) - 1; g >= 0; --g) {
        if (logQueue_[g].Processed) continue;
        const double span = std::fabs(logQueue_[g].FileEnd - logQueue_[g].FileStart);
        // The strict < keeps the first log met, the highest index, when spans are equal.
        if (unreadLogs++ == 0 || span < shortest) shortest = span, work.LogIndex = g;
    }
    // The status shows the facts as the first 40 (or 99) %, logs the next 40 and tracks the rest.
    if (unreadVideos > 0) {
        work.Kind = TKind::Video;
        work.ItemIndex = videoItem, work.FileIndex = videoFile;
        work.LastVideo = unreadVideos == 1;
        // Example with telemetry on: 10 files with 4 unread gives done 0.6, so "Preview 24%"; with
        // telemetry off it gives 59%.
        const double done = std::clamp(static_cast<double>(total - unreadVideos) / total, 0.0, 1.0);
        statusText_ = PreviewText(static_cast<int>(done * (telemetryEnabled ? 40 : 99)));
    } else if (unreadLogs > 0) {
        work.Kind = TKind::Log;
        work.Log = logQueue_[work.LogIndex];
        // Example: 5 queued logs with 2 unread give 3/5, so 40 + 24 = "Preview 64%".
        const double done = static_cast<double>(logQueue_.size() - unreadLogs) / logQueue_.size();
        statusText_ = PreviewText(40 + static_cast<int>(done * 40));
    } else if (unsoughtTracks > 0) {
        work.Kind = TKind::Track;
        work.ItemIndex = trackItem, work.FileIndex = trackFile;
        work.LastTrack = unsoughtTracks == 1;
        // Example: 10 files with the first unsought track after 5 gives 0.5, so "Preview 90%".
        const double done = static_cast<double>(trackPosition) / total;
        statusText_ = PreviewText(80 + static_cast<int>(done * 20));
    }
    // The recording is copied under the lock so the worker can read it without holding lock_; for
    // folder and log work ItemIndex stays -1 and nothing is copied.
    if (work.ItemIndex >= 0) work.File = items_[work.ItemIndex].Files[work.FileIndex];
    return work;
}

bool TLibraryModel::FolderQueued() const {
    std::lock_guard<std::mutex> guard(lock_);
    return !folderQueue_.empty();
}

void TLibraryModel::FinishFolder() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!folderQueue_.empty()) {
        // Removes the front by moving the last queued folder into its place, so the folder queued
        // last is scanned next.
        folderQueue_.front() = folderQueue_.back();
        folderQueue_.pop_back();
    }
    AutoJoinLocked();
    SortLocked();
    // Logs are ordered by lowercase path after each folder.
    std::sort(logQueue_.begin(), logQueue_.end(),
              [](const TGPSLogFileItem& a, const TGPSLogFileItem& b) { return a.LowerPath < b.LowerPath; });
    statusText_.clear();
}

void TLibraryModel::StoreFile(const TFileItemSubitem& file, const TPreviewWork& work) {
    std::lock_guard<std::mutex> guard(lock_);
    // After the last unread recording the entries are joined and sorted; after the last unsought
    // track they are only joined.
    WriteBackLocked(file, work.ItemIndex, work.FileIndex);
    const bool video = work.Kind == TPreviewWork::TKind::Video;
    if ((video && work.LastVideo) || (!video && work.LastTrack)) {
        AutoJoinLocked();
        if (video) SortLocked();
    }
}

void TLibraryModel::StoreLog(const TGPSLogFileItem& log, int logIndex) {
    std::lock_guard<std::mutex> guard(lock_);
    int found = -1;
    // Fast path: the log is still at its index. Otherwise the unread logs are searched by path
    // from the end, and the result is dropped when the log is gone, for example after Clear.
    if (logIndex < static_cast<int>(logQueue_.size()) && logQueue_[logIndex].Path == log.Path)
        found = logIndex;
    for (int g = static_cast<int>(logQueue_.size()) - 1; found < 0 && g >= 0; --g)
        if (!logQueue_[g].Processed && logQueue_[g].Path == log.Path) found = g;
    if (found < 0) return;
    // A log with neither points nor sensors is removed by swapping in the last log, which changes
    // the order of the queue.
    if (log.PointCount != 0 || log.SensorCount != 0) {
        logQueue_[found] = log;
    } else {
        logQueue_[found] = logQueue_.back();
        logQueue_.pop_back();
    }
}

uint64_t TLibraryModel::WorkGeneration() const {
    std::lock_guard<std::mutex> guard(lock_);
    return workGeneration_;
}

bool TLibraryModel::IdleIfNoWorkSince(uint64_t generation, const std::function<void()>& markIdle) {
    std::lock_guard<std::mutex> guard(lock_);
    // A QueueFolder or AddVideoFile since the worker's last look changes the generation and the
    // idle mark is refused. Running markIdle under the lock means no arrival can slip between the
    // check and the mark.
    if (workGeneration_ != generation) return false;
    markIdle();
    return true;
}

// --- entries ---

bool TLibraryModel::AddLog(const std::string& path, const TFileEntry& entry) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string lower = LowerCaseAscii(path);
    // Known logs are matched by lowercase path; the file's creation and change times stand in for
    // the log's span until it is read.
    if (std::any_of(logQueue_.begin(), logQueue_.end(),
                    [&](const TGPSLogFileItem& g) { return g.LowerPath == lower; }))
        return false;
    TGPSLogFileItem g;
    g.Path = path;
    g.LowerPath = lower;
    g.FileStart = entry.Created;
    g.FileEnd = entry.Modified;
    g.Size = entry.Size;
    logQueue_.push_back(std::move(g));
    return true;
}

bool TLibraryModel::HasFilePath(const std::string& path) const {
    std::lock_guard<std::mutex> guard(lock_);
    return HasFilePathLocked(path);
}

bool TLibraryModel::HasFilePathLocked(const std::string& path) const {
    const std::string lower = LowerCaseAscii(path);
    for (const auto& item : items_)
        for (const auto& f : item.Files)
            if (LowerCaseAscii(f.Video.Path) == lower) return true;
    return false;
}

int TLibraryModel::AddVideoFile(const std::string& path, const TFileEntry* entry) {
    // The file is examined before the lock is taken; lock_ guards only the append.
    TFileItemSubitem file;
    TVideoFileItem& v = file.Video;
    v.Name = VideoDisplayName(path);
    v.Path = path;
    v.State = 0;
    if (entry) {
        // The recording is marked locked when no one has write permission (no bit of 0222 set).
        v.Locked = (entry->Attributes & 0222) == 0 ? 1 : 0;
        v.FileStart = entry->Created;
        v.FileEnd = entry->Modified;
        v.Size = entry->Size;
        v.Device = entry->Device;
        v.Inode = entry->Inode;
    } else {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            v.Locked = (st.st_mode & 0222) == 0 ? 1 : 0;
            v.Size = st.st_size;
            v.Device = st.st_dev;
            v.Inode = st.st_ino;
        }
        if (auto times = GetFileTimes(path)) {
            v.FileStart = FileTimeToLocalDateTime(times->CreationNs);
            v.FileEnd = FileTimeToLocalDateTime(times->WriteNs);
        }
    }
    v.End = v.FileEnd;
    v.Duration = v.FileEnd - v.FileStart;
    // File times further apart than four hours say nothing about the length.
    if (!(v.Duration >= 0 && v.Duration <= 4 * OneHour)) v.Duration = 0;
    if (v.Duration > 0) v.State = 1;
    TFileItem item;
    item.Files.push_back(std::move(file));
    std::lock_guard<std::mutex> guard(lock_);
    item.Id = NewId();
    BuildSummary(item, settings_);
    items_.push_back(std::move(item));
    WorkArrived();
    // The returned index is where the entry was appended; a later sort can move it.
    return static_cast<int>(items_.size()) - 1;
}

bool TLibraryModel::RefreshKnownFile(const std::string& path, TFileItem& out) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string lower = LowerCaseAscii(path);
    for (auto& item : items_)
        for (auto& f : item.Files)
            if (LowerCaseAscii(f.Video.Path) == lower) {
                // Clearing the read flag and both telemetry slots makes TakePreviewWork pick the
                // recording again. Only the first path match is reset, and out receives the entry
                // after the reset.
                f.Video.InfoRead = 0;
                f.Track = TGPSLogFileItem{};
                f.Log = TGPSLogFileItem{};
                out = item;
                WorkArrived();
                return true;
            }
    return false;
}

bool TLibraryModel::IsUsedAsLog(const std::string& path) const {
    std::lock_guard<std::mutex> guard(lock_);
    return IsUsedAsLogLocked(path);
}

bool TLibraryModel::IsUsedAsLogLocked(const std::string& path) const {
    for (const auto& item : items_)
        for (const auto& f : item.Files)
            if (f.Log.Path == path) return true;
    return false;
}

void TLibraryModel::ApplyLog(const TGPSLogFileItem& log, const TMovingInfo* info) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string logName = LowerCaseAscii(BaseName(log.Path));
    for (auto& item : items_) {
        bool changed = false;
        for (auto& f : item.Files) {
            // A log that covers more of the recording than its current one becomes its log.
            const double score = LogMatchScore(f.Video, log, true);
            // Example: for a 60 s recording, a log overlapping 30 s beats 2 s and 6 s (10 %). It
            // becomes the log if the current one overlaps less.
            if (score > 2 * OneSecond && score > LogMatchScore(f.Video, f.Log, true) &&
                score > 0.1 * f.Video.Duration) {
                f.Log = log;
                ReconcileTrack(f);
                if (f.Track.Path.empty() && info) {
                    TMovingInfo part = info->Copy();
                    // The log's telemetry is cut to the recording's span and becomes the track
                    // only when no track file is attached.
                    part.Crop(f.Video.End, f.Video.End - f.Video.Duration);
                    FillTrackSummary(f.Track, part);
                    CopyTimeFields(f.Track, log);
                }
                changed = true;
            }
            // A log of the recording's own name and length becomes its track.
            const double ownScore = LogMatchScore(f.Video, log, false);
            // Example: for a 100 s log, both the recording's length and the overlap must exceed 94
            // s. The base names must match ignoring case, and an existing track is replaced only
            // by a higher-ranked extension.
            if (std::min(f.Video.Duration, ownScore) > log.Duration - 6 * OneSecond &&
                LowerCaseAscii(BaseName(f.Video.Path)) == logName &&
                (f.Track.Path.empty() || ExtensionRank(f.Track.Path) < ExtensionRank(log.Path))) {
                f.Track = log;
                // The same file never stays both the log and the track.
                if (f.Log.Path == f.Track.Path) f.Log = TGPSLogFileItem{};
                ReconcileTrack(f);
                changed = true;
            }
        }
        // Summaries are rebuilt once per changed entry, after all its files were looked at.
        if (changed) RebuildSummary(item);
    }
}

void TLibraryModel::WriteBackLocked(const TFileItemSubitem& file, int itemIndex, int fileIndex) {
    TFileItem* target = nullptr;
    // Fast path: the recording is still at the index it was taken from, checked by exact path.
    if (itemIndex < static_cast<int>(items_.size()) &&
        fileIndex < static_cast<int>(items_[itemIndex].Files.size()) &&
        items_[itemIndex].Files[fileIndex].Video.Path == file.Video.Path) {
        items_[itemIndex].Files[fileIndex] = file;
        target = &items_[itemIndex];
    } else {
        // The entries were joined or sorted while the file was read.
        for (auto& item : items_) {
            auto it = std::find_if(item.Files.begin(), item.Files.end(), [&](const TFileItemSubitem& f) {
                return f.Video.Path == file.Video.Path;
            });
            if (it != item.Files.end()) {
                *it = file;
                target = &item;
                break;
            }
        }
    }
    // When the recording left the library while it was read, nothing is written and no summary is
    // rebuilt.
    if (target) RebuildSummary(*target);
}

void TLibraryModel::RebuildSummary(TFileItem& item) {
    // Once the library closes, summaries are no longer rebuilt.
    if (terminated_) return;
    BuildSummary(item, settings_);
}

// --- sorting and texts ---

void TLibraryModel::SortLocked() {
    SortItems(items_, sortColumn_, sortDescending_);
}

void TLibraryModel::SetSortColumn(int column) {
    std::lock_guard<std::mutex> guard(lock_);
    // Example: clicking column 2 twice sorts ascending, then descending; a different column always
    // starts ascending.
    if (column == sortColumn_) {
        sortDescending_ = !sortDescending_;
    } else {
        sortColumn_ = column;
        sortDescending_ = false;
    }
    SortLocked();
}

void TLibraryModel::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    // Only entries and queues are emptied; the status text, sort order, texts and work generation
    // stay.
    items_.clear();
    logQueue_.clear();
    folderQueue_.clear();
}

void TLibraryModel::UpdateUnits(const TListTextSettings& settings) {
    std::lock_guard<std::mutex> guard(lock_);
    settings_ = settings;
    // Texts are rebuilt under the lock so no row shows a mix of old and new units.
    if (!terminated_)
        for (auto& item : items_)
            BuildTexts(item, settings_);
}

} // namespace korvant
