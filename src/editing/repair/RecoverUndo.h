// The undo file of a fast repair: the bytes the repair overwrote or cut off, kept beside the
// recording. While the repair writes it has one name; once the repaired file is on disk it is
// renamed, so an interrupted repair is never confused with a finished one.
#pragma once

#include "infra/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvant {

// The bytes a repair overwrites or cuts off, the file's size and permissions before it, and how
// the repair leaves the file (so that an undo never overwrites a file changed since).
struct TRecoverUndo {
    struct TExtent {
        int64_t Offset = 0;
        std::string Bytes;
    };
    struct TRegion {
        int64_t Offset = 0;
        int64_t Length = 0;
    };
    int64_t OriginalSize = 0;
    std::vector<TExtent> Extents;
    // The permission bits before the repair; -1 when the undo file does not keep them.
    int32_t OriginalMode = -1;
    // The file as the repair leaves it: its size (-1 when not kept), the regions the repair
    // writes and the SHA-256 of their bytes.
    int64_t RepairedSize = -1;
    std::vector<TRegion> RepairedRegions;
    std::string RepairedHash;

    // Notes the file as `writes` (applied in order) and a cut at `repairedSize` will leave it.
    void NoteRepaired(const std::vector<TExtent>& writes, int64_t repairedSize);
    // Whether `file` is still as the repair left it; true when the undo file does not say.
    bool IsAsRepaired(const std::filesystem::path& file) const;

    // The undo file of a repair still writing (or interrupted while it wrote).
    static std::filesystem::path PathFor(const std::filesystem::path& file);
    // The undo file of a finished repair, kept until the user undoes it or removes it.
    static std::filesystem::path FinishedPathFor(const std::filesystem::path& file);
    // Written whole and flushed; false on any error.
    bool Save(const std::filesystem::path& path) const;
    bool Load(const std::filesystem::path& path);
    // Puts the kept bytes back into `file` and gives it its old size and permissions.
    bool Apply(const std::filesystem::path& file) const;
};

// Renames the undo file of a repair that has just been flushed to the finished name.
bool MarkRepairFinished(const std::filesystem::path& file);

// Gives `file` back the bytes it had before its repair (finished or interrupted) and removes the
// undo file; fails when there is nothing to undo, when the file has changed since a finished
// repair, or when the undo cannot be applied.
TResult UndoRepair(const std::filesystem::path& file);

} // namespace korvant
