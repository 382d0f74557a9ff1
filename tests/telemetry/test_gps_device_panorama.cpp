// The "GPS INFORMATION" block of a recording's user data: frame-numbered records of subtitle-style
// text, loaded through the manager from a recording built atom by atom.
#include "GpsTestSupport.h"
#include "TestSupport.h"

#include "infra/ByteReader.h"
#include "infra/Utils.h"
#include "media/Sources.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/formats/Gps_Panorama.h"

#include <gtest/gtest.h>

#include <random>

using namespace korvant;
using namespace korvant::test;

namespace {

// Tolerances: time to 1e-8 of a day (under a millisecond), latitude and longitude to 1e-6 degree.
void ExpectFix(const TTrackItem& item, double time, double lat, double lon, const std::string& what) {
    EXPECT_EQ(item.Kind, TrackItemGps) << what;
    EXPECT_NEAR(item.Time, time, 1e-8) << what;
    EXPECT_NEAR(item.Lat, lat, 1e-6) << what;
    EXPECT_NEAR(item.Lon, lon, 1e-6) << what;
}

// A one-second video-only recording with `before` as a top-level atom ahead of the index.
std::string VideoMovie(const std::string& before) {
    const std::string ftyp = Ftyp() + before;
    // The chunk offset points past the ftyp atom, the `before` atom and the 8-byte mdat header,
    // where the 512 payload bytes begin.
    const auto offset = static_cast<uint32_t>(ftyp.size() + 8);
    // One 512-byte sample lasting 1000 units at timescale 1000 makes the one-second video track.
    const std::string stbl = Stsd(VideoEntry("avc1", 64, 48)) + Stts({1, 1000}) + Stsc({1, 1, 1}) +
                             Stsz(0, {512}) + Stco({offset});
    return ftyp + Atom("mdat", std::string(512, '\x55')) +
           Atom("moov",
                Mvhd(1000, 1000) + Trak(Tkhd(1, 1000, 64, 48), Mdhd(1000, 1000), Hdlr("vide", "V"), stbl));
}

// The user-data block: its prefix, one byte, the record count, then per record a frame number
// (30 to the second) and 128 bytes of subtitle-style text.
std::string PanoramaBlock(const std::vector<std::pair<int32_t, std::string>>& records) {
    // The 15-character prefix plus a space fills 16 bytes, so the record count sits at offset 16.
    std::string block = "GPS INFORMATION ";
    PutU32LE(block, static_cast<uint32_t>(records.size()));
    for (const auto& [frame, text] : records) {
        PutU32LE(block, static_cast<uint32_t>(frame));
        std::string padded = text;
        // Each record is then 4 + 128 = 132 bytes; longer text would be cut to 128 bytes by the
        // resize.
        padded.resize(128, '\0');
        block += padded;
    }
    return block;
}

} // namespace

TEST(PanoramaFormat, RegisteredInItsSlot) {
    // The format is looked up by its fixed index in the registration table.
    const auto& r = GpsFormatRegistrations()[4];
    EXPECT_STREQ(r.ClassName, "TGpsFormat_Panorama");
    ASSERT_NE(r.Create, nullptr);
    const auto format = r.Create();
    EXPECT_EQ(format->Description, "pan");
    EXPECT_EQ(format->ShortName, "pan");
    EXPECT_EQ(format->ContentPrefix, "GPS INFORMATION");
}

TEST(PanoramaFormat, FramesOfSubtitleTextInTheUserData) {
    const std::string block = PanoramaBlock({
        {0, "2019-05-12 14:30:45 N55.752057 E37.617517 X:0.12 Y:-0.05 Z:1.01"},
        {30, "2019-05-12 14:30:46 N55.752157 E37.617617"},
        {90, "2019-05-12 14:30:48 N55.752357 E37.617817 X:0.5 Y:0 Z:1"},
    });
    TGpsFormat_Panorama pan;
    TGPSRawItems raw;
    ASSERT_TRUE(pan.SplitRawItems(block, raw));
    ASSERT_EQ(raw.size(), 3u);
    // Frame 90 at 30 frames a second gives 3 s; Time is in days, hence the scaling.
    EXPECT_NEAR(raw[2].Time * SecondsPerDay, 3, 1e-9) << "frame 90 at 30 frames a second";
    // The record text carries a fixed prefix ahead of the subtitle line, and the zero padding does
    // not appear.
    EXPECT_EQ(raw[1].Text, "MyPaNoRa2019-05-12 14:30:46 N55.752157 E37.617617");
    // A cut-off last record is not read; a count above 999 999 is no such block.
    EXPECT_TRUE(pan.SplitRawItems(block.substr(0, block.size() - 1), raw));
    EXPECT_EQ(raw.size(), 2u);
    std::string tooMany = block;
    // The little-endian bytes 40 42 0F 00 encode 1 000 000, one above the accepted limit.
    tooMany.replace(16, 4, std::string("\x40\x42\x0F\x00", 4));
    EXPECT_FALSE(pan.SplitRawItems(tooMany, raw));

    TTempDir dir("panorama_movie");
    const auto path = dir / "clip.mov";
    // The block sits in a top-level "skip" atom ahead of mdat, which VideoMovie's chunk offset
    // already counts.
    WriteFile(path, VideoMovie(Atom("skip", block)));
    auto container = OpenSourceFile(path);
    ASSERT_TRUE(container);
    TTrackInfo track;
    track.Name = path.string();
    ASSERT_TRUE(GpsInfoManager().LoadFromUserData(*container, track));
    EXPECT_EQ(track.FormatName, "udatPan");
    std::vector<TTrackItem> fixes;
    for (const auto& item : track.Items)
        if (item.Kind == TrackItemGps && item.Lat != 0) fixes.push_back(item);
    ASSERT_EQ(fixes.size(), 3u);
    const double first = EncodeDateTime({2019, 5, 12, 14, 30, 45, 0});
    ExpectFix(fixes[0], first, 55.752057, 37.617517, "frame 0");
    // Frame 90 lands 3 s after the first record's date and time.
    ExpectFix(fixes[2], first + 3 * OneSecond, 55.752357, 37.617817, "frame 90");
    // Only the first and third records carry X/Y/Z values, giving two G-sensor items.
    EXPECT_EQ(CountKind(track.Items, TrackItemGSensor), 2u);
}

TEST(PanoramaFormat, DamagedBlocksInventNothing) {
    const std::string block =
        PanoramaBlock({{0, "2019-05-12 14:30:45 N55.752057 E37.617517 X:0.12 Y:-0.05 Z:1.01"}});
    TGpsFormat_Panorama pan;
    std::mt19937 random(3);
    // Each pass tries both a prefix of n bytes and a copy of the whole block with one random byte
    // replaced; seed 3 makes the runs repeatable.
    for (size_t n = 0; n < block.size(); ++n) {
        TGPSRawItems raw;
        std::string damaged = block;
        damaged[random() % damaged.size()] = static_cast<char>(random());
        for (const auto& text : {block.substr(0, n), damaged}) {
            // Rejected blocks are skipped; from accepted ones, every decoded item must stay within
            // ±90 latitude and ±180 longitude.
            if (!pan.SplitRawItems(text, raw)) continue;
            for (const auto& r : raw)
                for (const auto& item : ReadRecord(pan, r.Text).Items)
                    EXPECT_TRUE(std::fabs(item.Lat) <= 90 && std::fabs(item.Lon) <= 180);
        }
    }
    // The inputs are a prefix with no count, a count of 0xFFFFFFFF far above the limit, and 64 KiB
    // of 0xFF with no prefix.
    for (const auto& garbage :
         {std::string("GPS INFORMATION"), std::string("GPS INFORMATION ") + std::string(4, '\xFF'),
          std::string(1 << 16, '\xFF')}) {
        TGPSRawItems raw;
        EXPECT_FALSE(pan.SplitRawItems(garbage, raw)) << garbage.size();
    }
}
