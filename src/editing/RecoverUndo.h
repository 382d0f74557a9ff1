// The undo file of a fast repair: the bytes the repair overwrote or cut off, kept beside the
// recording. While the repair writes it has one name; once the repaired file is on disk it is
// renamed, so an interrupted repair is never confused with a finished one.
#pragma once

#include "infra/UnitResult.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvant {

// The bytes a repair overwrites or cuts off, and the file's size before it.
struct TRecoverUndo {
    struct TExtent {
        int64_t Offset = 0;
        std::string Bytes;
    };
    int64_t OriginalSize = 0;
    std::vector<TExtent> Extents;

    // The undo file of a repair still writing (or interrupted while it wrote).
    static std::filesystem::path PathFor(const std::filesystem::path& file);
    // The undo file of a finished repair, kept until the user undoes it or removes it.
    static std::filesystem::path FinishedPathFor(const std::filesystem::path& file);
    // Written whole and flushed; false on any error.
    bool Save(const std::filesystem::path& path) const;
    bool Load(const std::filesystem::path& path);
    // Puts the kept bytes back into `file` and gives it its old size.
    bool Apply(const std::filesystem::path& file) const;
};

// Renames the undo file of a repair that has just been flushed to the finished name.
bool MarkRepairFinished(const std::filesystem::path& file);

// Gives `file` back the bytes it had before its repair (finished or interrupted) and removes the
// undo file; false, with `error` set, when there is nothing to undo or it cannot be applied.
TResult UndoRepair(const std::filesystem::path& file);

} // namespace korvant
