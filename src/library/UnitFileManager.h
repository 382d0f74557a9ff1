// The library of recordings: a background thread finds video files in folders, reads their facts
// and telemetry, corrects their clocks and joins consecutive recordings into entries.
#pragma once

#include "infra/UnitFileListCache.h"
#include "infra/UnitMainThread.h"
#include "library/UnitFileItems.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvant {

class TMovingInfo;

// Codes passed to OnChange.
constexpr int ChangeList = -1;       // the list or its texts changed
constexpr int ChangeCycleEnd = -2;   // everything previewed and regrouped
constexpr int ChangeFolderDone = -3; // a queued folder has been scanned

// One row of the owner-data file list.
struct TListRow {
    std::string Caption;
    std::vector<std::string> SubTexts;
    int Image = -1;         // 0 all locked, 1 some locked, -1 none
    int DurationImage = -1; // 2 not a video
    int DistanceImage = -1; // 3 positions known
};

class TFileManager {
public:
    using TOnChange = std::function<void(int code)>;

    // Starts the thread at once. mainThread must outlive the manager.
    TFileManager(bool searchAtStart, bool telemetryEnabled, TOnChange onChange, IMainThread& mainThread);
    ~TFileManager();
    TFileManager(const TFileManager&) = delete;
    TFileManager& operator=(const TFileManager&) = delete;

    void AddPath(const std::string& path);
    void RefreshFile(const std::string& path, TFileItem& item);
    void QueueFolder(const std::string& path);
    int ItemCount();
    void GetItem(int index, TFileItem& item);
    TListRow FillListRow(int row);
    bool HasLockedItems();
    void SetSortColumn(int column);
    void SetSortAscending(bool ascending) { sortDescending_ = !ascending; }
    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return !sortDescending_; }
    // Deletes the entry's files; returns the paths whose deletion failed.
    std::vector<std::string> DeleteItemFiles(const TFileItem& item);
    void RemoveItem(const TFileItem& item);
    // False when some file's permissions could not be changed.
    bool SetItemLocked(int index, bool locked);
    void GetLogFiles(TArrayString& paths);
    void MergeItems(const std::vector<int>& indexes, bool finish);
    void UngroupItem(int index);
    void Regroup();
    void UngroupAll();
    void AttachTrackFile(int index, const std::string& path);
    void SetFileTrack(const std::string& path, const TMovingInfo& info);
    void ShiftItemTime(int index, double days);
    void SetFileDuration(const std::string& path, int64_t milliseconds);
    void Clear();
    // New texts after a change of language, units or time zone.
    void UpdateUnits(const TListTextSettings& settings);
    // True when the thread went idle within the time.
    bool WaitIdle(bool processMessages, int timeoutMs);
    void Terminate();
    bool Terminated() const { return terminated_; }

    std::string StatusText();
    TListTextSettings TextSettings();

    // Grouping steps (also run by the thread).
    void AutoJoin();
    void SplitAtGaps();
    void AlignGroupClocks();

private:
    enum class TWork { None, Folder, Video, Log, Track };

    void Execute();
    bool PreviewStep();
    void Notify(int code);
    void NotifyThrottled();
    void ScanFolder(const std::string& folder, int depth);
    void ReadVideoFacts(TFileItemSubitem& file);
    void MatchLog(TGPSLogFileItem& log);
    void FindOwnTrack(TFileItemSubitem& file);
    void WriteBack(const TFileItemSubitem& file, int itemIndex, int fileIndex);
    int AddVideoFile(const std::string& path, const TFileEntry* entry);
    bool HasFilePathLocked(const std::string& path) const; // lock held
    void SortLocked();
    void RebuildSummary(TFileItem& item);
    double ItemDistance(int i, int j) const;
    void MergeItemsLocked(const std::vector<int>& indexes, bool finish);
    void AutoJoinWalk(double limit, int column);
    bool IsUsedAsLog(const std::string& path) const;

    bool telemetryEnabled_;
    bool searchAtStart_;
    TOnChange onChange_;
    IMainThread& mainThread_;

    std::recursive_mutex lock_;
    std::vector<TFileItem> items_;
    std::vector<TGPSLogFileItem> logQueue_;
    TArrayString folderQueue_;
    std::string statusText_;
    TListTextSettings settings_;
    std::atomic<int> sortColumn_{0}; // read without the lock by the window
    std::atomic<bool> sortDescending_{false};
    TFileListCache cache_; // worker thread only

    uint64_t workGeneration_ = 0; // under lock_: bumped whenever work arrives
    void WorkArrived();           // lock held
    std::atomic<bool> idle_{false};
    std::atomic<bool> terminated_{false};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::atomic<double> lastNotify_{0}; // both threads notify
    std::thread thread_;
};

} // namespace korvant
