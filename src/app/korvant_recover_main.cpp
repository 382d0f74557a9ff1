// korvant-recover: writes a new, complete recording from the media data of a broken one, with
// the reference recording's sample descriptions. The broken file is only read.
//   korvant-recover -i BROKEN -o OUT -ref GOOD [-nfd] [-v LEVEL] [-progress-fd FD]
// Prints "ofs=N, ..." as it goes through the input and "sample at N ..." for each frame written.
// With -progress-fd, the window's progress goes to that descriptor as lines of its own,
// "progress OFFSET FRAMES" (the input offset reached, the frames written so far), whatever the
// console text says.
#include "editing/repair/RecoverStreamScan.h"
#include "infra/ByteReader.h"
#include "infra/UtilsFile.h"
#include "media/MOVWriter.h"
#include "media/SourceInterface.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace korvant;

namespace {
int Usage() {
    std::fprintf(stderr,
                 "Usage: korvant-recover -i BROKEN -o OUT -ref GOOD [-nfd] [-v LEVEL] [-progress-fd FD]\n");
    return 2;
}

// The progress lines for the window; nothing without a descriptor.
class TProgressChannel {
public:
    bool Open(const char* text) {
        int fd = -1;
        const std::string_view value(text);
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), fd);
        if (error != std::errc() || end != value.data() + value.size() || fd < 3 || ::fcntl(fd, F_GETFD) < 0)
            return false;
        fd_ = fd;
        return true;
    }
    // At most one line per MiB of input or 256 frames, unless `always`.
    void Report(int64_t offset, int32_t frames, bool always = false) {
        if (fd_ < 0) return;
        if (!always && offset - lastOffset_ < int64_t{1024} * 1024 && frames - lastFrames_ < 256) return;
        lastOffset_ = offset;
        lastFrames_ = frames;
        char line[64];
        const int n =
            std::snprintf(line, sizeof line, "progress %lld %d\n", static_cast<long long>(offset), frames);
        for (const char* at = line; at < line + n;) {
            const ssize_t written = ::write(fd_, at, static_cast<size_t>(line + n - at));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                fd_ = -1; // the window went away; the repair goes on
                return;
            }
            at += written;
        }
    }

private:
    int fd_ = -1;
    int64_t lastOffset_ = -1;
    int32_t lastFrames_ = 0;
};

int NotReplaceable(const std::filesystem::path& output) {
    std::fprintf(stderr,
                 "error: the output is not a regular file (a folder, device, pipe or socket); "
                 "it is never replaced: %s\n",
                 output.c_str());
    return 1;
}

bool WriteAll(FILE* out, std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}
} // namespace

int main(int argc, char** argv) {
    std::filesystem::path input, output, reference;
    TProgressChannel progress;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-i" && hasValue)
            input = argv[++i];
        else if (arg == "-o" && hasValue)
            output = argv[++i];
        else if (arg == "-ref" && hasValue)
            reference = argv[++i];
        else if (arg == "-v" && hasValue)
            ++i; // one level of detail only
        else if (arg == "-progress-fd" && hasValue) {
            if (!progress.Open(argv[++i])) return Usage();
        } else if (arg != "-nfd")
            return Usage();
    }
    if (input.empty() || output.empty() || reference.empty()) return Usage();
    std::error_code ec;
    if (std::filesystem::equivalent(input, output, ec)) {
        std::fprintf(stderr, "error: the output must not be the broken file\n");
        return 2;
    }
    if (!ReplaceableByOutput(output)) return NotReplaceable(output);

    std::string moovPayload;
    TRecoverAudioFormat audioFormat;
    std::unique_ptr<TSourceContainerFile> source = OpenRecoverReference(reference, moovPayload, audioFormat);
    if (!source) {
        std::fprintf(stderr, "error: the reference cannot be read: %s\n", reference.c_str());
        return 1;
    }
    TRecoverScan scan;
    int64_t reported = -1;
    const TRecoverLayout layout = LearnRecoverLayout(*source, audioFormat);
    const bool scanned = ScanStreams(input, layout, scan, [&](int64_t position, int32_t frames) {
        if (position - reported >= int64_t{1024} * 1024) {
            std::printf("ofs=%lld, frames=%d\n", static_cast<long long>(position), frames);
            std::fflush(stdout);
            reported = position;
            progress.Report(position, 0, true);
        }
        return true;
    });
    if (!scanned) {
        std::fprintf(stderr, "error: the broken file cannot be read: %s\n", input.c_str());
        return 1;
    }
    if (scan.Video.Count <= 1) {
        std::fprintf(stderr, "error: no frames found\n");
        return 1;
    }

    // The frames in the order they lie in the broken file, copied into one media-data atom.
    std::vector<TRecoverFrame*> order;
    int64_t payload = 0;
    for (TRecoverFrames* list : {&scan.Video, &scan.Audio})
        for (TRecoverFrame& frame : list->Items) {
            order.push_back(&frame);
            payload += frame.Size;
        }
    std::sort(order.begin(), order.end(),
              [](const TRecoverFrame* a, const TRecoverFrame* b) { return a->Position < b->Position; });
    std::string head;
    PutU32BE(head, 16);
    head += "ftypqt  ";
    PutU32BE(head, 0);
    const bool large = payload + 8 > int64_t{UINT32_MAX};
    if (large) {
        PutU32BE(head, 1);
        head += "mdat";
        PutU64BE(head, static_cast<uint64_t>(payload + 16));
    } else {
        PutU32BE(head, static_cast<uint32_t>(payload + 8));
        head += "mdat";
    }

    std::filesystem::path temp = output;
    temp += ".part";
    FILE* in = std::fopen(input.c_str(), "rb");
    FILE* out = std::fopen(temp.c_str(), "wb");
    bool ok = in != nullptr && out != nullptr && WriteAll(out, head);
    int64_t position = static_cast<int64_t>(head.size());
    std::string buffer;
    int32_t written = 0;
    int64_t inputOffset = 0;
    for (TRecoverFrame* frame : order) {
        if (!ok) break;
        buffer.resize(static_cast<size_t>(frame->Size));
        ok = ::fseeko(in, frame->Position, SEEK_SET) == 0 &&
             std::fread(buffer.data(), 1, buffer.size(), in) == buffer.size() && WriteAll(out, buffer);
        std::printf("ofs=%lld, sample at %lld size %d\n", static_cast<long long>(frame->Position),
                    static_cast<long long>(position), frame->Size);
        inputOffset = frame->Position;
        progress.Report(inputOffset, ++written);
        frame->Position = position;
        position += frame->Size;
    }
    if (written > 0) progress.Report(inputOffset, written, true);
    std::string moov;
    if (ok) {
        RefillReference(*source, scan.Video, scan.Audio, audioFormat);
        TMOVWriter writer;
        moov = writer.BuildHeaderForFile(*source, moovPayload);
        ok = !moov.empty() && WriteAll(out, moov);
    }
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) {
        ok = std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0 && ok;
        ok = std::fclose(out) == 0 && ok;
    }
    // The output may have appeared while the frames were copied.
    if (ok && !ReplaceableByOutput(output)) {
        std::filesystem::remove(temp, ec);
        return NotReplaceable(output);
    }
    if (ok) std::filesystem::rename(temp, output, ec);
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        std::fprintf(stderr, "error: the output cannot be written: %s\n", output.c_str());
        return 1;
    }
    std::fflush(stdout);
    return 0;
}
