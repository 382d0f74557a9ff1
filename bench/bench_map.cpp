// Drawing the route of a 10-hour drive (36,000 fixes) for the map: the time to build the route
// statement for one view and its size, at a whole-drive zoom, a city zoom and a street zoom.
#include "TestEnvironment.h"
#include "views/SampleDrive.h"

#include "views/MapState.h"

#include <benchmark/benchmark.h>
#include <cmath>

namespace korvant {
namespace {

struct TTenHours {
    std::unique_ptr<test::TSampleDrive> Drive = test::MakeSampleDrive(600, 60);
};

const TTenHours& Drive() {
    static const TTenHours drive;
    return drive;
}

// A 1280 x 800 view at `zoom` around the middle of the drive, as the page would report it.
TMapCallback ViewAt(const TMovingPoint& centre, int zoom) {
    const double metresPerPixel = 156543.03392 * std::cos(centre.Lat * M_PI / 180) / std::pow(2.0, zoom);
    const double halfWidth = 640 * metresPerPixel / (111319.49 * std::cos(centre.Lat * M_PI / 180));
    const double halfHeight = 400 * metresPerPixel / 111319.49;
    auto n = [](double v) { return std::to_string(v); };
    return *ParseMapCallback("http://callback/view?t=" + n(centre.Lat + halfHeight) +
                             "&l=" + n(centre.Lon - halfWidth) + "&b=" + n(centre.Lat - halfHeight) +
                             "&r=" + n(centre.Lon + halfWidth) + "&w=1280&h=800&x=" + n(centre.Lon) +
                             "&y=" + n(centre.Lat) + "&z=" + std::to_string(zoom));
}

void BM_RouteScript(benchmark::State& state) {
    const auto& models = Drive().Drive->Models;
    TMapState map([](const std::string&, bool) { return true; });
    map.Kind = TMapKind::Leaflet;
    map.TimeMarkSeconds = 300;
    map.ShowRoute(models, {}, true, false);
    const TMovingPoint& middle = models[models.size() / 2].Points.front();
    map.ApplyView(ViewAt(middle, static_cast<int>(state.range(0))), 1280, 800);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string script = map.RouteScript();
        bytes = script.size();
        benchmark::DoNotOptimize(script.data());
    }
    size_t fixes = 0;
    for (const auto& m : models)
        fixes += m.Points.size();
    state.counters["fixes"] = static_cast<double>(fixes);
    state.counters["script_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RouteScript)->Arg(10)->Arg(14)->Arg(17)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvant

int main(int argc, char** argv) {
    const auto config = korvant::test::PrepareTestEnvironment();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    korvant::test::RemoveTestEnvironment(config);
    return 0;
}
