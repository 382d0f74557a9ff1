/*
 * Keeps a list of video items and telemetry logs, filled by one low-priority worker thread and
 * read by the main thread. Execute loops over PreviewStep, which takes one unit of work at a time
 * under the recursive lock_: queued folders first, then videos whose container facts are unread,
 * then unprocessed logs (shortest span first), then per-video track searches. Slow work runs
 * outside the lock on a copy, and the result is written back by index with a path check, because
 * the main thread may sort or clear the list in between. When a step finds nothing left, the
 * worker regroups, notifies the end of a cycle and sleeps on wake_ until WorkArrived clears idle_.
 * Callbacks run synchronously on the main thread through mainThread_.
 */
#include "library/UnitFileManager.h"

#include "infra/UnitTranslate.h"
#include "infra/UnitUtilsFile.h"
#include "infra/UnitUtilsStr.h"
#include "library/UnitRecorderDrives.h"
#include "media/UnitSources.h"
#include "telemetry/UnitGPSManager.h"
#include "telemetry/UnitMovingInfo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvant {

namespace fs = std::filesystem;

namespace {

// Telemetry files of this many bytes or more are never queued as logs.
constexpr int64_t MaxLogSize = 10485760;
// 0.3 seconds expressed in days, because NowDays and lastNotify_ count days.
constexpr double NotifyInterval = 0.3 / 86400;

// Days on the steady clock; its origin is arbitrary, so only differences with lastNotify_ carry
// meaning.
double NowDays() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() / 86400;
}

// Compares exact lower-case text, so callers pass the result of LowerExtension.
bool IsVideoExtension(const std::string& ext) {
    return ext == ".mov" || ext == ".mp4" || ext == ".mp4v";
}

// Keeps the dot and lowers case, e.g. "clip.MP4" gives ".mp4"; a name without a dot gives an empty
// extension.
std::string LowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : LowerCaseAscii(name.substr(dot));
}

// The match is exact and case-sensitive, and ScanFolder checks it before knowing whether the entry
// is a folder, so a file with one of these names is skipped as well.
bool IsSkippedFolderName(const std::string& name) {
    static const char* const names[] = {"nandlog",       "System",      "Windows",
                                        "Program Files", "ProgramData", "Users"};
    for (const char* skipped : names)
        if (name == skipped) return true;
    return false;
}

// File name without folder and extension, a trailing "." removed.
std::string BaseName(const std::string& path) {
    // Only the last extension is cut, e.g. "/d/clip.v2.MP4" gives "clip.v2", and "clip..mp4" gives
    // "clip" once trailing dots are removed.
    std::string name = fs::path(NormalizeSeparators(path)).filename().string();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    return name;
}

// The first `count` UTF-8 characters of a text.
std::string FirstCharacters(const std::string& text, int count) {
    size_t end = 0;
    // Each step advances past one lead byte and then over its 10xxxxxx continuation bytes, so a
    // two-byte character counts once; a count of 0 gives an empty text.
    for (int k = 0; k < count && end < text.size(); ++k)
        do
            ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
    return text.substr(0, end);
}

bool HasEnoughData(const TMovingInfo* info) {
    // A null result means loading failed; fewer than two points and fewer than two sensor samples
    // count as no usable track.
    return info != nullptr && (info->PointCount() >= 2 || info->SensorCount() >= 2);
}

std::unique_ptr<TMovingInfo> LoadSummaryInfo(const std::string& path) {
    TGpsManagerLoader loader(GpsInfoManager());
    // Only the model is returned; exceptions from loading reach the caller, which catches them.
    return TMovingInfo::LoadFromFile(path, true, 0, 0, loader).Model;
}

void CopyTimeFields(TGPSLogFileItem& target, const TGPSLogFileItem& source) {
    // Copies only the times, size, duration and track end, leaving the path and summary fields of
    // the target as they were.
    target.FileStart = source.FileStart;
    target.FileEnd = source.FileEnd;
    target.Size = source.Size;
    target.Duration = source.Duration;
    target.TrackEnd = source.TrackEnd;
}

} // namespace

TFileManager::TFileManager(bool searchAtStart, bool telemetryEnabled, TOnChange onChange,
                           IMainThread& mainThread)
    : telemetryEnabled_(telemetryEnabled), searchAtStart_(searchAtStart), onChange_(std::move(onChange)),
      mainThread_(mainThread) {
    settings_.DistanceUnit = TranslateDef("Kmeters", "km");
    // The miles unit is cut to at most two characters.
    settings_.MilesUnit = FirstCharacters(TranslateDef("Miles", "mi"), 2);
    items_.reserve(1000);
    logQueue_.reserve(1000);
    // The thread starts last because Execute reads the members set above at once.
    thread_ = std::thread([this] { Execute(); });
}

TFileManager::~TFileManager() {
    // The worker checks terminated_ between steps and in each wait, so the join waits for the step
    // in progress to finish.
    Terminate();
    if (thread_.joinable()) thread_.join();
}

void TFileManager::Terminate() {
    terminated_ = true;
    wake_.notify_all();
}

std::string TFileManager::StatusText() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return statusText_;
}

TListTextSettings TFileManager::TextSettings() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return settings_;
}

void TFileManager::WorkArrived() {
    // Each caller holds lock_; the generation bump lets Execute see work that arrived while it was
    // deciding to go idle.
    ++workGeneration_;
    idle_ = false;
    wake_.notify_all();
}

void TFileManager::Notify(int code) {
    // Suppressed after termination or without a callback; RunSync blocks the worker until the main
    // thread has run the callback.
    if (terminated_ || !onChange_) return;
    lastNotify_ = NowDays();
    mainThread_.RunSync([this, code] { onChange_(code); });
}

void TFileManager::NotifyThrottled() {
    // Sends at most one list change per NotifyInterval, so per-file progress does not flood the
    // main thread.
    if (NowDays() - lastNotify_ > NotifyInterval) Notify(ChangeList);
}

void TFileManager::Execute() {
    pthread_setname_np(pthread_self(), "File Manager");
    // The lowest priority: a nice value applies to one thread on Linux.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        statusText_ = TranslateDef("Initializing", "Initializing");
    }
    {
        std::unique_lock<std::mutex> wait(wakeMutex_);
        // Waits up to 200 ms before starting, returning early only on termination.
        wake_.wait_for(wait, std::chrono::milliseconds(200), [this] { return terminated_.load(); });
    }
    if (searchAtStart_ && !terminated_) {
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            statusText_ = TranslateDef("Searching", "Searching");
        }
        Notify(ChangeList);
        // Folders the main thread has already queued by then are not queued again, ignoring case.
        const std::vector<std::string> folders = DefaultSearchFolders(CurrentSearchPlaces());
        std::lock_guard<std::recursive_mutex> guard(lock_);
        for (const std::string& folder : folders) {
            const std::string lower = LowerCaseAscii(folder);
            if (std::none_of(folderQueue_.begin(), folderQueue_.end(),
                             [&](const std::string& f) { return LowerCaseAscii(f) == lower; }))
                folderQueue_.push_back(folder);
        }
        WorkArrived();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        statusText_.clear();
    }
    // cache_ feeds FindTelemetryFiles and is emptied at the end of each cycle so the next cycle
    // sees new files.
    cache_.Clear();
    bool workDone = false;
    while (!terminated_) {
        try {
            uint64_t generation;
            {
                std::lock_guard<std::recursive_mutex> guard(lock_);
                // The generation is captured before the step, so work added during a fruitless
                // step keeps the loop from going idle.
                generation = workGeneration_;
            }
            // A step that did work loops again at once, yielding only the time slice.
            if (PreviewStep()) {
                workDone = true;
                std::this_thread::yield();
                continue;
            }
            // Runs once per burst of work, after the last step: regroup, clear the status, then
            // signal ChangeCycleEnd.
            if (workDone && !terminated_) {
                {
                    std::lock_guard<std::recursive_mutex> guard(lock_);
                    statusText_ = TranslateDef("Grouping_Title", "Grouping");
                }
                Notify(ChangeList);
                Regroup();
                {
                    std::lock_guard<std::recursive_mutex> guard(lock_);
                    statusText_.clear();
                }
                Notify(ChangeCycleEnd);
                cache_.Clear();
            }
            workDone = false;
            {
                // Idle only when no work arrived since the step found none.
                std::lock_guard<std::recursive_mutex> guard(lock_);
                if (workGeneration_ != generation) continue;
                idle_ = true;
            }
            std::unique_lock<std::mutex> wait(wakeMutex_);
            // Sleeps up to 500 ms; WorkArrived or Terminate end the wait early, and a timeout
            // simply reruns the loop.
            wake_.wait_for(wait, std::chrono::milliseconds(500),
                           [this] { return terminated_.load() || !idle_; });
        } catch (const std::exception&) {
            // After an exception, waits a second before retrying, so a failing step cannot spin
            // the thread.
            std::unique_lock<std::mutex> wait(wakeMutex_);
            wake_.wait_for(wait, std::chrono::milliseconds(1000), [this] { return terminated_.load(); });
        }
    }
}

// Returns false only when there is no work. Indices chosen here may be stale once the lock is
// released, so later steps recheck them by path.
bool TFileManager::PreviewStep() {
    TWork work = TWork::None;
    std::string folder;
    TFileItemSubitem file;
    TGPSLogFileItem log;
    int itemIndex = -1, fileIndex = -1, logIndex = -1;
    int nv = 0, nt = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (!folderQueue_.empty()) {
            work = TWork::Folder;
            folder = folderQueue_.front();
        } else {
            int total = 0, trackPosition = 0, vi = -1, vf = -1, ti = -1, tf = -1;
            // Items are scanned last to first, so the first unread video and track found lie in
            // the highest-indexed item; nv, nt and total count over all files.
            for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i) {
                const auto& files = items_[i].Files;
                for (int k = 0; k < static_cast<int>(files.size()); ++k) {
                    if (!files[k].Video.InfoRead && nv++ == 0) vi = i, vf = k;
                    // trackPosition counts the files visited before the first unprocessed track,
                    // in this backward order.
                    if (!files[k].Track.Processed && nt++ == 0) ti = i, tf = k, trackPosition = total;
                    ++total;
                }
            }
            int unprocessed = 0;
            double shortest = 0;
            for (int g = static_cast<int>(logQueue_.size()) - 1; g >= 0; --g) {
                if (logQueue_[g].Processed) continue;
                const double span = std::fabs(logQueue_[g].FileEnd - logQueue_[g].FileStart);
                // Picks the unprocessed log with the shortest file-time span; on a tie, the
                // highest index seen first is kept.
                if (unprocessed++ == 0 || span < shortest) shortest = span, logIndex = g;
            }
            if (nv > 0) {
                work = TWork::Video;
                itemIndex = vi, fileIndex = vf;
                // With telemetry, video reading covers 0–40% and logs and tracks fill the rest;
                // without it, 0–99%. E.g. total 10, nv 4 gives x 0.6 and 24%.
                const double x = std::clamp(static_cast<double>(total - nv) / total, 0.0, 1.0);
                statusText_ = TranslateDef("Preview", "Preview") + " " +
                              std::to_string(static_cast<int>(x * (telemetryEnabled_ ? 40 : 99))) + "%";
            } else if (unprocessed > 0) {
                work = TWork::Log;
                log = logQueue_[logIndex];
                // Logs cover 40–80%: 8 queued with 2 unprocessed gives 40 + 0.75×40 = 70%.
                const double x = static_cast<double>(logQueue_.size() - unprocessed) / logQueue_.size();
                statusText_ = TranslateDef("Preview", "Preview") + " " +
                              std::to_string(40 + static_cast<int>(x * 40)) + "%";
            } else if (nt > 0) {
                work = TWork::Track;
                itemIndex = ti, fileIndex = tf;
                const double x = static_cast<double>(trackPosition) / total;
                statusText_ = TranslateDef("Preview", "Preview") + " " +
                              std::to_string(80 + static_cast<int>(x * 20)) + "%";
            }
            // A copy of the file is taken so the slow work below runs without the lock.
            if (itemIndex >= 0) file = items_[itemIndex].Files[fileIndex];
        }
    }
    if (work == TWork::None) return false;
    idle_ = false;
    switch (work) {
    case TWork::Folder: {
        // ScanFolder returns at once if the queue was emptied, for instance by Clear.
        ScanFolder(folder, 0);
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            if (!folderQueue_.empty()) {
                // The scanned front is replaced by the last entry, so the remaining folders are
                // not kept in queue order.
                folderQueue_.front() = folderQueue_.back();
                folderQueue_.pop_back();
            }
        }
        AutoJoin();
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            SortLocked();
        }
        Notify(ChangeList);
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            // Logs are sorted by lower-case path after each folder.
            std::sort(
                logQueue_.begin(), logQueue_.end(),
                [](const TGPSLogFileItem& a, const TGPSLogFileItem& b) { return a.LowerPath < b.LowerPath; });
            statusText_.clear();
        }
        Notify(ChangeFolderDone);
        return true;
    }
    case TWork::Video:
        ReadVideoFacts(file);
        file.Video.InfoRead = 1;
        WriteBack(file, itemIndex, fileIndex);
        break;
    case TWork::Log: {
        MatchLog(log);
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            int found = -1;
            // The chosen index is trusted only if the entry there still has the same path;
            // otherwise the first unprocessed entry with that path, searching from the end, is
            // used.
            if (logIndex < static_cast<int>(logQueue_.size()) && logQueue_[logIndex].Path == log.Path)
                found = logIndex;
            for (int g = static_cast<int>(logQueue_.size()) - 1; found < 0 && g >= 0; --g)
                if (!logQueue_[g].Processed && logQueue_[g].Path == log.Path) found = g;
            if (found >= 0) {
                if (log.PointCount != 0 || log.SensorCount != 0) {
                    logQueue_[found] = log;
                } else {
                    // Logs without points or sensor samples are removed by swapping with the last
                    // entry.
                    logQueue_[found] = logQueue_.back();
                    logQueue_.pop_back();
                }
            }
        }
        NotifyThrottled();
        return true;
    }
    case TWork::Track:
        FindOwnTrack(file);
        file.Track.Processed = 1;
        WriteBack(file, itemIndex, fileIndex);
        break;
    default:
        break;
    }
    // Finishing the last pending video (nv was 1) or the last pending track (nt was 1) triggers
    // AutoJoin and a full list notification; only the video case resorts.
    if ((work == TWork::Video && nv == 1) || (work == TWork::Track && nt == 1)) {
        AutoJoin();
        if (work == TWork::Video) {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            SortLocked();
        }
        Notify(ChangeList);
    } else {
        NotifyThrottled();
    }
    return true;
}

// Caller need not hold lock_. The index is used only if the path there still matches; otherwise
// the file is looked up by path, and if it is gone (after Clear), nothing is written.
void TFileManager::WriteBack(const TFileItemSubitem& file, int itemIndex, int fileIndex) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    TFileItem* target = nullptr;
    if (itemIndex < static_cast<int>(items_.size()) &&
        fileIndex < static_cast<int>(items_[itemIndex].Files.size()) &&
        items_[itemIndex].Files[fileIndex].Video.Path == file.Video.Path) {
        items_[itemIndex].Files[fileIndex] = file;
        target = &items_[itemIndex];
    } else {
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
    if (target) RebuildSummary(*target);
}

void TFileManager::RebuildSummary(TFileItem& item) {
    // Skipped after termination; callers already hold lock_.
    if (terminated_) return;
    BuildSummary(item, settings_);
}

void TFileManager::SortLocked() {
    // Caller must hold lock_; the sort moves items, so earlier indices become stale.
    SortItems(items_, sortColumn_, sortDescending_);
}

void TFileManager::ScanFolder(const std::string& folderIn, int depth) {
    std::string folder = NormalizeSeparators(folderIn);
    if (folder.empty() || folder.back() != '/') folder += '/';
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        statusText_ = TranslateDef("Searching", "Searching") + " - " + folder;
    }
    NotifyThrottled();
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Listing stops below depth 4, so the queued folder and four levels of subfolders are
        // read; an emptied queue also stops scanning, which lets Clear cancel a walk.
        if (terminated_ || depth > 4 || folderQueue_.empty()) return;
    }
    TFiles entries;
    ListFolder(folder, ListFolders | ListFiles, entries);
    bool added = false;
    for (const TFileEntry& entry : entries) {
        if (terminated_) break;
        // Hidden entries start with "." here; the listing has no system attribute.
        if (entry.Name.empty() || entry.Name[0] == '.' || IsSkippedFolderName(entry.Name)) continue;
        const std::string path = folder + entry.Name;
        if (entry.IsFolder) {
            ScanFolder(path, depth + 1);
            continue;
        }
        const std::string ext = LowerExtension(entry.Name);
        // The telemetry check comes first, so a file recognised as telemetry is never added as a
        // video, whatever its extension.
        if (telemetryEnabled_ && entry.Size < MaxLogSize && GpsInfoManager().IsTelemetryFile(entry.Name)) {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            const std::string lower = LowerCaseAscii(path);
            if (std::none_of(logQueue_.begin(), logQueue_.end(),
                             [&](const TGPSLogFileItem& g) { return g.LowerPath == lower; })) {
                TGPSLogFileItem g;
                g.Path = path;
                g.LowerPath = lower;
                // Listing times are provisional; MatchLog replaces them from the log's own
                // content.
                g.FileStart = entry.Created;
                g.FileEnd = entry.Modified;
                g.Size = entry.Size;
                logQueue_.push_back(std::move(g));
                added = true;
            }
        } else if (IsVideoExtension(ext)) {
            bool known;
            {
                std::lock_guard<std::recursive_mutex> guard(lock_);
                // Comparison ignores case, so the same file reached under another spelling is
                // added once.
                known = HasFilePathLocked(path);
            }
            if (!known) {
                AddVideoFile(path, &entry);
                added = true;
            }
        }
    }
    if (added) NotifyThrottled();
}

bool TFileManager::HasFilePathLocked(const std::string& path) const {
    // Linear over every file of every item; caller holds lock_.
    const std::string lower = LowerCaseAscii(path);
    for (const auto& item : items_)
        for (const auto& f : item.Files)
            if (LowerCaseAscii(f.Video.Path) == lower) return true;
    return false;
}

// Returns the new item's index, valid only until the next sort.
int TFileManager::AddVideoFile(const std::string& path, const TFileEntry* entry) {
    TFileItemSubitem file;
    TVideoFileItem& v = file.Video;
    v.Name = VideoDisplayName(path);
    v.Path = path;
    v.State = 0;
    if (entry) {
        // Locked is 1 when no write permission bit is set for owner, group or others.
        v.Locked = (entry->Attributes & 0222) == 0 ? 1 : 0;
        v.FileStart = entry->Created;
        v.FileEnd = entry->Modified;
        v.Size = entry->Size;
    } else {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            v.Locked = (st.st_mode & 0222) == 0 ? 1 : 0;
            v.Size = st.st_size;
        }
        if (auto times = GetFileTimes(path)) {
            v.FileStart = FileTimeToLocalDateTime(times->CreationNs);
            v.FileEnd = FileTimeToLocalDateTime(times->WriteNs);
        }
    }
    v.End = v.FileEnd;
    v.Duration = v.FileEnd - v.FileStart;
    // The file-time estimate is kept only between 0 and 1/6 day (four hours), and a negative or
    // NaN span becomes 0; State 1 marks a usable estimate.
    if (!(v.Duration >= 0 && v.Duration <= 1.0 / 6)) v.Duration = 0;
    if (v.Duration > 0) v.State = 1;
    TFileItem item;
    item.Files.push_back(std::move(file));
    std::lock_guard<std::recursive_mutex> guard(lock_);
    BuildSummary(item, settings_);
    items_.push_back(std::move(item));
    // The new file has InfoRead unset, so the worker will read its container.
    WorkArrived();
    return static_cast<int>(items_.size()) - 1;
}

void TFileManager::ReadVideoFacts(TFileItemSubitem& file) {
    if (terminated_) return;
    TVideoFileItem& v = file.Video;
    try {
        auto source = OpenSourceFile(v.Path);
        if (source && source->DurationMs > 0) {
            v.State = 3;
            // Milliseconds become days, e.g. 90000 ms is about 0.00104 days.
            v.Duration = source->DurationMs / 86400000.0;
            v.Description = GetDescriptionLines(*source);
            if (ISourceTrack* video = FindVideoTrack(*source)) {
                v.Width = video->Width;
                v.Height = video->Height;
                v.FrameRate = GetTrackFps(*video);
                v.BitRate = GetTrackKbps(*video);
                v.IsH264 = video->IsH264 ? 1 : 0;
                v.GopLength = GetGopLength(*video);
            }
            // Track 1 must be audio; its codec then decides HasAacAudio.
            if (source->TrackCount() > 1 && source->Track(1).Kind == KindAudio)
                v.HasAacAudio = source->Track(1).Codec == "MP4A" ? 1 : 0;
            if (telemetryEnabled_) {
                TTrackInfo track;
                if (GpsInfoManager().LoadFromUserData(*source, track)) {
                    const TMovingInfo info = TMovingInfo::CreateFromTrack(track, v.Path, true);
                    file.Track.Path = v.Path;
                    FillTrackSummary(file.Track, info);
                    file.Track.FileStart = v.FileStart;
                    file.Track.FileEnd = v.FileEnd;
                    file.Track.Size = v.Size;
                    FillTrackTimes(file.Track, info);
                    // Telemetry embedded in the video is final, so the track search step is
                    // skipped for this file.
                    file.Track.Processed = 1;
                    ReconcileTrack(file);
                } else if (GpsInfoManager().HasTelemetry(*source)) {
                    // Only the path is set, so FindOwnTrack tries this file first among its
                    // candidates.
                    file.Track.Path = v.Path;
                }
            }
        }
    } catch (const std::exception&) {
        // An unreadable container is a file of State 2 below.
    }
    // Anything not read as State 3, including an exception, ends as State 2, which FillListRow
    // marks with DurationImage 2.
    if (v.State != 3) v.State = 2;
    v.InfoRead = 1;
    // If file times span less than the duration, the start moves back, e.g. end 10.0 and duration
    // 0.002 give start 9.998.
    if (v.FileEnd - v.FileStart < v.Duration) v.FileStart = v.FileEnd - v.Duration;
    if (v.State == 3 && v.End <= 2.0) v.End = v.FileEnd;
}

bool TFileManager::IsUsedAsLog(const std::string& path) const {
    // Compares paths exactly, with case; caller holds lock_.
    for (const auto& item : items_)
        for (const auto& f : item.Files)
            if (f.Log.Path == path) return true;
    return false;
}

void TFileManager::MatchLog(TGPSLogFileItem& g) {
    std::unique_ptr<TMovingInfo> info;
    try {
        info = LoadSummaryInfo(g.Path);
    } catch (const std::exception&) {
    }
    if (HasEnoughData(info.get())) {
        FillTrackSummary(g, *info);
        FillTrackTimes(g, *info);
    } else {
        // A log without usable data gets zero times and duration and is processed without matching
        // anything.
        g.FileStart = g.FileEnd = g.Duration = g.TrackEnd = 0;
    }
    g.Processed = 1;
    if (g.Duration <= 0) return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const std::string gName = LowerCaseAscii(BaseName(g.Path));
    for (auto& item : items_) {
        bool changed = false;
        for (auto& f : item.Files) {
            const double s = LogMatchScore(f.Video, g, true);
            // The log becomes a file's Log only if it scores over two seconds, beats the current
            // Log's score and exceeds a tenth of the video duration.
            if (s > 2 * OneSecond && s > LogMatchScore(f.Video, f.Log, true) && s > 0.1 * f.Video.Duration) {
                f.Log = g;
                ReconcileTrack(f);
                if (f.Track.Path.empty() && info) {
                    TMovingInfo part = info->Copy();
                    // For a file with no track of its own, a copy of the log is cropped to the
                    // video's span, End minus Duration to End, and used as the track summary.
                    part.Crop(f.Video.End, f.Video.End - f.Video.Duration);
                    FillTrackSummary(f.Track, part);
                    CopyTimeFields(f.Track, g);
                }
                changed = true;
            }
            const double s0 = LogMatchScore(f.Video, g, false);
            // A log whose base name equals the video's (ignoring case) and whose coverage nearly
            // matches its duration becomes the file's own track, if it has none or the log's
            // extension ranks higher.
            if (std::min(f.Video.Duration, s0) > g.Duration - 6 * OneSecond &&
                LowerCaseAscii(BaseName(f.Video.Path)) == gName &&
                (f.Track.Path.empty() || ExtensionRank(f.Track.Path) < ExtensionRank(g.Path))) {
                f.Track = g;
                if (f.Log.Path == f.Track.Path) f.Log = TGPSLogFileItem{};
                ReconcileTrack(f);
                changed = true;
            }
        }
        if (changed) RebuildSummary(item);
    }
}

void TFileManager::FindOwnTrack(TFileItemSubitem& file) {
    if (telemetryEnabled_) {
        TArrayString candidates = GpsInfoManager().FindTelemetryFiles(file.Video.Path, cache_);
        // The existing track path is moved to the front, so a path found in the container is tried
        // first.
        if (!file.Track.Path.empty()) {
            candidates.erase(std::remove(candidates.begin(), candidates.end(), file.Track.Path),
                             candidates.end());
            candidates.insert(candidates.begin(), file.Track.Path);
        }
        const double duration = file.Video.Duration, fileEnd = file.Video.FileEnd;
        for (const std::string& candidate : candidates) {
            if (terminated_) break;
            file.Track.Path = candidate;
            std::unique_ptr<TMovingInfo> info;
            try {
                info = LoadSummaryInfo(candidate);
            } catch (const std::exception&) {
            }
            if (!HasEnoughData(info.get())) {
                file.Track.Path.clear();
                continue;
            }
            if (auto times = GetFileTimes(candidate)) {
                file.Track.FileStart = FileTimeToLocalDateTime(times->CreationNs);
                file.Track.FileEnd = FileTimeToLocalDateTime(times->WriteNs);
            }
            file.Track.Size = FileSize(candidate);
            double s = file.Track.FileStart;
            const double span = file.Track.FileEnd - file.Track.FileStart;
            // The track's start is assumed to be FileEnd minus the video duration when its file
            // times span at least that duration or more than 2 days.
            if (span >= duration || span > 2) s = file.Track.FileEnd - duration;
            bool usedAsLog;
            {
                std::lock_guard<std::recursive_mutex> guard(lock_);
                usedAsLog = IsUsedAsLog(candidate);
            }
            // A candidate is rejected only when all three hold: no time overlap with the video,
            // more than 1.1 times the video's duration, and already used as some file's Log. E.g.
            // video window 99.99–100.0 against a track ending at 99.5 does not overlap.
            if (std::min(file.Track.FileEnd, fileEnd) - std::max(s, fileEnd - duration) < 0 &&
                info->EndTime - info->StartTime > 1.1 * duration && usedAsLog) {
                file.Track.Path.clear();
                file.Track.FileStart = file.Track.FileEnd = 0;
                file.Track.Size = 0;
                info.reset();
            }
            if (info) {
                FillTrackSummary(file.Track, *info);
                FillTrackTimes(file.Track, *info);
            }
            if (!file.Track.Path.empty()) {
                if (LowerCaseAscii(file.Log.Path) == LowerCaseAscii(file.Track.Path))
                    file.Log = TGPSLogFileItem{};
                ReconcileTrack(file);
                // The first accepted candidate wins; a log identical to it (ignoring case) is
                // cleared from Log.
                break;
            }
        }
    }
    // Set even without telemetry or a match, so the file is not chosen again.
    file.Track.Processed = 1;
}

// --- operations of the main thread ---

void TFileManager::AddPath(const std::string& path) {
    // Status errors such as a missing path are ignored; the filled item from RefreshFile is
    // discarded.
    std::error_code error;
    const auto status = fs::status(NormalizeSeparators(path), error);
    if (error) return;
    if (fs::is_directory(status)) {
        QueueFolder(path);
    } else if (fs::is_regular_file(status)) {
        TFileItem item;
        RefreshFile(path, item);
    }
}

void TFileManager::QueueFolder(const std::string& path) {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // No duplicate check here; ScanFolder skips files and logs already known.
        folderQueue_.push_back(path);
        WorkArrived();
    }
}

void TFileManager::RefreshFile(const std::string& path, TFileItem& out) {
    // For a telemetry file, the video files with the same stem and lower-case extensions are
    // refreshed instead, e.g. "/c/clip.xyz" gives "/c/clip.mov" and "/c/clip.mp4".
    if (GpsInfoManager().IsTelemetryFile(path)) {
        const size_t dot = path.rfind('.');
        const std::string stem = path.substr(0, dot == std::string::npos ? path.size() : dot + 1);
        TFileItem ignored;
        for (const char* ext : {"mov", "mp4"})
            RefreshFile(stem + ext, ignored);
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        const std::string lower = LowerCaseAscii(path);
        for (auto& item : items_)
            for (auto& f : item.Files)
                if (LowerCaseAscii(f.Video.Path) == lower) {
                    // Clearing InfoRead, Track and Log makes the worker read the file again; out
                    // receives the item as it is before that rereading.
                    f.Video.InfoRead = 0;
                    f.Track = TGPSLogFileItem{};
                    f.Log = TGPSLogFileItem{};
                    out = item;
                    WorkArrived();
                    return;
                }
    }
    const std::string real = NormalizeSeparators(path);
    if (!FileExists(real)) return;
    // Only an existing file not yet listed is added, and its new item is copied out at once,
    // before any resort.
    const int index = AddVideoFile(real, nullptr);
    GetItem(index, out);
    Notify(ChangeList);
}

int TFileManager::ItemCount() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // While status text shows and the list is empty, one row is reported so the status row can be
    // drawn.
    if (items_.empty() && !statusText_.empty()) return 1;
    return static_cast<int>(items_.size());
}

void TFileManager::GetItem(int index, TFileItem& item) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (index >= 0 && index < static_cast<int>(items_.size()))
        item = items_[index];
    else
        item = TFileItem{};
}

TListRow TFileManager::FillListRow(int row) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    TListRow result;
    // While status text shows, row 0 carries it, labelled with the first item's name.
    if (row == 0 && !statusText_.empty()) {
        if (!items_.empty()) result.Caption = items_[0].Summary.Video.Name;
        result.SubTexts.push_back(". . . " + statusText_ + " . . .");
        return result;
    }
    if (row < 0 || row >= static_cast<int>(items_.size())) return result;
    const TFileItem& item = items_[row];
    result.Caption = item.Summary.Video.Name;
    result.SubTexts = {item.DurationText,       item.DateText, item.DistanceText,  item.SpeedText,
                       item.Summary.Video.Path, item.SizeText, item.ResolutionText};
    if (item.Summary.Video.Locked == 1) result.Image = 0;
    if (item.Summary.Video.Locked == 2) result.Image = 1;
    if (item.Summary.Video.State == 2) result.DurationImage = 2;
    if (item.Summary.Track.TrackKind == 2) result.DistanceImage = 3;
    return result;
}

void TFileManager::SetSortColumn(int column) {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Choosing the current column again reverses the direction; a new column starts ascending.
        if (column == sortColumn_) {
            sortDescending_ = !sortDescending_;
        } else {
            sortColumn_ = column;
            sortDescending_ = false;
        }
        SortLocked();
    }
    Notify(ChangeList);
}

void TFileManager::Clear() {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Emptying folderQueue_ also stops a ScanFolder in progress; a pending WriteBack then
        // finds no file and writes nothing.
        items_.clear();
        logQueue_.clear();
        folderQueue_.clear();
    }
    Notify(ChangeList);
}

void TFileManager::UpdateUnits(const TListTextSettings& settings) {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        settings_ = settings;
        // Texts are rebuilt for every item under the lock before a single list notification.
        if (!terminated_)
            for (auto& item : items_)
                BuildTexts(item, settings_);
    }
    Notify(ChangeList);
}

bool TFileManager::WaitIdle(bool processMessages, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls idle_ every 10 ms. Pumping messages lets a pending RunSync from the worker finish, and
    // it returns false once the deadline passes; a timeout of 0 or less returns false unless
    // already idle.
    while (!idle_) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (processMessages) mainThread_.ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace korvant
