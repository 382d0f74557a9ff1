// Helpers of the writer tests: running ffmpeg and ffprobe on written files, walking atoms of
// a written file, and building groups from fixtures.
#pragma once

#include "TestSupport.h"
#include "infra/ByteReader.h"
#include "media/SourceGroup.h"
#include "media/Sources.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvant::test {

// Standard output and standard error together.
inline TShellRun RunCommand(const std::string& command) {
    return RunShell(command + " 2>&1");
}

inline bool MediaToolsAvailable() {
    static const bool available =
        RunCommand("ffmpeg -version").Status == 0 && RunCommand("ffprobe -version").Status == 0;
    return available;
}

// Errors ffmpeg reports while decoding every frame; empty for a clean file.
inline std::string DecodeErrors(const std::filesystem::path& file) {
    // Frames are passed on with the file's own times: sped-up video keeps the frame rate its
    // pictures declare, which ffmpeg would otherwise force on the output.
    const auto r = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(file.string()) +
                              " -fps_mode passthrough -enc_time_base -1 -f null -");
    return r.Status == 0 ? r.Out : "exit " + std::to_string(r.Status) + ": " + r.Out;
}

// One "frame" line of ffmpeg's framemd5 per decoded frame (comments dropped).
inline std::vector<std::string> FrameMd5(const std::filesystem::path& file, const std::string& options = {}) {
    const auto r = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(file.string()) + " " + options +
                              " -fps_mode passthrough -enc_time_base -1 -f framemd5 -");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < r.Out.size()) {
        size_t end = r.Out.find('\n', start);
        if (end == std::string::npos) end = r.Out.size();
        const std::string line = r.Out.substr(start, end - start);
        if (!line.empty() && line[0] != '#') lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The last comma-separated field of framemd5 lines: the picture or sound hash alone.
inline std::vector<std::string> Hashes(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        out.push_back(line.substr(line.rfind(',') + 1));
    return out;
}

struct TProbedStream {
    std::string Type; // "video", "audio", "data"
    int64_t Frames = -1;
    double Duration = -1;
};

struct TProbe {
    bool Ok = false;
    double Duration = -1; // of the whole file
    std::vector<TProbedStream> Streams;
};

inline TProbe Probe(const std::filesystem::path& file) {
    TProbe probe;
    const auto r =
        RunCommand("ffprobe -v error -show_entries format=duration:stream=codec_type,nb_frames,duration"
                   " -of default=noprint_wrappers=1 " +
                   ShellQuote(file.string()));
    if (r.Status != 0) return probe;
    probe.Ok = true;
    size_t start = 0;
    bool inFormat = false;
    while (start < r.Out.size()) {
        size_t end = r.Out.find('\n', start);
        if (end == std::string::npos) end = r.Out.size();
        const std::string line = r.Out.substr(start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        auto number = [&value] { return value == "N/A" ? -1.0 : std::stod(value); };
        if (key == "codec_type") {
            probe.Streams.push_back({value});
            inFormat = false;
        } else if (key == "nb_frames" && !probe.Streams.empty()) {
            probe.Streams.back().Frames = static_cast<int64_t>(number());
        } else if (key == "duration") {
            // Stream fields come first, then the format's.
            if (!probe.Streams.empty() && probe.Streams.back().Duration < 0 && !inFormat)
                probe.Streams.back().Duration = number();
            else
                probe.Duration = number();
            inFormat = probe.Streams.empty() || probe.Streams.back().Duration >= 0;
        }
    }
    return probe;
}

// An atom found by path ("moov/trak/mdia/minf/stbl/stco"): its offset in the file and payload.
struct TFoundAtom {
    size_t Offset;
    std::string_view Payload;
};

inline void FindAtomsIn(std::string_view bytes, size_t base, std::string_view path,
                        std::vector<TFoundAtom>& found) {
    const size_t slash = path.find('/');
    const std::string_view head = path.substr(0, slash);
    TByteReader reader(bytes);
    while (reader.Remaining() >= 8) {
        const size_t start = reader.Position();
        uint64_t size = reader.U32BE();
        const std::string_view type = reader.Bytes(4);
        size_t header = 8;
        if (size == 1) {
            size = reader.U64BE();
            header = 16;
        }
        if (size < header || size > bytes.size() - start) break;
        if (type == head) {
            const std::string_view payload = bytes.substr(start + header, size - header);
            if (slash == std::string_view::npos)
                found.push_back({base + start, payload});
            else
                FindAtomsIn(payload, base + start + header, path.substr(slash + 1), found);
        }
        reader.Seek(start + size);
    }
}

inline std::vector<TFoundAtom> FindAtoms(std::string_view bytes, std::string_view path) {
    std::vector<TFoundAtom> found;
    FindAtomsIn(bytes, 0, path, found);
    return found;
}

// A group of whole fixture files at one speed.
inline std::unique_ptr<TSourceGroup> GroupOf(std::initializer_list<std::string> fixtures, double speed = 1,
                                             bool keepAllFrames = true, bool withVideo = true,
                                             bool withAudio = true) {
    auto group = std::make_unique<TSourceGroup>();
    for (const auto& name : fixtures) {
        auto source = OpenSourceFile(Fixture(name));
        if (!source) return nullptr;
        if (group->AddSource(std::move(source), keepAllFrames, 0, 1, speed, withVideo, withAudio) !=
            AddSourceAdded)
            return nullptr;
    }
    return group;
}

} // namespace korvant::test
