// The library of recordings: a background thread finds video files in folders, reads their facts
// and telemetry, corrects their clocks and joins consecutive recordings into entries.
// TFileManager joins the three parts: the model (entries, grouping, sorting, under one lock),
// the worker (the thread and its preview steps) and the list rows the window shows.
#pragma once

#include "infra/MainThread.h"
#include "library/FileItems.h"
#include "library/LibraryModel.h"
#include "library/LibraryRows.h"
#include "library/LibraryWorker.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace korvant {

class TMovingInfo;

class TFileManager {
public:
    using TOnChange = TLibraryNotifier::TOnChange;

    // Starts the thread at once. mainThread must outlive the manager.
    TFileManager(bool searchAtStart, bool telemetryEnabled, TOnChange onChange, IMainThread& mainThread,
                 TLibrarySearch search = {});
    ~TFileManager();
    TFileManager(const TFileManager&) = delete;
    TFileManager& operator=(const TFileManager&) = delete;

    // The entries for the window's snapshot reads and list rows; changes go through the manager,
    // which tells the window about them.
    const TLibraryModel& Model() const { return model_; }

    void AddPath(const std::string& path);
    void RefreshFile(const std::string& path, TFileItem& item);
    void QueueFolder(const std::string& path) { model_.QueueFolder(path); }
    // Entries, or 1 for the status row while the library is empty and busy.
    int ItemCount() { return ListRowCount(model_); }
    void GetItem(int index, TFileItem& item) { model_.GetItem(index, item); }
    TListRow FillListRow(int row) { return korvant::FillListRow(model_, row); }
    bool HasLockedItems() { return model_.HasLockedItems(); }
    void SetSortColumn(int column);
    void SetSortAscending(bool ascending) { model_.SetSortAscending(ascending); }
    int SortColumn() const { return model_.SortColumn(); }
    bool SortAscending() const { return model_.SortAscending(); }
    // Deletes the entry's files; returns the paths whose deletion failed.
    std::vector<std::string> DeleteItemFiles(const TFileItem& item);
    void RemoveItem(const TFileItem& item);
    // False when some file's permissions could not be changed.
    bool SetItemLocked(int index, bool locked);
    void GetLogFiles(TArrayString& paths) { model_.GetLogFiles(paths); }
    void MergeItems(const std::vector<int>& indexes, bool finish);
    void UngroupItem(int index);
    void Regroup();
    void UngroupAll();
    void AttachTrackFile(int index, const std::string& path);
    void SetFileTrack(const std::string& path, const TMovingInfo& info) { model_.SetFileTrack(path, info); }
    void ShiftItemTime(int index, double days);
    void SetFileDuration(const std::string& path, int64_t milliseconds);
    void Clear();
    // New texts after a change of language, units or time zone.
    void UpdateUnits(const TListTextSettings& settings);
    // True when the thread went idle within the time; `runPosted`: posted notices run meanwhile
    // (a waiting test on the main thread).
    bool WaitIdle(bool runPosted, int timeoutMs);
    // The thread has nothing left to do (until more work arrives).
    bool Idle() const { return worker_.Idle(); }
    void Terminate();
    bool Terminated() const { return terminated_; }

    std::string StatusText() { return model_.StatusText(); }
    TListTextSettings TextSettings() { return model_.TextSettings(); }

    // Grouping steps (also run by the thread).
    void AutoJoin() { model_.AutoJoin(); }
    void SplitAtGaps() { model_.SplitAtGaps(); }
    void AlignGroupClocks() { model_.AlignGroupClocks(); }

private:
    void Notify(int code, std::vector<TEntryId> entries = {}) { notifier_.Notify(code, std::move(entries)); }

    // Set by any thread, read by all: the library closes.
    std::atomic<bool> terminated_{false};
    TLibraryNotifier notifier_;
    TLibraryModel model_;   // guards itself
    TLibraryWorker worker_; // owns the thread; declared last so it stops first
};

} // namespace korvant
