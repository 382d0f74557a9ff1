// Damaged and hostile files: opening either fails or gives a source whose samples are inside
// the file or simply unreadable, and nothing reads outside a buffer (run under the sanitizers).
#include "TestSupport.h"
#include "media/Sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

using namespace korvant;
using namespace korvant::test;

namespace {

// Opens the file and uses every operation a player or the file list would use on it.
void ExpectNothingBadHappens(const std::filesystem::path& path, const std::string& what) {
    SCOPED_TRACE(what);
    auto source = OpenSourceFile(path);
    if (!source) return;
    const int64_t fileSize = static_cast<int64_t>(std::filesystem::file_size(path));
    ASSERT_GE(source->TrackCount(), 1);
    EXPECT_GT(source->DurationMs, 0);
    GetDescription(*source);
    ComputeFrameTypes(*source);
    std::string data;
    char head[16];
    for (int32_t ti = 0; ti < source->TrackCount(); ++ti) {
        ISourceTrack& track = source->Track(ti);
        EXPECT_LE(track.GetCount(), std::max(0, track.SampleCount));
        EXPECT_GE(track.GetMaxSampleSize(), 1);
        for (int32_t i = 0; i < track.GetCount(); ++i) {
            const TSourceSample s = track.GetSample(i);
            track.ReadSample(i, data);
            const bool inside = s.Offset >= 0 && s.Size >= 0 && s.Offset + s.Size <= fileSize;
            if (inside) {
                ASSERT_EQ(static_cast<int64_t>(data.size()), s.Size) << "sample " << i;
            } else {
                ASSERT_LT(static_cast<int64_t>(data.size()), std::max(1, s.Size)) << "sample " << i;
            }
            const int32_t got = track.ReadSampleData(i, head, sizeof head);
            ASSERT_GE(got, 0);
            ASSERT_LE(got, static_cast<int32_t>(sizeof head));
        }
        for (double t : {-1.0, 0.0, 1e3, 1e12}) {
            double time = t;
            const int32_t found = FindSampleAtTime(track, time, true);
            EXPECT_GE(found, -1);
            EXPECT_LT(found, std::max(1, track.GetCount()));
        }
        track.ReadSample(-1, data);
        EXPECT_TRUE(data.empty());
        track.ReadSample(track.GetCount(), data);
        EXPECT_TRUE(data.empty());
    }
}

std::string RandomBytes(std::mt19937& random, size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A random tree of the atoms the reader knows, with random sizes and payloads: reaches every
// handler with nonsense.
std::string RandomAtoms(std::mt19937& random, int depth) {
    static const char* const types[] = {"moov", "trak", "mdia", "minf", "stbl", "edts", "udta", "mvhd",
                                        "tkhd", "mdhd", "hdlr", "stsd", "stts", "stsz", "stco", "co64",
                                        "stsc", "stss", "sdtp", "ctts", "avcC", "esds", "enof", "skip"};
    std::string out;
    const int count = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
        const char* type = types[random() % std::size(types)];
        std::string payload = depth < 5 && random() % 3 == 0 ? RandomAtoms(random, depth + 1) : std::string();
        // Plausible small counts make the tables get past their headers.
        payload += std::string(1, static_cast<char>(random() % 2)) + Zeros(3) + BE32(random() % 8);
        payload += RandomBytes(random, random() % 64);
        std::string atom = Atom(type, payload);
        switch (random() % 8) {
        case 0: // size cut short or running past the parent
            atom.replace(0, 4, BE32(static_cast<uint32_t>(random() % (atom.size() + 16))));
            break;
        case 1:
            atom = Atom64(type, payload);
            break;
        default:
            break;
        }
        out += atom;
    }
    return out;
}

std::string MovieWithRandomTracks(std::mt19937& random) {
    std::string traks;
    for (int i = 0, n = 1 + static_cast<int>(random() % 2); i < n; ++i) {
        const std::string stbl = random() % 2
                                     ? Stsd(VideoEntry("avc1", 64, 48, RandomAtoms(random, 3)))
                                     : Stsd(AudioEntry("mp4a", 2, 16, 48000, RandomAtoms(random, 3)));
        traks +=
            Trak(Tkhd(1, 100, 64, 48), Mdhd(1000, 100), Hdlr("vide", "V"), stbl + RandomAtoms(random, 2));
    }
    return Ftyp() + Atom("moov", Mvhd(1000, 100) + traks + RandomAtoms(random, 1)) + RandomAtoms(random, 0);
}

// The top-level atom of the given type: [start, end) of the whole atom.
std::pair<size_t, size_t> FindTopLevelAtom(const std::string& file, std::string_view type) {
    size_t at = 0;
    while (at + 8 <= file.size()) {
        const size_t size =
            static_cast<unsigned char>(file[at]) << 24 | static_cast<unsigned char>(file[at + 1]) << 16 |
            static_cast<unsigned char>(file[at + 2]) << 8 | static_cast<unsigned char>(file[at + 3]);
        if (size < 8) break;
        if (file.compare(at + 4, 4, type) == 0) return {at, at + size};
        at += size;
    }
    return {0, 0};
}

} // namespace

TEST(MovDamage, EmptyAndRandomFiles) {
    TTempDir dir("mov_damage_random");
    const auto path = dir / "damaged.mov";
    WriteFile(path, "");
    EXPECT_FALSE(OpenSourceFile(path));
    EXPECT_FALSE(OpenSourceFile(dir / "missing.mov"));

    std::mt19937 random(20240611);
    for (size_t size : {1u, 7u, 8u, 9u, 100u, 511u, 512u, 513u, 4096u, 70000u, 600000u}) {
        for (int round = 0; round < 3; ++round) {
            WriteFile(path, RandomBytes(random, size));
            ExpectNothingBadHappens(path, "random bytes, " + std::to_string(size));
            // The same after a valid file-type atom, so the walk gets past the first header.
            WriteFile(path, Ftyp() + RandomBytes(random, size));
            ExpectNothingBadHappens(path, "ftyp and random bytes, " + std::to_string(size));
        }
    }
    for (int round = 0; round < 400; ++round) {
        WriteFile(path, MovieWithRandomTracks(random));
        ExpectNothingBadHappens(path, "random atoms, round " + std::to_string(round));
    }
}

// Counts and sizes that a damaged index can claim are bounded by what the file holds.
TEST(MovDamage, AbsurdCountsSizesAndDurations) {
    TTempDir dir("mov_damage_absurd");
    const auto path = dir / "absurd.mov";
    // 64-bit durations near the top of the range, in units of whole seconds.
    const uint64_t huge = 0x7FFFFFFFFFFFFFF0ULL;
    const std::string mvhd = FullAtom("mvhd", 1, BE64(0) + BE64(0) + BE32(1) + BE64(huge) + Zeros(80));
    const std::string mdhd = FullAtom("mdhd", 1, BE64(0) + BE64(0) + BE32(1) + BE64(huge) + BE32(0));
    const std::string stbl = Stsd(VideoEntry("avc1", 64, 48)) + Stts({0x7FFFFFFF, 40}) + Stsc({1, 2, 1}) +
                             Stsz(0, {0x7FFFFFF0, 100}) + Stco({40, 4000}) + Stss({1});
    const std::string moov = Atom("moov", mvhd + Trak(Tkhd(1, 100, 64, 48), mdhd, Hdlr("vide", "V"), stbl));
    WriteFile(path, Ftyp() + moov + Atom("mdat", Zeros(5000)));
    auto source = OpenSourceFile(path);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->DurationMs, INT64_MAX);
    ISourceTrack& track = source->Track(0);
    EXPECT_EQ(track.DurationMs, INT64_MAX);
    EXPECT_EQ(track.SampleCount, 0x7FFFFFFF); // as declared
    EXPECT_EQ(track.GetCount(), 4);           // what two chunks of two samples hold
    EXPECT_EQ(track.GetSample(2).Offset, 4000);
    std::string data;
    track.ReadSample(0, data);
    EXPECT_EQ(static_cast<int64_t>(data.size()), static_cast<int64_t>(std::filesystem::file_size(path)) - 40);
    EXPECT_LT(data.capacity(), 1u << 20);
    ExpectNothingBadHappens(path, "absurd counts");
}

TEST(MovDamage, RecordingsCutAnywhere) {
    TTempDir dir("mov_damage_cut");
    const auto path = dir / "cut.mov";
    for (const char* name : {"h264_aac.mov", "moov_first.mov"}) {
        const std::string whole = ReadFile(Fixture(name));
        ASSERT_GT(whole.size(), 100000u) << name;
        std::vector<size_t> cuts = {1, 7, 8, 9, 31, 32, 33, 511, 512, 513, whole.size() - 1};
        for (size_t at = 1024; at < whole.size(); at += 1024)
            cuts.push_back(at);
        const auto [moovStart, moovEnd] = FindTopLevelAtom(whole, "moov");
        ASSERT_LT(moovStart, moovEnd) << name;
        for (size_t at = moovStart; at < moovEnd; at += 97)
            cuts.push_back(at);
        // Cut the longest first, so one file shrinks step by step instead of being rewritten.
        std::sort(cuts.rbegin(), cuts.rend());
        WriteFile(path, whole);
        for (size_t at : cuts) {
            std::filesystem::resize_file(path, at);
            ExpectNothingBadHappens(path, std::string(name) + " cut at " + std::to_string(at));
            // With the index in front, a cut anywhere after it still opens and plays what is left.
            if (at >= moovEnd) {
                EXPECT_TRUE(OpenSourceFile(path)) << name << " cut at " << at;
            }
        }
    }
}

TEST(MovDamage, BytesFlippedInTheMovieHeader) {
    TTempDir dir("mov_damage_flip");
    const auto path = dir / "flipped.mov";
    const std::string whole = ReadFile(Fixture("moov_first.mov"));
    const auto [moovStart, moovEnd] = FindTopLevelAtom(whole, "moov");
    ASSERT_LT(moovStart, moovEnd);
    WriteFile(path, whole);
    std::mt19937 random(77);
    for (int round = 0; round < 300; ++round) {
        // Flip a few bytes of the index in place, open, then put them back.
        std::vector<std::pair<size_t, char>> flips;
        for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n) {
            const size_t at = moovStart + 8 + random() % (moovEnd - moovStart - 8);
            flips.emplace_back(at, static_cast<char>(whole[at] ^ static_cast<char>(1 + random() % 255)));
        }
        {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            for (const auto& [at, value] : flips) {
                file.seekp(static_cast<std::streamoff>(at));
                file.put(value);
            }
        }
        std::string where;
        for (const auto& flip : flips)
            where += " " + std::to_string(flip.first);
        ExpectNothingBadHappens(path, "flipped at" + where);
        {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            for (const auto& flip : flips) {
                file.seekp(static_cast<std::streamoff>(flip.first));
                file.put(whole[flip.first]);
            }
        }
    }
}
