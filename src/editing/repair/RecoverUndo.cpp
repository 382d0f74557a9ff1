/*
 * Keeps what a repair needs for its undo and writes it beside the recording. NoteRepaired records
 * the repaired file's size and a SHA-256 over the final bytes of every region the repair writes;
 * IsAsRepaired later re-reads those regions to check the file was not changed since. Save writes
 * the magic, big-endian sizes, mode, regions, hash and kept extents to a temporary file, renames
 * it and syncs the folder, and Load reads both format versions back. Apply writes the kept extents
 * back, truncates and restores the mode. UndoRepair picks the finished undo file before the
 * interrupted one, checks it, applies it and deletes it.
 */
#include "editing/repair/RecoverUndo.h"

#include "editing/repair/RecoverFileAccess.h"

#include "infra/ByteReader.h"
#include "infra/UtilsFile.h"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <system_error>

#include <sodium.h>

namespace korvant {

namespace {
// Version 1 kept only the bytes; version 2 adds the permissions and the repaired file's check.
constexpr char UndoMagicV1[8] = {'K', 'V', 'U', 'N', 'D', 'O', '1', '\0'};
// Version 2 layout: magic, original size (u64), mode (u32), repaired size (u64), region count
// (u32) with 16 bytes per region, a 32-byte hash, then the extent count and each extent as offset,
// length and bytes.
constexpr char UndoMagic[8] = {'K', 'V', 'U', 'N', 'D', 'O', '2', '\0'};
constexpr size_t Sha256Bytes = crypto_hash_sha256_BYTES;

// Incremental SHA-256 over libsodium: Update may be called any number of times before a single
// Final.
class TSha256 {
public:
    TSha256() {
        (void)sodium_init(); // idempotent; picks the fastest code for this processor
        crypto_hash_sha256_init(&state_);
    }
    void Update(std::string_view bytes) {
        crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size());
    }
    std::string Final() {
        std::string digest(Sha256Bytes, '\0');
        crypto_hash_sha256_final(&state_, reinterpret_cast<unsigned char*>(digest.data()));
        return digest;
    }

private:
    crypto_hash_sha256_state state_;
};

// A rename reaches the disk only with its folder.
void SyncFolderOf(const std::filesystem::path& path) {
    // A folder is opened read-only with O_DIRECTORY only so that it can be synced; a bare file
    // name has no parent, so the current folder is used.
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

// Each write is clipped at `repairedSize`, and any later write overlapping it is pasted over its
// copy. For example, "AAAA" at 10 then "BB" at 12 gives region [10,14) hashed as "AABB".
// Overlapping regions are hashed once each, in write order, exactly as IsAsRepaired reads them
// back.
void TRecoverUndo::NoteRepaired(const std::vector<TExtent>& writes, int64_t repairedSize) {
    RepairedSize = repairedSize;
    RepairedRegions.clear();
    TSha256 sha;
    for (size_t i = 0; i < writes.size(); ++i) {
        const int64_t begin = writes[i].Offset;
        const int64_t end = std::min(begin + static_cast<int64_t>(writes[i].Bytes.size()), repairedSize);
        // A write starting at or past the cut leaves no bytes in the repaired file and gets no
        // region.
        if (end <= begin) continue;
        std::string bytes = writes[i].Bytes.substr(0, static_cast<size_t>(end - begin));
        // A later write over the same bytes is what the file ends up holding.
        for (size_t j = i + 1; j < writes.size(); ++j) {
            const int64_t from = std::max(begin, writes[j].Offset);
            const int64_t to = std::min(end, writes[j].Offset + static_cast<int64_t>(writes[j].Bytes.size()));
            if (from < to)
                bytes.replace(static_cast<size_t>(from - begin), static_cast<size_t>(to - from),
                              writes[j].Bytes, static_cast<size_t>(from - writes[j].Offset),
                              static_cast<size_t>(to - from));
        }
        RepairedRegions.push_back({begin, end - begin});
        sha.Update(bytes);
    }
    RepairedHash = sha.Final();
}

bool TRecoverUndo::IsAsRepaired(const std::filesystem::path& file) const {
    // -1 means a version-1 undo file or no NoteRepaired call, so there is nothing to compare
    // against.
    if (RepairedSize < 0) return true;
    TRecoverFile in(file, O_RDONLY);
    // A size check first avoids hashing a file that differs by its size alone.
    if (!in.IsOpen() || in.Size() != RepairedSize) return false;
    TSha256 sha;
    for (const TRegion& region : RepairedRegions)
        sha.Update(in.Read(region.Offset, region.Length));
    return sha.Final() == RepairedHash;
}

bool TRecoverUndo::Save(const std::filesystem::path& path) const {
    std::string data(UndoMagic, sizeof UndoMagic);
    PutU64BE(data, static_cast<uint64_t>(OriginalSize));
    PutU32BE(data, static_cast<uint32_t>(OriginalMode));
    PutU64BE(data, static_cast<uint64_t>(RepairedSize));
    PutU32BE(data, static_cast<uint32_t>(RepairedRegions.size()));
    for (const TRegion& region : RepairedRegions) {
        PutU64BE(data, static_cast<uint64_t>(region.Offset));
        PutU64BE(data, static_cast<uint64_t>(region.Length));
    }
    // Always 32 bytes, zeros when there is no hash, because Load reads the hash field at a fixed
    // width.
    data += RepairedHash.empty() ? std::string(Sha256Bytes, '\0') : RepairedHash;
    PutU32BE(data, static_cast<uint32_t>(Extents.size()));
    for (const auto& e : Extents) {
        PutU64BE(data, static_cast<uint64_t>(e.Offset));
        PutU64BE(data, e.Bytes.size());
        data += e.Bytes;
    }
    // Writing to a temporary name and then renaming means a crash leaves either the old undo file
    // or the whole new one.
    std::filesystem::path temp = path;
    temp += ".tmp";
    {
        TRecoverFile out(temp, O_WRONLY | O_CREAT | O_TRUNC);
        // The inner scope closes the file after its sync and before the rename.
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
    const std::string_view magic = r.Bytes(sizeof UndoMagic);
    const bool checked = magic == std::string_view(UndoMagic, sizeof UndoMagic);
    if (!checked && magic != std::string_view(UndoMagicV1, sizeof UndoMagicV1)) return false;
    OriginalSize = r.I64BE();
    // The version-2 fields are reset first, so a version-1 file leaves them at "not known" (-1 and
    // empty).
    OriginalMode = -1;
    RepairedSize = -1;
    RepairedRegions.clear();
    RepairedHash.clear();
    if (checked) {
        OriginalMode = r.I32BE();
        RepairedSize = r.I64BE();
        const uint32_t regions = r.U32BE();
        // Each region takes 16 bytes, so a count larger than the remaining bytes allow is rejected
        // before anything is allocated.
        if (regions > r.Remaining() / 16) return false;
        for (uint32_t i = 0; i < regions; ++i) {
            TRegion region;
            region.Offset = r.I64BE();
            region.Length = r.I64BE();
            RepairedRegions.push_back(region);
        }
        RepairedHash = std::string(r.Bytes(Sha256Bytes));
    }
    const uint32_t count = r.U32BE();
    Extents.clear();
    for (uint32_t i = 0; i < count && r.Ok(); ++i) {
        TExtent e;
        e.Offset = r.I64BE();
        const uint64_t length = r.U64BE();
        if (length > r.Remaining()) return false;
        e.Bytes = std::string(r.Bytes(length));
        Extents.push_back(std::move(e));
    }
    // Ok() is false once any read ran past the end, so a truncated file fails here.
    return r.Ok() && OriginalSize >= 0;
}

bool TRecoverUndo::Apply(const std::filesystem::path& file) const {
    std::error_code ec;
    // Adds owner write permission so that a read-only recording can still be opened; its error is
    // ignored and the open below decides.
    std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
    TRecoverFile out(file, O_RDWR);
    if (!out.IsOpen()) return false;
    for (const auto& e : Extents)
        if (!out.WriteAt(e.Offset, e.Bytes)) return false;
    // Truncation after the extents gives back the original size, cutting off anything the repair
    // appended.
    if (!out.Truncate(OriginalSize) || !out.Sync()) return false;
    // Only the permission, setuid, setgid and sticky bits are restored.
    return OriginalMode < 0 || ::chmod(file.c_str(), static_cast<mode_t>(OriginalMode) & 07777) == 0;
}

bool MarkRepairFinished(const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::path finished = TRecoverUndo::FinishedPathFor(file);
    // The rename marks the repair as finished; it is synced so the finished name survives a crash.
    std::filesystem::rename(TRecoverUndo::PathFor(file), finished, ec);
    if (ec) return false;
    SyncFolderOf(finished);
    return true;
}

TResult UndoRepair(const std::filesystem::path& file) {
    // The finished name is tried first; the in-progress name is used only when no finished undo
    // exists.
    std::filesystem::path undoPath = TRecoverUndo::FinishedPathFor(file);
    if (!FileExists(undoPath)) undoPath = TRecoverUndo::PathFor(file);
    if (!FileExists(undoPath)) return TResult::Error("Repair_NoUndo", ": " + file.string());
    // The repair gave the file back its times; so does the undo.
    const std::optional<TFileTimes> times = GetFileTimes(file);
    TRecoverUndo undo;
    if (!undo.Load(undoPath)) return TResult::Error("Repair_UndoFailed", ": " + undoPath.string());
    // Only a finished repair left the file in a known state; an interrupted one is undone as found.
    if (undoPath == TRecoverUndo::FinishedPathFor(file) && !undo.IsAsRepaired(file))
        return TResult::Error("Repair_UndoChanged", ": " + file.string());
    if (!undo.Apply(file)) return TResult::Error("Repair_UndoFailed", ": " + undoPath.string());
    if (times) SetFileTimes(file, times->AccessNs, times->WriteNs);
    std::error_code ec;
    // A failed remove is ignored; the undo has already been applied.
    std::filesystem::remove(undoPath, ec);
    SyncFolderOf(undoPath);
    return {};
}

} // namespace korvant
