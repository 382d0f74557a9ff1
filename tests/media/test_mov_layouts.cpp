// Container layouts of cameras and other writers, built atom by atom: edit lists, movie
// fragments, and atoms that must not add to or rename the tracks.
#include "TestSupport.h"
#include "media/Sources.h"

#include <gtest/gtest.h>

#include <sstream>
#include <tuple>
#include <vector>

using namespace korvant;
using namespace korvant::test;

namespace {
struct TEdit {
    int64_t Duration, MediaTime;
};

std::string Elst(uint8_t version, std::initializer_list<TEdit> edits) {
    std::string body = BE32(static_cast<uint32_t>(edits.size()));
    for (const TEdit& e : edits) {
        body += version == 1
                    ? BE64(static_cast<uint64_t>(e.Duration)) + BE64(static_cast<uint64_t>(e.MediaTime))
                    : BE32(static_cast<uint32_t>(e.Duration)) + BE32(static_cast<uint32_t>(e.MediaTime));
        body += BE16(1) + BE16(0);
    }
    return Atom("edts", FullAtom("elst", version, body));
}

std::string VideoStsd() {
    return Stsd(VideoEntry("avc1", 320, 240));
}

// A track with the given media header, handler, tables and optional edit list and data handler.
std::string TrakOf(uint32_t id, uint32_t timeScale, uint32_t duration, std::string_view stbl,
                   std::string_view edts = {}, std::string_view hdlr = {},
                   std::string_view dataHandler = {}) {
    const std::string handler = hdlr.empty() ? Hdlr("vide", "VideoHandler") : std::string(hdlr);
    return Atom("trak", Tkhd(id, duration, 320, 240) + std::string(edts) +
                            Atom("mdia", Mdhd(timeScale, duration) + handler +
                                             Atom("minf", std::string(dataHandler) + Atom("stbl", stbl))));
}

std::unique_ptr<TSourceContainerFile> OpenBytes(const TTempDir& dir, const std::string& bytes) {
    const auto path = dir / "movie.mp4";
    WriteFile(path, bytes);
    return OpenSourceFile(path);
}
} // namespace

// Four pictures of 1 s on a 12800 clock, each shown 1024 units after its decode time (a B-frame
// encoder's delay), under different edit lists on a 1000 clock.
TEST(MovLayouts, EditListsPlaceTheTrackOnTheTimeline) {
    TTempDir dir("mov_elst");
    const std::string stbl =
        VideoStsd() + Stts({4, 12800}) + Ctts({4, 1024}) + Stsc({1, 4, 1}) + Stsz(10, {}) + Stco({8});
    struct Case {
        const char* Name;
        std::string Edts;
        int64_t Delay, MediaStart, Duration;
        double Start, Shown, Shift;
    } cases[] = {
        {"no edit list: the first picture shows late", "", 0, 0, -1, 0.08, 4.0, 0},
        {"the delay cut", Elst(0, {{4000, 1024}}), 0, 1024, 51200, 0.0, 4.0, -0.08},
        {"empty edit first, its window opens before the first picture", Elst(0, {{500, -1}, {3000, 0}}), 6400,
         0, 38400, 0.58, 2.92, 0.5},
        {"64-bit entries, length 0 runs to the media's end", Elst(1, {{0, 12800}}), 0, 12800, -1, 0.0, 3.08,
         -1.0},
        {"longer than the media", Elst(0, {{10000, 0}}), 0, 0, 128000, 0.08, 4.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto source =
            OpenBytes(dir, Ftyp() + Atom("moov", Mvhd(1000, 4000) + TrakOf(1, 12800, 51200, stbl, c.Edts)));
        ASSERT_TRUE(source);
        const ISourceTrack& track = source->Track(0);
        EXPECT_EQ(std::tuple(track.EditDelay, track.EditMediaStart, track.EditDuration),
                  std::tuple(c.Delay, c.MediaStart, c.Duration));
        const TTrackPresentation presented = GetTrackPresentation(track);
        EXPECT_DOUBLE_EQ(presented.Start, c.Start);
        EXPECT_DOUBLE_EQ(presented.Duration, c.Shown);
        EXPECT_DOUBLE_EQ(presented.Shift, c.Shift);
        // The sample index keeps media times whatever the edit.
        EXPECT_EQ(track.GetSample(3).Time, 3 * 12800);
    }
}

// A fragmented movie: an index with empty tables and track defaults, then fragments whose data
// offsets come from every rule there is.
TEST(MovLayouts, FragmentsFillTheSampleIndex) {
    TTempDir dir("mov_fragments");
    const std::string emptyTables = Stts({}) + Stsc({}) + Stsz(0, {}) + Stco({});
    const std::string soundStbl = Stsd(AudioEntry("sowt", 1, 16, 8000)) + emptyTables;
    const auto trex = [](uint32_t id, uint32_t duration, uint32_t size, uint32_t flags) {
        return FullAtom("trex", 0, BE32(id) + BE32(1) + BE32(duration) + BE32(size) + BE32(flags));
    };
    const std::string moov =
        Atom("moov", Mvhd(1000, 0) + TrakOf(1, 1000, 0, VideoStsd() + emptyTables) +
                         TrakOf(2, 8000, 0, soundStbl, {}, Hdlr("soun", "SoundHandler")) +
                         Atom("mvex", trex(1, 40, 100, 0x10000) + trex(2, 1024, 50, 0)));
    const auto tfhd = [](uint32_t flags, uint32_t id, std::string_view fields = {}) {
        return FullAtom("tfhd", 0, BE32(id) + std::string(fields)).replace(9, 3, BE32(flags).substr(1));
    };
    const auto trun = [](uint32_t flags, uint32_t count, std::string_view fields) {
        return FullAtom("trun", 0, BE32(count) + std::string(fields)).replace(9, 3, BE32(flags).substr(1));
    };
    // First fragment: the picture track's base is the "moof" (no base given); its first run says
    // where its data starts and that its first sample is a key frame, the second run follows on
    // with sizes of its own; the sound's fragment follows the picture data without an offset.
    const auto firstMoof = [&](uint32_t dataOffset) {
        return Atom("moof", FullAtom("mfhd", 0, BE32(1)) +
                                Atom("traf", tfhd(0, 1) + FullAtom("tfdt", 1, BE64(0)) +
                                                 trun(0x5, 3, BE32(dataOffset) + BE32(0)) +
                                                 trun(0x200, 2, BE32(60) + BE32(70))) +
                                Atom("traf", tfhd(0, 2) + trun(0, 2, "")));
    };
    const size_t moofSize = firstMoof(0).size();
    const std::string head = Ftyp() + moov;
    std::string file = head + firstMoof(static_cast<uint32_t>(moofSize + 8)) + Atom("mdat", Zeros(530));
    // Second fragment: a track the movie does not have (skipped, but its data moves the base of
    // the next track fragment), then one picture continuing the decode time.
    const auto secondMoof = [&](uint32_t dataOffset) {
        return Atom("moof",
                    FullAtom("mfhd", 0, BE32(2)) +
                        Atom("traf", tfhd(0, 9) + trun(0x201, 1, BE32(dataOffset) + BE32(30))) +
                        Atom("traf", tfhd(0, 1) + trun(0x4, 1, BE32(0)))); // its first sample is a key frame
    };
    const size_t secondMoofSize = secondMoof(0).size();
    const int64_t secondData = static_cast<int64_t>(file.size() + secondMoofSize + 8 + 30);
    file += secondMoof(static_cast<uint32_t>(secondMoofSize + 8)) + Atom("mdat", Zeros(130)) +
            Atom("mfra", Atom("mfro", Zeros(8)));

    auto source = OpenBytes(dir, file);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->TrackCount(), 2);
    const int64_t data = static_cast<int64_t>(head.size() + moofSize + 8);
    const ISourceTrack& video = source->Track(0);
    struct Expected {
        int64_t Offset;
        double Time;
        int32_t Size;
        uint8_t Key;
    };
    const std::vector<Expected> pictures = {{data, 0, 100, 1},        {data + 100, 40, 100, 0},
                                            {data + 200, 80, 100, 0}, {data + 300, 120, 60, 0},
                                            {data + 360, 160, 70, 0}, {secondData, 200, 100, 1}};
    ASSERT_EQ(video.GetCount(), static_cast<int32_t>(pictures.size()));
    for (int32_t i = 0; i < video.GetCount(); ++i) {
        const TSourceSample& s = video.GetSample(i);
        EXPECT_EQ(std::tuple(s.Offset, s.Time, s.Size, s.IsKey, s.Duration),
                  std::tuple(pictures[i].Offset, pictures[i].Time, pictures[i].Size, pictures[i].Key, 40.0))
            << "picture " << i;
    }
    EXPECT_EQ(std::tuple(video.SampleCount, video.TotalBytes, video.Duration),
              std::tuple(6, int64_t{530}, int64_t{240}));

    const ISourceTrack& sound = source->Track(1);
    ASSERT_EQ(sound.GetCount(), 2);
    EXPECT_EQ(sound.GetSample(0).Offset, data + 430);
    EXPECT_EQ(sound.GetSample(1).Offset, data + 480);
    EXPECT_EQ(sound.GetSample(1).Time, 1024);
    EXPECT_EQ(sound.GetSample(1).IsKey, 1);
    EXPECT_EQ(sound.DurationMs, 256);
    // The movie header said nothing: the recording lasts as long as its longest track.
    EXPECT_DOUBLE_EQ(GetPresentedDuration(*source), 0.256);
}

// Atoms that must neither add tracks nor rename them, and sums that must not wrap.
TEST(MovLayouts, TracksAreTheFirstMovieAtomsWithTheirMediaHandlers) {
    TTempDir dir("mov_tracks");
    const std::string stbl = VideoStsd() + Stts({3, 40}) + Stsc({1, 3, 1}) + Stsz(10, {}) + Stco({8});
    const auto moov = [](std::string_view traks) {
        return Atom("moov", Mvhd(1000, 120) + std::string(traks));
    };

    // A QuickTime track with an unnamed media handler and a data handler in "minf".
    auto source =
        OpenBytes(dir, Ftyp() + moov(TrakOf(1, 1000, 120, stbl, {}, Hdlr("vide", std::string(1, '\0')),
                                            Hdlr("alis", "DataHandler"))));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Track(0).HandlerType, "vide");
    EXPECT_EQ(source->Track(0).HandlerName, "");

    // An MP4 handler name ends with its C terminator.
    source = OpenBytes(
        dir, Ftyp() + moov(TrakOf(1, 1000, 120, stbl, {}, Hdlr("vide", std::string("Video\0", 6)))));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Track(0).HandlerName, "Video");
    EXPECT_EQ(GetDescriptionLines(*source).at(1).substr(GetDescriptionLines(*source).at(1).size() - 11),
              " Video vide");

    // A second movie atom after the first: its tracks are not added.
    source = OpenBytes(dir, Ftyp() + moov(TrakOf(1, 1000, 120, stbl)) + moov(TrakOf(2, 1000, 120, stbl)));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->TrackCount(), 1);
    EXPECT_EQ(source->Track(0).TrackId, 1);

    // Three samples of almost 2 GiB each sum past 32 bits.
    const std::string large =
        VideoStsd() + Stts({3, 40}) + Stsc({1, 3, 1}) + Stsz(0x7FFFFFF0u, {}) + Stco({8});
    source = OpenBytes(dir, Ftyp() + moov(TrakOf(1, 1000, 120, large)));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Track(0).TotalBytes, 3 * int64_t{0x7FFFFFF0});
}

// Ten one-second pictures, every one a key frame, shown in pieces by their edit lists: the index
// holds what is shown, in order, as ffprobe lists the packets.
TEST(MovLayouts, EveryEditOfATrackShownInPiecesIsPresented) {
    TTempDir dir("mov_edit_pieces");
    const std::string head = Ftyp();
    const std::string mdat = Atom("mdat", std::string(100, '\x11'));
    const auto stco = static_cast<uint32_t>(head.size() + 8);
    // JPEG pictures: ffprobe lists them without decoding.
    const std::string stbl = Stsd(VideoEntry("jpeg", 320, 240)) + Stts({10, 12800}) + Stsc({1, 10, 1}) +
                             Stsz(0, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10}) + Stco({stco});
    struct Case {
        const char* Name;
        std::string Edts;
        std::vector<int> Shown;    // which pictures, in presentation order
        std::vector<double> Times; // when, in seconds
        double Presented;          // seconds
        // ffprobe fills a pause between pieces with a picture of its own: there the edits alone
        // are the reference.
        bool AsFfprobe = true;
    } cases[] = {
        {"two pieces", Elst(0, {{2000, 2 * 12800}, {3000, 6 * 12800}}), {2, 3, 6, 7, 8}, {0, 1, 2, 3, 4}, 5},
        {"a piece repeated", Elst(0, {{2000, 0}, {2000, 0}}), {0, 1, 0, 1}, {0, 1, 2, 3}, 4},
        {"a pause between pieces",
         Elst(0, {{2000, 0}, {1000, -1}, {2000, 5 * 12800}}),
         {0, 1, 5, 6},
         {0, 1, 3, 4},
         5,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string bytes =
            head + mdat + Atom("moov", Mvhd(1000, 10000) + TrakOf(1, 12800, 128000, stbl, c.Edts));
        auto source = OpenBytes(dir, bytes);
        ASSERT_TRUE(source);
        const ISourceTrack& track = source->Track(0);
        ASSERT_EQ(track.GetCount(), static_cast<int32_t>(c.Shown.size()));
        const TTrackPresentation presented = GetTrackPresentation(track);
        EXPECT_DOUBLE_EQ(presented.Duration, c.Presented);
        for (size_t i = 0; i < c.Shown.size(); ++i) {
            const TSourceSample& s = track.GetSample(static_cast<int32_t>(i));
            EXPECT_EQ(s.Offset, stco + 10 * c.Shown[i]) << i;
            EXPECT_DOUBLE_EQ(s.Time / 12800 + presented.Shift, c.Times[i]) << i;
        }
        if (!c.AsFfprobe) continue;
        // ffprobe lists the same packets at the same times.
        const TShellRun probe =
            RunShell("ffprobe -v error -select_streams v -show_entries packet=pts_time,pos "
                     "-of csv=p=0 '" +
                     (dir / "movie.mp4").string() + "' 2>&1");
        std::vector<std::pair<double, int64_t>> theirs;
        std::istringstream lines(probe.Out);
        for (std::string line; std::getline(lines, line);) {
            const size_t comma = line.find(',');
            if (comma == std::string::npos) continue;
            theirs.emplace_back(std::stod(line.substr(0, comma)), std::stoll(line.substr(comma + 1)));
        }
        ASSERT_EQ(theirs.size(), c.Shown.size()) << probe.Out;
        for (size_t i = 0; i < theirs.size(); ++i) {
            EXPECT_DOUBLE_EQ(theirs[i].first, c.Times[i]) << i;
            EXPECT_EQ(theirs[i].second, stco + 10 * c.Shown[i]) << i;
        }
    }
}
