/*
 * Maps an open entry's positions to times, files and telemetry, and loads the entry. LoadOpenEntry
 * reads each file's track or log once, copies it into one model per file and links those models in
 * file order. TimeAt turns a 0..1 position into a time, and FileIndexAt and ValueAt build on that
 * mapping.
 */
#include "player/PlayerEntry.h"

#include "library/UnitFileManager.h"
#include "telemetry/UnitGPSManager.h"
#include "telemetry/UnitTelemetryLoad.h"

#include <map>

namespace korvant {

namespace {

// A file's start, in the same units as Video.End: its end minus its length.
double FileStart(const TFileItemSubitem& file) {
    return file.Video.End - file.Video.Duration;
}

} // namespace

double TOpenEntry::SpanStart() const {
    return Item.Files.empty() ? 0 : FileStart(Item.Files.front());
}

double TOpenEntry::SpanEnd() const {
    return Item.Files.empty() ? 0 : Item.Files.back().Video.End;
}

int TOpenEntry::FileIndexAt(double position) const {
    if (Item.Files.empty()) return -1;
    const double time = TimeAt(position);
    // Starting at 0 sends a time before the first file's start to the first file. Every file is
    // checked, and the last one starting at or before the time wins. With starts 10.0 and 10.5 and
    // a span of 10.0 to 11.0, position 0.6 gives time 10.6 and index 1.
    int index = 0;
    for (int i = 0; i < static_cast<int>(Item.Files.size()); ++i) {
        if (FileStart(Item.Files[i]) <= time) index = i;
    }
    return index;
}

TMovingValue TOpenEntry::ValueAt(double position) const {
    const int index = FileIndexAt(position);
    // A missing file or model gives a default value rather than failing.
    if (index < 0 || index >= static_cast<int>(Models.size()) || !Models[index]) return {};
    return Models[index]->ValueAt(TimeAt(position));
}

bool TOpenEntry::HasTelemetry() const {
    for (const auto& model : Models) {
        if (model && (model->PointCount() > 0 || model->SensorCount() > 0)) return true;
    }
    return false;
}

TOpenEntry LoadOpenEntry(const TFileItem& item, TFileManager* manager) {
    TOpenEntry entry;
    entry.Item = item;
    entry.CurrentFileIndex = item.Files.empty() ? -1 : 0;
    TGpsManagerLoader loader(GpsInfoManager());
    std::map<std::string, std::unique_ptr<TMovingInfo>> loaded; // path -> model, once per selection
    auto load = [&](const std::string& path) -> const TMovingInfo* {
        if (path.empty()) return nullptr;
        auto found = loaded.find(path);
        if (found == loaded.end()) {
            TMovingInfoLoad result;
            try {
                result = TMovingInfo::LoadFromFile(path, false, 0, 0, loader);
            } catch (const std::exception&) {
                // An unreadable log leaves the file without telemetry.
            }
            entry.FormatsMet.insert(entry.FormatsMet.end(), result.FormatsMet.begin(),
                                    result.FormatsMet.end());
            // A path whose load threw is cached with whatever model the default result holds, so
            // it is not read again.
            found = loaded.emplace(path, std::move(result.Model)).first;
        }
        return found->second.get();
    };
    for (const TFileItemSubitem& file : item.Files) {
        const TMovingInfo* own = load(file.Track.Path);
        const TMovingInfo* log = load(file.Log.Path);
        const TMovingInfo* source = own != nullptr ? own : log;
        // Each file gets its own copy, so the manager and CopyAltitudes change only that file's
        // model, even when files share a log.
        auto model = std::make_unique<TMovingInfo>(source != nullptr ? source->Copy() : TMovingInfo());
        if (source != nullptr) {
            if (manager != nullptr) manager->SetFileTrack(file.Video.Path, *model);
            if (own != nullptr && log != nullptr) model->CopyAltitudes(*log);
        }
        entry.Models.push_back(std::move(model));
    }
    std::vector<TMovingInfo*> sequence;
    for (auto& model : entry.Models)
        sequence.push_back(model.get());
    TMovingInfo::LinkSequence(sequence);
    return entry;
}

} // namespace korvant
