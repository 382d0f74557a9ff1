// Zip archives for the tests: a small builder for byte layouts no archiver writes (old code-page
// names, lying sizes) and Python's zipfile for real archives.
#pragma once

#include "TestSupport.h"

#include <string>
#include <vector>
#include <zlib.h>

namespace korvant::test {

inline std::string LE16(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
inline std::string LE32(uint32_t v) {
    return LE16(v & 0xFFFF) + LE16(v >> 16);
}

inline std::string RawDeflate(const std::string& data) {
    z_stream s{};
    deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, data.size()) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Text that packs only a few times smaller, as real files do (an archive may not claim more
// than a hundred to one).
inline std::string NoisyText(size_t size, uint32_t seed = 1) {
    std::string text(size, ' ');
    for (char& c : text) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>('a' + (seed >> 16) % 26);
    }
    return text;
}

struct TZipEntry {
    std::string Name; // bytes as stored
    std::string Data; // uncompressed
    bool Deflate = false;
    uint16_t Flags = 0;
};

inline std::string BuildZip(const std::vector<TZipEntry>& entries, const std::string& comment = {}) {
    std::string body, directory;
    for (const TZipEntry& e : entries) {
        const std::string packed = e.Deflate ? RawDeflate(e.Data) : e.Data;
        const uint32_t crc =
            crc32(0, reinterpret_cast<const Bytef*>(e.Data.data()), static_cast<uInt>(e.Data.size()));
        const std::string common = LE16(20) + LE16(e.Flags) + LE16(e.Deflate ? 8 : 0) + LE32(0) + LE32(crc) +
                                   LE32(static_cast<uint32_t>(packed.size())) +
                                   LE32(static_cast<uint32_t>(e.Data.size())) +
                                   LE16(static_cast<uint32_t>(e.Name.size())) + LE16(0);
        directory += "PK\x01\x02" + LE16(20) + common + LE16(0) + LE16(0) + LE16(0) + LE32(0) +
                     LE32(static_cast<uint32_t>(body.size())) + e.Name;
        body += "PK\x03\x04" + common + e.Name + packed;
    }
    const auto count = static_cast<uint32_t>(entries.size());
    return body + directory + "PK\x05\x06" + LE16(0) + LE16(0) + LE16(count) + LE16(count) +
           LE32(static_cast<uint32_t>(directory.size())) + LE32(static_cast<uint32_t>(body.size())) +
           LE16(static_cast<uint32_t>(comment.size())) + comment;
}

// Runs a Python snippet with zipfile imported and `out` naming the archive to write.
inline std::string PythonZip(const std::filesystem::path& out, const std::string& code) {
    const std::string script = "import zipfile, os\nout = " + ShellQuote(out.string()) + "\n" + code;
    const std::filesystem::path file = out.string() + ".py";
    WriteFile(file, script);
    RunShell("python3 " + ShellQuote(file.string()) + " 2>&1");
    return ReadFile(out);
}

} // namespace korvant::test
