/*
 * Runs the library's background thread. After an optional search at start, Execute takes one piece
 * of preview work from the model at a time: a folder to scan, a telemetry log, a recording's facts
 * or a recording's own track. It fills that item in on this thread and stores it back. When a
 * round of work ends, it regroups the entries and sends ChangeCycleEnd, then sleeps until
 * WorkArrived or Wake signals the condition variable. Routine progress goes out as throttled
 * notices, while events that reshape the list are sent at once. The shared terminated flag is
 * checked between and within steps, so closing the library ends the loop.
 */
#include "library/LibraryWorker.h"

#include "infra/Translate.h"
#include "infra/UtilsFile.h"
#include "infra/UtilsStr.h"
#include "library/LibraryModel.h"
#include "media/Sources.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/MovingInfo.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace korvant {

namespace {

// Telemetry files of this size or larger are not added as logs during the scan; such a file with a
// video extension can still be added as a recording.
constexpr int64_t MaxLogSize = 10485760;
// The least gap between throttled notices; NotifyThrottled compares it with the difference of two
// NowDays readings.
constexpr double NotifyInterval = 0.3 * OneSecond;

// A steady clock reading converted to days, so a change of the wall clock cannot stall or burst
// the throttle; its origin is unspecified, so only differences between readings mean anything.
double NowDays() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return SecondsToDays(std::chrono::duration<double>(now).count());
}

// Compared case-sensitively, so callers pass the result of LowerExtension.
bool IsVideoExtension(const std::string& ext) {
    return ext == ".mov" || ext == ".mp4" || ext == ".mp4v";
}

// Returns the last dot and what follows it, lower-cased: "clip.MP4" gives ".mp4", "a.b.MOV" gives
// ".mov", and a name without a dot gives an empty string, which no extension check matches.
std::string LowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : LowerCaseAscii(name.substr(dot));
}

// Names skipped at any depth of the scan; the match is exact and case-sensitive, so "users" is
// still entered.
bool IsSkippedFolderName(const std::string& name) {
    static const char* const names[] = {"nandlog",       "System",      "Windows",
                                        "Program Files", "ProgramData", "Users"};
    for (const char* skipped : names)
        if (name == skipped) return true;
    return false;
}

// A loaded track counts only with at least two GPS points or two sensor samples; null, from a load
// that threw or found nothing, counts as not enough.
bool HasEnoughData(const TMovingInfo* info) {
    return info != nullptr && (info->PointCount() >= 2 || info->SensorCount() >= 2);
}

// sideFile goes to the loader's SetSideFiles: true while searching a recording's own track, false
// for a plain log.
std::unique_ptr<TMovingInfo> LoadSummaryInfo(const std::string& path, bool sideFile) {
    TGpsManagerLoader loader(GpsInfoManager());
    loader.SetSideFiles(sideFile);
    return TMovingInfo::LoadFromFile(path, true, 0, 0, loader).Model;
}

} // namespace

// --- notifier ---

void TLibraryNotifier::Notify(int code, std::vector<TEntryId> entries) {
    // No notice is posted after termination or without a handler; every notice, not only throttled
    // ones, stamps lastNotify_, so an immediate notice also delays the next throttled one.
    if (terminated_ || !onChange_) return;
    lastNotify_ = NowDays();
    // The notice may run after the manager is gone: it holds its own copies.
    mainThread_.Post(
        [onChange = onChange_, notice = TLibraryNotice{code, std::move(entries)}] { onChange(notice); });
}

// Posts ChangeList only when the last notice of any kind is older than NotifyInterval; a change
// skipped here shows with a later notice, such as the ones around regrouping.
void TLibraryNotifier::NotifyThrottled() {
    if (NowDays() - lastNotify_ > NotifyInterval) Notify(ChangeList);
}

// --- thread ---

TLibraryWorker::TLibraryWorker(TLibraryModel& model, TLibraryNotifier& notifier,
                               const std::atomic<bool>& terminated, bool searchAtStart, bool telemetryEnabled,
                               TLibrarySearch search)
    : model_(model), notifier_(notifier), terminated_(terminated), searchAtStart_(searchAtStart),
      telemetryEnabled_(telemetryEnabled), search_(std::move(search)) {}

// Wakes any wait so the thread can see terminated_ and leave Execute; the owner must set
// terminated_ before destroying the worker, or the join blocks while the loop keeps running.
TLibraryWorker::~TLibraryWorker() {
    Wake();
    if (thread_.joinable()) thread_.join();
}

void TLibraryWorker::Start() {
    // The thread captures this, so the worker must outlive it, which the joining destructor
    // ensures; Start may run only once, since assigning to a joinable std::thread terminates the
    // program.
    thread_ = std::thread([this] { Execute(); });
}

// Clearing idle_ first makes the wait predicate true, so a thread in WaitFor with untilWork
// returns at once.
void TLibraryWorker::WorkArrived() {
    idle_ = false;
    wake_.notify_all();
}

void TLibraryWorker::Wake() {
    wake_.notify_all();
}

// Sleeps up to ms milliseconds and returns early on termination or, with untilWork, once idle_ is
// cleared; without untilWork, new work does not cut the pause short.
void TLibraryWorker::WaitFor(int ms, bool untilWork) {
    std::unique_lock<std::mutex> wait(wakeMutex_);
    wake_.wait_for(wait, std::chrono::milliseconds(ms),
                   [this, untilWork] { return terminated_.load() || (untilWork && !idle_); });
}

void TLibraryWorker::Execute() {
    pthread_setname_np(pthread_self(), "File Manager");
    // The lowest priority: a nice value applies to one thread on Linux.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    // While a status text is set, the list's first row shows it instead of its entry.
    model_.SetStatusText(TranslateDef("Initializing", "Initializing"));
    // A short pause before any work; it ends early only if the library closes.
    WaitFor(200, false);
    if (searchAtStart_ && !terminated_) SearchAtStart();
    model_.SetStatusText({});
    // The file-list cache used by FindOwnTrack is emptied after the search and after each round,
    // so listings from earlier are not reused.
    cache_.Clear();
    bool workDone = false;
    while (!terminated_) {
        try {
            // Read before the step so IdleIfNoWorkSince can tell whether work was queued while
            // this pass ran.
            const uint64_t generation = model_.WorkGeneration();
            // Each step handles one item; yielding between items lets other threads run before the
            // next one.
            if (PreviewStep()) {
                workDone = true;
                std::this_thread::yield();
                continue;
            }
            // Regrouping runs once per round, and only after at least one step did work. The first
            // notice shows the Grouping status row, the second the regrouped list, and
            // ChangeCycleEnd follows once the status is cleared.
            if (workDone && !terminated_) {
                model_.SetStatusText(TranslateDef("Grouping_Title", "Grouping"));
                notifier_.Notify(ChangeList);
                model_.Regroup();
                notifier_.Notify(ChangeList);
                model_.SetStatusText({});
                notifier_.Notify(ChangeCycleEnd);
                cache_.Clear();
            }
            workDone = false;
            // Idle only when no work arrived since the step found none.
            if (!model_.IdleIfNoWorkSince(generation, [this] { idle_ = true; })) continue;
            // The 500 ms limit makes the loop look again even if no signal comes.
            WaitFor(500, true);
        } catch (const std::exception&) {
            WaitFor(1000, false);
        }
    }
}

// Queues the default folders for the chosen places; driveRoots_ is passed to be filled with
// recorder drive roots, which ScanQueuedFolder checks later.
void TLibraryWorker::SearchAtStart() {
    model_.SetStatusText(TranslateDef("Searching", "Searching"));
    notifier_.Notify(ChangeList);
    const TSearchPlaces places = search_.Places ? *search_.Places : CurrentSearchPlaces();
    model_.QueueFolders(DefaultSearchFolders(places, &driveRoots_));
}

// --- preview steps ---

bool TLibraryWorker::PreviewStep() {
    using TKind = TPreviewWork::TKind;
    TPreviewWork work = model_.TakePreviewWork(telemetryEnabled_);
    if (work.Kind == TKind::None) return false;
    // Cleared here too, so the window does not read idle while an item is worked on.
    idle_ = false;
    switch (work.Kind) {
    case TKind::Folder:
        ScanQueuedFolder(work.Folder);
        return true;
    case TKind::Log:
        ReadLog(work.Log);
        model_.StoreLog(work.Log, work.LogIndex);
        notifier_.NotifyThrottled();
        return true;
    // Folder and log work return above; video and track results fall through to StoreFile, which
    // receives both the filled item and the work it came from.
    case TKind::Video:
        ReadVideoFacts(work.File);
        // ReadVideoFacts sets this itself unless it returned early on termination; setting it here
        // covers that case.
        work.File.Video.InfoRead = 1;
        break;
    case TKind::Track:
        FindOwnTrack(work.File);
        work.File.Track.Processed = 1;
        break;
    case TKind::None:
        break;
    }
    model_.StoreFile(work.File, work);
    // The list is joined (and sorted) again when the last recording of a kind is read.
    if ((work.Kind == TKind::Video && work.LastVideo) || (work.Kind == TKind::Track && work.LastTrack))
        notifier_.Notify(ChangeList);
    else
        notifier_.NotifyThrottled();
    return true;
}

// The model is told the folder is finished before the list notice. OnDriveRoot runs only for
// folders the search at start recorded as drive roots, and ChangeFolderDone comes last.
void TLibraryWorker::ScanQueuedFolder(const std::string& folder) {
    ScanFolder(folder, 0);
    model_.FinishFolder();
    notifier_.Notify(ChangeList);
    if (search_.OnDriveRoot && !terminated_ &&
        std::find(driveRoots_.begin(), driveRoots_.end(), folder) != driveRoots_.end())
        search_.OnDriveRoot(folder);
    notifier_.Notify(ChangeFolderDone);
}

void TLibraryWorker::ScanFolder(const std::string& folderIn, int depth) {
    std::string folder = folderIn;
    // A trailing slash lets paths be joined as folder plus name; an empty folder becomes "/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    model_.SetStatusText(TranslateDef("Searching", "Searching") + " - " + folder);
    notifier_.NotifyThrottled();
    // Clearing the library empties the queue and stops the scan.
    if (terminated_ || depth > 4 || !model_.FolderQueued()) return;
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
        // Only with telemetry on and below MaxLogSize is a telemetry file offered as a log; AddLog
        // may refuse it, and only an accepted log counts as added. Videos already in the library
        // are skipped.
        if (telemetryEnabled_ && entry.Size < MaxLogSize && GpsInfoManager().IsTelemetryFile(entry.Name)) {
            if (model_.AddLog(path, entry)) added = true;
        } else if (IsVideoExtension(ext) && !model_.HasFilePath(path)) {
            model_.AddVideoFile(path, &entry);
            added = true;
        }
    }
    // One throttled notice per folder level that gained entries, rather than one per file.
    if (added) notifier_.NotifyThrottled();
}

void TLibraryWorker::ReadVideoFacts(TFileItemSubitem& file) {
    if (terminated_) return;
    TVideoFileItem& v = file.Video;
    // State 3 marks a container that opened with a positive duration; every other outcome,
    // including an exception, ends as State 2 below.
    try {
        auto source = OpenSourceFile(v.Path);
        if (source && source->DurationMs > 0) {
            v.State = 3;
            v.Duration = MsToDays(source->DurationMs);
            v.Description = GetDescriptionLines(*source);
            if (ISourceTrack* video = FindVideoTrack(*source)) {
                v.Width = video->Width;
                v.Height = video->Height;
                v.FrameRate = GetTrackFps(*video);
                v.BitRate = GetTrackKbps(*video);
                v.IsH264 = video->IsH264 ? 1 : 0;
                v.Codec = video->Codec;
                v.GopLength = GetGopLength(*video);
            }
            if (source->TrackCount() > 1 && source->Track(1).Kind == KindAudio)
                v.HasAacAudio = source->Track(1).Codec == "MP4A" ? 1 : 0;
            if (telemetryEnabled_) {
                TTrackInfo track;
                // Telemetry embedded in the recording is its track: it takes the video's path,
                // file times and size, and is marked processed.
                if (GpsInfoManager().LoadFromUserData(*source, track)) {
                    const TMovingInfo info = TMovingInfo::CreateFromTrack(track, v.Path, true);
                    file.Track.Path = v.Path;
                    FillTrackSummary(file.Track, info);
                    file.Track.FileStart = v.FileStart;
                    file.Track.FileEnd = v.FileEnd;
                    file.Track.Size = v.Size;
                    FillTrackTimes(file.Track, info);
                    file.Track.Processed = 1;
                    ReconcileTrack(file);
                } else if (GpsInfoManager().HasTelemetry(*source)) {
                    file.Track.Path = v.Path;
                }
            }
        }
    } catch (const std::exception&) {
        // An unreadable container is a file of State 2 below.
    }
    if (v.State != 3) v.State = 2;
    v.InfoRead = 1;
    // A file span shorter than the duration moves the start back: FileEnd 100, FileStart 99.9 and
    // Duration 0.5 give FileStart 99.5.
    if (v.FileEnd - v.FileStart < v.Duration) v.FileStart = v.FileEnd - v.Duration;
    // An end at or below NoDateUpTo counts as no date, so a readable recording takes its file end
    // instead.
    if (v.State == 3 && v.End <= NoDateUpTo) v.End = v.FileEnd;
}

// A log that fails to load or lacks data has its times zeroed and is still marked processed. Only
// a positive duration applies it to the model, and info is then non-null.
void TLibraryWorker::ReadLog(TGPSLogFileItem& log) {
    std::unique_ptr<TMovingInfo> info;
    try {
        info = LoadSummaryInfo(log.Path, false);
    } catch (const std::exception&) {
    }
    if (HasEnoughData(info.get())) {
        FillTrackSummary(log, *info);
        FillTrackTimes(log, *info);
    } else {
        log.FileStart = log.FileEnd = log.Duration = log.TrackEnd = 0;
    }
    log.Processed = 1;
    if (log.Duration > 0) model_.ApplyLog(log, info.get());
}

// Tries each telemetry file found for the recording, with the path already known from
// ReadVideoFacts first and not repeated. It keeps the first candidate that loads with enough data
// and is not another recording's long log.
void TLibraryWorker::FindOwnTrack(TFileItemSubitem& file) {
    if (telemetryEnabled_) {
        TArrayString candidates = GpsInfoManager().FindTelemetryFiles(file.Video.Path, cache_);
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
                info = LoadSummaryInfo(candidate, true);
            } catch (const std::exception&) {
            }
            if (!HasEnoughData(info.get())) {
                file.Track.Path.clear();
                continue;
            }
            // Unreadable file times leave the values already in the item.
            if (auto times = GetFileTimes(candidate)) {
                file.Track.FileStart = FileTimeToLocalDateTime(times->CreationNs);
                file.Track.FileEnd = FileTimeToLocalDateTime(times->WriteNs);
            }
            file.Track.Size = FileSize(candidate);
            double s = file.Track.FileStart;
            const double span = file.Track.FileEnd - file.Track.FileStart;
            // The start is estimated from the recording's duration when the file span is at least
            // that long or above TwoDays. In days: file times 10.0 to 10.5 and duration 0.1 give s
            // = 10.4.
            if (span >= duration || span > TwoDays) s = file.Track.FileEnd - duration;
            // A long track that does not overlap the recording and serves another one as its log.
            if (std::min(file.Track.FileEnd, fileEnd) - std::max(s, fileEnd - duration) < 0 &&
                info->EndTime - info->StartTime > 1.1 * duration && model_.IsUsedAsLog(candidate)) {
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
                // A log naming the same file, compared ignoring ASCII case, is dropped, so one
                // file never serves as both the recording's track and its log.
                if (LowerCaseAscii(file.Log.Path) == LowerCaseAscii(file.Track.Path))
                    file.Log = TGPSLogFileItem{};
                ReconcileTrack(file);
                break;
            }
        }
    }
    // Set in every case, including telemetry off, termination and no fitting candidate.
    file.Track.Processed = 1;
}

} // namespace korvant
