// Damaged and foreign input: every format survives it and no format makes up a sample from it.
#include "GpsTestSupport.h"

#include "infra/ByteReader.h"

#include <gtest/gtest.h>

#include <random>

using namespace korvant;
using namespace korvant::test;

namespace {

// Every operation of every format on one record; returns the samples produced.
std::vector<TTrackItem> ReadWithEveryFormat(const std::string& text, std::string* readers = nullptr) {
    // A fresh set of formats per call, so no state carries over from one input to the next.
    auto formats = CreateGpsInfoFormats();
    std::vector<TTrackItem> all;
    for (auto& format : formats) {
        TGPSRawItems split;
        // The split and detect results are not used. The calls are made so that these paths also
        // see the damaged bytes.
        format->SplitRawItems(text, split);
        TTrackInfo track;
        TGPSRawItems raw(1);
        raw[0].Text = text;
        TGPSLoadContext ctx(raw, track);
        ctx.Content = text;
        format->DetectContent(ctx);
        const auto result = ReadRecord(*format, text);
        // Collects the short names of formats that produced samples, for the failure message.
        if (!result.Items.empty() && readers) *readers += format->ShortName + " ";
        all.insert(all.end(), result.Items.begin(), result.Items.end());
    }
    return all;
}

// A complete RMC fix with a matching checksum; the tests damage, cut or wrap it.
const std::string Rmc = NmeaSentence("GPRMC,101112.000,A,5545.1234,N,03737.0510,E,24.30,45.50,050324,,");

} // namespace

TEST(GpsBadInput, GarbageGivesNoSamples) {
    // One set of formats is reused by LoadText for every input below.
    auto formats = CreateGpsInfoFormats();
    const struct {
        const char* what;
        std::string data;
    } inputs[] = {
        {"random bytes", RandomBytes(size_t{64} * 1024, 1)},
        {"random bytes, other seed", RandomBytes(4096, 7)},
        {"NUL bytes", std::string(4096, '\0')},
        {"one very long line", std::string(size_t{2} * 1024 * 1024, 'A')},
        {"a sentence start repeated without end",
         [] {
             std::string s;
             // Each repeat adds 7 bytes, so the loop stops after 149797 repeats at 1048579 bytes,
             // with no sentence ever ending.
             while (s.size() < size_t{1024} * 1024)
                 s += "$GPRMC,";
             return s;
         }()},
        {"sentence with NUL bytes inside", Rmc.substr(0, 20) + std::string(3, '\0') + Rmc.substr(23)},
        {"binary records between text", "MySaMoOn" + RandomBytes(200, 3) + "\nGPSI$" + RandomBytes(60, 4)},
        {"DS 10 markers with nothing after them", "$GPS0$G_sensor0$GPS1_$GPS2_x$G_sensor1_"},
        {"HDW markers cut short", "$G:2024-03-05 10:1\n$GS:\n$G:\n$G:2024-03-05 10:11:12\n"},
        {"Chelong record too short", "$1,2,3,4,5,6,7$"},
        {"RoadHawk marker only", "HO71G>"},
        {"Lukas sentence too short", std::string(28, '\0') + "$GA,1*00"},
    };
    for (const auto& input : inputs) {
        std::string readers;
        // Each input is checked twice: through every format's own calls, and through the loader
        // loop with its splitting and fallback to lines.
        EXPECT_TRUE(ReadWithEveryFormat(input.data, &readers).empty())
            << input.what << " read by " << readers;
        EXPECT_TRUE(LoadText(formats, input.data).Items.empty()) << input.what;
    }
}

TEST(GpsBadInput, TruncatedSentencesGiveNoFix) {
    // Each character found in `to` becomes the character at the same index in `from`. Other
    // characters stay, and encoding stops at '*' so the checksum remains plain.
    auto encodeRoadHawk = [](std::string plain) {
        const std::string from = "+-0123:;=>?BDFGHIJLNOPR7", to = "-8WRVNA01C29.,M$D345G67P";
        for (char& c : plain) {
            if (c == '*') break;
            if (const size_t at = to.find(c); at != std::string::npos) c = from[at];
        }
        return plain;
    };
    const std::string records[] = {
        Rmc,
        "GPSI" + Rmc,
        "G" + Rmc,
        "MySaMoOn" + std::string(6, '\1') + Rmc,
        "$BEGIN" + Rmc,
        encodeRoadHawk("A-0.012345,00.987654,-0.123456," + Rmc),
        NmeaSentence("GNRMC,101112.000,A,5545.1234,N,03737.0510,E,24.30,45.50,050324,,"),
        std::string(28, '\0') + NmeaSentence("GA,101112,A,5545.1234,03737.0510,45.5,N,E"),
    };
    for (const auto& record : records) {
        // Precondition: the whole record must give a fix, or the prefix checks below would prove
        // nothing.
        ASSERT_EQ(CountKind(ReadWithEveryFormat(record), TrackItemGps) > 0, true) << record;
        // Every proper prefix, down to the empty string, must give no GPS fix from any format.
        for (size_t length = 0; length < record.size(); ++length) {
            std::string readers;
            const auto items = ReadWithEveryFormat(record.substr(0, length), &readers);
            EXPECT_EQ(CountKind(items, TrackItemGps), 0u)
                << record.substr(0, length) << " read by " << readers;
        }
    }
}

TEST(GpsBadInput, PaddingAndBrokenLayoutsAreSurvived) {
    auto formats = CreateGpsInfoFormats();
    // Recorders preallocate their logs: NUL padding after the last line does not hide it.
    auto track = LoadText(formats, Rmc + "\r\n" + Rmc + std::string(3000, '\0'));
    EXPECT_EQ(CountKind(track.Items, TrackItemGps), 2u);

    // Chunk streams whose sizes lie, around a sentence that lost its checksum.
    const std::string cut = Rmc.substr(0, Rmc.size() - 2);
    // A chunk is a 4-byte big-endian size, a 4-character tag and the body. The size is not checked
    // against the body, so it can lie.
    const auto chunk = [](uint32_t size, const std::string& tag, const std::string& body) {
        std::string out;
        PutU32BE(out, size);
        return out + tag + body;
    };
    // The declared sizes are 0, 7 (shorter than the chunk's own 8-byte head), 0xFFFFFFFF and 400,
    // all of them wrong for the body that follows.
    const std::string streams[] = {
        chunk(0, "TIME", "1234") + chunk(136, "GPSI", cut),
        chunk(7, "TIME", "1234"),
        chunk(0xFFFFFFFF, "GPSI", cut),
        chunk(12, "TIME", "1234") + chunk(400, "GPSI", cut),
        chunk(12, "TIME", "1234") + chunk(20, "SENS", std::string(12, '\0')), // no GPSI: no record
        "TIME" + std::string(4, '\0') + "GPSI" + cut.substr(0, 30),           // fixed layout cut short
        "samoon" + std::string(40, 'x'),                                      // header and a partial record
    };
    for (const auto& stream : streams) {
        // The split results are thrown away; splitting must only survive. The full load must then
        // give no fix.
        TGPSRawItems raw;
        for (auto& format : formats)
            format->SplitRawItems(stream, raw);
        EXPECT_EQ(CountKind(LoadText(formats, stream).Items, TrackItemGps), 0u);
    }
}
