// Moving-info queries asked while a video plays: the values at an instant (ten times a second)
// and the graph columns of a whole recording.
#include "telemetry/MovingInfo.h"

#include "infra/Utils.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace korvant;

namespace {

const double T0 = EncodeDateTime({2024, 5, 1, 10, 0, 0, 0});
constexpr int Seconds = 3600;
constexpr int SensorRate = 10;

// One hour of driving: GPS at 1 Hz wandering around a town, G-sensor at 10 Hz.
TTrackInfo HourTrack() {
    TTrackInfo track;
    track.Items.reserve(Seconds * (SensorRate + 1));
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.05);
    double lat = 55.7512, lon = 37.6184, heading = 0;
    for (int s = 0; s < Seconds; ++s) {
        TTrackItem fix;
        fix.Kind = TrackItemGps;
        fix.Time = T0 + s * OneSecond;
        heading += noise(random);
        const double metres = 12 + 5 * std::sin(s / 60.0);
        lat += metres * std::cos(heading) / MetresPerDegree;
        lon += metres * std::sin(heading) / MetresPerDegree / std::cos(lat * M_PI / 180);
        fix.Lat = lat;
        fix.Lon = lon;
        fix.Alt = 150 + 20 * std::sin(s / 300.0);
        fix.Course = -1;
        fix.Speed = -1;
        track.Items.push_back(fix);
        for (int k = 0; k < SensorRate; ++k) {
            TTrackItem sample;
            sample.Kind = TrackItemGSensor;
            sample.Time = T0 + (s + k / static_cast<double>(SensorRate)) * OneSecond;
            sample.X = noise(random);
            sample.Y = noise(random);
            sample.Z = 1 + noise(random);
            track.Items.push_back(sample);
        }
    }
    return track;
}

const TMovingInfo& HourModel() {
    static const TMovingInfo model = TMovingInfo::CreateFromTrack(HourTrack(), "", false);
    return model;
}

void BM_CreateFromTrack(benchmark::State& state) {
    const TTrackInfo track = HourTrack();
    for (auto _ : state)
        benchmark::DoNotOptimize(TMovingInfo::CreateFromTrack(track, "", false));
}
BENCHMARK(BM_CreateFromTrack)->Unit(benchmark::kMillisecond);

// Times spread over the whole hour in random order, so that no cache line stays warm by luck.
void BM_ValueAt(benchmark::State& state) {
    const TMovingInfo& model = HourModel();
    std::vector<double> times(4096);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> at(model.StartTime, model.EndTime);
    for (double& t : times)
        t = at(random);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.ValueAt(times[i]));
        i = (i + 1) & (times.size() - 1);
    }
}
BENCHMARK(BM_ValueAt);

// Playback: ten steps a second, one after the other.
void BM_ValueAtPlayback(benchmark::State& state) {
    const TMovingInfo& model = HourModel();
    double t = model.StartTime;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.ValueAt(t));
        t += 0.1 * OneSecond;
        if (t > model.EndTime) t = model.StartTime;
    }
}
BENCHMARK(BM_ValueAtPlayback);

// 1000 columns over the whole hour (arg 0) or over one minute of it (arg 1).
template <TMovingSeries Series> void BM_SampleSeries(benchmark::State& state) {
    const TMovingInfo& model = HourModel();
    const double start = state.range(0) == 0 ? model.StartTime : model.StartTime + 1800 * OneSecond;
    const double end = state.range(0) == 0 ? model.EndTime : start + 60 * OneSecond;
    std::vector<TGraphColumn> columns(1000);
    for (auto _ : state) {
        model.SampleSeries(Series, start, end, columns);
        benchmark::DoNotOptimize(columns.data());
    }
}
BENCHMARK(BM_SampleSeries<TMovingSeries::Speed>)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleSeries<TMovingSeries::Magnitude>)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Segments(benchmark::State& state) {
    const TMovingInfo& model = HourModel();
    for (auto _ : state)
        benchmark::DoNotOptimize(model.Segments(-1));
}
BENCHMARK(BM_Segments)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
