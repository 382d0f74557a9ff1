// The library's background thread: it scans queued folders, then reads each recording's facts,
// each telemetry log and each recording's own track, one preview step at a time, and regroups
// the entries when a round of work is done.
#pragma once

#include "infra/FileListCache.h"
#include "infra/MainThread.h"
#include "library/FileItems.h"
#include "library/RecorderDrives.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvant {

class TLibraryModel;
struct TPreviewWork;
struct TFileItemSubitem;
struct TGPSLogFileItem;

// Codes passed to OnChange.
constexpr int ChangeList = -1;       // the list or its texts changed
constexpr int ChangeCycleEnd = -2;   // everything previewed and regrouped
constexpr int ChangeFolderDone = -3; // a queued folder has been scanned

// What changed. The list is read afresh when a notice arrives: it may have moved on since.
struct TLibraryNotice {
    int Code = ChangeList;
    // The entries a change was made to (merged into, ungrouped, refreshed, edited); empty when it
    // may concern any entry (sorting, joining, scanning).
    std::vector<TEntryId> Entries;
};

// Tells the window of changes on its own thread; both the worker and the window's calls notify.
// Notices are posted: the notifying thread never waits for the window.
class TLibraryNotifier {
public:
    using TOnChange = std::function<void(const TLibraryNotice& notice)>;
    TLibraryNotifier(TOnChange onChange, IMainThread& mainThread, const std::atomic<bool>& terminated)
        : onChange_(std::move(onChange)), mainThread_(mainThread), terminated_(terminated) {}
    void Notify(int code, std::vector<TEntryId> entries = {});
    // A list change at most every 0.3 s.
    void NotifyThrottled();
    IMainThread& MainThread() { return mainThread_; }

private:
    const TOnChange onChange_;
    IMainThread& mainThread_;
    const std::atomic<bool>& terminated_;
    std::atomic<double> lastNotify_{0}; // seconds of the steady clock
};

struct TLibrarySearch {
    // Called on the worker thread with each recorder drive root once its scan is done.
    std::function<void(const std::string& root)> OnDriveRoot;
    // Where the search at start looks; empty: the running program's places.
    std::optional<TSearchPlaces> Places;
};

class TLibraryWorker {
public:
    TLibraryWorker(TLibraryModel& model, TLibraryNotifier& notifier, const std::atomic<bool>& terminated,
                   bool searchAtStart, bool telemetryEnabled, TLibrarySearch search);
    ~TLibraryWorker();
    TLibraryWorker(const TLibraryWorker&) = delete;
    TLibraryWorker& operator=(const TLibraryWorker&) = delete;

    void Start();
    // Called by the model, its lock held, when work arrives.
    void WorkArrived();
    // Wakes the thread to see that the library closes.
    void Wake();
    bool Idle() const { return idle_; }
    bool TelemetryEnabled() const { return telemetryEnabled_; }

private:
    void Execute();
    void SearchAtStart();
    bool PreviewStep();
    void ScanQueuedFolder(const std::string& folder);
    void ScanFolder(const std::string& folder, int depth);
    void ReadVideoFacts(TFileItemSubitem& file);
    void ReadLog(TGPSLogFileItem& log);
    void FindOwnTrack(TFileItemSubitem& file);
    void WaitFor(int ms, bool untilWork);

    // Set at construction, read-only afterwards.
    TLibraryModel& model_;
    TLibraryNotifier& notifier_;
    const std::atomic<bool>& terminated_;
    const bool searchAtStart_;
    const bool telemetryEnabled_;
    const TLibrarySearch search_;

    // Worker thread only.
    TFileListCache cache_;
    std::vector<std::string> driveRoots_; // recorder drive roots queued by the search at start

    // Shared: the window waits for idle_, the model clears it when work arrives.
    std::atomic<bool> idle_{false};
    std::mutex wakeMutex_; // guards only the waits on wake_
    std::condition_variable wake_;
    std::thread thread_;
};

} // namespace korvant
