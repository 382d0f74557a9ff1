// Opening a recording: the atom walk and the sample index of a long track, and the memory the
// index takes compared with its raw sample records.
//
//   bench_mov_index [benchmark flags]   timings
//   bench_mov_index --memory [N]        peak memory of opening an N-sample file (default 1,000,000)
//   bench_mov_index --write PATH [N]    writes the synthetic file, e.g. for `korvant info`
#include "TestSupport.h"
#include "media/Sources.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

using namespace korvant;
using namespace korvant::test;

namespace {

constexpr int32_t SamplesPerChunk = 10;
constexpr int32_t GopLength = 25;
constexpr uint32_t FrameDelta = 512; // 25 fps in a 12,800 time scale

// A video track as a recorder with B-frames writes it: sizes one by one, a composition offset
// per frame, a sync sample per GOP and chunks of ten frames with 64-bit offsets. The media data
// itself is left out; only the index must be valid.
std::string SyntheticMovie(int32_t samples) {
    const int32_t chunks = (samples + SamplesPerChunk - 1) / SamplesPerChunk;
    std::string stsz = BE32(0) + BE32(static_cast<uint32_t>(samples));
    std::string ctts;
    uint32_t cttsEntries = 0;
    std::string stss;
    uint32_t keys = 0;
    std::vector<uint32_t> sizes(static_cast<size_t>(samples));
    std::minstd_rand random(1);
    for (int32_t i = 0; i < samples; ++i) {
        const int32_t inGop = i % GopLength;
        sizes[static_cast<size_t>(i)] = inGop == 0 ? 60000 + random() % 20000 : 4000 + random() % 12000;
        stsz += BE32(sizes[static_cast<size_t>(i)]);
        // I P B B P B B …: references two frames later, B-frames not at all.
        const uint32_t offset = inGop == 0 ? 2 * FrameDelta : (inGop % 3 == 1 ? 3 * FrameDelta : 0);
        ctts += BE32(1) + BE32(offset);
        ++cttsEntries;
        if (inGop == 0) {
            stss += BE32(static_cast<uint32_t>(i + 1));
            ++keys;
        }
    }
    std::string co64 = BE32(static_cast<uint32_t>(chunks));
    uint64_t offset = 4096;
    for (int32_t c = 0; c < chunks; ++c) {
        co64 += BE64(offset);
        for (int32_t j = c * SamplesPerChunk; j < std::min(samples, (c + 1) * SamplesPerChunk); ++j)
            offset += sizes[static_cast<size_t>(j)];
    }
    const uint32_t duration = static_cast<uint32_t>(samples) * FrameDelta;
    const std::string stbl =
        Stsd(VideoEntry("avc1", 1920, 1080)) + Stts({static_cast<uint32_t>(samples), FrameDelta}) +
        FullAtom("ctts", 0, BE32(cttsEntries) + ctts) + Stsc({1, static_cast<uint32_t>(SamplesPerChunk), 1}) +
        FullAtom("stsz", 0, stsz) + FullAtom("co64", 0, co64) + FullAtom("stss", 0, BE32(keys) + stss);
    const std::string moov =
        Atom("moov", Mvhd(1000, duration / 12800 * 1000) + Trak(Tkhd(1, duration / 12800 * 1000, 1920, 1080),
                                                                Mdhd(12800, duration),
                                                                Hdlr("vide", "VideoHandler"), stbl));
    return Ftyp() + moov + Atom("mdat", Zeros(64));
}

// The same video written as a recorder that must survive a power cut writes it: an index with
// empty tables, then one fragment per GOP whose track run gives each frame's size, flags and
// composition offset.
std::string SyntheticFragmentedMovie(int32_t samples) {
    const std::string empty = Stts({}) + Stsc({}) + Stsz(0, {}) + Stco({});
    std::string file =
        Ftyp() +
        Atom("moov",
             Mvhd(1000, 0) +
                 Trak(Tkhd(1, 0, 1920, 1080), Mdhd(12800, 0), Hdlr("vide", "VideoHandler"),
                      Stsd(VideoEntry("avc1", 1920, 1080)) + empty) +
                 Atom("mvex", FullAtom("trex", 0, BE32(1) + BE32(1) + BE32(FrameDelta) + BE32(0) + BE32(0))));
    std::minstd_rand random(1);
    for (int32_t first = 0; first < samples; first += GopLength) {
        const int32_t count = std::min(GopLength, samples - first);
        std::string entries;
        uint32_t bytes = 0;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t size = i == 0 ? 60000 + random() % 20000 : 4000 + random() % 12000;
            const uint32_t offset = i == 0 ? 2 * FrameDelta : (i % 3 == 1 ? 3 * FrameDelta : 0);
            entries += BE32(size) + BE32(i == 0 ? 0x02000000 : 0x01010000) + BE32(offset);
            bytes += size;
        }
        // Data offsets count from the fragment's start.
        std::string trun = FullAtom("trun", 0, BE32(static_cast<uint32_t>(count)) + BE32(0) + entries);
        trun.replace(9, 3, std::string("\x00\x0E\x01", 3));
        std::string tfhd = FullAtom("tfhd", 0, BE32(1));
        tfhd.replace(9, 3, std::string("\x02\x00\x00", 3));
        const std::string traf =
            Atom("traf", tfhd + FullAtom("tfdt", 1, BE64(static_cast<uint64_t>(first) * FrameDelta)) + trun);
        file += Atom("moof", FullAtom("mfhd", 0, BE32(static_cast<uint32_t>(first / GopLength + 1))) + traf);
        // The media data itself is left out: only the index must be valid.
        file += Atom("mdat", "");
        benchmark::DoNotOptimize(bytes);
    }
    return file;
}

std::filesystem::path WriteSyntheticMovie(int32_t samples, bool fragmented = false) {
    auto path = std::filesystem::temp_directory_path() /
                ("korvant_bench_index_" + std::to_string(samples) + (fragmented ? "_fragmented_" : "_") +
                 std::to_string(::getpid()) + ".mov");
    WriteFile(path, fragmented ? SyntheticFragmentedMovie(samples) : SyntheticMovie(samples));
    return path;
}

// A file per sample count and layout (negative counts: fragmented), written once per run and
// removed at exit.
const std::filesystem::path& SyntheticFile(int32_t samples) {
    struct TFiles {
        std::map<int32_t, std::filesystem::path> Paths;
        ~TFiles() {
            for (const auto& entry : Paths)
                std::filesystem::remove(entry.second);
        }
    };
    static TFiles files;
    auto it = files.Paths.find(samples);
    if (it == files.Paths.end())
        it = files.Paths.emplace(samples, WriteSyntheticMovie(std::abs(samples), samples < 0)).first;
    return it->second;
}

void BM_OpenSourceFile(benchmark::State& state) {
    const int32_t samples = static_cast<int32_t>(state.range(0));
    const auto& path = SyntheticFile(state.range(1) != 0 ? -samples : samples);
    for (auto _ : state) {
        auto source = OpenSourceFile(path);
        if (!source || source->Track(0).GetCount() != samples) {
            state.SkipWithError("the synthetic file did not open in full");
            break;
        }
        benchmark::DoNotOptimize(source.get());
    }
    state.SetItemsProcessed(state.iterations() * samples);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
// A three-minute clip, an hour and eleven hours of 25 fps video; an hour written in fragments.
BENCHMARK(BM_OpenSourceFile)
    ->ArgNames({"samples", "fragmented"})
    ->Args({4500, 0})
    ->Args({90000, 0})
    ->Args({1000000, 0})
    ->Args({90000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_FindSampleAtTime(benchmark::State& state) {
    const int32_t samples = 1000000;
    auto source = OpenSourceFile(SyntheticFile(samples));
    ISourceTrack& track = source->Track(0);
    std::minstd_rand random(7);
    const double end = static_cast<double>(samples) * FrameDelta;
    for (auto _ : state) {
        double time = static_cast<double>(random() % static_cast<uint64_t>(end)) + 1;
        benchmark::DoNotOptimize(FindSampleAtTime(track, time, true));
    }
}
BENCHMARK(BM_FindSampleAtTime);

// --- memory mode ---

int64_t StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0) return std::stoll(line.substr(length + 1));
    return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

int RunMemoryMode(int32_t samples) {
    const auto path = WriteSyntheticMovie(samples);
    ::malloc_trim(0);
    if (!ResetPeakMemory()) {
        std::fprintf(stderr, "cannot reset the peak memory figure (/proc/self/clear_refs)\n");
        std::filesystem::remove(path);
        return 1;
    }
    const int64_t baseKb = StatusKb("VmRSS:");
    auto source = OpenSourceFile(path);
    const int64_t peakKb = StatusKb("VmHWM:");
    ::malloc_trim(0); // what the source holds, not what the allocator keeps for later
    const int64_t heldKb = StatusKb("VmRSS:");
    const bool ok = source && source->Track(0).GetCount() == samples;
    const double rawMb = static_cast<double>(samples) * sizeof(TSourceSample) / 1e6;
    const double peakMb = static_cast<double>(peakKb - baseKb) * 1024 / 1e6;
    const double heldMb = static_cast<double>(heldKb - baseKb) * 1024 / 1e6;
    std::printf("index memory: %d samples, file %.1f MB, raw records %d x %zu B = %.1f MB\n", samples,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6, samples, sizeof(TSourceSample),
                rawMb);
    std::printf("  peak while opening: %.1f MB (%.2fx the raw records)\n", peakMb, peakMb / rawMb);
    std::printf("  held by the open source: %.1f MB (%.2fx the raw records)\n", heldMb, heldMb / rawMb);
    std::printf("  goal: peak within 2x the raw records: %s\n", !ok                   ? "NOT OPENED"
                                                                : peakMb <= 2 * rawMb ? "met"
                                                                                      : "MISSED");
    source.reset();
    std::filesystem::remove(path);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--memory") == 0)
        return RunMemoryMode(argc >= 3 ? std::stoi(argv[2]) : 1000000);
    if (argc >= 3 && std::strcmp(argv[1], "--write") == 0) {
        WriteFile(argv[2], SyntheticMovie(argc >= 4 ? std::stoi(argv[3]) : 1000000));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
