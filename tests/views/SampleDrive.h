// A made-up city drive for pictures and timings: consecutive one-minute files with a GPS point
// per second (speed changes, a stop, turns, a hill) and G-sensor samples ten times a second.
#pragma once

#include "views/TimelineData.h"

#include <cmath>
#include <memory>
#include <string>

namespace korvant::test {

// Entry.Models points at the Models member of the same object, so the drive is handed out through
// a unique_ptr whose target never moves and the pointer stays valid as long as the drive lives.
struct TSampleDrive {
    std::vector<TMovingInfo> Models;
    TTimelineEntry Entry;
};

// Speed in km/h at t seconds from the start. It is zero strictly between 70 and 88 s, and the ramp
// rises linearly over 12 s on each side of that stop: at t = 64 the ramp is min(1, 6/12, 24/12) =
// 0.5. From 115 to 130 s an extra 0 to 35 km/h is added on top.
inline double DriveSpeed(double t) {
    if (t > 70 && t < 88) return 0; // waiting at lights
    const double ramp = std::min({1.0, std::abs(t - 70) / 12, std::abs(t - 88) / 12});
    return std::max(0.0, ramp * (48 + 22 * std::sin(t / 23) + 9 * std::sin(t / 6.5)) +
                             35 * std::clamp((t - 115) / 15, 0.0, 1.0));
}

// Each file gets one point per second including both ends, so the last point of a file and the
// first of the next share an instant (t0 + secondsPerFile equals the next t0). It gets ten samples
// a second with the end left out.
inline std::unique_ptr<TSampleDrive> MakeSampleDrive(int files = 3, double secondsPerFile = 60) {
    auto drive = std::make_unique<TSampleDrive>();
    // The start is a day serial plus 8 hours, 12 minutes (twelve times sixty seconds) and 5
    // seconds.
    const TDateTime start = 45000.5 + 8 * OneHour + 12 * OneSecond * 60 + 5 * OneSecond;
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so every run builds the same drive. The
    // top 24 of its 32 bits divided by 2^24 give [0, 1), and the result is shifted to [-0.5, 0.5).
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (static_cast<double>(seed >> 8) / (1u << 24)) - 0.5;
    };
    // Position, trip and both counters live outside the file loop, so the route and the indices
    // run on without a jump from one file into the next.
    double lat = 55.7512, lon = 37.6184, trip = 0;
    int pointIndex = 0, sampleIndex = 0;
    for (int f = 0; f < files; ++f) {
        TMovingInfo info;
        const double t0 = f * secondsPerFile;
        for (int i = 0; i <= static_cast<int>(secondsPerFile); ++i) {
            const double t = t0 + i;
            TMovingPoint p;
            p.Time = start + t * OneSecond;
            p.Speed = DriveSpeed(t);
            // The course swings about 40° either side of north and turns 90° after t = 100. Adding
            // 360 before fmod keeps the course in 0..360 when the sine is negative.
            p.Course = std::fmod(360 + 40 * std::sin(t / 40) + (t > 100 ? 90 : 0), 360);
            p.Alt = 152 + 18 * std::sin(t / 45) + 0.4 * noise();
            // km/h divided by 3.6 gives the metres covered in one one-second step, and the trip
            // adds them up in metres.
            trip += p.Speed / 3.6;
            p.Trip = trip;
            // 0.0174533 turns degrees into radians. The north and east parts of the step, in
            // metres, are each divided by a metres-per-degree figure for their axis.
            lat += p.Speed / 3.6 * std::cos(p.Course * 0.0174533) / 111195;
            lon += p.Speed / 3.6 * std::sin(p.Course * 0.0174533) / 62700;
            p.Lat = lat;
            p.Lon = lon;
            p.Index = pointIndex++;
            info.Points.push_back(p);
        }
        for (int i = 0; i < static_cast<int>(secondsPerFile * 10); ++i) {
            const double t = t0 + i / 10.0;
            TMovingSample s;
            s.Time = start + t * OneSecond;
            // Longitudinal acceleration in g: the speed change over one second, divided by 3.6 to
            // get m/s per second, then by 9.81.
            s.Y = (DriveSpeed(t + 0.5) - DriveSpeed(t - 0.5)) / 3.6 / 9.81 + 0.02 * noise();
            s.X = 0.18 * std::sin(t / 9) * DriveSpeed(t) / 60 + 0.02 * noise();
            // At each whole second divisible by 37 a larger random bump is added to Z.
            s.Z = 0.04 * noise() + (static_cast<int>(t) % 37 == 0 ? 0.35 * noise() : 0);
            s.Index = sampleIndex++;
            info.Samples.push_back(s);
        }
        // Called only after every sample of the file is in place, because the magnitudes are
        // derived from X, Y and Z.
        info.ComputeSensorMagnitudes();
        info.StartTime = info.Points.front().Time;
        info.EndTime = info.Points.back().Time;
        info.FixQuality = 2;
        drive->Models.push_back(std::move(info));

        TFileItemSubitem file;
        file.Video.Name = "FILE" + std::to_string(1001 + f) + ".MOV";
        file.Video.State = 3;
        // Each file takes an equal share of the span: with 3 files, file 1 covers 1/3 to 2/3.
        file.Video.RelStart = static_cast<long double>(f) / files;
        file.Video.RelEnd = static_cast<long double>(f + 1) / files;
        drive->Entry.Files.push_back(file);
    }
    drive->Entry.Models = &drive->Models;
    drive->Entry.SpanStart = start;
    // With the defaults, 3 files of 60 s end 180 s after the start.
    drive->Entry.SpanEnd = start + files * secondsPerFile * OneSecond;
    return drive;
}

} // namespace korvant::test
