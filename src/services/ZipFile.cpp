/*
 * Parses a zip archive held in memory. LoadFromString finds the end record, walks the central
 * directory into file items and folder entries, and links the folders into a tree by name and
 * depth. Extract reads an item's local header at the offset the directory gave and returns the
 * stored bytes or the inflated raw deflate stream, optionally keeping a copy in the item. Entry
 * names become UTF-8, either as flagged by the archiver or through the 866 → 1251 → UTF-8 path.
 */
#include "services/ZipFile.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iconv.h>
#include <zlib.h>

namespace korvant {
namespace {

// Little-endian: the bytes 0x34, 0x12 give 0x1234. The caller keeps `at + 1` inside `b`.
uint32_t U16(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}
// The low half comes first, as zip stores it.
uint32_t U32(const std::string& b, size_t at) {
    return U16(b, at) | U16(b, at + 2) << 16;
}

// The old archivers' Cyrillic (866) mapped onto the Windows one (1251), byte by byte.
std::string Cp866To1251(const std::string& raw) {
    // Works on a copy, byte by byte: 0x80 becomes 0xC0 and 0xE5 becomes 0xF5. Bytes below 0x80,
    // 0xB0 to 0xDF and 0xF2 and above pass unchanged.
    std::string out = raw;
    for (char& c : out) {
        const auto b = static_cast<uint8_t>(c);
        if (b >= 0x80 && b <= 0xAF)
            c = static_cast<char>(b + 0x40);
        else if (b >= 0xE0 && b <= 0xEF)
            c = static_cast<char>(b + 0x10);
        else if (b == 0xF0)
            c = static_cast<char>(0xA8);
        else if (b == 0xF1)
            c = static_cast<char>(0xB8);
    }
    return out;
}

// Each 1251 byte yields at most three UTF-8 bytes, so three times the input plus 4 always holds
// the result. When iconv cannot be opened, the text comes back unchanged.
std::string Cp1251ToUtf8(const std::string& text) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out(text.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* to = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        // A return other than -1 means all input was converted. On a failure, one input byte is
        // replaced by "?" and the conversion resumes after it.
        if (iconv(cd, &in, &inLeft, &to, &outLeft) != static_cast<size_t>(-1)) break;
        // A byte 1251 leaves undefined (0x98) becomes "?".
        if (outLeft == 0) break;
        *to++ = '?';
        --outLeft;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    // Trims the buffer to the bytes actually written.
    out.resize(out.size() - outLeft);
    return out;
}

int Depth(const std::string& name) {
    // "a/" has depth 1 and "a/b/" has depth 2. The folder tree below compares these counts.
    return static_cast<int>(std::count(name.begin(), name.end(), '/'));
}

} // namespace

std::string ZipNameToUtf8(const std::string& raw, bool utf8Flag) {
    // `utf8Flag` is bit 0x800 of the entry's flags.
    if (utf8Flag) return raw;
    return Cp1251ToUtf8(Cp866To1251(raw));
}

// Replaces any earlier archive. The items and folders are rebuilt from the new bytes only.
bool TZipFile::LoadFromString(std::string bytes) {
    bytes_ = std::move(bytes);
    items_.clear();
    dirs_.clear();
    const int64_t size = static_cast<int64_t>(bytes_.size());
    // The end record is searched backwards window by window, past any archive comment.
    int64_t record = -1;
    int64_t pos = size;
    while (record < 0 && size >= 22) {
        // Each window moves back 1008 bytes and spans 1024, so neighbouring windows overlap by 16
        // and a signature across a boundary is still seen. For a size of 3000 the windows start at
        // 1992, 984 and 0, and the last one ends the search. Each window is scanned from its end,
        // so the signature nearest the end of the data wins. Data under 22 bytes is never scanned.
        pos = std::max<int64_t>(0, pos - 1024 + 16);
        const int64_t end = std::min<int64_t>(size, pos + 1024);
        for (int64_t at = end - 4; at >= pos; --at) {
            if (std::memcmp(bytes_.data() + at, "PK\x05\x06", 4) == 0 && at + 22 <= size) {
                record = at;
                break;
            }
        }
        if (pos == 0) break;
    }
    if (record < 0) return false;
    // The entry count sits at offset 8 of the end record, the directory size at 12 and its offset
    // at 16.
    const uint32_t entries = U16(bytes_, record + 8);
    const int64_t dirSize = U32(bytes_, record + 12);
    const int64_t dirOffset = U32(bytes_, record + 16);
    if (entries == 0 || dirSize > MaxDirectorySize || dirOffset + dirSize > size) return false;
    const std::string dir = bytes_.substr(dirOffset, dirSize);
    size_t at = 0;
    for (uint32_t i = 0; i < entries && at + 46 <= dir.size(); ++i) {
        const uint32_t nameLength = U16(dir, at + 28);
        // The position of the next entry comes from the fixed 46 bytes plus the name, extra and
        // comment lengths. It is computed before the signature check, so an entry that fails the
        // check is still skipped by its declared length.
        const size_t next = at + 46 + nameLength + U16(dir, at + 30) + U16(dir, at + 32);
        if (std::memcmp(dir.data() + at, "PK\x01\x02", 4) == 0 && nameLength > 0 &&
            at + 46 + nameLength <= dir.size()) {
            const bool utf8 = (U16(dir, at + 8) & 0x800) != 0;
            std::string name = ZipNameToUtf8(dir.substr(at + 46, nameLength), utf8);
            // A name ending in "/" is a folder. Its links stay -1 until the tree is built.
            if (name.back() == '/') {
                dirs_.push_back({std::move(name), -1, -1});
            } else {
                TZipFileItem item;
                // The local header offset is at 42 and the uncompressed size at 24. Both are kept
                // as int32 and read back as unsigned.
                item.LocalHeaderOffset = static_cast<int32_t>(U32(dir, at + 42));
                item.Size = static_cast<int32_t>(U32(dir, at + 24));
                item.Name = std::move(name);
                items_.push_back(std::move(item));
            }
        }
        at = next;
    }
    // Folders sorted by name and linked into a tree by depth.
    std::sort(dirs_.begin(), dirs_.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    // Links the run of same-depth folders starting at `first`, recursing into deeper ones, and
    // returns the index of the first folder after that run and its descendants.
    std::function<size_t(size_t)> link = [&](size_t first) {
        size_t i = first;
        const int depth = Depth(dirs_[first].Name);
        while (i < dirs_.size()) {
            size_t next = i + 1;
            if (next < dirs_.size() && Depth(dirs_[next].Name) > depth) {
                dirs_[i].FirstChild = static_cast<int32_t>(next);
                next = link(next);
            }
            if (next < dirs_.size() && Depth(dirs_[next].Name) == depth) {
                dirs_[i].NextSibling = static_cast<int32_t>(next);
                i = next;
                continue;
            }
            return next;
        }
        return i;
    };
    for (size_t i = 0; i < dirs_.size();)
        i = std::max(i + 1, link(i));
    // An archive of folders only returns false, but `dirs_` stays filled.
    return !items_.empty();
}

std::string TZipFile::FileName(int index) const {
    return index >= 0 && index < Count() ? items_[index].Name : std::string();
}

int64_t TZipFile::FileSize(int index) const {
    // The cast through uint32 turns sizes of 2 to 4 GiB back into positive numbers.
    return index >= 0 && index < Count() ? static_cast<int64_t>(static_cast<uint32_t>(items_[index].Size))
                                         : -1;
}

std::string TZipFile::Extract(int index, bool keep) {
    if (index < 0 || index >= Count()) return {};
    TZipFileItem& item = items_[index];
    // A kept item returns its copy without reading the archive again.
    if (item.Cached) return item.Data;
    const int64_t size = static_cast<int64_t>(bytes_.size());
    const int64_t header = static_cast<uint32_t>(item.LocalHeaderOffset);
    if (header + 30 > size || std::memcmp(bytes_.data() + header, "PK\x03\x04", 4) != 0) return {};
    // The local header fields: method at 8, packed size at 18, unpacked size at 22, name length at
    // 26 and extra length at 28. The data follows these.
    const uint32_t method = U16(bytes_, header + 8);
    int64_t packed = U32(bytes_, header + 18);
    int64_t unpacked = U32(bytes_, header + 22);
    const int64_t data = header + 30 + U16(bytes_, header + 26) + U16(bytes_, header + 28);
    // Writers that stream put the sizes after the data; the directory has them too.
    if ((U16(bytes_, header + 6) & 0x8) != 0 && unpacked == 0) unpacked = static_cast<uint32_t>(item.Size);
    // A stored entry's packed size equals its unpacked size.
    if ((U16(bytes_, header + 6) & 0x8) != 0 && packed == 0 && method == 0) packed = unpacked;
    if (data > size) return {};
    std::string result;
    if (method == 0) {
        if (packed > size - data || packed > MaxEntrySize) return {};
        result = bytes_.substr(data, packed);
    } else if (method == 8) {
        // When the packed size is still unknown, the rest of the archive is offered to inflate.
        if (packed == 0) packed = size - data;
        // With 1000 packed bytes, at most 100000 unpacked bytes are accepted.
        if (packed > size - data || unpacked > MaxEntrySize || unpacked > packed * MaxRatio) return {};
        result.resize(unpacked);
        z_stream stream{};
        // A negative window size selects raw deflate without the zlib header, which is how zip
        // stores it.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return {};
        stream.next_in = reinterpret_cast<Bytef*>(bytes_.data() + data);
        stream.avail_in = static_cast<uInt>(packed);
        stream.next_out = reinterpret_cast<Bytef*>(result.data());
        stream.avail_out = static_cast<uInt>(unpacked);
        // One call gets the whole input and an output buffer of exactly the declared size, so
        // inflate never writes past it.
        const int code = inflate(&stream, Z_FINISH);
        const uLong produced = stream.total_out;
        inflateEnd(&stream);
        // Besides a clean stream end, a full output buffer is accepted: the declared size was
        // reached.
        if (code != Z_STREAM_END && !(code == Z_BUF_ERROR && stream.avail_out == 0 && unpacked > 0) &&
            !(code == Z_OK && stream.avail_out == 0))
            return {};
        // Shrinks the result to what was inflated when the stream ended before the declared size.
        result.resize(produced);
    } else {
        return {};
    }
    if (keep) {
        item.Data = result;
        item.Cached = true;
    }
    return result;
}

} // namespace korvant
