// Firmware packages: reading the image out of the zip and hashing the package, the two passes
// over a download before anything is written to a card.
#include "services/FirmwareUpdate.h"
#include "services/ZipFile.h"
#include "services/ZipTestSupport.h"

#include <benchmark/benchmark.h>

namespace {

const std::string& Package() {
    static const std::string package =
        korvant::test::BuildZip({{"FW.BIN", korvant::test::NoisyText(16 << 20), true}});
    return package;
}

void BM_ZipExtractImage(benchmark::State& state) {
    for (auto _ : state) {
        korvant::TZipFile zip;
        zip.LoadFromString(Package());
        benchmark::DoNotOptimize(zip.Extract(0));
    }
    state.SetBytesProcessed(state.iterations() * (16 << 20));
}
BENCHMARK(BM_ZipExtractImage)->Unit(benchmark::kMillisecond);

void BM_PackageSha256(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(korvant::Sha256Hex(Package()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Package().size()));
}
BENCHMARK(BM_PackageSha256)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
