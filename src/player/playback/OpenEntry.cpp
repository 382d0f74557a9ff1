/*
 * Loads an opened library entry. For each video file of the item, it reads the file's own track,
 * or else its log, into a TMovingInfo, keeping a per-call cache so a path shared by several files
 * is read once. The models are then linked in file order, and a timeline is built over them. The
 * ValueAt overloads map a position or fraction through that timeline to a file's model and clock.
 */
#include "player/playback/OpenEntry.h"

#include "library/FileManager.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/TelemetryLoad.h"

#include <map>

namespace korvant {

TMovingValue TOpenEntry::ValueAt(double fraction) const {
    const TMovingInfo* model = Timeline.Model(FileIndexAt(fraction));
    // A file without a model gives a default TMovingValue.
    return model != nullptr ? model->ValueAt(Timeline.ClockAt(fraction)) : TMovingValue{};
}

TMovingValue TOpenEntry::ValueAt(TMediaTime position) const {
    const TMovingInfo* model = Timeline.Model(FileIndexAt(position));
    // The position is turned into a fraction, so the clock is read the same way in both overloads.
    return model != nullptr ? model->ValueAt(Timeline.ClockAt(FractionAt(position))) : TMovingValue{};
}

TMediaTime TOpenEntry::FileStart(int index) const {
    // The file's relative start is applied to the entry's total length.
    return TimeAtFraction(Length(), Item.Files[size_t(index)].Video.RelStart);
}

TMediaTime TOpenEntry::FileEnd(int index) const {
    return TimeAtFraction(Length(), Item.Files[size_t(index)].Video.RelEnd);
}

int TOpenEntry::FileIndexAt(TMediaTime position) const {
    const int n = int(Item.Files.size());
    // Returns the first file whose end lies after the position; a position at or past the last end
    // gives the last file, and an item with no files gives -1.
    for (int i = 0; i < n; ++i)
        if (FileEnd(i) > position) return i;
    return n - 1;
}

bool TOpenEntry::HasTelemetry() const {
    for (const TMovingInfo& model : Models) {
        if (model.PointCount() > 0 || model.SensorCount() > 0) return true;
    }
    return false;
}

std::unique_ptr<TOpenEntry> LoadOpenEntry(const TFileItem& item, TFileManager* manager) {
    auto result = std::make_unique<TOpenEntry>();
    TOpenEntry& entry = *result;
    entry.Item = item;
    TGpsManagerLoader loader(GpsInfoManager());
    // Keyed by path, so files sharing one log load it only once.
    std::map<std::string, std::unique_ptr<TMovingInfo>> loaded; // path -> model, once per selection
    auto load = [&](const std::string& path) -> const TMovingInfo* {
        if (path.empty()) return nullptr;
        auto found = loaded.find(path);
        if (found == loaded.end()) {
            TMovingInfoLoad loadResult;
            try {
                // If loading throws, the default result is stored for the path, so it is not tried
                // again during this call.
                loadResult = TMovingInfo::LoadFromFile(path, false, 0, 0, loader);
            } catch (const std::exception&) {
                // An unreadable log leaves the file without telemetry.
            }
            // The formats of each newly loaded path are appended, even when another path already
            // reported the same format.
            entry.FormatsMet.insert(entry.FormatsMet.end(), loadResult.FormatsMet.begin(),
                                    loadResult.FormatsMet.end());
            found = loaded.emplace(path, std::move(loadResult.Model)).first;
        }
        return found->second.get();
    };
    for (const TFileItemSubitem& file : item.Files) {
        const TMovingInfo* own = load(file.Track.Path);
        const TMovingInfo* log = load(file.Log.Path);
        // A file's own track takes precedence over its log.
        const TMovingInfo* source = own != nullptr ? own : log;
        // Each file gets its own copy, even when several files share one cached log.
        TMovingInfo model = source != nullptr ? source->Copy() : TMovingInfo();
        if (source != nullptr) {
            if (manager != nullptr) manager->SetFileTrack(file.Video.Path, model);
            // When both exist, the log's altitudes are copied onto the file's own track.
            if (own != nullptr && log != nullptr) model.CopyAltitudes(*log);
        }
        entry.Models.push_back(std::move(model));
    }
    // Linked once the vector holds them all: the links point into it.
    std::vector<TMovingInfo*> sequence;
    for (TMovingInfo& model : entry.Models)
        sequence.push_back(&model);
    TMovingInfo::LinkSequence(sequence);
    // The timeline keeps a pointer to Models; the entry lives on the heap, so that address
    // survives returning the unique_ptr.
    entry.Timeline = TTimelineEntry::FromItem(entry.Item, &entry.Models);
    return result;
}

} // namespace korvant
