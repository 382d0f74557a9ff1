// Builders for GoPro recordings: GPMF payloads (big-endian key-length-value entries) and an MP4
// with a video track and the "gpmd" metadata track that carries one payload per second.
#pragma once

#include "TestSupport.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvant::test {

inline std::string Klv(std::string_view key, char type, uint8_t size, uint16_t repeat, std::string data) {
    std::string out = std::string(key) + type + static_cast<char>(size) + BE16(repeat) + data;
    out.resize(out.size() + (4 - data.size() % 4) % 4, '\0');
    return out;
}
inline std::string Nest(std::string_view key, const std::string& children) {
    return Klv(key, '\0', 1, static_cast<uint16_t>(children.size()), children);
}

// One drive: fix n of second s at 18 per second, heading north-east at about 50 km/h.
struct TGoProDrive {
    int FixesPerSecond = 18;
    int AccelPerSecond = 10; // the views' rate: every sample reaches them
    std::string AxisOrder;   // ORIN of newer cameras; empty: none (up/down, right/left, forward/back)
    int GpsFix = 3;          // GPSF
    std::string Start = "240501100000.000"; // GPSU of the first second, UTC
    double Lat(int s, int n) const { return 55.7 + 0.0001 * (s + n / double(FixesPerSecond)); }
    double Lon(int s, int n) const { return 37.5 + 0.00015 * (s + n / double(FixesPerSecond)); }
    double Alt(int s, int n) const { return 150.25 + 0.5 * s + 0.01 * n; }
    double Speed(int s, int n) const { return 13.5 + 0.05 * s + 0.002 * n; } // m/s
    // Raw accelerometer counts of channel `axis` (scale 418 to the m/s²).
    int16_t Accel(int s, int k, int axis) const {
        const int16_t base[3] = {4100, 50, -120};
        return static_cast<int16_t>(base[axis] + (axis + 1) * ((s * 7 + k * 3) % 41 - 20));
    }
};

inline std::string GpsuText(const TGoProDrive& drive, int second) {
    // The drive starts on a whole minute; seconds stay below 60 in these fixtures.
    std::string text = drive.Start;
    const int s = std::stoi(text.substr(10, 2)) + second;
    text[10] = static_cast<char>('0' + s / 10);
    text[11] = static_cast<char>('0' + s % 10);
    return text;
}

inline std::string GoProPayload(const TGoProDrive& drive, int second) {
    std::string accl;
    for (int k = 0; k < drive.AccelPerSecond; ++k)
        for (int axis = 0; axis < 3; ++axis)
            accl += BE16(static_cast<uint16_t>(drive.Accel(second, k, axis)));
    const std::string accelStream =
        Nest("STRM", Klv("STNM", 'c', 1, 13, "Accelerometer") + Klv("SIUN", 'c', 4, 1, "m/s\xB2") +
                         (drive.AxisOrder.empty() ? std::string() : Klv("ORIN", 'c', 1, 3, drive.AxisOrder)) +
                         Klv("SCAL", 's', 2, 1, BE16(418)) +
                         Klv("ACCL", 's', 6, static_cast<uint16_t>(drive.AccelPerSecond), accl));
    std::string gps5;
    for (int n = 0; n < drive.FixesPerSecond; ++n) {
        gps5 += BE32(static_cast<uint32_t>(std::lround(drive.Lat(second, n) * 1e7)));
        gps5 += BE32(static_cast<uint32_t>(std::lround(drive.Lon(second, n) * 1e7)));
        gps5 += BE32(static_cast<uint32_t>(std::lround(drive.Alt(second, n) * 1000)));
        gps5 += BE32(static_cast<uint32_t>(std::lround(drive.Speed(second, n) * 1000)));
        gps5 += BE32(static_cast<uint32_t>(std::lround(drive.Speed(second, n) * 100)));
    }
    std::string scale;
    for (const uint32_t s : {10000000u, 10000000u, 1000u, 1000u, 100u})
        scale += BE32(s);
    const std::string gpsStream =
        Nest("STRM", Klv("STNM", 'c', 1, 3, "GPS") +
                         Klv("GPSF", 'L', 4, 1, BE32(static_cast<uint32_t>(drive.GpsFix))) +
                         Klv("GPSU", 'U', 16, 1, GpsuText(drive, second)) +
                         Klv("GPSP", 'S', 2, 1, BE16(150)) + Klv("SCAL", 'l', 4, 5, scale) +
                         Klv("GPS5", 'l', 20, static_cast<uint16_t>(drive.FixesPerSecond), gps5));
    // A gyroscope stream that the reader has no use for.
    const std::string gyroStream =
        Nest("STRM", Klv("SCAL", 's', 2, 1, BE16(939)) + Klv("GYRO", 's', 6, 2, Zeros(12)));
    return Nest("DEVC", Klv("DVID", 'L', 4, 1, BE32(1)) + Klv("DVNM", 'c', 1, 6, "Camera") + accelStream +
                            gyroStream + gpsStream);
}

// A recording of `seconds` one-second payloads beside a video track of one sample a second.
inline std::string GoProMovie(int seconds, const std::function<std::string(int)>& payload) {
    const uint32_t videoSize = 512;
    const std::string ftyp = Atom("ftyp", "mp41" + BE32(0) + "mp41");
    const auto n = static_cast<uint32_t>(seconds);
    std::string mdat;
    std::vector<uint32_t> video, meta, metaSizes;
    for (int i = 0; i < seconds; ++i) {
        video.push_back(static_cast<uint32_t>(mdat.size()));
        mdat += std::string(videoSize, '\x55');
        const std::string p = payload(i);
        meta.push_back(static_cast<uint32_t>(mdat.size()));
        metaSizes.push_back(static_cast<uint32_t>(p.size()));
        mdat += p;
    }
    const uint32_t base = static_cast<uint32_t>(ftyp.size() + 8);
    const auto table = [&](std::string_view type, std::string head, const std::vector<uint32_t>& values,
                           uint32_t add) {
        head += BE32(static_cast<uint32_t>(values.size()));
        for (const uint32_t v : values)
            head += BE32(v + add);
        return FullAtom(type, 0, head);
    };
    const std::string avcConfig("\x01\x64\x00\x1F\xFF\xE1\x00\x04\x67\x64\x00\x1F\x01\x00\x02\x68\xEE", 17);
    const std::string videoStsz = FullAtom("stsz", 0, BE32(videoSize) + BE32(n));
    const std::string videoTrak =
        Trak(Tkhd(1, n * 1000, 640, 480), Mdhd(1000, n * 1000), Hdlr("vide", "GoPro AVC"),
             Stsd(VideoEntry("avc1", 640, 480, Atom("avcC", avcConfig))) + Stts({n, 1000}) + Stsc({1, 1, 1}) +
                 videoStsz + table("stco", {}, video, base));
    const std::string metaTrak =
        Trak(Tkhd(2, n * 1000, 0, 0), Mdhd(1000, n * 1000), Hdlr("meta", "GoPro MET"),
             Stsd(Atom("gpmd", Zeros(6) + BE16(1) + Zeros(4))) + Stts({n, 1000}) + Stsc({1, 1, 1}) +
                 table("stsz", BE32(0), metaSizes, 0) + table("stco", {}, meta, base));
    // The cameras' own user data: firmware, lens, serial and a block of settings in GPMF.
    const std::string udta = Atom(
        "udta",
        Atom("FIRM", "HD9.01.01.60.00") + Atom("LENS", "LAJ9032003702800") + Atom("CAME", Zeros(16)) +
            Atom("GPMF", Nest("DEVC", Klv("DVID", 'L', 4, 1, BE32(1)) + Klv("DVNM", 'c', 1, 6, "Global"))));
    return ftyp + Atom("mdat", mdat) + Atom("moov", Mvhd(1000, n * 1000) + videoTrak + metaTrak + udta);
}

} // namespace korvant::test
