// Damaged exchange files: random bytes, files cut short and endless lines give no crash and no
// sample that the file did not hold.
#include "GpsTestSupport.h"

#include "infra/Utils.h"
#include "telemetry/formats/Gps_GPX.h"
#include "telemetry/formats/Gps_KML.h"
#include "telemetry/formats/Gps_PLT.h"
#include "telemetry/formats/Gps_SRT.h"

#include <gtest/gtest.h>

#include <random>

using namespace korvant;
using namespace korvant::test;

namespace {

TGpsInfoFormats ExchangeReaders() {
    TGpsInfoFormats formats;
    formats.push_back(std::make_unique<TGpsFormat_GPX>());
    formats.push_back(std::make_unique<TGpsFormat_KML>());
    formats.push_back(std::make_unique<TGpsFormat_PLT>());
    formats.push_back(std::make_unique<TGpsFormat_SRT>());
    return formats;
}

// The loader's way: a reader of whole files takes the content, else the records are read.
std::vector<TTrackItem> Load(const std::string& text) {
    auto formats = ExchangeReaders();
    TGPSRawItems raw;
    TTrackInfo track;
    track.Items.resize(16);
    TGPSLoadContext ctx(raw, track);
    ctx.Content = text;
    for (auto& format : formats)
        if (format->DetectContent(ctx) && ctx.Format != nullptr) return track.Items;
    return LoadText(formats, text).Items;
}

struct TSource {
    const char* what;
    std::string text;
};

// Five fixes, one a second, in each readable exchange format.
std::vector<TSource> Sources() {
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\"><trk><trkseg>\n";
    std::string kml = "<?xml version=\"1.0\"?>\n<kml><Placemark><LineString><coordinates>\n";
    std::string plt =
        "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n"
        "0,2,255,drive,0,0,2,8421376\r\n5\r\n";
    std::string srt;
    for (int i = 0; i < 5; ++i) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "<trkpt lat=\"55.75%d\" lon=\"37.61%d\"><time>2019-05-12T10:00:0%dZ</time></trkpt>\n",
                      i, i, i);
        gpx += line;
        std::snprintf(line, sizeof line, "37.61%d,55.75%d,10%d\n", i, i, i);
        kml += line;
        std::snprintf(line, sizeof line, "55.75%d,37.61%d,0,-777,43597.41%d\r\n", i, i, i);
        plt += line;
        std::snprintf(line, sizeof line,
                      "%d\r\n00:00:0%d,000 --> 00:00:0%d,999\r\n2019.05.12 10:00:0%d\r\n"
                      "N55.75%d E37.61%d\r\n\r\n",
                      i + 1, i, i, i, i, i);
        srt += line;
    }
    return {{"gpx", gpx + "</trkseg></trk></gpx>\n"},
            {"kml", kml + "</coordinates></LineString></Placemark></kml>\n"},
            {"plt", plt},
            {"srt", srt}};
}

} // namespace

TEST(ExchangeBadInput, GarbageAndEndlessLinesGiveNothing) {
    const std::string huge(size_t{3} * 1024 * 1024, 'A');
    const auto repeat = [](const std::string& part, size_t bytes) {
        std::string out;
        while (out.size() < bytes)
            out += part;
        return out;
    };
    const TSource inputs[] = {
        {"random bytes", RandomBytes(size_t{256} * 1024, 11)},
        {"random bytes behind a GPX head", "<?xml <gpx \"/=>" + RandomBytes(size_t{64} * 1024, 12)},
        {"random bytes behind a KML head", "<kml><coordinates>" + RandomBytes(size_t{64} * 1024, 13)},
        {"random bytes behind a PLT head", "OziExplorer 1.\r\n" + RandomBytes(size_t{64} * 1024, 14)},
        {"one endless line", huge},
        {"track points never closed",
         "<?xml <gpx \"/=>" + repeat("<trkpt lat=\"55.5\" lon=\"37.5\">", 2 << 20)},
        {"endless empty points", "<?xml <gpx \"/=>" + repeat("<trkpt ></trkpt>", 2 << 20)},
        {"coordinates never closed", "<kml><coordinates>" + repeat("37.5,55.5,1 ", 2 << 20)},
        {"pairs instead of triples", "<kml><coordinates>" + repeat("37.5,55.5 ", 2 << 20) + "</coordinates>"},
        {"endless PLT line", "OziExplorer Explorer 1.\r\n\r\n\r\n\r\n\r\n\r\n" + repeat("55.5, ", 2 << 20)},
        {"cue followed by an endless text", "1\r\n00:00:01,000 --> 00:00:02,000\r\n" + huge},
        {"cues without texts", repeat("1\n00:00:01,000 --> 00:00:02,000\n", 2 << 20)},
        {"cue numbers without end", repeat("9", 2 << 20)},
    };
    for (const auto& input : inputs) {
        EXPECT_TRUE(Load(input.text).empty()) << input.what;
    }
    // A binary record (say, from a recording's text track) is no subtitle, whatever its bytes spell.
    TGpsFormat_SRT srt;
    for (uint32_t seed = 1; seed <= 8; ++seed)
        EXPECT_TRUE(ReadRecord(srt, "N55.7 E37.6 " + RandomBytes(4096, seed)).Items.empty()) << seed;
}

TEST(ExchangeBadInput, FilesCutShortKeepWhatTheyHold) {
    for (const auto& source : Sources()) {
        const auto whole = Load(source.text);
        ASSERT_EQ(whole.size(), 5u) << source.what;
        for (size_t length = 0; length < source.text.size(); ++length) {
            const auto items = Load(source.text.substr(0, length));
            ASSERT_LE(items.size(), whole.size()) << source.what << " cut at " << length;
            // GPX reads closed points and KML whole tuples; a PLT line or a cue text cut in the
            // middle of a number reads as the shorter number, so only the last fix may differ
            // there. An untimed KML line ends at the file's last write: its times move with it.
            const std::string what = source.what;
            const bool lineBased = what == "plt" || what == "srt";
            for (size_t i = 0; i < items.size(); ++i) {
                if (lineBased && i + 1 == items.size()) break;
                EXPECT_EQ(items[i].Lat, whole[i].Lat) << source.what << " cut at " << length;
                EXPECT_EQ(items[i].Lon, whole[i].Lon) << source.what << " cut at " << length;
                if (what != "kml") {
                    EXPECT_EQ(items[i].Time, whole[i].Time) << source.what << " cut at " << length;
                }
            }
        }
    }
}
