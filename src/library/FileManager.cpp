/*
 * Front end of the file library: it owns a notifier, a model and a worker that share one
 * terminated flag, and the model calls the worker when new work arrives. Each public call hands
 * the change to the model and then notifies listeners with ChangeList, for most calls only when
 * the model reports a change and with the ids of the entries involved. The worker is started at
 * the end of construction and stopped by Terminate, which the destructor also calls.
 */
#include "library/FileManager.h"

#include "infra/UtilsFile.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/MovingInfo.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace korvant {

namespace fs = std::filesystem;

TFileManager::TFileManager(bool searchAtStart, bool telemetryEnabled, TOnChange onChange,
                           IMainThread& mainThread, TLibrarySearch search)
    : notifier_(std::move(onChange), mainThread, terminated_),
      model_(terminated_, [this] { worker_.WorkArrived(); }),
      worker_(model_, notifier_, terminated_, searchAtStart, telemetryEnabled, std::move(search)) {
    // The worker starts only after all three members are built.
    worker_.Start();
}

TFileManager::~TFileManager() {
    Terminate();
}

void TFileManager::Terminate() {
    // Setting the flag alone would leave a waiting worker asleep; Wake lets it see the flag.
    terminated_ = true;
    worker_.Wake();
}

// Paths whose status cannot be read are ignored; folders are queued, regular files are added or
// refreshed at once, and anything else is skipped.
void TFileManager::AddPath(const std::string& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    if (error) return;
    if (fs::is_directory(status)) {
        QueueFolder(path);
    } else if (fs::is_regular_file(status)) {
        TFileItem item;
        RefreshFile(path, item);
    }
}

void TFileManager::RefreshFile(const std::string& path, TFileItem& out) {
    // A telemetry file refreshes the recordings of its name.
    if (GpsInfoManager().IsTelemetryFile(path)) {
        const size_t dot = path.rfind('.');
        // The stem keeps its dot, so /a/trip.gpx refreshes /a/trip.mov and /a/trip.mp4, and out is
        // left untouched.
        const std::string stem = path.substr(0, dot == std::string::npos ? path.size() : dot + 1);
        TFileItem ignored;
        for (const char* ext : {"mov", "mp4"})
            RefreshFile(stem + ext, ignored);
        return;
    }
    // A known file is refreshed in place; only a new file that exists is added and announced by
    // its id.
    if (model_.RefreshKnownFile(path, out)) return;
    const std::string& real = path;
    if (!FileExists(real)) return;
    const int index = model_.AddVideoFile(real, nullptr);
    model_.GetItem(index, out);
    Notify(ChangeList, {out.Id});
}

void TFileManager::SetSortColumn(int column) {
    model_.SetSortColumn(column);
    Notify(ChangeList);
}

void TFileManager::RemoveItem(const TFileItem& item) {
    if (model_.RemoveItem(item)) Notify(ChangeList);
}

bool TFileManager::SetItemLocked(int index, bool locked) {
    bool ok = false;
    // The id is read before the change so the notification names the entry that was at this index.
    const TEntryId id = model_.IdAt(index);
    if (model_.SetItemLocked(index, locked, ok)) Notify(ChangeList, {id});
    return ok;
}

void TFileManager::MergeItems(const std::vector<int>& indexes, bool finish) {
    const TEntryId target = indexes.empty() ? NoEntry : model_.IdAt(indexes.front());
    // A merge without finish changes the model but sends no notification.
    if (model_.MergeItems(indexes, finish) && finish) Notify(ChangeList, {target});
}

void TFileManager::UngroupItem(int index) {
    const TEntryId id = model_.IdAt(index);
    if (model_.UngroupItem(index)) Notify(ChangeList, {id});
}

void TFileManager::Regroup() {
    model_.Regroup();
    Notify(ChangeList);
}

void TFileManager::UngroupAll() {
    model_.UngroupAll();
    Notify(ChangeList);
}

void TFileManager::AttachTrackFile(int index, const std::string& path) {
    TGpsManagerLoader loader(GpsInfoManager());
    std::unique_ptr<TMovingInfo> info = TMovingInfo::LoadFromFile(path, true, 0, 0, loader).Model;
    const TEntryId id = model_.IdAt(index);
    // A file that fails to load attaches nothing.
    if (info && model_.AttachTrack(index, path, *info)) Notify(ChangeList, {id});
}

void TFileManager::ShiftItemTime(int index, double days) {
    const TEntryId id = model_.IdAt(index);
    if (model_.ShiftItemTime(index, days)) Notify(ChangeList, {id});
}

void TFileManager::SetFileDuration(const std::string& path, int64_t milliseconds) {
    if (model_.SetFileDuration(path, milliseconds)) Notify(ChangeList);
}

void TFileManager::Clear() {
    model_.Clear();
    Notify(ChangeList);
}

void TFileManager::UpdateUnits(const TListTextSettings& settings) {
    model_.UpdateUnits(settings);
    Notify(ChangeList);
}

// Polls every 10 ms until the worker is idle, running the main thread's posted calls on each pass
// when asked; false means the deadline passed or the manager was stopped.
bool TFileManager::WaitIdle(bool runPosted, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!worker_.Idle()) {
        // A manager stopped meanwhile (its window closed) never goes idle: stop waiting.
        if (terminated_ || std::chrono::steady_clock::now() >= deadline) return false;
        if (runPosted) notifier_.MainThread().RunPosted();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace korvant
