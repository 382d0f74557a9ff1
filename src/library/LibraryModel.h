// The library's state: its entries, the queues of folders and telemetry logs still to read, the
// status text and the sort order, with the grouping and the list menu's operations on them.
// Every member is guarded by one plain mutex; public operations take it once and the private
// ones marked "lock held" never take it, so no path locks twice.
#pragma once

#include "library/FileItems.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace korvant {

class TMovingInfo;
struct TFileEntry;

// What the worker reads next, chosen in one look at the queues and entries.
struct TPreviewWork {
    enum class TKind { None, Folder, Video, Log, Track };
    TKind Kind = TKind::None;
    std::string Folder;
    TFileItemSubitem File; // copy of the recording to read (Video, Track)
    TGPSLogFileItem Log;   // copy of the log to read (Log)
    int ItemIndex = -1;    // where the recording was; it may move while it is read
    int FileIndex = -1;
    int LogIndex = -1;
    bool LastVideo = false; // the only recording whose facts were unread
    bool LastTrack = false; // the only recording whose track was unsought
};

// The unit suffixes, day words and number separators of the list texts in the current language.
void TranslateListTexts(TListTextSettings& settings);

class TLibraryModel {
public:
    // terminated: set when the library closes; summaries stop being rebuilt and grouping stops.
    // onWork: called with the lock held whenever work arrives for the worker.
    TLibraryModel(const std::atomic<bool>& terminated, std::function<void()> onWork);

    // --- snapshot reads for the window and the command line ---
    int EntryCount() const;
    // A copy of the entry; an empty one outside the list.
    void GetItem(int index, TFileItem& item) const;
    // The entry of an id, wherever sorting has put it; false (and an empty one) when it is gone.
    bool GetItemById(TEntryId id, TFileItem& item) const;
    TEntryId IdAt(int index) const;
    // The row of an entry now; -1 when it is gone.
    int IndexOfId(TEntryId id) const;
    // The entry that holds the recording file (device and inode); NoEntry when none does.
    TEntryId EntryOfFile(uint64_t device, uint64_t inode) const;
    // Runs reader over the entries and the status text under the lock, without copying; the
    // reader must not call the model.
    void Read(const std::function<void(const std::vector<TFileItem>&, const std::string&)>& reader) const;
    std::string StatusText() const;
    TListTextSettings TextSettings() const;
    bool HasLockedItems() const;
    void GetLogFiles(TArrayString& paths) const;
    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return !sortDescending_; }

    // --- queues ---
    void QueueFolder(const std::string& path);
    // Adds the folders not queued yet (ignoring case).
    void QueueFolders(const std::vector<std::string>& folders);
    void SetStatusText(const std::string& text);
    // The next thing to read, with the preview status text set; Kind None when all is read.
    TPreviewWork TakePreviewWork(bool telemetryEnabled);
    // False when the folder queue was emptied meanwhile (the scan stops).
    bool FolderQueued() const;
    // After a queued folder was scanned: unqueue it, join, sort, order the logs, clear the status.
    void FinishFolder();
    // Puts a read recording back where it is now; joins and sorts when it was the last one.
    void StoreFile(const TFileItemSubitem& file, const TPreviewWork& work);
    // Puts a read log back in its queue (dropped when it held nothing).
    void StoreLog(const TGPSLogFileItem& log, int logIndex);
    uint64_t WorkGeneration() const;
    // Calls markIdle, under the lock, when no work arrived since generation.
    bool IdleIfNoWorkSince(uint64_t generation, const std::function<void()>& markIdle);

    // --- entries found by the worker or the window ---
    // Queues a telemetry log found in a folder; false when it is known.
    bool AddLog(const std::string& path, const TFileEntry& entry);
    bool HasFilePath(const std::string& path) const;
    // A new entry of one recording; returns its index.
    int AddVideoFile(const std::string& path, const TFileEntry* entry);
    // Marks a known recording for reading again; false when the path is not in the library.
    bool RefreshKnownFile(const std::string& path, TFileItem& out);
    bool IsUsedAsLog(const std::string& path) const;
    // Gives a read log to the recordings it covers or belongs to.
    void ApplyLog(const TGPSLogFileItem& log, const TMovingInfo* info);

    // --- sorting and texts ---
    void SetSortColumn(int column);
    void SetSortAscending(bool ascending) { sortDescending_ = !ascending; }
    void Clear();
    void UpdateUnits(const TListTextSettings& settings);

    // --- the list menu's operations; false when nothing changed ---
    bool RemoveItem(const TFileItem& item);
    // Paths of the entry's files that no other entry uses.
    std::vector<std::string> FilesOnlyOf(const TFileItem& item) const;
    bool SetItemLocked(int index, bool locked, bool& ok);
    bool MergeItems(const std::vector<int>& indexes, bool finish);
    bool UngroupItem(int index);
    void UngroupAll();
    bool AttachTrack(int index, const std::string& path, const TMovingInfo& info);
    void SetFileTrack(const std::string& path, const TMovingInfo& info);
    bool ShiftItemTime(int index, double days);
    bool SetFileDuration(const std::string& path, int64_t milliseconds);

    // --- grouping ---
    void AutoJoin();
    void SplitAtGaps();
    void AlignGroupClocks();
    void Regroup();

private:
    // All lock held.
    void WorkArrived();
    static TEntryId NewId();
    bool HasFilePathLocked(const std::string& path) const;
    bool IsUsedAsLogLocked(const std::string& path) const;
    void SortLocked();
    void RebuildSummary(TFileItem& item);
    void WriteBackLocked(const TFileItemSubitem& file, int itemIndex, int fileIndex);
    double ItemDistance(int i, int j) const;
    void MergeItemsLocked(const std::vector<int>& indexes, bool finish);
    void AutoJoinLocked();
    void AutoJoinWalk(double limit, int column);
    void SplitAtGapsLocked();
    void AlignGroupClocksLocked();

    const std::atomic<bool>& terminated_;
    const std::function<void()> onWork_;

    mutable std::mutex lock_; // guards everything below except the sort atomics
    std::vector<TFileItem> items_;
    std::vector<TGPSLogFileItem> logQueue_;
    TArrayString folderQueue_;
    std::string statusText_;
    TListTextSettings settings_;
    uint64_t workGeneration_ = 0; // bumped whenever work arrives

    // Written under lock_; read without it by the window's header.
    std::atomic<int> sortColumn_{0};
    std::atomic<bool> sortDescending_{false};
};

} // namespace korvant
