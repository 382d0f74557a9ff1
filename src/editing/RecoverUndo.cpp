/*
 * Keeps the bytes a repair overwrote so the repair can be reversed. Save writes the record to a
 * temporary file, flushes it, renames it over the target and syncs the folder, so the named file
 * is never seen half written. Load reads the same layout back and refuses a wrong magic, a length
 * beyond the data or a negative size. UndoRepair loads and applies the record, restores the file's
 * times and deletes the undo file.
 */
#include "editing/RecoverUndo.h"

#include "editing/RecoverFileAccess.h"

#include "infra/ByteReader.h"
#include "infra/UnitUtilsFile.h"

#include <fstream>
#include <system_error>

namespace korvant {

namespace {
// All eight bytes, the trailing zero included, are written and compared.
constexpr char UndoMagic[8] = {'K', 'V', 'U', 'N', 'D', 'O', '1', '\0'};

// A rename reaches the disk only with its folder.
void SyncFolderOf(const std::filesystem::path& path) {
    // A bare file name lies in the working directory, so "." is synced.
    TRecoverFile folder(path.has_parent_path() ? path.parent_path() : ".", O_RDONLY | O_DIRECTORY);
    if (folder.IsOpen()) folder.Sync();
}
} // namespace

std::filesystem::path TRecoverUndo::PathFor(const std::filesystem::path& file) {
    std::filesystem::path undo = file;
    undo += ".repair-undo";
    return undo;
}

std::filesystem::path TRecoverUndo::FinishedPathFor(const std::filesystem::path& file) {
    std::filesystem::path undo = file;
    undo += ".repaired-undo";
    return undo;
}

bool TRecoverUndo::Save(const std::filesystem::path& path) const {
    // Layout: magic, OriginalSize in 8 bytes, the count in 4, then per extent its offset and
    // length in 8 bytes each and its bytes; an extent of 3 bytes takes 19.
    std::string data(UndoMagic, sizeof UndoMagic);
    PutU64BE(data, static_cast<uint64_t>(OriginalSize));
    PutU32BE(data, static_cast<uint32_t>(Extents.size()));
    for (const auto& e : Extents) {
        PutU64BE(data, static_cast<uint64_t>(e.Offset));
        PutU64BE(data, e.Bytes.size());
        data += e.Bytes;
    }
    std::filesystem::path temp = path;
    temp += ".tmp";
    {
        // Closed at the end of this block, before the rename.
        TRecoverFile out(temp, O_WRONLY | O_CREAT | O_TRUNC);
        if (!out.IsOpen() || !out.WriteAt(0, data) || !out.Sync()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) return false;
    // The rename itself must reach the disk before the file is touched.
    SyncFolderOf(path);
    return true;
}

bool TRecoverUndo::Load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), {});
    TByteReader r(data);
    if (r.Bytes(sizeof UndoMagic) != std::string_view(UndoMagic, sizeof UndoMagic)) return false;
    OriginalSize = r.I64BE();
    const uint32_t count = r.U32BE();
    Extents.clear();
    // A short read clears r.Ok(), which ends the loop and fails the final check.
    for (uint32_t i = 0; i < count && r.Ok(); ++i) {
        TExtent e;
        e.Offset = r.I64BE();
        const uint64_t length = r.U64BE();
        // Checked first, so a damaged length cannot ask for more bytes than remain.
        if (length > r.Remaining()) return false;
        e.Bytes = std::string(r.Bytes(length));
        Extents.push_back(std::move(e));
    }
    return r.Ok() && OriginalSize >= 0;
}

bool TRecoverUndo::Apply(const std::filesystem::path& file) const {
    TRecoverFile out(file, O_RDWR);
    if (!out.IsOpen()) return false;
    for (const auto& e : Extents)
        if (!out.WriteAt(e.Offset, e.Bytes)) return false;
    // Truncating after the writes drops whatever the repair appended past the old size.
    return out.Truncate(OriginalSize) && out.Sync();
}

bool MarkRepairFinished(const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::path finished = TRecoverUndo::FinishedPathFor(file);
    std::filesystem::rename(TRecoverUndo::PathFor(file), finished, ec);
    if (ec) return false;
    SyncFolderOf(finished);
    return true;
}

TResult UndoRepair(const std::filesystem::path& file) {
    std::filesystem::path undoPath = TRecoverUndo::FinishedPathFor(file);
    // The finished undo file wins when both names exist.
    if (!FileExists(undoPath)) undoPath = TRecoverUndo::PathFor(file);
    if (!FileExists(undoPath)) return TResult::Error("Repair_NoUndo", ": " + file.string());
    // The repair gave the file back its times; so does the undo.
    const std::optional<TFileTimes> times = GetFileTimes(file);
    TRecoverUndo undo;
    if (!undo.Load(undoPath) || !undo.Apply(file))
        return TResult::Error("Repair_UndoFailed", ": " + undoPath.string());
    if (times) SetFileTimes(file, times->AccessNs, times->WriteNs);
    std::error_code ec;
    std::filesystem::remove(undoPath, ec);
    SyncFolderOf(undoPath);
    return {};
}

} // namespace korvant
