// Saved frames: the JPEG with its EXIF block read back by exiftool (description, shot time, GPS
// fix within its rounding, picture size), the directory layout, and the proposed names.
#include "infra/Utils.h"
#include "media/JpegExif.h"
#include "player/video/FrameCapture.h"

#include "TestSupport.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <map>

using namespace korvant;

namespace {

// exiftool's tag values as numbers where it has them ("-n"), by tag name.
std::map<std::string, std::string> ReadTags(const std::filesystem::path& file) {
    const auto run = test::RunShell("exiftool -n -S -a " + test::ShellQuote(file.string()) + " 2>&1");
    std::map<std::string, std::string> tags;
    std::istringstream lines(run.Out);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) tags[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return tags;
}

QImage TestPicture(int w, int h) {
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    QPainter painter(&picture);
    painter.fillRect(w / 4, h / 4, w / 2, h / 2, Qt::yellow);
    return picture;
}

// Three quarters of a second before the second its names and tags show.
TDateTime Shot() {
    return EncodeDateTime({2024, 5, 1, 8, 0, 2, 750});
}

} // namespace

TEST(FrameCapture, ExiftoolReadsTheShotAndTheFix) {
    test::TTempDir dir("capture");
    TMovingPoint point;
    point.Time = Shot();
    point.Lat = 55.5;
    point.Lon = -37.254321;
    point.Alt = 151.7;
    point.Speed = 36.456;
    point.Course = 271.6;
    const auto file = dir / "sub" / "shot.jpg";
    ASSERT_TRUE(SaveCapture(QString::fromStdString(file.string()), TestPicture(320, 180),
                            "Video frame of clip", Shot(), point));
    auto tags = ReadTags(file);
    EXPECT_EQ(tags["ImageDescription"], "Video frame of clip");
    EXPECT_EQ(tags["DateTimeOriginal"], "2024:05:01 08:00:03");
    EXPECT_EQ(tags["SubSecTimeOriginal"], "000");
    EXPECT_EQ(tags["ImageWidth"], "320");
    EXPECT_EQ(tags["ImageHeight"], "180");
    EXPECT_EQ(tags["ExifImageWidth"], "320");
    EXPECT_EQ(tags["ExifImageHeight"], "180");
    EXPECT_EQ(tags["GPSVersionID"], "2 2 0 0");
    EXPECT_EQ(tags["GPSMapDatum"], "WGS-84");
    EXPECT_EQ(tags["GPSLatitudeRef"], "N");
    EXPECT_NEAR(std::stod(tags["GPSLatitude"]), 55.5, 1e-9);
    EXPECT_EQ(tags["GPSLongitudeRef"], "W");
    EXPECT_NEAR(std::stod(tags["GPSLongitude"]), -37.254321,
                0.01 / 3600); // 1/100 second of arc; signed by its reference
    EXPECT_EQ(tags["GPSAltitudeRef"], "0");
    EXPECT_EQ(tags["GPSAltitude"], "151"); // whole metres
    EXPECT_EQ(tags["GPSSpeedRef"], "K");
    EXPECT_EQ(tags["GPSSpeed"], "36.46");
    EXPECT_EQ(tags["GPSTrack"], "272");
    EXPECT_EQ(tags["GPSImgDirection"], "272");
    EXPECT_EQ(tags["GPSStatus"], "A");
    EXPECT_TRUE(tags["Software"].rfind("KORVANT PLAYER v", 0) == 0) << tags["Software"];
    // Tags keep the order they were set in, which exiftool only remarks on.
    if (tags.count("Warning")) {
        EXPECT_NE(tags["Warning"].find("out of sequence"), std::string::npos) << tags["Warning"];
    }
    QImage back;
    ASSERT_TRUE(back.load(QString::fromStdString(file.string())));
    EXPECT_EQ(back.size(), QSize(320, 180));
    EXPECT_EQ(QColor(back.pixel(160, 90)).red() > 200, true); // the picture survived compression

    // Southern point on the prime meridian at sea level, unknown course.
    point.Lat = -33.9;
    point.Lon = 0;
    point.Alt = 0;
    point.Course = -1;
    point.FixStatus = FixSuspect;
    ASSERT_TRUE(SaveCapture(QString::fromStdString(file.string()), TestPicture(64, 48), "x", Shot(), point));
    tags = ReadTags(file);
    EXPECT_EQ(tags["GPSLatitudeRef"], "S");
    EXPECT_NEAR(std::stod(tags["GPSLatitude"]), -33.9, 1e-6);
    EXPECT_FALSE(tags.count("GPSLongitude") || tags.count("GPSLongitudeRef"));
    EXPECT_FALSE(tags.count("GPSAltitude") || tags.count("GPSAltitudeRef"));
    EXPECT_FALSE(tags.count("GPSTrack"));
    EXPECT_EQ(tags["GPSStatus"], "V");
    EXPECT_EQ(tags["ImageWidth"], "64"); // a longer file before is cut to the new one

    // No exact point: no GPS directory at all.
    ASSERT_TRUE(
        SaveCapture(QString::fromStdString(file.string()), TestPicture(64, 48), "x", Shot(), std::nullopt));
    tags = ReadTags(file);
    EXPECT_FALSE(tags.count("GPSVersionID"));
    EXPECT_FALSE(tags.count("GPSLatitude"));
}

TEST(FrameCapture, DirectoriesFollowTheOrderTagsWereSet) {
    TJpegExif exif;
    exif.SetAscii(ExifMain, 0x010E, "description");
    exif.SetDateTime(ExifPrivate, 0x9003, 0x9291, Shot());
    TExifGpsPoint point{Shot(), 10.0, 55.5, 0, -1, 0, true};
    exif.SetGps(point, 0);
    exif.SetAscii(ExifMain, 0x010E, "replaced in place");
    ASSERT_EQ(exif.Groups().size(), 3u);
    EXPECT_EQ(exif.Groups()[0].Group, ExifMain);
    EXPECT_EQ(exif.Groups()[0].Tags.size(), 1u);
    EXPECT_EQ(exif.Groups()[1].Group, ExifPrivate);
    EXPECT_EQ(exif.Groups()[2].Group, ExifGps);
    // 55.5 degrees: 55/1, 30/1, 0/100.
    for (const TExifTagItem& tag : exif.Groups()[2].Tags) {
        if (tag.Tag != 0x0002) continue;
        const std::vector<uint8_t> expected = {55, 0, 0, 0, 1, 0, 0, 0, 30,  0, 0, 0,
                                               1,  0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0};
        EXPECT_EQ(tag.Data, expected);
    }
    const std::vector<uint8_t> bytes = exif.ExifBytes();
    ASSERT_GT(bytes.size(), 30u);
    const std::vector<uint8_t> header = {0xFF, 0xD8, 0xFF, 0xE1};
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    EXPECT_EQ((bytes[4] << 8 | bytes[5]), int(bytes.size()) - 2);
    // Main directory: the description, then one entry per other directory.
    EXPECT_EQ(bytes[20] | bytes[21] << 8, 3);
    EXPECT_EQ(bytes[22] | bytes[23] << 8, 0x010E);
    EXPECT_EQ(bytes[34] | bytes[35] << 8, 0x8769);
    EXPECT_EQ(bytes[46] | bytes[47] << 8, 0x8825);
}

TEST(FrameCapture, ProposedNamesAndDescriptions) {
    EXPECT_EQ(CaptureFileName("Frame", Shot(), 3250), "Frame 2024.05.01 08-00-03 (0-00-03.250).jpg");
    EXPECT_EQ(CaptureFileName("Window", Shot(), -1), "Window 2024.05.01 08-00-03.jpg");
    EXPECT_EQ(CaptureFileName("Frame", Shot(), 3723004), "Frame 2024.05.01 08-00-03 (1-02-03.004).jpg");
    EXPECT_EQ(CaptureFileName("a?b*c", Shot(), -1), "a_b_c 2024.05.01 08-00-03.jpg");
    const std::string description =
        CaptureDescription("Video frame", "2026_0514_083000_001.MP4    14.05.2026", 3250, Shot());
    EXPECT_EQ(description.rfind("Video frame of 2026_0514_083000_001.MP4  0:00:03.250  (", 0), 0u)
        << description;
}

TEST(FrameCapture, AnUnwritablePlaceIsReportedAndLeavesNothing) {
    test::TTempDir dir("capture_fail");
    std::filesystem::create_directories(dir / "blocked");
    const auto target = dir / "blocked" / "shot.jpg";
    std::filesystem::create_directories(target); // a folder where the file should go
    const TResult saved =
        SaveCapture(QString::fromStdString(target.string()), TestPicture(32, 32), "x", Shot(), {});
    EXPECT_FALSE(saved.Ok());
    EXPECT_EQ(saved.Key(), "Write_CannotCreate");
    EXPECT_TRUE(std::filesystem::is_directory(target));
}
