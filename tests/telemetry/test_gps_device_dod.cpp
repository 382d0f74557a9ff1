// Records hidden in "free" atoms after the audio chunks of a recording: both record layouts, the
// ring of masked blocks and its running number, the file walk, damaged files, and exiftool as an
// independent reader of the same bytes.
#include "GpsTestSupport.h"
#include "TestSupport.h"

#include "infra/ByteReader.h"
#include "infra/Utils.h"
#include "media/Sources.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/formats/Gps_DOD.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

using namespace korvant;
using namespace korvant::test;

namespace {

// --- one fix in the masked 52-byte block layout ---

struct TDodFix {
    int32_t Sequence = 1;
    int Year = 2024, Month = 5, Day = 1, Hour = 10, Minute = 0, Second = 0;
    double Lat = 55.7, Lon = 37.5;
    int32_t Speed = 1400;  // the recorder's unit: 28 to the km/h
    int16_t Course = 9000; // hundredths of a degree, -180..180
};

std::string DodBlock(const TDodFix& f, uint8_t key1, uint8_t key2) {
    std::string b;
    PutU32LE(b, 1);
    PutU32LE(b, 0);
    PutU32LE(b, static_cast<uint32_t>(f.Sequence));
    b += {1, static_cast<char>(f.Hour), static_cast<char>(f.Minute), static_cast<char>(f.Second)};
    PutU32LE(b, static_cast<uint32_t>(std::lround(f.Lat * 1e7)));
    b += static_cast<char>(key1);
    b += "ATC";
    PutU32LE(b, static_cast<uint32_t>(std::lround(f.Lon * 1e7)));
    b += static_cast<char>(key2);
    b += "001";
    PutU32LE(b, static_cast<uint32_t>(f.Speed));
    PutU16LE(b, static_cast<uint16_t>(f.Course));
    PutU16LE(b, 0);
    PutU32LE(b, 150000); // altitude, not read
    PutU16LE(b, static_cast<uint16_t>(f.Year));
    b += {static_cast<char>(f.Month), static_cast<char>(f.Day), 0, 0, 0, 0};
    for (size_t i = 0; i < 52; ++i) {
        if (i < 20 || (i >= 24 && i < 28)) b[i] = static_cast<char>(b[i] ^ key1);
        if (i >= 32) b[i] = static_cast<char>(b[i] ^ key2);
    }
    return b;
}

// The record body: a 32-byte text head, the blocks, then one G-sensor reading (bytes at 0, 4, 8).
std::string DodBody(const std::vector<std::string>& blocks, int8_t x = 0, int8_t z = 0, int8_t y = 0) {
    std::string body = "20130318.01";
    body.resize(32, '\0');
    for (const auto& b : blocks)
        body += b;
    std::string sensor(12, '\0');
    sensor[0] = static_cast<char>(x);
    sensor[4] = static_cast<char>(z);
    sensor[8] = static_cast<char>(y);
    return body + sensor;
}

// A 32 KiB "free" atom carrying the body, as the recorders write them; with `bufferLength` the
// payload length is that of the whole record buffer, as many recorders give it.
std::string DodAtom(const std::string& body, uint32_t atomSize = 0x8000, bool bufferLength = false) {
    std::string atom = BE32(atomSize) + "free" + "GPS ";
    PutU32LE(atom, static_cast<uint32_t>(bufferLength ? atomSize - 16 : body.size()));
    atom += body;
    if (atom.size() < atomSize) atom.resize(atomSize, '\0');
    return atom;
}

// The older layout: one fix of 84 bytes, numbers in 4-byte slots, UTC, ddmm.mmmm positions.
std::string DodFixedBody(int hour, int minute, int second, int ms, float lat, float lon, float speed,
                         float course, int year, int month, int day) {
    std::string body(32, '\0');
    for (const int v : {hour, minute, second, ms})
        PutU32LE(body, static_cast<uint32_t>(v));
    const auto real = [&](float v) { PutU32LE(body, std::bit_cast<uint32_t>(v)); };
    real(lat);
    PutU32LE(body, 'N');
    real(lon);
    PutU32LE(body, 'E');
    real(speed);
    real(course);
    for (const int v : {year - 2000, month, day})
        PutU32LE(body, static_cast<uint32_t>(v));
    return body;
}

// A ring of five slots: record n lives in slot n mod 5 and the newest one is the fix to take.
const int RingSlots = 5;
TDodFix RingFix(int n) {
    TDodFix f;
    f.Sequence = n + 1;
    const int t = 10 * 3600 + n;
    f.Hour = t / 3600;
    f.Minute = t / 60 % 60;
    f.Second = t % 60;
    f.Lat = 55.70 + 0.0001 * n;
    f.Lon = 37.50 + 0.00015 * n;
    f.Speed = 1400 + 7 * n;
    f.Course = static_cast<int16_t>((n % 2 == 0 ? -1500 : 4500) + n * 10); // odd seconds head west
    return f;
}
std::string RingBody(int newest) {
    std::vector<std::string> slots(static_cast<size_t>(std::min(newest + 1, RingSlots)));
    for (int n = std::max(0, newest - RingSlots + 1); n <= newest; ++n)
        slots[static_cast<size_t>(n % RingSlots)] =
            DodBlock(RingFix(n), static_cast<uint8_t>(0x35 + n), static_cast<uint8_t>(0x5A + 3 * n));
    return DodBody(slots, -64, 0, 32); // X 1 g, Z 0, Y -0.5 g
}

// --- a recording: a video and an audio track, one sample each per second, and after every audio
// sample whatever `afterAudio` gives (usually a "free" atom) ---

std::string Table(std::string_view type, const std::vector<uint32_t>& values) {
    std::string body = BE32(static_cast<uint32_t>(values.size()));
    for (const uint32_t v : values)
        body += BE32(v);
    return FullAtom(type, 0, body);
}

const std::string AvcConfig =
    std::string("\x01\x64\x00\x1F\xFF\xE1\x00\x04\x67\x64\x00\x1F\x01\x00\x02\x68\xEE", 17);

// With `indexFirst` the index comes before the media data, as in files that stay readable when
// the recording is cut off.
// `videoHead` gives the first bytes of each video sample (the rest is filler).
std::string DodMovie(int seconds, const std::function<std::string(int)>& afterAudio, bool indexFirst = false,
                     const std::function<std::string(int)>& videoHead = {}) {
    const uint32_t videoSize = 512, audioSize = 256;
    const std::string ftyp = Ftyp();
    const auto n = static_cast<uint32_t>(seconds);
    std::string mdat;
    std::vector<uint32_t> video, audio; // offsets within the media data
    for (int i = 0; i < seconds; ++i) {
        video.push_back(static_cast<uint32_t>(mdat.size()));
        std::string picture = videoHead ? videoHead(i) : std::string();
        picture.resize(videoSize, '\x55');
        mdat += picture;
        audio.push_back(static_cast<uint32_t>(mdat.size()));
        mdat += std::string(audioSize, '\0');
        mdat += afterAudio(i);
    }
    const auto moov = [&](uint32_t base) {
        const auto trak = [&](uint32_t id, uint32_t scale, std::string_view handler, const std::string& entry,
                              uint32_t size, std::vector<uint32_t> offsets) {
            for (auto& o : offsets)
                o += base;
            const std::string stbl = Stsd(entry) + Stts({n, scale}) + Stsc({1, 1, 1}) +
                                     FullAtom("stsz", 0, BE32(size) + BE32(n)) + Table("stco", offsets);
            return Trak(Tkhd(id, n * 1000, handler == "vide" ? 640 : 0, handler == "vide" ? 480 : 0),
                        Mdhd(scale, n * scale), Hdlr(handler, "Handler"), stbl);
        };
        return Atom("moov", Mvhd(1000, n * 1000) +
                                trak(1, 1000, "vide", VideoEntry("avc1", 640, 480, Atom("avcC", AvcConfig)),
                                     videoSize, video) +
                                trak(2, 8000, "soun", AudioEntry("mp4a", 1, 16, 8000), audioSize, audio));
    };
    if (!indexFirst) return ftyp + Atom("mdat", mdat) + moov(static_cast<uint32_t>(ftyp.size() + 8));
    const size_t moovSize = moov(0).size();
    return ftyp + moov(static_cast<uint32_t>(ftyp.size() + moovSize + 8)) + Atom("mdat", mdat);
}

std::vector<TTrackItem> Fixes(const std::vector<TTrackItem>& items) {
    std::vector<TTrackItem> out;
    for (const auto& item : items)
        if (item.Kind == TrackItemGps && (item.Lat != 0 || item.Lon != 0)) out.push_back(item);
    return out;
}

double RingTime(int n) {
    const TDodFix f = RingFix(n);
    return EncodeDateTime({f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second, 0});
}

void ExpectRingFix(const TTrackItem& item, int n, const std::string& what) {
    const TDodFix f = RingFix(n);
    EXPECT_NEAR(item.Lat, f.Lat, 1e-7) << what << " fix " << n;
    EXPECT_NEAR(item.Lon, f.Lon, 1e-7) << what << " fix " << n;
    EXPECT_NEAR(item.Speed, f.Speed / 28.0, 1e-9) << what << " fix " << n;
    const double course = f.Course < 0 ? f.Course / 100.0 + 360 : f.Course / 100.0;
    EXPECT_NEAR(item.Course, course, 1e-9) << what << " fix " << n;
}

} // namespace

TEST(DodRecords, BlockRingGivesTheNewestFixOnceAndTheSensorReading) {
    TGpsFormat_DOD dod;
    // Record 3 is the newest of the ring; the second record repeats the ring unchanged (the
    // recorder wrote no new fix in that second): one fix, two sensor readings.
    const std::string record = "MyDoDprfx" + RingBody(3);
    const auto items = ReadRecords(dod, {record, record, "MyDoDprfx" + RingBody(4)});
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].Kind, TrackItemGps);
    EXPECT_NEAR(items[0].Time, RingTime(3), 1e-9);
    ExpectRingFix(items[0], 3, "ring");
    EXPECT_EQ(items[1].Kind, TrackItemGSensor);
    EXPECT_DOUBLE_EQ(items[1].X, 1);
    EXPECT_DOUBLE_EQ(items[1].Z, 0);
    EXPECT_DOUBLE_EQ(items[1].Y, -0.5);
    EXPECT_EQ(items[2].Kind, TrackItemGSensor); // the repeat: sensor only
    EXPECT_EQ(items[3].Kind, TrackItemGps);
    ExpectRingFix(items[3], 4, "ring");
}

TEST(DodRecords, CourseSignMarkersAndBadDates) {
    TGpsFormat_DOD dod;
    TDodFix west;
    west.Course = -1500;
    // Two of the six markers damaged still count as a block; four damaged do not.
    std::string damaged = DodBlock(west, 0x11, 0x22);
    damaged[21] = 'x';
    damaged[30] = 'x';
    auto items = ReadRecords(dod, {"MyDoDprfx" + DodBody({damaged})});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_DOUBLE_EQ(items[0].Course, 345);
    damaged[22] = 'x';
    damaged[31] = 'x';
    EXPECT_EQ(CountKind(ReadRecords(dod, {"MyDoDprfx" + DodBody({damaged})}), TrackItemGps), 0u);

    // A block dated 31 February gives no fix; the records around it still do.
    TDodFix bad = RingFix(1);
    bad.Month = 2;
    bad.Day = 31;
    items = ReadRecords(dod, {"MyDoDprfx" + DodBody({DodBlock(RingFix(0), 1, 2)}),
                              "MyDoDprfx" + DodBody({DodBlock(bad, 1, 2)}),
                              "MyDoDprfx" + DodBody({DodBlock(RingFix(2), 1, 2)})});
    ASSERT_EQ(items.size(), 2u);
    ExpectRingFix(items[0], 0, "before");
    ExpectRingFix(items[1], 2, "after");

    // Without the prefix the record is another format's.
    EXPECT_TRUE(ReadRecords(dod, {RingBody(0)}).empty());
}

TEST(DodRecords, OlderFixedLayout) {
    TGpsFormat_DOD dod;
    const auto items = ReadRecords(
        dod, {"MyDoDprfx" + DodFixedBody(10, 11, 12, 500, 5545.1234f, 3737.0510f, 54.5f, 123.5f, 2024, 3, 5),
              "MyDoDprfx" + DodFixedBody(10, 11, 13, 0, 5545.1234f, 3737.0510f, 54.5f, 123.5f, 2024, 2, 30)});
    ASSERT_EQ(items.size(), 1u); // 30 February gives no fix
    EXPECT_EQ(items[0].Kind, TrackItemGps);
    EXPECT_NEAR(items[0].Time, EncodeDateTime({2024, 3, 5, 10, 11, 12, 500}) + LocalTimeOffset(), 1e-9);
    EXPECT_NEAR(items[0].Lat, 55.752057, 2e-6);
    EXPECT_NEAR(items[0].Lon, 37.617517, 2e-6);
    EXPECT_DOUBLE_EQ(items[0].Speed, 54.5);
    EXPECT_DOUBLE_EQ(items[0].Course, 123.5);
}

TEST(DodRecordings, LoadedThroughTheManager) {
    TTempDir dir("dod_movie");
    const int seconds = 12;
    const auto path = dir / "clip.mov";
    WriteFile(path, DodMovie(seconds, [](int i) { return DodAtom(RingBody(i)); }));

    auto container = OpenSourceFile(path);
    ASSERT_TRUE(container);
    TGpsFormat_DOD dod;
    EXPECT_TRUE(dod.HasContainerData(*container));
    EXPECT_TRUE(GpsInfoManager().HasTelemetry(*container));
    TGPSRawItems raw;
    ASSERT_TRUE(dod.ReadContainerRawItems(*container, raw));
    ASSERT_EQ(raw.size(), static_cast<size_t>(seconds));
    EXPECT_NEAR(raw[5].Time * SecondsPerDay, 5, 1e-9); // the audio sample's time

    const TLoaded loaded = LoadMovie(path);
    ASSERT_TRUE(loaded.Ok);
    EXPECT_EQ(loaded.Track.FormatName, "movDOD");
    const auto fixes = Fixes(loaded.Track.Items);
    ASSERT_EQ(fixes.size(), static_cast<size_t>(seconds));
    for (int n = 0; n < seconds; ++n) {
        ExpectRingFix(fixes[static_cast<size_t>(n)], n, "movie");
        // Re-timed to the video, still one second apart.
        if (n > 0) {
            EXPECT_NEAR((fixes[static_cast<size_t>(n)].Time - fixes[static_cast<size_t>(n) - 1].Time) *
                            SecondsPerDay,
                        1, 1e-3);
        }
    }
    EXPECT_EQ(CountKind(loaded.Track.Items, TrackItemGSensor), static_cast<size_t>(seconds));
}

TEST(DodRecordings, BufferLengthRecordsAreReadOnlyAsFarAsTheirBlocks) {
    TTempDir dir("dod_buffer");
    const int seconds = 8;
    const auto path = dir / "clip.mov";
    // Record 2 ends just after its blocks: where the reading would be there is only padding.
    WriteFile(path, DodMovie(seconds, [](int i) {
                  std::string body = RingBody(i);
                  if (i == 2) body.resize(body.size() - 12);
                  return DodAtom(body, 0x8000, true);
              }));
    auto container = OpenSourceFile(path);
    ASSERT_TRUE(container);
    TGpsFormat_DOD dod;
    TGPSRawItems raw;
    ASSERT_TRUE(dod.ReadContainerRawItems(*container, raw));
    ASSERT_EQ(raw.size(), static_cast<size_t>(seconds));
    for (int i = 0; i < seconds; ++i) {
        const size_t blocks = static_cast<size_t>(std::min(i + 1, RingSlots));
        std::string expected = RingBody(i).substr(0, 32 + blocks * 52 + 12);
        if (i == 2) expected.replace(expected.size() - 12, 12, Zeros(12));
        EXPECT_EQ(raw[static_cast<size_t>(i)].Text, "MyDoDprfx" + expected) << i;
    }
    const TLoaded loaded = LoadMovie(path);
    ASSERT_TRUE(loaded.Ok);
    const auto fixes = Fixes(loaded.Track.Items);
    ASSERT_EQ(fixes.size(), static_cast<size_t>(seconds));
    for (int n = 0; n < seconds; ++n)
        ExpectRingFix(fixes[static_cast<size_t>(n)], n, "buffer");
    EXPECT_EQ(CountKind(loaded.Track.Items, TrackItemGSensor), static_cast<size_t>(seconds - 1));
}

TEST(DodRecordings, AVideoSampleThatLooksLikeARecordIsNotReadAsOne) {
    TTempDir dir("dod_lookalike");
    const int seconds = 8;
    const auto path = dir / "clip.mov";
    // Every picture begins like a record atom holding a fix far away.
    TDodFix elsewhere = RingFix(0);
    elsewhere.Sequence = 100;
    elsewhere.Lat = 10;
    elsewhere.Lon = 10;
    const std::string lookalike = DodAtom(DodBody({DodBlock(elsewhere, 1, 2)})).substr(0, 200);
    WriteFile(path, DodMovie(
                        seconds, [](int i) { return DodAtom(RingBody(i)); }, false,
                        [&](int) { return lookalike; }));
    const TLoaded loaded = LoadMovie(path);
    ASSERT_TRUE(loaded.Ok);
    const auto fixes = Fixes(loaded.Track.Items);
    ASSERT_EQ(fixes.size(), static_cast<size_t>(seconds));
    for (int n = 0; n < seconds; ++n)
        ExpectRingFix(fixes[static_cast<size_t>(n)], n, "lookalike");
}

TEST(DodRecordings, OnlyTheFirstSixAudioSamplesAreSearchedBlind) {
    TTempDir dir("dod_six");
    // Other "free" atoms (no GPS subtype) after the first samples are walked over.
    const auto plainFree = [](int) { return Atom("free", Zeros(100)); };
    struct Case {
        const char* Name;
        int FirstWithRecords;
        size_t Expected;
    } cases[] = {{"records from the sixth sample", 5, 5}, {"records from the seventh sample", 6, 0}};
    for (const auto& c : cases) {
        const auto path = dir / "clip.mov";
        WriteFile(path, DodMovie(10, [&](int i) {
                      return i < c.FirstWithRecords ? plainFree(i) : plainFree(i) + DodAtom(RingBody(i));
                  }));
        auto container = OpenSourceFile(path);
        ASSERT_TRUE(container) << c.Name;
        TGpsFormat_DOD dod;
        TGPSRawItems raw;
        EXPECT_EQ(dod.ReadContainerRawItems(*container, raw), c.Expected > 0) << c.Name;
        EXPECT_EQ(raw.size(), c.Expected) << c.Name;
        EXPECT_EQ(LoadMovie(path).Ok, c.Expected > 0) << c.Name;
    }
}

TEST(DodRecordings, DamagedFilesGiveOnlyWhatIsThere) {
    TTempDir dir("dod_damage");
    const int seconds = 8;
    const std::string intact = DodMovie(seconds, [](int i) { return DodAtom(RingBody(i)); });
    const auto path = dir / "clip.mov";

    // An atom size of 0 after the GPS atom must not hold the walk in place.
    WriteFile(path,
              DodMovie(seconds, [](int i) { return DodAtom(RingBody(i)) + BE32(0) + "free" + Zeros(8); }));
    TLoaded loaded = LoadMovie(path);
    ASSERT_TRUE(loaded.Ok);
    EXPECT_EQ(Fixes(loaded.Track.Items).size(), static_cast<size_t>(seconds));

    // A payload length beyond the record buffer is not read.
    WriteFile(path, DodMovie(seconds, [](int i) {
                  std::string atom = DodAtom(RingBody(i));
                  if (i == 3) atom.replace(12, 4, std::string("\x01\x00\x01\x00", 4));
                  return atom;
              }));
    loaded = LoadMovie(path);
    ASSERT_TRUE(loaded.Ok);
    EXPECT_EQ(Fixes(loaded.Track.Items).size(), static_cast<size_t>(seconds - 1));

    // A recording cut off inside the last record: the records before it are read, the cut one is
    // not (its blocks would be taken for something else).
    const std::string indexFirst = DodMovie(
        seconds, [](int i) { return DodAtom(RingBody(i)); }, true);
    WriteFile(path, indexFirst);
    loaded = LoadMovie(path);
    ASSERT_TRUE(loaded.Ok);
    EXPECT_EQ(Fixes(loaded.Track.Items).size(), static_cast<size_t>(seconds));
    const size_t lastAtom = indexFirst.size() - 0x8000;
    WriteFile(path, indexFirst.substr(0, lastAtom + 16 + 100));
    loaded = LoadMovie(path);
    ASSERT_TRUE(loaded.Ok);
    const auto cut = Fixes(loaded.Track.Items);
    ASSERT_EQ(cut.size(), static_cast<size_t>(seconds - 1));
    ExpectRingFix(cut.back(), seconds - 2, "cut");
    EXPECT_EQ(CountKind(loaded.Track.Items, TrackItemGSensor), static_cast<size_t>(seconds - 1));

    // Random bytes over the atom headers and the media samples around them: the walk may stop
    // early or skip atoms, but every fix it reads is one that was written.
    const size_t first = Ftyp().size() + 8;
    const size_t stride = 512 + 256 + 0x8000;
    std::mt19937 random(5);
    for (int round = 0; round < 60; ++round) {
        std::string damaged = intact;
        for (int k = 0; k < 6; ++k) {
            const size_t second = random() % seconds;
            const size_t at = first + second * stride + 512 + random() % (256 + 16);
            damaged[at] = static_cast<char>(random());
        }
        WriteFile(path, damaged);
        loaded = LoadMovie(path);
        for (const auto& fix : Fixes(loaded.Track.Items)) {
            bool known = false;
            for (int n = 0; n < seconds && !known; ++n)
                known =
                    std::fabs(fix.Lat - RingFix(n).Lat) < 1e-7 && std::fabs(fix.Lon - RingFix(n).Lon) < 1e-7;
            EXPECT_TRUE(known) << "round " << round << ": " << fix.Lat << " " << fix.Lon;
        }
    }
}

// exiftool reads the same blocks on its own (it scans the media data for "freeGPS " atoms); it
// shows the hour one higher and as UTC, so positions, course and speed are compared.
TEST(DodRecordings, SameFixesAsExiftool) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool is not installed";
    TTempDir dir("dod_exiftool");
    const int seconds = 20;
    const auto path = dir / "clip.mov";
    WriteFile(path, DodMovie(seconds, [](int i) { return DodAtom(RingBody(i)); }));

    std::istringstream lines(
        RunShell("exiftool -ee -n -p '$GPSLatitude $GPSLongitude $GPSSpeed $GPSTrack' '" + path.string() +
                 "' 2>/dev/null")
            .Out);
    std::vector<std::array<double, 4>> theirs;
    std::array<double, 4> row{};
    while (lines >> row[0] >> row[1] >> row[2] >> row[3])
        theirs.push_back(row);

    const TLoaded loaded = LoadMovie(path);
    ASSERT_TRUE(loaded.Ok);
    const auto ours = Fixes(loaded.Track.Items);
    ASSERT_EQ(theirs.size(), static_cast<size_t>(seconds));
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_NEAR(ours[i].Lat, theirs[i][0], 1e-7) << i;
        EXPECT_NEAR(ours[i].Lon, theirs[i][1], 1e-7) << i;
        // Theirs is hundredths of m/s; ours the recorders' 28-to-the-km/h, 0.8 % apart.
        EXPECT_NEAR(ours[i].Speed, theirs[i][2], theirs[i][2] * 0.01) << i;
        EXPECT_NEAR(ours[i].Course, theirs[i][3], 1e-9) << i;
    }
}
