// Shared test helpers: where fixtures and executables are, and a tiny atom builder for
// byte layouts that ffmpeg would never write.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace korvant::test {

// The build folder, handed to every test by ctest.
inline std::filesystem::path BuildDir() {
    // When the variable is unset, paths are relative to the current directory.
    const char* dir = std::getenv("KORVANT_BUILD");
    return dir ? dir : ".";
}
inline std::filesystem::path FixtureDir() {
    return BuildDir() / "fixtures";
}
inline std::filesystem::path Fixture(const std::string& name) {
    return FixtureDir() / name;
}

inline std::filesystem::path BinDir() {
    return BuildDir() / "bin";
}

// A shell command run to its end: its exit code (-1 when it could not run or was killed) and
// its standard output (the command adds "2>&1" when it wants the errors too).
struct TShellRun {
    // -1 stays when popen fails, so a command that never ran reads as a failure.
    int Status = -1;
    std::string Out;
};
inline TShellRun RunShell(const std::string& command) {
    TShellRun run;
    // popen runs the command through the shell and reads only its standard output.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 65536> buffer;
    size_t n;
    // Output is appended as raw bytes until end of file, so binary output such as decoded samples
    // is kept whole.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.Out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // A process ended by a signal gives -1; otherwise its exit code is used.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A word for the shell, whatever it holds.
inline std::string ShellQuote(std::string_view text) {
    // Each single quote becomes '\'' (close, escaped quote, reopen). For example, it's becomes
    // 'it'\''s'.
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The sound of a file decoded to 16-bit samples, edit lists ignored (so priming stays in).
inline std::string DecodedAudio(const std::filesystem::path& file) {
    // Errors are thrown away, so Out holds only samples. It is empty when ffmpeg fails or the file
    // has no audio.
    return RunShell("ffmpeg -nostdin -v error -ignore_editlist 1 -i " + ShellQuote(file.string()) +
                    " -map 0:a -f s16le - 2>/dev/null")
        .Out;
}

// A folder of its own per test process, removed at the end.
class TTempDir {
public:
    // The folder is named from the tag and the process id, so two live instances with the same tag
    // in one process share one folder. Any leftover with that name is removed first.
    explicit TTempDir(const std::string& tag) {
        path_ =
            std::filesystem::temp_directory_path() / ("korvant_" + tag + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TTempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The file is truncated and written as binary, and a failed open or write is not reported.
inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// --- atom builder ---
inline std::string BE16(uint16_t v) {
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string BE32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}
inline std::string BE64(uint64_t v) {
    return BE32(static_cast<uint32_t>(v >> 32)) + BE32(static_cast<uint32_t>(v));
}
inline std::string Zeros(size_t n) {
    return std::string(n, '\0');
}

// The size counts the 4-byte size and the 4-byte type, so a 10-byte payload gives 18. The type
// should be four characters.
inline std::string Atom(std::string_view type, std::string_view payload) {
    return BE32(static_cast<uint32_t>(payload.size() + 8)) + std::string(type) + std::string(payload);
}
inline std::string Atom64(std::string_view type, std::string_view payload) {
    // A size field of 1 says a 64-bit size follows the type, so the header is 16 bytes.
    return BE32(1) + std::string(type) + BE64(payload.size() + 16) + std::string(payload);
}
inline std::string Atoms(std::initializer_list<std::string> children) {
    std::string out;
    for (const auto& c : children)
        out += c;
    return out;
}
inline std::string FullAtom(std::string_view type, uint8_t version, std::string_view payload) {
    // One version byte and three zero flag bytes come before the payload.
    return Atom(type, std::string(1, static_cast<char>(version)) + Zeros(3) + std::string(payload));
}

inline std::string Ftyp() {
    return Atom("ftyp", "qt  " + BE32(0) + "qt  ");
}
inline std::string Mvhd(uint32_t timeScale, uint32_t duration) {
    return FullAtom("mvhd", 0, BE32(0) + BE32(0) + BE32(timeScale) + BE32(duration) + Zeros(80));
}
inline std::string Tkhd(uint32_t trackId, uint32_t duration, uint16_t width, uint16_t height) {
    // Width and height are shifted into the top 16 bits as 16.16 fixed-point values.
    return FullAtom("tkhd", 0,
                    BE32(0) + BE32(0) + BE32(trackId) + BE32(0) + BE32(duration) + Zeros(52) +
                        BE32(uint32_t{width} << 16) + BE32(uint32_t{height} << 16));
}
inline std::string Mdhd(uint32_t timeScale, uint32_t duration, uint8_t version = 0) {
    return FullAtom("mdhd", version,
                    BE32(0) + BE32(0) + BE32(timeScale) + BE32(duration) + BE16(0x55C4) + BE16(0));
}
inline std::string Hdlr(std::string_view type, std::string_view name) {
    return FullAtom("hdlr", 0, "mhlr" + std::string(type) + Zeros(12) + std::string(name));
}
inline std::string VideoEntry(std::string_view code, uint16_t width, uint16_t height,
                              std::string_view children = {}) {
    std::string visual = Zeros(16) + BE16(width) + BE16(height) + Zeros(50);
    // Six zero bytes and a reference index of 1 come before the sample-specific fields.
    return Atom(code, Zeros(6) + BE16(1) + visual + std::string(children));
}
inline std::string AudioEntry(std::string_view code, uint16_t channels, uint16_t bits, uint32_t rate,
                              std::string_view children = {}) {
    // The rate is stored shifted left by 16, so rates of 65536 or more lose their high bits.
    return Atom(code, Zeros(6) + BE16(1) + Zeros(8) + BE16(channels) + BE16(bits) + Zeros(4) +
                          BE32(rate << 16) + std::string(children));
}
inline std::string Stsd(std::string_view entry) {
    return FullAtom("stsd", 0, BE32(1) + std::string(entry));
}
inline std::string CountedTable(std::string_view type, std::initializer_list<uint32_t> values,
                                size_t perEntry) {
    // The count is values / perEntry, so callers pass whole entries: six values to Stsc give a
    // count of 2, and every value is written.
    std::string body = BE32(static_cast<uint32_t>(values.size() / perEntry));
    for (uint32_t v : values)
        body += BE32(v);
    return FullAtom(type, 0, body);
}
inline std::string Stts(std::initializer_list<uint32_t> pairs) {
    return CountedTable("stts", pairs, 2);
}
inline std::string Ctts(std::initializer_list<uint32_t> pairs) {
    return CountedTable("ctts", pairs, 2);
}
inline std::string Stsc(std::initializer_list<uint32_t> triples) {
    return CountedTable("stsc", triples, 3);
}
inline std::string Stco(std::initializer_list<uint32_t> offsets) {
    return CountedTable("stco", offsets, 1);
}
inline std::string Stss(std::initializer_list<uint32_t> keys) {
    return CountedTable("stss", keys, 1);
}
inline std::string Stsz(uint32_t constant, std::initializer_list<uint32_t> sizes) {
    std::string body = BE32(constant) + BE32(static_cast<uint32_t>(sizes.size()));
    for (uint32_t v : sizes)
        body += BE32(v);
    return FullAtom("stsz", 0, body);
}
inline std::string Co64(std::initializer_list<uint64_t> offsets) {
    std::string body = BE32(static_cast<uint32_t>(offsets.size()));
    for (uint64_t v : offsets)
        body += BE64(v);
    return FullAtom("co64", 0, body);
}
inline std::string Trak(std::string_view tkhd, std::string_view mdhd, std::string_view hdlr,
                        std::string_view stbl) {
    // Nests tkhd and mdia inside trak, mdhd, hdlr and minf inside mdia, and stbl inside minf;
    // nothing else is added.
    return Atom("trak", std::string(tkhd) + Atom("mdia", std::string(mdhd) + std::string(hdlr) +
                                                             Atom("minf", Atom("stbl", stbl))));
}

// "$" + body + "*hh" with the sentence's XOR checksum.
inline std::string NmeaSentence(const std::string& body) {
    // The checksum XORs every byte of body. For body "AB", 0x41 ^ 0x42 = 0x03 gives "$AB*03",
    // always two uppercase hex digits.
    unsigned sum = 0;
    for (const char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail;
}

} // namespace korvant::test
